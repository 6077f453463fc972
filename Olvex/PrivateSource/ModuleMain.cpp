/*
 * Constructor and destructor of ModuleMain, both defaulted, out of line.
 */
#include "Olvex/PrivateSource/ModuleMain.h"

namespace Olvex {

ModuleMain::ModuleMain() = default;
ModuleMain::~ModuleMain() = default;

} // namespace Olvex
