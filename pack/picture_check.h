// Checks that the icon and cover files are pictures the installer can show, so
// that a wrong file is refused when the installer is built, not silently dropped when it runs.
// BMP, PCX and the icon directory go through the installer's own portable parsers (ui/), PNG and
// JPEG through its own libpng and libjpeg decoders (ui/, built for the host); GIF gets its header
// checked.
#pragma once

#include <string>
#include <string_view>

namespace onesetup::pictures {

// Empty when `bytes` is an ICO file whose every image lies inside it; otherwise why not.
std::string IconProblem(std::string_view bytes);

// Empty when `bytes` is a picture the installer's cover canvas shows; otherwise why not.
std::string CoverProblem(std::string_view bytes);

}  // namespace onesetup::pictures
