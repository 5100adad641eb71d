#include <gtest/gtest.h>

#include <random>

#include "core/md5.h"
#include "core/seal.h"

namespace onesetup {
namespace {

TEST(Md5, MatchesTheRfc1321TestSuite) {
  const std::pair<std::string, std::string> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : suite) EXPECT_EQ(Md5Hex(input), digest) << '"' << input << '"';
}

TEST(Md5, PaddingBoundariesAndPiecewiseUpdatesAgree) {
  // Lengths around the 56-byte padding edge and the 64-byte block.
  const std::pair<size_t, std::string> known[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const auto& [length, digest] : known) EXPECT_EQ(Md5Hex(std::string(length, 'a')), digest) << length;

  std::mt19937 random(7);
  std::string data(1000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  Text whole = Md5Hex(data);
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 999u}) {
    Md5 md5;
    for (size_t at = 0; at < data.size(); at += piece) md5.Update(std::string_view(data).substr(at, piece));
    Text hex;
    for (uint8_t b : md5.Finish()) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    EXPECT_EQ(hex, whole) << "pieces of " << piece;
  }
}

TEST(Seal, SaltHasTheFormOfTheSetting) {
  std::string_view salt = SealSalt();
  ASSERT_EQ(salt.size(), 79u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(salt[i])));
  EXPECT_EQ(salt.find('\0'), std::string_view::npos);
}

TEST(Seal, IsTheChainOfThreeSaltedDigests) {
  for (std::string_view data : {std::string_view(), std::string_view("x"), std::string_view("安装数据\0\1", 10)}) {
    Text seal = ComputePackageSeal(data);
    ASSERT_EQ(seal.size(), 54u);
    EXPECT_EQ(seal.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(seal.substr(48, 6), seal.substr(42, 6));

    // Recomputed by hand from the written steps.
    Text d1 = Md5Hex(data);
    EXPECT_EQ(seal.substr(0, 6), d1.substr(26));
    std::string chain = std::string(SealSalt()) + d1 + d1.substr(26);
    Text d2 = Md5Hex(chain);
    EXPECT_EQ(seal.substr(6, 10), d2.substr(22));
    chain += d2 + d2;
    ASSERT_EQ(chain.size(), 181u);
    Text d3 = Md5Hex(chain);
    EXPECT_EQ(seal.substr(16, 32), d3);
  }
}

TEST(Seal, ChangesWithEveryByte) {
  std::string data(300, 'q');
  Text original = ComputePackageSeal(data);
  for (size_t at : {0u, 150u, 299u}) {
    std::string changed = data;
    changed[at] ^= 1;
    EXPECT_NE(ComputePackageSeal(changed), original) << at;
  }
}

}  // namespace
}  // namespace onesetup
