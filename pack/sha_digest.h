// SHA-1 and SHA-256 (FIPS 180-4): the digests that Authenticode signatures hold, computed by the
// builder to check one against the image it signs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace onesetup::sha {

// A digest fed any number of views, then finished once; the message is cut into 64-byte blocks
// and padded with its bit count as both algorithms ask.
class BlockDigest {
 public:
  virtual ~BlockDigest() = default;
  void Update(std::string_view bytes);
  // The digest's bytes.
  virtual std::string Finish() = 0;

 protected:
  // Pads the message; every block has gone through Transform afterwards.
  void Pad();
  virtual void Transform(const uint8_t* block) = 0;

 private:
  uint64_t totalBytes_ = 0;
  std::array<uint8_t, 64> pending_{};
  size_t pendingBytes_ = 0;
};

class Sha1 final : public BlockDigest {
 public:
  std::string Finish() override;

 private:
  void Transform(const uint8_t* block) override;
  std::array<uint32_t, 5> state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
};

class Sha256 final : public BlockDigest {
 public:
  std::string Finish() override;

 private:
  void Transform(const uint8_t* block) override;
  std::array<uint32_t, 8> state_{0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
};

// Bytes as lowercase hexadecimal digits, two for each.
std::string Hex(std::string_view bytes);

}  // namespace onesetup::sha
