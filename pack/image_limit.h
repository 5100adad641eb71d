// The largest installer that is known to start. The package is a section of the image, and the
// loader maps the whole image into one free run of a 32-bit process's address space, so an image
// can be valid and still fail to start ("not enough memory").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace onesetup {

// The limit on the size of the image that the loader maps (SizeOfImage), with a margin below the
// largest image seen to start: under Wine with the 32-bit loader run by qemu-i386, the stub (not
// large-address-aware) maps at its preferred base 0x400000 and an image of 0x3FC00000 bytes
// (1020 MiB) starts, ending at 1 GiB where the emulator maps the loader's own libraries; one page
// more fails with "not enough memory". A multiple of every section alignment, so that an image's
// content passes the limit exactly when the image, rounded up to its alignment, does.
inline constexpr uint64_t kLargestStartingImage = uint64_t{960} << 20;
static_assert(kLargestStartingImage % 0x10000 == 0);

// False when the stub with a package section of `packageBytes` bytes of package (the package, or
// the least it will hold) needs more image than the limit; then `error` is one line: `what`, the
// image it needs and the limit ("the package of 1.2 GiB needs 1.2 GiB (... bytes) of image; the
// largest image known to start is ..."). A stub that cannot take a package passes: its own check
// says why.
bool CheckImageLimit(std::string_view stubBytes, uint64_t packageBytes, std::string_view what, std::string& error);

// The same for a whole package of `packageBytes` bytes ("the package of ... needs ...").
bool CheckPackageImageLimit(std::string_view stubBytes, uint64_t packageBytes, std::string& error);

}  // namespace onesetup
