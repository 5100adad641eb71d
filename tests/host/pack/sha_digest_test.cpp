// The builder's SHA-1 and SHA-256, which check the digests of signatures, on known answers.
#include <gtest/gtest.h>

#include <string>

#include "pack/sha_digest.h"

namespace onesetup::sha {
namespace {

// FIPS 180-4's examples (the empty message, "abc", the 448-bit message and a million "a" fed in
// pieces that split blocks).
TEST(ShaDigest, KnownAnswers) {
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string million(1000000, 'a');
  struct Case {
    std::string_view message;
    const char* sha1;
    const char* sha256;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {twoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    Sha1 sha1;
    Sha256 sha256;
    for (size_t at = 0; at < c.message.size(); at += 999) {
      sha1.Update(c.message.substr(at, 999));
      sha256.Update(c.message.substr(at, 999));
    }
    EXPECT_EQ(Hex(sha1.Finish()), c.sha1) << c.message.size();
    EXPECT_EQ(Hex(sha256.Finish()), c.sha256) << c.message.size();
  }
}

}  // namespace
}  // namespace onesetup::sha
