// Encrypted workbooks of every kind: opened with the default password, with
// the password given or prompted, refused with a wrong one or none; damaged
// and unknown encryption data refused with a clear message.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/workbook_access.h"
#include "biff/compound_file.h"
#include "biff/xor_decryptor.h"
#include "tests/cfb_builder.h"
#include "workbook/mapped_file.h"
#include "workbook/password_trial.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"
#include "xlsx/encrypted_package.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = std::string(PC_TEST_DATA) + "/encrypted/";
const char kRequired[] = "File is encrypted. Password required.";
const char kInvalid[] = "Invalid password";
const char kUnknown[] = "Can not read file, unknown type of encryption.";

// Reads path; the error text, or "" after a clean read (then grid holds
// sheet 0's text, a line per row, TAB between cells).
std::string Read(const std::string& path, const std::u16string& password, std::string* grid = nullptr) {
  try {
    RAZEDuveVavedAR4 book;
    book.SetFilename(path);
    book.Password = password;
    book.Read();
    if (grid) {
      grid->clear();
      const TSheet* s = book.Sheet(0);
      for (uint32_t r = 0; r <= s->LastRow(); ++r) {
        for (uint32_t c = 0; c <= s->LastCol(); ++c)
          *grid += (c ? "\t" : "") + WideToUtf8(s->GetAsString(int32_t(c), int32_t(r)));
        *grid += "\n";
      }
    }
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "";
}

// The message ends with text (readers may put the record or file before it).
::testing::AssertionResult EndsWith(const std::string& message, const std::string& text) {
  if (message.size() >= text.size() && message.compare(message.size() - text.size(), text.size(), text) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << message << "\" does not end with \"" << text << "\"";
}

const char kGrid[] =
    "姓名\t身份证号码\t手机号码\n"
    "张三\t123456199001011233\t13800000000\n"
    "李四\t123456199001011234\t13900000000\n";

std::vector<uint8_t> Bytes(const std::string& path) {
  TMappedFile f(path);
  return {f.bytes().begin(), f.bytes().end()};
}

// The streams of an encrypted package file, to rebuild it altered.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Streams(const std::string& path) {
  const std::vector<uint8_t> file = Bytes(path);
  TCompoundFile cfb(file);
  auto get = [&](const char16_t* name) {
    const TCompoundStream stream = cfb.ReadStream(*cfb.FindStream(name));
    return std::vector<uint8_t>(stream.bytes().begin(), stream.bytes().end());
  };
  return {get(u"EncryptionInfo"), get(u"EncryptedPackage")};
}

class TTempFile {
 public:
  explicit TTempFile(const std::vector<uint8_t>& bytes) {
    path_ = (fs::temp_directory_path() / ("pc_encrypted_" + std::to_string(::getpid()) + "_" +
                                          std::to_string(counter_++) + ".xlsx")).string();
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  ~TTempFile() { fs::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  static inline int counter_ = 0;
};

std::string ReadStreams(const std::vector<uint8_t>& info, const std::vector<uint8_t>& package,
                        const std::u16string& password) {
  TTempFile f(BuildCompoundFile({{u"EncryptionInfo", info}, {u"EncryptedPackage", package}}).Bytes);
  return Read(f.path(), password);
}

}  // namespace

// The passwords tried, in order. An .xls file's XOR obfuscation checks a
// password against 16 bits, which one wrong password in 65,536 passes: there
// the default password comes first, so a file protected with it is never
// read with another one. A package compares whole hashes and tries the given
// password first.
TEST(EncryptedRead, OrderOfPasswordsTried) {
  struct Case {
    bool given_first;
    const char16_t* given;
    const char16_t* fitting;  // null: none fits
    const char* tried;
    const char* error;
  } cases[] = {
      {false, u"p", nullptr, "VelvetSweatshop,p", kInvalid},
      {false, u"p", u"p", "VelvetSweatshop,p", ""},
      {false, u"p", u"VelvetSweatshop", "VelvetSweatshop", ""},
      {true, u"p", nullptr, "p,VelvetSweatshop", kInvalid},
      {true, u"p", u"p", "p", ""},
      {true, u"p", u"VelvetSweatshop", "p,VelvetSweatshop", ""},
      {true, u"", nullptr, "VelvetSweatshop", kRequired},
      {true, u"", u"VelvetSweatshop", "VelvetSweatshop", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.given_first ? "given first, " : "default first, ") + WideToUtf8(c.given));
    RAZEDuveVavedAR4 book;
    book.Password = c.given;
    std::string tried, error;
    try {
      UnlockWithPassword(
          book,
          [&](std::u16string_view pw) {
            tried += (tried.empty() ? "" : ",") + WideToUtf8(std::u16string(pw));
            return c.fitting && pw == c.fitting;
          },
          c.given_first);
    } catch (const EXLSError& e) {
      error = e.what();
    }
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(error, c.error);
  }
}

// Each writer's file reads with its password only and gives the same grid.
TEST(EncryptedRead, FixturesOfIndependentWriters) {
  for (const char* name : {"libreoffice_secret.xlsx", "officecrypto_agile_secret.xlsx",
                           "officecrypto_standard_secret.xlsx", "standard_aes192_secret.xlsx",
                           "standard_aes256_secret.xlsx"}) {
    SCOPED_TRACE(name);
    std::string grid;
    EXPECT_EQ(Read(kData + name, u"secret", &grid), "");
    EXPECT_EQ(grid, kGrid);
    EXPECT_EQ(Read(kData + name, u""), kRequired);
    EXPECT_EQ(Read(kData + name, u"Secret"), kInvalid);
  }
  EXPECT_EQ(Read(kData + "plain.xlsx", u"", nullptr), "");
}

// Decrypted, a package written from plain.xlsx is plain.xlsx byte for byte:
// decrypted in whole cipher blocks (the package's length is none) and cut
// back to its stated size, its segments on one thread or shared between two.
TEST(EncryptedRead, DecryptsToThePlainPackage) {
  const std::vector<uint8_t> plain = Bytes(kData + "plain.xlsx");
  ASSERT_NE(plain.size() % 16, 0u);
  ASSERT_GT(plain.size(), 4096u);  // more than one agile segment
  const size_t old = TPackageDecryptor::ConcurrentDecryptBytes;
  for (const char* name : {"officecrypto_agile_secret.xlsx", "officecrypto_standard_secret.xlsx",
                           "standard_aes192_secret.xlsx", "standard_aes256_secret.xlsx"}) {
    auto [info, package] = Streams(kData + name);
    for (size_t concurrent : {old, size_t{0}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(concurrent));
      TPackageDecryptor::ConcurrentDecryptBytes = concurrent;
      TPackageDecryptor d(info);
      ASSERT_TRUE(d.SetPassword(u"secret"));
      EXPECT_TRUE(d.Decrypt(package) == plain);
    }
  }
  TPackageDecryptor::ConcurrentDecryptBytes = old;
}

// A package of a few megabytes: its segments decrypted on two threads give
// what one thread gives, and its integrity check, on a thread of its own
// meanwhile, fails as it does before the decryption. The bytes are not a
// package (nothing reads them), which the segments do not care about.
TEST(EncryptedRead, LargePackageOnTwoThreads) {
  const std::vector<uint8_t> info = Streams(kData + "officecrypto_agile_secret.xlsx").first;
  // The same encryption without integrity data: nothing to check.
  std::vector<uint8_t> unchecked = info;
  {
    const std::string x(info.begin(), info.end());
    const size_t at = x.find("<dataIntegrity ");
    ASSERT_NE(at, std::string::npos);
    unchecked.insert(unchecked.begin() + long(at) + 14, 'X');
  }
  const uint64_t size = (uint64_t{3} << 20) + 4093;  // the last segment and block partly used
  std::vector<uint8_t> stream(8 + (size + 15) / 16 * 16);
  for (int i = 0; i < 8; ++i) stream[size_t(i)] = uint8_t(size >> (8 * i));
  uint32_t x = 2463534242u;
  for (size_t i = 8; i < stream.size(); ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    stream[i] = uint8_t(x);
  }
  const size_t oldDecrypt = TPackageDecryptor::ConcurrentDecryptBytes;
  const size_t oldIntegrity = TPackageDecryptor::ConcurrentIntegrityBytes;
  TBytes alone;
  for (size_t concurrent : {SIZE_MAX, oldDecrypt, size_t{0}}) {
    SCOPED_TRACE(concurrent);
    TPackageDecryptor::ConcurrentDecryptBytes = concurrent;
    TPackageDecryptor d(unchecked);
    ASSERT_TRUE(d.SetPassword(u"secret"));
    const TBytes out = d.Decrypt(stream);
    ASSERT_EQ(out.size(), size);
    if (concurrent == SIZE_MAX)
      alone = out;
    else
      EXPECT_TRUE(out == alone);
    for (size_t integrity : {SIZE_MAX, oldIntegrity}) {
      TPackageDecryptor::ConcurrentIntegrityBytes = integrity;
      TPackageDecryptor checked(info);
      ASSERT_TRUE(checked.SetPassword(u"secret"));
      try {
        checked.Decrypt(stream);
        ADD_FAILURE() << "no integrity error";
      } catch (const EXLSError& e) {
        EXPECT_STREQ(e.what(), "The encrypted package is damaged: its integrity check fails");
      }
    }
  }
  TPackageDecryptor::ConcurrentDecryptBytes = oldDecrypt;
  TPackageDecryptor::ConcurrentIntegrityBytes = oldIntegrity;
}

TEST(EncryptedRead, XlsOfEveryKind) {
  struct Case {
    const char* file;
    const char16_t* password;  // null: the default password
    const char* a1;
  } cases[] = {
      {"sheetjs__password_2002_40_xor.xls", u"password", "1"},
      {"sheetjs__password_2002_40_972000.xls", u"password", "1"},
      {"sheetjs__password_2002_40_basecrypto.xls", u"password", "1"},
      {"sheetjs__password_2002_128_strong.xls", u"password", "1"},
      {"phpspreadsheet__pwtest.xls", nullptr, "x"},
      {"phpspreadsheet__pwtest3.xls", nullptr, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string grid;
    ASSERT_EQ(Read(kData + c.file, c.password ? c.password : u"", &grid), "");
    EXPECT_EQ(grid.substr(0, grid.find_first_of("\t\n")), c.a1);
    if (!c.password) continue;
    EXPECT_TRUE(EndsWith(Read(kData + c.file, u""), kRequired));
    EXPECT_TRUE(EndsWith(Read(kData + c.file, u"passwort"), kInvalid));
  }
}

// Every encrypted corpus file whose password is known reads with it and
// refuses another; the ones protected with the default password need none.
TEST(EncryptedRead, CorpusFiles) {
  const fs::path corpus(PC_CORPUS);
  if (!fs::exists(corpus / "xlsx")) GTEST_SKIP() << "no corpus";
  struct Case {
    const char* file;
    const char16_t* password;  // null: the default password
  } cases[] = {
      {"xls/sheetjs__biff5_password_2002_40_xor.xls", u"password"},
      {"xls/exceldatareader__Test_git_issue_242_xor_pwd_password.xls", u"password"},
      {"xls/poi__xor-encryption-abc.xls", u"abc"},
      {"xls/msoffcrypto__xor_password_123456789012345.xls", u"123456789012345"},
      {"xls/poi__60284.xls", nullptr},
      {"xls/exceldatareader__Test_git_issue_242_std_rc4_pwd_password.xls", u"password"},
      {"xls/exceldatareader__protectedsheet-xxx.xls", nullptr},
      {"xls/poi__password.xls", u"password"},
      {"xls/poi__35897-type4.xls", u"freedom"},
      {"xls/msoffcrypto__rc4cryptoapi_password.xls", u"Password1234_"},
      {"xlsx/exceldatareader__agile_AES128_SHA1_CBC_pwd_password.xlsx", u"password"},
      {"xlsx/exceldatareader__agile_AES256_SHA512_CBC_pwd_password.xlsx", u"password"},
      {"xlsx/exceldatareader__standard_AES128_SHA1_ECB_pwd_password.xlsx", u"password"},
      {"xlsx/poi__protect.xlsx", nullptr},
      {"xlsx/poi__extenxls_pwd123.xlsx", u"pwd123"},
      {"xlsx/poi__60320-protected.xlsx", u"Test001!!"},
      {"xlsx/poi__protected_sha512.xlsx", u"this is a test"},
      {"xlsx/poi__protected_passtika.xlsx", u"tika"},
      {"xlsx/msoffcrypto__example_password.xlsx", u"Password1234_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (corpus / c.file).string();
    EXPECT_EQ(Read(path, c.password ? c.password : u""), "");
    if (c.password) EXPECT_TRUE(EndsWith(Read(path, u"x" + std::u16string(c.password)), kInvalid));
    // A password given for other files does not stand in the default one's way
    // (a package tries it first, then the default one).
    if (!c.password) EXPECT_EQ(Read(path, u"unused"), "");
  }
  // Decrypted, the package reads exactly like its plain twin, its segments
  // decrypted on one thread or shared between two.
  std::string plain;
  EXPECT_EQ(Read((corpus / "xlsx/msoffcrypto__example.xlsx").string(), u"", &plain), "");
  const size_t old = TPackageDecryptor::ConcurrentDecryptBytes;
  for (size_t concurrent : {old, size_t{0}}) {
    TPackageDecryptor::ConcurrentDecryptBytes = concurrent;
    std::string encrypted;
    EXPECT_EQ(Read((corpus / "xlsx/msoffcrypto__example_password.xlsx").string(), u"Password1234_", &encrypted),
              "");
    EXPECT_EQ(encrypted, plain) << concurrent;
  }
  TPackageDecryptor::ConcurrentDecryptBytes = old;
}

// RC2, which Wine's bcrypt.dll lacks: there the file is refused with a
// message that names the cipher, and the test skips.
TEST(EncryptedRead, CorpusFileWithRC2) {
  const fs::path corpus(PC_CORPUS);
  if (!fs::exists(corpus / "xlsx")) GTEST_SKIP() << "no corpus";
  const std::string path = (corpus / "xlsx/exceldatareader__agile_RC2_SHA1_CBC_pwd_password.xlsx").string();
#ifdef _WIN32
  const std::string read = Read(path, u"password");
  if (read.find("this system offers no RC2") != std::string::npos)
    GTEST_SKIP() << "the system's cryptographic library lacks RC2: " << read;
  EXPECT_EQ(read, "");
#else
  EXPECT_EQ(Read(path, u"password"), "");
#endif
  EXPECT_TRUE(EndsWith(Read(path, u"xpassword"), kInvalid));
}

TEST(EncryptedRead, DamagedPackageIsRefused) {
  auto [info, package] = Streams(kData + "officecrypto_agile_secret.xlsx");
  std::vector<uint8_t> flipped = package;
  flipped[package.size() / 2] ^= 1;
  // The integrity check before the decryption, and beside it on a second thread.
  const size_t old = TPackageDecryptor::ConcurrentIntegrityBytes;
  for (size_t concurrent : {old, size_t{0}}) {
    TPackageDecryptor::ConcurrentIntegrityBytes = concurrent;
    EXPECT_EQ(ReadStreams(info, package, u"secret"), "");
    EXPECT_EQ(ReadStreams(info, flipped, u"secret"), "The encrypted package is damaged: its integrity check fails");
  }
  TPackageDecryptor::ConcurrentIntegrityBytes = old;
  const std::vector<uint8_t> cut(package.begin(), package.begin() + 100);
  EXPECT_EQ(ReadStreams(info, cut, u"secret"),
            "The encrypted package is damaged: it is shorter than its stated size");
  auto [sinfo, spackage] = Streams(kData + "officecrypto_standard_secret.xlsx");
  spackage.resize(spackage.size() / 2);
  EXPECT_EQ(ReadStreams(sinfo, spackage, u"secret"),
            "The encrypted package is damaged: it is shorter than its stated size");
}

// EncryptionInfo streams with hostile or unknown fields are refused before
// any password is tried.
TEST(EncryptedRead, UnknownOrHostileEncryptionInfo) {
  auto [info, package] = Streams(kData + "officecrypto_agile_secret.xlsx");
  const std::string xml(info.begin() + 8, info.end());
  auto agile = [&](const std::string& from, const std::string& to) {
    std::string x = xml;
    const size_t at = x.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) x.replace(at, from.size(), to);
    std::vector<uint8_t> out(info.begin(), info.begin() + 8);
    out.insert(out.end(), x.begin(), x.end());
    return out;
  };
  auto standard = [&](uint32_t header_size, uint32_t salt_size) {
    std::vector<uint8_t> b = {3, 0, 2, 0, 0x24, 0, 0, 0};
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    u32(header_size);
    for (uint32_t v : {0x24u, 0u, 0x660Eu, 0x8004u, 128u, 0x18u, 0u, 0u}) u32(v);
    u32(salt_size);
    b.resize(b.size() + 16 + 16 + 4 + 32, 0);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> info;
  } cases[] = {
      {"spin count over the limit", agile("spinCount=\"100000\"", "spinCount=\"10000001\"")},
      {"block size not the cipher's", agile("blockSize=\"16\"", "blockSize=\"8\"")},
      {"unknown cipher", agile("cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"Twofish\"")},
      {"unknown hash", agile("hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"WHIRLPOOL\"")},
      {"hash size not the hash's", agile("hashSize=\"64\"", "hashSize=\"20\"")},
      {"salt not base64", agile("saltValue=\"", "saltValue=\"*")},
      {"no password key encryptor", agile("uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"",
             "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\"")},
      {"header size past the end", standard(0xFFFFFFF0, 16)},
      {"salt size not 16", standard(32, 32)},
      {"extensible encryption", {3, 0, 3, 0, 0, 0, 0, 0}},
      {"only a version", {4, 0, 4, 0}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadStreams(c.info, package, u"secret"), kUnknown);
  }
}

// The 16-bit key and verifier that XOR obfuscation stores in FILEPASS, as
// the writers of corpus files stored them for their passwords.
TEST(XORObfuscation, KeyAndVerifier) {
  struct Case {
    const char16_t* password;
    uint16_t key, verifier;
  } cases[] = {
      {u"password", 0x147A, 0x83AF},
      {u"abc", 0x514A, 0xCC1A},
      {u"123456789012345", 0x8265, 0x9EB1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TXORDecryptor::Key(c.password), c.key);
    EXPECT_EQ(TXORDecryptor::Verifier(c.password), c.verifier);
    EXPECT_TRUE(TXORDecryptor::Create(c.key, c.verifier, c.password));
  }
  EXPECT_FALSE(TXORDecryptor::Create(0x147A, 0x83AF, u"passwore"));
  // "anvo" gives the key of "password" (found by trying every word of up to
  // four small letters) but not its verifier: the file stays locked to it.
  EXPECT_EQ(TXORDecryptor::Key(u"anvo"), 0x147A);
  EXPECT_NE(TXORDecryptor::Verifier(u"anvo"), 0x83AF);
  EXPECT_FALSE(TXORDecryptor::Create(0x147A, 0x83AF, u"anvo"));
  EXPECT_TRUE(EndsWith(Read(kData + "sheetjs__password_2002_40_xor.xls", u"anvo"), kInvalid));
  EXPECT_FALSE(TXORDecryptor::Create(0, 0, u""));
  // Only the first 15 characters count.
  EXPECT_TRUE(TXORDecryptor::Create(0x8265, 0x9EB1, u"1234567890123456"));
}

// The run's passwords: a prompted password is reused for the next files and
// asked again only when it does not fit; the prompt hears when its answer
// was wrong; Cancel ends the file like a missing password.
TEST(RunPasswords, PromptAndReuse) {
  std::vector<std::pair<std::string, bool>> asked;
  std::deque<std::optional<WideString>> answers = {u"wrong", u"secret", u"other"};
  TRunPasswords passwords({}, [&](const std::string& path, bool wrong) -> std::optional<WideString> {
    asked.emplace_back(fs::path(path).filename().string(), wrong);
    auto a = answers.front();
    answers.pop_front();
    return a;
  });
  passwords.NewRun();
  EXPECT_EQ(passwords.Open(kData + "officecrypto_agile_secret.xlsx")->GetAsString(0, 1), u"张三");
  EXPECT_EQ(passwords.Open(kData + "officecrypto_standard_secret.xlsx")->GetAsString(0, 1), u"张三");
  EXPECT_EQ(passwords.Open(kData + "officecrypto_agile_other.xlsx")->GetAsString(0, 1), u"张三");
  EXPECT_EQ(passwords.Open(kData + "phpspreadsheet__pwtest.xls")->GetAsString(0, 0), u"x");
  const std::vector<std::pair<std::string, bool>> want = {{"officecrypto_agile_secret.xlsx", false},
                                                          {"officecrypto_agile_secret.xlsx", true},
                                                          {"officecrypto_agile_other.xlsx", false}};
  EXPECT_EQ(asked, want);

  // A new run forgets the typed password; Cancel gives the missing-password message.
  passwords.NewRun();
  answers = {std::nullopt};
  try {
    passwords.Open(kData + "officecrypto_agile_secret.xlsx");
    ADD_FAILURE() << "opened without a password";
  } catch (const EXLSError& e) {
    EXPECT_TRUE(EndsWith(e.what(), kRequired));
  }
  EXPECT_TRUE(answers.empty());

  // Without a prompt the given password is all there is.
  TRunPasswords given(u"secret");
  EXPECT_NO_THROW(given.Open(kData + "officecrypto_standard_secret.xlsx"));
  try {
    given.Open(kData + "officecrypto_agile_other.xlsx");
    ADD_FAILURE() << "opened with the wrong password";
  } catch (const EXLSError& e) {
    EXPECT_TRUE(EndsWith(e.what(), kInvalid));
  }
}
