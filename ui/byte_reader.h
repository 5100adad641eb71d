// The picture parsers read outside bytes with the project's one bounds-checked reader.
#pragma once

#include "formats/byte_reader.h"

namespace onesetup::ui {

using formats::Byte;
using formats::HasBytes;
using formats::ReadI32;
using formats::ReadU16;
using formats::ReadU32;

}  // namespace onesetup::ui
