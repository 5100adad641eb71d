#include "pack/image_limit.h"

#include "core/package_format.h"
#include "pack/pe_image.h"
#include "pack/progress.h"

namespace onesetup {

bool CheckImageLimit(std::string_view stubBytes, uint64_t packageBytes, std::string_view what, std::string& error) {
  // The image as it is before the package section, which starts at its end.
  std::string ignored;
  auto empty = pe::PlanSection(stubBytes, std::string_view(kPackageSectionName), 0, ignored);
  if (!empty) return true;
  uint64_t needed = empty->imageSize + kPackageSectionHeaderSize + packageBytes;
  if (needed <= kLargestStartingImage) return true;
  error = std::string(what) + " " + ShowBytes(needed) + " (" + std::to_string(needed) +
          " bytes) of image; the largest image known to start is " + std::to_string(kLargestStartingImage >> 20) +
          " MiB (" + std::to_string(kLargestStartingImage) +
          " bytes): the loader maps the whole image, package and all, into one free run of a 32-bit process's "
          "address space";
  return false;
}

bool CheckPackageImageLimit(std::string_view stubBytes, uint64_t packageBytes, std::string& error) {
  return CheckImageLimit(stubBytes, packageBytes, "the package of " + ShowBytes(packageBytes) + " needs", error);
}

}  // namespace onesetup
