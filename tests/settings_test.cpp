#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "app/ini_file.h"
#include "app/settings.h"
#include "workbook/types.h"
#include "workbook/unicode.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pc_settings_" + std::to_string(std::random_device()()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Config.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Get() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string path_;
};

}  // namespace

TEST(IniInteger, ValueSyntax) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"500", 500},       {"0x1F4", 500},     {"0X1f4", 500},   {"$1F4", 500},   {"-1", -1},
      {"+7", 7},          {"0", 0},           {"007", 7},       {"0x", std::nullopt},
      {"abc", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt}, {"true", std::nullopt},
      {"yes", std::nullopt}, {"1.5", std::nullopt}, {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"0xFFFFFFFF", -1},
      {"0x100000000", std::nullopt}, {"-$10", -16}, {"0x-1", std::nullopt}, {" 5", std::nullopt},
  };
  // Decimal values must fit a signed 32-bit integer, while hexadecimal ones may use all 32 bits as
  // a pattern: "2147483648" is refused but "0xFFFFFFFF" gives -1. A sign goes before the prefix
  // ("-$10" is -16), not after it ("0x-1" is refused). A leading blank is refused as well, so
  // callers have to trim first.
  for (const Case& c : cases) EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
}

TEST_F(SettingsTest, MissingFileGivesDefaults) {
  TSettings s = ReadSettings(path_);
  EXPECT_EQ(s.IdCardCol, 0);
  EXPECT_EQ(s.MobileCol, 0);
  EXPECT_EQ(s.UserNameCol, 0);
  EXPECT_EQ(s.AreaCode, "000");
  EXPECT_EQ(s.SerialNum, 0);
  EXPECT_FALSE(s.isAnsi);
  EXPECT_EQ(s.MaxRow, 0);
  EXPECT_EQ(s.CodePage, 936);
}

TEST_F(SettingsTest, ReadsKeysIgnoringCaseAndBlanks) {
  // MaxRow=7 stands in another section ahead of the right one; a reader that ignored sections
  // could take it instead of 0x1F4, which is 500.
  Put("; comment\r\n[Other]\r\nMaxRow=7\r\n[ settings ]\r\n  idcardnumber = 0x1\r\nMobileNumber=$2\r\n"
      "UserNameNumber=0\r\nMaxRow=0x1F4\r\nAreaCode = 0a1 \r\nSerialNum=41\r\nisAnsi=1\r\nCodePage=65001\r\n");
  TSettings s = ReadSettings(path_);
  EXPECT_EQ(s.IdCardCol, 1);
  EXPECT_EQ(s.MobileCol, 2);
  EXPECT_EQ(s.UserNameCol, 0);
  EXPECT_EQ(s.MaxRow, 500);
  EXPECT_EQ(s.AreaCode, "0a1");
  EXPECT_EQ(s.SerialNum, 41);
  EXPECT_TRUE(s.isAnsi);
  EXPECT_EQ(s.CodePage, 65001);
}

TEST_F(SettingsTest, InvalidValuesGiveDefaults) {
  // Each row tests two independent keys. A value that parses is kept without a range check, so
  // MaxRow can be -1, while "99999999999" does not fit and gives 0. isAnsi is read as a number
  // too: "2" is true because it is not zero, but "true" and "yes" do not parse and give false.
  struct Case {
    const char* maxRow;
    int32_t want;
    const char* isAnsi;
    bool ansi;
  } cases[] = {{"abc", 0, "true", false}, {"-1", -1, "yes", false}, {"0x1F4", 500, "0", false},
               {"", 0, "2", true},         {"99999999999", 0, "1", true}};
  for (const Case& c : cases) {
    Put(std::string("[Settings]\nMaxRow=") + c.maxRow + "\nisAnsi=" + c.isAnsi + "\nCodePage=x\n");
    TSettings s = ReadSettings(path_);
    EXPECT_EQ(s.MaxRow, c.want) << c.maxRow;
    EXPECT_EQ(s.isAnsi, c.ansi) << c.isAnsi;
    EXPECT_EQ(s.CodePage, 936);
  }
}

