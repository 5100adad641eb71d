// Written from RFC 1321. Blocks are read straight from the caller's view; only a partial block
// at the end of an Update is copied aside.
#include "core/md5.h"

#include <algorithm>
#include <cstring>

namespace onesetup {
namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLittleEndian(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// One step of a round: a = b + ((a + f(b, c, d) + x + t) <<< s). Written out in full so that the
// compiler keeps everything in registers; this digest runs over the whole package at every start.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = RotateLeft(a, s) + (b)
// The second round's G(b, c, d) = (b & d) | (c & ~d) has disjoint parts, so it is their sum; the
// part without b, the value computed last, is added first and the chain through b gets shorter.
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  a += ((c) & ~(d)) + (x) + (t);        \
  a += (b) & (d);                       \
  a = RotateLeft(a, s) + (b)
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

void Md5::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

  MD5_STEP(MD5_F, a, b, c, d, x[0], kSine[0], 7);
  MD5_STEP(MD5_F, d, a, b, c, x[1], kSine[1], 12);
  MD5_STEP(MD5_F, c, d, a, b, x[2], kSine[2], 17);
  MD5_STEP(MD5_F, b, c, d, a, x[3], kSine[3], 22);
  MD5_STEP(MD5_F, a, b, c, d, x[4], kSine[4], 7);
  MD5_STEP(MD5_F, d, a, b, c, x[5], kSine[5], 12);
  MD5_STEP(MD5_F, c, d, a, b, x[6], kSine[6], 17);
  MD5_STEP(MD5_F, b, c, d, a, x[7], kSine[7], 22);
  MD5_STEP(MD5_F, a, b, c, d, x[8], kSine[8], 7);
  MD5_STEP(MD5_F, d, a, b, c, x[9], kSine[9], 12);
  MD5_STEP(MD5_F, c, d, a, b, x[10], kSine[10], 17);
  MD5_STEP(MD5_F, b, c, d, a, x[11], kSine[11], 22);
  MD5_STEP(MD5_F, a, b, c, d, x[12], kSine[12], 7);
  MD5_STEP(MD5_F, d, a, b, c, x[13], kSine[13], 12);
  MD5_STEP(MD5_F, c, d, a, b, x[14], kSine[14], 17);
  MD5_STEP(MD5_F, b, c, d, a, x[15], kSine[15], 22);

  MD5_STEP_G(a, b, c, d, x[1], kSine[16], 5);
  MD5_STEP_G(d, a, b, c, x[6], kSine[17], 9);
  MD5_STEP_G(c, d, a, b, x[11], kSine[18], 14);
  MD5_STEP_G(b, c, d, a, x[0], kSine[19], 20);
  MD5_STEP_G(a, b, c, d, x[5], kSine[20], 5);
  MD5_STEP_G(d, a, b, c, x[10], kSine[21], 9);
  MD5_STEP_G(c, d, a, b, x[15], kSine[22], 14);
  MD5_STEP_G(b, c, d, a, x[4], kSine[23], 20);
  MD5_STEP_G(a, b, c, d, x[9], kSine[24], 5);
  MD5_STEP_G(d, a, b, c, x[14], kSine[25], 9);
  MD5_STEP_G(c, d, a, b, x[3], kSine[26], 14);
  MD5_STEP_G(b, c, d, a, x[8], kSine[27], 20);
  MD5_STEP_G(a, b, c, d, x[13], kSine[28], 5);
  MD5_STEP_G(d, a, b, c, x[2], kSine[29], 9);
  MD5_STEP_G(c, d, a, b, x[7], kSine[30], 14);
  MD5_STEP_G(b, c, d, a, x[12], kSine[31], 20);

  MD5_STEP(MD5_H, a, b, c, d, x[5], kSine[32], 4);
  MD5_STEP(MD5_H, d, a, b, c, x[8], kSine[33], 11);
  MD5_STEP(MD5_H, c, d, a, b, x[11], kSine[34], 16);
  MD5_STEP(MD5_H, b, c, d, a, x[14], kSine[35], 23);
  MD5_STEP(MD5_H, a, b, c, d, x[1], kSine[36], 4);
  MD5_STEP(MD5_H, d, a, b, c, x[4], kSine[37], 11);
  MD5_STEP(MD5_H, c, d, a, b, x[7], kSine[38], 16);
  MD5_STEP(MD5_H, b, c, d, a, x[10], kSine[39], 23);
  MD5_STEP(MD5_H, a, b, c, d, x[13], kSine[40], 4);
  MD5_STEP(MD5_H, d, a, b, c, x[0], kSine[41], 11);
  MD5_STEP(MD5_H, c, d, a, b, x[3], kSine[42], 16);
  MD5_STEP(MD5_H, b, c, d, a, x[6], kSine[43], 23);
  MD5_STEP(MD5_H, a, b, c, d, x[9], kSine[44], 4);
  MD5_STEP(MD5_H, d, a, b, c, x[12], kSine[45], 11);
  MD5_STEP(MD5_H, c, d, a, b, x[15], kSine[46], 16);
  MD5_STEP(MD5_H, b, c, d, a, x[2], kSine[47], 23);

  MD5_STEP(MD5_I, a, b, c, d, x[0], kSine[48], 6);
  MD5_STEP(MD5_I, d, a, b, c, x[7], kSine[49], 10);
  MD5_STEP(MD5_I, c, d, a, b, x[14], kSine[50], 15);
  MD5_STEP(MD5_I, b, c, d, a, x[5], kSine[51], 21);
  MD5_STEP(MD5_I, a, b, c, d, x[12], kSine[52], 6);
  MD5_STEP(MD5_I, d, a, b, c, x[3], kSine[53], 10);
  MD5_STEP(MD5_I, c, d, a, b, x[10], kSine[54], 15);
  MD5_STEP(MD5_I, b, c, d, a, x[1], kSine[55], 21);
  MD5_STEP(MD5_I, a, b, c, d, x[8], kSine[56], 6);
  MD5_STEP(MD5_I, d, a, b, c, x[15], kSine[57], 10);
  MD5_STEP(MD5_I, c, d, a, b, x[6], kSine[58], 15);
  MD5_STEP(MD5_I, b, c, d, a, x[13], kSine[59], 21);
  MD5_STEP(MD5_I, a, b, c, d, x[4], kSine[60], 6);
  MD5_STEP(MD5_I, d, a, b, c, x[11], kSine[61], 10);
  MD5_STEP(MD5_I, c, d, a, b, x[2], kSine[62], 15);
  MD5_STEP(MD5_I, b, c, d, a, x[9], kSine[63], 21);

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Update(std::string_view bytes) {
  auto data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
  totalBytes_ += size;
  if (pendingBytes_ > 0) {
    size_t take = std::min(size, pending_.size() - pendingBytes_);
    std::memcpy(pending_.data() + pendingBytes_, data, take);
    pendingBytes_ += take;
    data += take;
    size -= take;
    if (pendingBytes_ < pending_.size()) return;
    Transform(pending_.data());
    pendingBytes_ = 0;
  }
  for (; size >= 64; data += 64, size -= 64) Transform(data);
  std::memcpy(pending_.data(), data, size);
  pendingBytes_ = size;
}

std::array<uint8_t, 16> Md5::Finish() {
  uint64_t bitCount = totalBytes_ * 8;
  uint8_t padding[72] = {0x80};
  size_t padBytes = (pendingBytes_ < 56) ? 56 - pendingBytes_ : 120 - pendingBytes_;
  Update(std::string_view(reinterpret_cast<const char*>(padding), padBytes));
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bitCount >> (8 * i));
  Update(std::string_view(reinterpret_cast<const char*>(length), 8));
  std::array<uint8_t, 16> digest;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (8 * k));
  return digest;
}

Text Md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes);
  return DigestHex(md5.Finish());
}

Text DigestHex(const std::array<uint8_t, 16>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  Text hex;
  hex.reserve(32);
  for (uint8_t byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

}  // namespace onesetup
