#include "core/seal.h"

#include "core/md5.h"

namespace onesetup {
namespace {

constexpr unsigned char kSealSalt[] = {
#include "seal_salt.inc"
};

}  // namespace

std::string_view SealSalt() { return std::string_view(reinterpret_cast<const char*>(kSealSalt), sizeof kSealSalt); }

// Only the first digest runs over the install data, straight from the caller's view; the other two
// digest the small growing buffer that starts with the salt.
Text ComputePackageSeal(std::string_view installData) { return SealFromFirstDigest(Md5Hex(installData)); }

Text SealFromFirstDigest(Text digest) {
  ByteSet chain = ToBytes(SealSalt());
  Text seal = TextRight(digest, 6);
  chain = ConcatBytes(chain, ConcatText(digest, seal));
  digest = Md5Hex(chain);
  seal = ConcatText(seal, TextRight(digest, 10));
  chain = ConcatBytes(chain, ConcatText(digest, digest));
  digest = Md5Hex(chain);
  return ConcatText(seal, digest, TextRight(digest, 6));
}

}  // namespace onesetup
