// The builder's checks of the icon and the cover on any bytes: the installer's own parsers and its
// libpng and libjpeg decoders, run on the host before a package is written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pack/picture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)onesetup::pictures::IconProblem(bytes);
  (void)onesetup::pictures::CoverProblem(bytes);
  return 0;
}
