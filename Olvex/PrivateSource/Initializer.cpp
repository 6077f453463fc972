#include "Olvex/Initializer.h"

#include "Olvex/PrivateSource/ModuleMain.h"

namespace Olvex {

// Zero-filled static storage: nothing runs when the library is loaded.
QelBase::ModuleMainPtr<ModuleMain, ModuleMain> gModuleMainPtr;

Initializer::Initializer() { gModuleMainPtr.Initialize(); }

Initializer::~Initializer() { gModuleMainPtr.Finalize(); }

} // namespace Olvex
