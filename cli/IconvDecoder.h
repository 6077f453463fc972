#pragma once

#include "Olvex/Olvex.h"

namespace OlvexTool {

// Decoders over iconv(3) for the declared encodings that the library does
// not build in: Shift_JIS, EUC-JP, ISO-2022-JP, GB18030, Big5, EUC-KR and
// whatever else the C library converts.
QelBase::ReturnPtrI<Olvex::DecoderFactory> CreateIconvDecoderFactory();

} // namespace OlvexTool
