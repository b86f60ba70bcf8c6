// The cryptographic wrappers against published digests and against
// ciphertexts made with the openssl command, so that every system's library
// gives the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/crypto.h"
#include "workbook/types.h"

namespace {

// Takes two digits per byte; an odd last digit is dropped, and a pair that does not start with a
// hex digit makes std::stoi throw.
TBytes Hex(const std::string& hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

// Key bytes 10h + 7i, IV bytes F0h.., plain text bytes 0, 1, 2, ...
TBytes Key(size_t n) {
  TBytes k(n);
  for (size_t i = 0; i < n; ++i) k[i] = uint8_t(0x10 + i * 7);
  return k;
}

// There is no padding, so for ECB and CBC the size must be a multiple of the cipher's block. CFB8
// works byte by byte and can take 17.
struct CipherCase {
  const char* cipher;
  TBlockDecryptor::TMode mode;
  size_t keyBytes, size;
  const char* encrypted;  // openssl enc -nopad
};

// Decrypts each ciphertext and compares it with the counting plain text. A null lacking means that
// every cipher must be present; otherwise the names of absent ones are added to it and their cases
// are passed over. Create reports an absent cipher by throwing, and a combination that is not
// defined by returning null.
void CheckCiphers(const std::vector<CipherCase>& cases, std::string* lacking) {
  TBytes iv(16);
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = uint8_t(0xF0 + i);
  for (const CipherCase& c : cases) {
    SCOPED_TRACE(std::string(c.cipher) + " mode " + std::to_string(c.mode) + ", key bytes " + std::to_string(c.keyBytes));
    std::unique_ptr<TBlockDecryptor> d;
    try {
      d = TBlockDecryptor::Create(c.cipher, c.mode, Key(c.keyBytes));
    } catch (const EXLSError& e) {
      // Only where the caller accepts a system without the cipher.
      ASSERT_TRUE(lacking) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.cipher), std::string::npos) << e.what();
      // Indexed by the mode's numeric value, so the order must follow the enumeration.
      const char* modes[] = {"ECB", "CBC", "CFB8"};
      const std::string name = std::string(c.cipher) + "-" + modes[c.mode];
      // Separators are put around both the list and the name so that only whole entries match:
      // DES-CBC would otherwise be found inside 3DES-CBC. The check is needed because a cipher and
      // mode can occur twice with different key sizes, as RC2-CBC does.
      if ((", " + *lacking + ", ").find(", " + name + ", ") == std::string::npos)
        *lacking += (lacking->empty() ? "" : ", ") + name;
      continue;
    }
    ASSERT_TRUE(d);
    TBytes plain(c.size);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i);
    const TBytes encrypted = Hex(c.encrypted);
    TBytes out(encrypted.size());
    d->Decrypt(iv.data(), encrypted.data(), out.data(), out.size());
    EXPECT_EQ(out, plain);
    // Again in place, in two calls that each start their chain anew.
    TBytes inPlace = encrypted;
    // ECB and CBC can be cut only between blocks, so the first part is one block: 16 bytes for
    // AES, 8 for DES. CFB8 can be cut anywhere, and 5 lies inside a block.
    const size_t half = c.mode == TBlockDecryptor::bmCFB8 ? 5 : d->BlockSize();
    d->Decrypt(iv.data(), inPlace.data(), inPlace.data(), half);
    // Passes the same IV again instead of the ciphertext before the cut. This shows that a call
    // keeps no chaining state from the one before.
    d->Decrypt(iv.data(), inPlace.data() + half, inPlace.data() + half, inPlace.size() - half);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + half, inPlace.begin()));
    // ECB blocks do not depend on each other, so the cut does no harm. In CBC the first block
    // after the cut is combined with the IV instead of the preceding ciphertext block, and in CFB8
    // the first bytes after it are affected likewise, so the result must differ.
    if (c.mode == TBlockDecryptor::bmECB) EXPECT_EQ(inPlace, plain);
    else EXPECT_NE(inPlace, plain);
  }
}

}  // namespace