TEST_F(SettingsTest, WriteUpdatesInPlaceAndKeepsOtherLines) {
  const std::string before =
      "; set up by the office\r\n[Settings]\r\nIdCardNumber=1\r\nAreaCode=000\r\n"
      "MobileNumber = 2 \r\nSerialNum=7\r\n\r\n[Other]\r\nSerialNum=99\r\n";
  Put(before);
  TSettings s = ReadSettings(path_);
  // The new value is longer than the old one and not ASCII, so the lines after it have to move
  // without being damaged.
  s.AreaCode = "区1A";
  s.SerialNum = 8;
  WriteSettings(path_, s);
  // Only the two lines in [Settings] change; SerialNum=99 under [Other] has the same key and must
  // stay.
  EXPECT_EQ(Get(),
            "; set up by the office\r\n[Settings]\r\nIdCardNumber=1\r\nAreaCode=区1A\r\n"
            "MobileNumber = 2 \r\nSerialNum=8\r\n\r\n[Other]\r\nSerialNum=99\r\n");
  TSettings back = ReadSettings(path_);
  EXPECT_EQ(back.AreaCode, "区1A");
  EXPECT_EQ(back.SerialNum, 8);
  EXPECT_EQ(back.IdCardCol, 1);
  EXPECT_EQ(back.MobileCol, 2);
}

TEST_F(SettingsTest, WriteAddsMissingKeysSectionAndFile) {
  TSettings s;
  s.AreaCode = "001";
  s.SerialNum = 42;
  // With no file yet, the section is created with "\r\n" line ends; the cases below take "\n" from
  // the existing text.
  WriteSettings(path_, s);
  EXPECT_EQ(Get(), "[Settings]\r\nAreaCode=001\r\nSerialNum=42\r\n");

  // The missing keys go after the last filled line of the section, before the blank line that
  // separates it from [Other].
  Put("[Settings]\nMaxRow=5\n\n[Other]\nx=1");
  WriteSettings(path_, s);
  EXPECT_EQ(Get(), "[Settings]\nMaxRow=5\nAreaCode=001\nSerialNum=42\n\n[Other]\nx=1");

  // The last line has no line break, so one must be added first, or "[Settings]" would be joined
  // to "x=1".
  Put("[Other]\nx=1");
  WriteSettings(path_, s);
  EXPECT_EQ(Get(), "[Other]\nx=1\n[Settings]\nAreaCode=001\nSerialNum=42\n");
  EXPECT_EQ(ReadSettings(path_).SerialNum, 42);
}

TEST_F(SettingsTest, WindowKeysRoundTripAndKeepOtherLines) {
  Put("; office\n[Settings]\nIdCardNumber=1\nHasTitleRow=1\nLastFolder=/in\n");
  TSettings s = ReadSettings(path_);
  EXPECT_TRUE(s.HasTitleRow);
  EXPECT_FALSE(s.Window.IsSet());
  EXPECT_EQ(s.LastExportFolder, "");
  WriteHasTitleRow(path_, false);
  WriteLastExportFolder(path_, "/out/结果");
  WriteWindowPlace(path_, {-8, 20, 1200, 700, true});
  EXPECT_EQ(Get(),
            "; office\n[Settings]\nIdCardNumber=1\nHasTitleRow=0\nLastFolder=/in\nLastExportFolder=/out/结果\n"
            "WindowLeft=-8\nWindowTop=20\nWindowWidth=1200\nWindowHeight=700\nWindowMaximized=1\n");
  s = ReadSettings(path_);
  EXPECT_FALSE(s.HasTitleRow);
  EXPECT_EQ(s.LastFolder, "/in");
  EXPECT_EQ(s.LastExportFolder, "/out/结果");
  EXPECT_EQ(s.Window.Left, -8);
  EXPECT_EQ(s.Window.Top, 20);
  EXPECT_EQ(s.Window.Width, 1200);
  EXPECT_EQ(s.Window.Height, 700);
  EXPECT_TRUE(s.Window.Maximized);
  EXPECT_TRUE(s.Window.IsSet());
  // Written values that are not numbers read as no frame kept.
  Put("[Settings]\nWindowWidth=wide\nWindowHeight=700\nHasTitleRow=yes\n");
  s = ReadSettings(path_);
  EXPECT_FALSE(s.Window.IsSet());
  EXPECT_TRUE(s.HasTitleRow);
}

