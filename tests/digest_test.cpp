/*
 * Checks MD5, SHA-1 and RC4 against known answers, compared as lowercase hex text. Hash inputs
 * range from empty to a million bytes, and SHA-1 also takes the longest one in pieces.
 */
#include <gtest/gtest.h>

#include <string>

#include "biff/digest.h"

namespace {
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& d) {
  std::string s;
  // Two digits and the terminating zero.
  char b[3];
  for (uint8_t c : d) {
    snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}
// A view, not a copy: the string must outlive its use, which a temporary does until the end of the
// full expression.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
}  // namespace

TEST(Digest, KnownAnswers) {
  const std::string million_a(1000000, 'a');
  struct Case {
    std::string in, md5, sha1;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {million_a, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(TMD5::Hash(Bytes(c.in))), c.md5);
    EXPECT_EQ(Hex(TSHA1::Hash(Bytes(c.in))), c.sha1);
  }
  // Fed in uneven pieces.
  TSHA1 s;
  // 777 is not a multiple of the 64-byte block, so blocks are filled across calls; the last piece
  // is a single byte.
  for (size_t i = 0; i < million_a.size(); i += 777)
    s.Update(Bytes(million_a.substr(i, 777)));
  EXPECT_EQ(Hex(s.Final()), cases[3].sha1);
}

TEST(Digest, RC4KnownAnswers) {
  struct Case {
    std::string key, plain, cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& c : cases) {
    // Each case needs a new object, since applying RC4 advances its key stream.
    TRC4 rc4(Bytes(c.key));
    std::string buf = c.plain;
    rc4.Apply(reinterpret_cast<uint8_t*>(buf.data()), buf.size());
    std::string hex;
    char b[3];
    for (unsigned char ch : buf) {
      snprintf(b, sizeof b, "%02x", ch);
      hex += b;
    }
    EXPECT_EQ(hex, c.cipher);
  }
}