TEST(Crypto, DigestsIncrementalAndReused) {
  struct Case {
    THashAlg alg;
    const char* abc;   // H("abc")
    const char* hmac;  // RFC 2202 / RFC 4231: key "Jefe", "what do ya want for nothing?"
  } cases[] = {
      {THashAlg::MD5, "900150983cd24fb0d6963f7d28e17f72", "750c783e6ab0b503eaa86e310a5db738"},
      {THashAlg::SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {THashAlg::SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {THashAlg::SHA384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {THashAlg::SHA512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442364"
       "3ce80e2a9ac94fa54ca49f",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d"
       "4a6b4b636e070a38bce737"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abc);
    const TBytes abc = Hex(c.abc);
    EXPECT_EQ(HashSize(c.alg), abc.size());
    // The two parts are hashed as one message, "ab" and "c" giving the digest of "abc".
    EXPECT_EQ(THasher::Hash(c.alg, Text("ab"), Text("c")), abc);
    THasher h(c.alg);
    // This byte must leave no trace in the digest once Init has run.
    h.Update(Text("x"));
    h.Init();  // starts over
    h.Update(Text("a"));
    h.Update(Text("bc"));
    EXPECT_EQ(h.Final(), abc);
    h.Update(Text("abc"));  // Final started the next message
    EXPECT_EQ(h.Final(), abc);
    EXPECT_EQ(Hmac(c.alg, Text("Jefe"), Text("what do ya want for nothing?")), Hex(c.hmac));
  }
}

// The rounds of a password's key, in steps with any start, give what one
// digest per round gives, for every digest, and leave the hasher ready.
TEST(Crypto, SpinMatchesOneDigestPerRound) {
  for (THashAlg alg : {THashAlg::MD5, THashAlg::SHA1, THashAlg::SHA256, THashAlg::SHA384, THashAlg::SHA512}) {
    THasher h(alg);
    const size_t n = HashSize(alg);
    // Round zero's input is the digest of salt and password; each round then hashes its number, as
    // four little-endian bytes, followed by the previous digest.
    TBytes want = THasher::Hash(alg, Text("salt"), Text("password"));
    for (uint32_t i = 0; i < 300; ++i) {
      const uint8_t index[4] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
      want = THasher::Hash(alg, index, want);
    }
    // Spin works on this buffer in place. It has room for the longest digest, and only the first n
    // bytes count for the current algorithm.
    uint8_t got[kMaxHashSize];
    const TBytes first = THasher::Hash(alg, Text("salt"), Text("password"));
    std::copy(first.begin(), first.end(), got);
    // The steps cover rounds 0, none, 1 to 255 and 256 to 299, together the 300 of the loop above.
    // The third ends where the number's second byte stops being zero, so a carry lost between
    // calls would show.
    h.Spin(got, 0, 1);
    h.Spin(got, 1, 0);
    h.Spin(got, 1, 255);
    h.Spin(got, 256, 44);
    EXPECT_EQ(TBytes(got, got + n), want) << int(alg);
    // Without a call to Init, the hasher must start a new message here, with nothing left over
    // from the rounds.
    h.Update(Text("abc"));
    EXPECT_EQ(h.Final(), THasher::Hash(alg, Text("abc"))) << int(alg);
  }
}

TEST(Crypto, AES) {
  // AES in these modes is required on every system, hence no list for missing ciphers.
  CheckCiphers({{"AES", TBlockDecryptor::bmECB, 16, 32, "288f5c84ebb0dfab07246bd0a39f8099d0a78adfcb8f1fc0e78aae5526463299"},
                {"AES", TBlockDecryptor::bmCBC, 24, 32, "3b9a8148752edf6c516a7827c7fece399db2a7b5adc13ba39ab6bb13e6a35161"},
                {"AES", TBlockDecryptor::bmCBC, 32, 32, "8e5fe7fad8cb17dd4a456075ddc14fc19416550ba21f92fa996a8e40c9f342e8"}},
               nullptr);
}

// The other ciphers and modes the agile XML may name. Windows has them all;
// Wine's bcrypt.dll lacks some, and there the test says which and skips.
TEST(Crypto, OtherCiphersAndModes) {
  std::string lacking;
#ifdef _WIN32
  std::string* mayLack = &lacking;
#else
  // Elsewhere a missing cipher fails the test instead of skipping it.
  std::string* mayLack = nullptr;
#endif
  CheckCiphers(
      {{"AES", TBlockDecryptor::bmCFB8, 32, 17, "6e13b82f478fcd56687dcc6e2029d2329d"},
       {"RC2", TBlockDecryptor::bmCBC, 16, 32, "2828c32a0c130e7d64000213d7d6b7d04ea0374aa93a4b562a60c1bbc7bd5be7"},
       {"RC2", TBlockDecryptor::bmCBC, 5, 32, "1d2e5ec0e736c86a5554847495336b71c5ff5ddb639797e378c6803da9f03f1f"},
       {"DES", TBlockDecryptor::bmCBC, 8, 32, "9b517459e4b8fd7f3a4c1b17e5bd5231cb281c773cbd3548d255ed90eaa146ea"},
       {"DES", TBlockDecryptor::bmECB, 8, 32, "4d66b9305ab7efc6b015ffa8f723d70d6a8c205f266086b647dcd25ac81eb163"},
       {"DES", TBlockDecryptor::bmCFB8, 8, 17, "477b40394922ebdf60b1ea71162ec3b8d8"},
       {"DESX", TBlockDecryptor::bmCBC, 24, 32, "0d7a0eb3b3a9c3d2af96fbe26ea26d3ce2b3589dc3c950477db86ac5f0f4b3a0"},
       {"3DES", TBlockDecryptor::bmCBC, 24, 32, "d98b062cb1a099bb644fbcad552200d57c78925004d73bca799e300a9aaf6d53"},
       {"3DES", TBlockDecryptor::bmECB, 24, 32, "114298856c188c0a1f52da149550f17f8f2c4c1e2218aa0f9dfeb59734ffcdff"},
       {"3DES", TBlockDecryptor::bmCFB8, 24, 17, "f653838b86c9dadd6f4670179145fa0e57"},
       {"3DES_112", TBlockDecryptor::bmCBC, 16, 32, "2c8f92c4c99ef5df523f730d0c466139663afdaee53865674e83f2976d8a8301"},
       {"3DES_112", TBlockDecryptor::bmECB, 16, 32, "f721fa8e1a1e9725b86dfa005b9a2855485db9e53c6b5fe8c1a7e768d6838bca"}},
      mayLack);
  // Comes after the checks, so the ciphers that are present have been tested before the skip is
  // reported.
  if (!lacking.empty()) GTEST_SKIP() << "the system's cryptographic library lacks " << lacking;
}

// Refusal here is a null result, not an exception: an unknown name, a key length that does not
// fit, such as 20 bytes for AES, or a mode not offered for that cipher. The key for 3DES_112 is 16
// bytes, so 24 is refused although 3DES takes it.
TEST(Crypto, UndefinedCombinationsAreRefused) {
  const TBytes k16 = Key(16);
  EXPECT_FALSE(TBlockDecryptor::Create("Twofish", TBlockDecryptor::bmCBC, k16));
  EXPECT_FALSE(TBlockDecryptor::Create("AES", TBlockDecryptor::bmCBC, Key(20)));
  EXPECT_FALSE(TBlockDecryptor::Create("DESX", TBlockDecryptor::bmECB, Key(24)));
  EXPECT_FALSE(TBlockDecryptor::Create("RC2", TBlockDecryptor::bmCFB8, k16));
  EXPECT_FALSE(TBlockDecryptor::Create("3DES_112", TBlockDecryptor::bmCBC, Key(24)));
}

// White space is ignored anywhere, even between the padding signs. A foreign character or an
// incomplete last group of four makes the whole text fail.
TEST(Crypto, Base64) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"", true, ""},
      {"YWJj", true, "abc"},
      {"YWI=", true, "ab"},
      {" Y Q\r\n= =\t", true, "a"},
      {"YWJ", false, ""},
      {"YW*j", false, ""},
      {"YWJjZA=", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TBytes out;
    EXPECT_EQ(DecodeBase64(c.text, out), c.ok);
    // The output is compared only on success; its content after a failure is left open.
    if (c.ok) EXPECT_EQ(out, Text(c.bytes));
  }
}
