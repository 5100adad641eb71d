/*
 * Compares an installer's file size with kLargestInstallerFile and, when the size is over, writes
 * the one-line error giving both sizes rounded and in exact bytes.
 */
#include "pack/image_limit.h"

#include "pack/progress.h"

namespace onesetup {

bool CheckInstallerFileLimit(uint64_t fileBytes, std::string_view what, std::string& error) {
  if (fileBytes <= kLargestInstallerFile) return true;
  error = std::string(what) + " a file of " + ShowBytes(fileBytes) + " (" + std::to_string(fileBytes) +
          " bytes); the largest installer file is " + ShowBytes(kLargestInstallerFile) + " (" +
          std::to_string(kLargestInstallerFile) + " bytes), as offsets in an executable file are 32-bit";
  return false;
}

}  // namespace onesetup