namespace {
std::string Utf16(const std::u16string& text, bool big) {
  std::string out;
  for (char16_t u : text) {
    const char lo = char(u & 0xFF), hi = char(u >> 8);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}
}  // namespace

// A file whose last line has no line end: what a write adds starts on a
// line of its own, in the line end the file uses, whether it goes into the
// last section or into a new one.
TEST_F(SettingsTest, WriteAfterALastLineWithoutLineEnd) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"[Settings]\r\nisAnsi=0", "[Settings]\r\nisAnsi=0\r\nAreaCode=123\r\nSerialNum=9\r\n"},
      {"[Settings]\nMaxRow=5\nisAnsi=0", "[Settings]\nMaxRow=5\nisAnsi=0\nAreaCode=123\nSerialNum=9\n"},
      {"[Settings]\nAreaCode=000\nisAnsi=0", "[Settings]\nAreaCode=123\nisAnsi=0\nSerialNum=9\n"},
      {"[Other]\r\nx=1", "[Other]\r\nx=1\r\n[Settings]\r\nAreaCode=123\r\nSerialNum=9\r\n"},
      {"; only a comment", "; only a comment\r\n[Settings]\r\nAreaCode=123\r\nSerialNum=9\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Put(c.before);
    TSettings s = ReadSettings(path_);
    s.AreaCode = "123";
    s.SerialNum = 9;
    WriteSettings(path_, s);
    EXPECT_EQ(Get(), c.after);
    TSettings back = ReadSettings(path_);
    EXPECT_EQ(back.AreaCode, "123");
    EXPECT_EQ(back.SerialNum, 9);
    EXPECT_FALSE(back.isAnsi);
  }
  // The same in a file saved as UTF-16: the line end added in its encoding.
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "UTF-16 BE" : "UTF-16 LE");
    const std::string mark = big ? "\xFE\xFF" : "\xFF\xFE";
    Put(mark + Utf16(u"[Settings]\r\nisAnsi=0", big));
    TSettings s = ReadSettings(path_);
    s.AreaCode = "123";
    s.SerialNum = 9;
    WriteSettings(path_, s);
    EXPECT_EQ(Get(), mark + Utf16(u"[Settings]\r\nisAnsi=0\r\nAreaCode=123\r\nSerialNum=9\r\n", big));
  }
}

// Keys belong to the section they stand in: a key missing from [Settings]
// is not taken from a later section, and writing it adds it inside
// [Settings], leaving the later section's line as it was.
TEST_F(SettingsTest, KeysOfLaterSectionsAreNotSettings) {
  Put("[Settings]\r\nIdCardNumber=1\r\n\r\n[Other]\r\nSerialNum=99\r\nAreaCode=777\r\nMaxRow=5\r\n"
      "isAnsi=1\r\nCodePage=65001\r\nMobileNumber=4\r\n");
  TSettings s = ReadSettings(path_);
  EXPECT_EQ(s.IdCardCol, 1);
  EXPECT_EQ(s.SerialNum, 0);
  EXPECT_EQ(s.AreaCode, "000");
  EXPECT_EQ(s.MaxRow, 0);
  EXPECT_FALSE(s.isAnsi);
  EXPECT_EQ(s.CodePage, 936);
  EXPECT_EQ(s.MobileCol, 0);
  s.AreaCode = "001";
  s.SerialNum = 3;
  WriteSettings(path_, s);
  EXPECT_EQ(Get(), "[Settings]\r\nIdCardNumber=1\r\nAreaCode=001\r\nSerialNum=3\r\n\r\n[Other]\r\nSerialNum=99\r\n"
                   "AreaCode=777\r\nMaxRow=5\r\nisAnsi=1\r\nCodePage=65001\r\nMobileNumber=4\r\n");
  EXPECT_EQ(ReadSettings(path_).SerialNum, 3);
}

// A Config.ini its owner made read-only is not replaced: the write fails
// naming it, and the file keeps its bytes and its mode. Root may write any
// file, so as root the write is made by a child process running as the
// unprivileged user "nobody", owner of the file and its folder.
TEST_F(SettingsTest, ReadOnlyFileIsNotReplaced) {
  const std::string before = "[Settings]\r\nSerialNum=7\r\nAreaCode=000\r\n";
  Put(before);
  fs::permissions(path_, fs::perms(0444));
  // The message gives the system's reason.
  const std::string kRefused = "Unable to write to " + path_ + ": " + std::strerror(EACCES);
  // The write as the user running the test: the outcome is the message.
  auto write = [&]() -> std::string {
    TSettings s = ReadSettings(path_);
    s.SerialNum = 8;
    try {
      WriteSettings(path_, s);
    } catch (const EXLSError& e) {
      return e.what();
    }
    return "written";
  };
#ifndef _WIN32
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (::chown(dir_.c_str(), kNobody, kNobody) != 0 || ::chown(path_.c_str(), kNobody, kNobody) != 0)
      GTEST_SKIP() << "running as root, and the files cannot be given to nobody: " << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      // Exit codes: 0 refused as it should be, 1 written, 2 no user to become.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
      ::_exit(write() == kRefused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "running as root, and the user nobody cannot be taken on";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the read-only file was written";
  } else {
    EXPECT_EQ(write(), kRefused);
  }
#else
  EXPECT_EQ(write(), kRefused);
#endif
  EXPECT_EQ(Get(), before);
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary file
  fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
}

