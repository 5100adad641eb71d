// Differential fuzz target: the one-pass package reading must give exactly what the plain reading
// with one search per section and field gives. Inputs whose first byte is odd are resealed first,
// so that the fields are read and compared too and not only the layout.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/host/package_locator/reference_reading.h"

namespace {

// Puts the seal of the install data, as the plain reading finds it, in the seal section's place.
void Reseal(std::string& package) {
  using namespace onesetup;
  int32_t p = -1;
  std::string_view stored = ExtractBetweenBytes(package, kSealMarker.open, kSealMarker.close, {}, &p);
  if (p == -1) return;
  std::string seal =
      ComputePackageSeal(ExtractBetweenBytes(package, kInstallDataMarker.open, kInstallDataMarker.close));
  package.replace(static_cast<size_t>(p - 1), stored.size(), seal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string package(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) Reseal(package);
  std::string difference = onesetup::reference::FirstDifference(package);
  if (!difference.empty()) {
    std::fprintf(stderr, "one-pass reading differs: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
