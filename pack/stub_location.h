// Where the builder finds the installer stub it copies into every installer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace onesetup {

// The stub named on the command line, else $ONESETUP_STUB, else the installed stub found from the
// builder's own location (lib/onesetup/ beside the bin/ folder it lies in, or beside the builder
// itself as in the Windows archive), else the stub of the build tree the builder was configured
// with. Nothing, with `error` naming every place looked at, when none of them holds a stub.
std::optional<std::filesystem::path> LocateStub(const std::string& fromCommandLine,
                                                const std::filesystem::path& builder, std::string& error);

}  // namespace onesetup