// Config.ini saved by an editor as "Unicode" (UTF-16 with a byte-order mark,
// or without one) or UTF-8 with one: its settings read, and writing keeps the file's own
// encoding and every other line byte for byte.
TEST_F(SettingsTest, FilesWithAByteOrderMark) {
  const std::u16string before = u"; 设置\r\n[Settings]\r\nIdCardNumber=1\r\nAreaCode=甲01\r\nSerialNum=500\r\n"
                                u"MaxRow=70\r\n\r\n[Other]\r\n";
  const std::u16string after = u"; 设置\r\n[Settings]\r\nIdCardNumber=1\r\nAreaCode=乙02\r\nSerialNum=501\r\n"
                               u"MaxRow=70\r\n\r\n[Other]\r\n";
  // A line that is no valid UTF-16 (a lone surrogate) is kept as it is.
  const std::u16string tail = u"Name=\xD800x\n";
  struct Case {
    const char* name;
    std::string mark, before, after;
  } cases[] = {
      {"UTF-16 LE", "\xFF\xFE", Utf16(before + tail, false), Utf16(after + tail, false)},
      {"UTF-16 BE", "\xFE\xFF", Utf16(before + tail, true), Utf16(after + tail, true)},
      {"UTF-8", "\xEF\xBB\xBF", WideToUtf8(before) + "Name=x\n", WideToUtf8(after) + "Name=x\n"},
      // UTF-16 without a mark, as some .NET writers save it: told by its NUL bytes, written back without one.
      {"UTF-16 LE without mark", "", Utf16(before + tail, false), Utf16(after + tail, false)},
      {"UTF-16 BE without mark", "", Utf16(before + tail, true), Utf16(after + tail, true)},
      {"UTF-16 LE without mark, first line [Settings]", "", Utf16(before.substr(6) + tail, false),
       Utf16(after.substr(6) + tail, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.mark + c.before);
    TSettings s = ReadSettings(path_);
    EXPECT_EQ(s.IdCardCol, 1);
    EXPECT_EQ(s.MaxRow, 70);
    EXPECT_EQ(s.SerialNum, 500);
    EXPECT_EQ(s.AreaCode, "甲01");
    EXPECT_FALSE(s.UnreadableSerialNum);
    s.AreaCode = "乙02";
    s.SerialNum = 501;
    WriteSettings(path_, s);
    EXPECT_EQ(Get(), c.mark + c.after);
    // A key added at the end of its section, in the same encoding.
    WriteLastFolder(path_, "/数据");
    EXPECT_EQ(ReadSettings(path_).LastFolder, "/数据");
    EXPECT_EQ(ReadSettings(path_).SerialNum, 501);
    EXPECT_EQ(Get().substr(0, c.mark.size()), c.mark);
  }
}

// A SerialNum that is there but no number is not taken as 0.
TEST_F(SettingsTest, UnreadableSerialNum) {
  for (const char* value : {"abc", "2147483648", "", "5 files"}) {
    Put(std::string("[Settings]\r\nSerialNum=") + value + "\r\n");
    EXPECT_EQ(ReadSettings(path_).UnreadableSerialNum, std::optional<std::string>(value)) << value;
  }
  Put("[Settings]\r\nMaxRow=5\r\n");
  EXPECT_FALSE(ReadSettings(path_).UnreadableSerialNum);
}

TEST_F(SettingsTest, FailedWriteNamesThePath) {
  // A folder in place of the file cannot be written, even by root.
  fs::create_directories(path_);
  TSettings s;
  try {
    WriteSettings(path_, s);
    FAIL() << "no error";
  } catch (const EXLSError& e) {
    // The system's reason follows the path.
    const std::string what = e.what(), head = "Unable to write to " + path_ + ": ";
    EXPECT_EQ(what.substr(0, head.size()), head);
    EXPECT_GT(what.size(), head.size() + 3) << what;
  }
}

TEST_F(SettingsTest, WriteReplacesTheLinkTargetKeepingItsMode) {
  // The file is replaced as a whole: a link to it stays a link, the target
  // keeps its mode, and no temporary file is left.
#ifdef _WIN32
  GTEST_SKIP() << "links need a privilege on Windows";
#endif
  fs::create_directories(dir_ / "real");
  const std::string target = (dir_ / "real" / "settings.ini").string();
  std::ofstream(target, std::ios::binary) << "[Settings]\r\nMaxRow=5\r\nSerialNum=1\r\nAreaCode=000";
  fs::permissions(target, fs::perms(0640));
  fs::create_symlink("real/settings.ini", path_);
  TSettings s;
  s.AreaCode = "001";
  s.SerialNum = 2;
  WriteSettings(path_, s);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(fs::read_symlink(path_), "real/settings.ini");
  EXPECT_EQ(Get(), "[Settings]\r\nMaxRow=5\r\nSerialNum=2\r\nAreaCode=001");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}
