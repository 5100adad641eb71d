// Asks for a registry root by the code on its command line, as the registry reads do:
//   destination_bad_root_code [root|exists|read] CODE
// A code outside 1..5 must end the program through the fatal-error box with exit code -1; a valid
// code ends it with 0.
#include <cstdlib>
#include <string_view>

#include "destination/registry.h"

int main(int argc, char** argv) {
  using namespace onesetup::destination;
  std::string_view mode = argc > 1 ? argv[1] : "root";
  int32_t code = argc > 2 ? static_cast<int32_t>(std::atoi(argv[2])) : 9;
  if (mode == "exists")
    RegistryEntryExists(code, "SOFTWARE\\");
  else if (mode == "read")
    ReadRegistryText(code, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir");
  else
    RootKeyFromCode(code);
  return 0;
}
