// Where the builder finds the installer stub it copies into every installer.
#pragma once

#include <filesystem>
#include <string>

namespace onesetup {

// The stub named on the command line, else $ONESETUP_STUB, else onesetup-stub.exe beside the
// builder, else the stub of the build tree the builder was configured with.
std::filesystem::path LocateStub(const std::string& fromCommandLine, const char* argv0);

}  // namespace onesetup
