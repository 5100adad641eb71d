// The largest installer file the builder writes. The package follows the image in the file and is
// never mapped with it, so the image stays the stub's size whatever the package; the file's size
// is what is bounded: the installer and the signing tools address it with 32-bit offsets (the
// certificate table's place in the headers is one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace onesetup {

// Just under 4 GiB: room is left for a signature appended after the package.
inline constexpr uint64_t kLargestInstallerFile = (uint64_t{4} << 30) - (uint64_t{16} << 20);

// False when an installer file of `fileBytes` bytes passes the limit; then `error` is one line:
// `what`, the size it needs and the limit ("the package of 4.1 GiB needs a file of ...; the largest
// installer file is ...").
bool CheckInstallerFileLimit(uint64_t fileBytes, std::string_view what, std::string& error);

}  // namespace onesetup
