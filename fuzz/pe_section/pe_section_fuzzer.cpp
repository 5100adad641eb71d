// The PE reading that `inspect` runs on files of unknown origin: the section table walk, the
// resources, the Authenticode image hash and the signatures' digests, and the planning of a new
// section on the same bytes, which reads every header the builder rewrites. Also new resources
// given to the same bytes: when the image takes them, they must be found again where they were
// laid out for. Whatever the builder makes of the bytes has sections whose raw data follow on each
// other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pack/authenticode.h"
#include "pack/pe_headers.h"
#include "pack/pe_image.h"
#include "pack/pe_layout.h"
#include "pack/pe_resources.h"

namespace {

bool Inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Resources laid out for `address`: the address, then filler, `size` bytes in all.
std::string ResourcesFor(uint32_t address, size_t size) {
  std::string bytes(size, '\x5A');
  for (size_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<char>(address >> (8 * i));
  return bytes;
}

// Whether the image the builder made of the bytes (its headers at least) has its sections' raw
// data following the headers and each other.
bool FollowsOn(std::string_view made) {
  std::string error;
  auto headers = onesetup::pe::ReadImageHeaders(made, error);
  return headers && onesetup::pe::RawDataBreaks(*headers).empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view image(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto section = onesetup::pe::FindSection(image, ".onepkg", error)) {
    if (!Inside(section->payload, image)) __builtin_trap();
  }
  (void)onesetup::pe::FindSection(image, ".rsrc", error);
  if (auto resources = onesetup::pe::FindResourceSection(image, error)) {
    if (!Inside(resources->bytes, image)) __builtin_trap();
  }
  if (auto plan = onesetup::pe::PlanSection(image, ".onepkg", 4096, error)) {
    if (plan->checksumOffset + 4 > plan->head.size() || !FollowsOn(plan->head)) __builtin_trap();
  }
  (void)onesetup::pe::ComputeChecksum(image);
  onesetup::authenticode::HashingReport hashing = onesetup::authenticode::CheckHashing(image);
  (void)hashing.Fault();

  // Small and larger than a file alignment's worth, so that each way of placing them is taken.
  size_t resourceSize = size > 0 ? 4 + (data[size - 1] % 16) * 160 : 4;
  uint32_t laidOutFor = 0;
  auto replaced = onesetup::pe::ReplaceResourceSection(
      image,
      [&](uint32_t address) {
        laidOutFor = address;
        return ResourcesFor(address, resourceSize);
      },
      error);
  if (replaced) {
    auto found = onesetup::pe::FindResourceSection(*replaced, error);
    if (!found || found->address != laidOutFor ||
        found->bytes.substr(0, resourceSize) != ResourcesFor(laidOutFor, resourceSize) || !FollowsOn(*replaced))
      __builtin_trap();
  }
  return 0;
}
