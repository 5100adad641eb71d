// The PE reading that `inspect` runs on files of unknown origin: the section table walk, and the
// planning of a new section on the same bytes, which reads every header the builder rewrites.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pack/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view image(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto section = onesetup::pe::FindSection(image, ".onepkg", error)) {
    // The view must lie inside the bytes it was found in.
    if (section->payload.data() < image.data() ||
        section->payload.data() + section->payload.size() > image.data() + image.size())
      __builtin_trap();
  }
  (void)onesetup::pe::FindSection(image, ".rsrc", error);
  if (auto plan = onesetup::pe::PlanSection(image, ".onepkg", 4096, error)) {
    if (plan->checksumOffset + 4 > plan->head.size()) __builtin_trap();
  }
  (void)onesetup::pe::ComputeChecksum(image);
  return 0;
}
