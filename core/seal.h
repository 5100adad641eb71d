// The package seal: three chained MD5 digests over the install data, salted.
#pragma once

#include <string_view>

#include "core/text.h"

namespace onesetup {

constexpr int32_t kSealLength = 54;

// The salt compiled into this build (from the seal-salt setting file).
std::string_view SealSalt();

// The 54-character seal of the install-data content (the bytes between its markers).
Text ComputePackageSeal(std::string_view installData);
// The same from the first digest of the chain, Md5Hex of the install-data content, made elsewhere.
Text SealFromFirstDigest(Text installDataDigest);

}  // namespace onesetup
