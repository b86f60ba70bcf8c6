#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "app/settings.h"
#include "app/submission_file.h"
#include "tests/memory_workbook.h"
#include "tests/run_program.h"
#include "workbook/codepage.h"
#include "workbook/unicode.h"

namespace fs = std::filesystem;

namespace {

class SubmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pc_make_" + std::to_string(TestProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config_ = (dir_ / "Config.ini").string();
    SetAnsiCodePage(936);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // UTF-8, whatever the system's code page.
  std::string In(const std::string& name) { return dir_.string() + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the generator; messages are collected, errors come back as "ERROR: <text>".
  std::vector<std::string> Make(const std::vector<std::string>& files, const char* area = "001",
                                bool title = true) {
    std::vector<std::string> messages;
    TMakeRequest request;
    request.Files = files;
    request.AreaCode = Utf8ToWide(area);
    request.HasTitle = title;
    request.Date = "20240115";
    try {
      MakeSubmissionFiles(request, settings_, config_,
                          [this](const std::string& path) {
                            auto it = books_.find(path);
                            if (it == books_.end()) throw EXLSError("Cannot open file \"" + path + "\"");
                            return it->second.Open();
                          },
                          [&](const WideString& m) { messages.push_back(WideToUtf8(m)); },
                          [this](const std::string& path) { written_.push_back(path); });
    } catch (const EXLSError& e) {
      messages.push_back(std::string("ERROR: ") + e.what());
    }
    return messages;
  }

  fs::path dir_;
  std::string config_;
  // A successful call advances SerialNum both here and in the file at config_, so tests check the
  // two separately.
  TSettings settings_;
  std::map<std::string, TMemoryBook> books_;
  // Grows over all Make() calls of a test; clear it before checking the paths of a single call.
  std::vector<std::string> written_;
};

const std::string kDone = "报送数据生成完毕。";

}  // namespace

TEST_F(SubmissionTest, Utf8FileByteForByte) {
  books_[In("名单.xls")] = TMemoryBook({
      {"姓名", "身份证", "手机"},
      {"张三", "123456199001011233", "13800000000"},
      {std::string(61, 'n'), 123456789012345678.0, 138.0},  // long name written whole; numbers
  });
  settings_.SerialNum = 7;
  EXPECT_EQ(Make({In("名单.xls")}), (std::vector<std::string>{kDone}));
  EXPECT_EQ(Read(In("2024011500100007.Txt")),
            "\xEF\xBB\xBF名单\r\n"
            "张三" + std::string(58, ' ') + "123456199001011233" + "13800000000\r\n" +
            std::string(61, 'n') + "1.23456789012346E17" + "        138\r\n");
  EXPECT_EQ(settings_.SerialNum, 8);
  // Reading the file back proves that the new serial and the requested area code were saved, not
  // only changed in memory.
  TSettings saved = ReadSettings(config_);
  EXPECT_EQ(saved.SerialNum, 8);
  EXPECT_EQ(saved.AreaCode, "001");
}

// In code page output there is no byte order mark and widths count bytes: Aé takes 3 bytes and
// gets 57 spaces. The area code is counted in characters, though, so 区县 is refused with its 4
// bytes and 区3县 is accepted. A refusal arrives as a plain message and uses no serial number, which
// is why the accepted call still writes serial 00000.
TEST_F(SubmissionTest, AnsiFilePadsToBytes) {
  books_[In("b.xlsx")] = TMemoryBook({{"t"}, {"张三", "12345", "1"}, {"Aé", "", ""}});
  settings_.isAnsi = true;
  settings_.SerialNum = 0;
  EXPECT_EQ(Make({In("b.xlsx")}, "区县A1"), (std::vector<std::string>{"区县编码必须是三位"}));
  EXPECT_EQ(Make({In("b.xlsx")}, "区县"), (std::vector<std::string>{"区县编码必须是三位"}));
  EXPECT_EQ(Make({In("b.xlsx")}, "区3县"), (std::vector<std::string>{kDone}));
  // Two double-byte characters take 4 bytes and get 56 spaces.
  EXPECT_EQ(Read(In("20240115区3县00000.Txt")),
            EncodeCodePage(u"b", 936) + "\r\n" + EncodeCodePage(u"张三", 936) + std::string(56, ' ') +
                std::string(13, ' ') + "12345" + std::string(10, ' ') + "1\r\n" + "A\xA8\xA6" + std::string(57, ' ') +
                std::string(18, ' ') + std::string(11, ' ') + "\r\n");
  EXPECT_EQ(written_, std::vector<std::string>{In("20240115区3县00000.Txt")});
}

// The sheet's widest row decides which fields are written for all its rows. With two columns in
// use, the row holding only "a" still gets 18 spaces for the ID but nothing for the mobile number.
// An empty sheet without a title counts as one row with one column. The book name w.x.xls shows
// that only the last extension is dropped.
TEST_F(SubmissionTest, RowsAndFields) {
  struct Case {
    TMemoryBook::Rows rows;
    bool title;
    std::string want;  // after the BOM and line 1
  } cases[] = {
      {{{"标题", "x", "y"}}, true, ""},                             // title only
      {{}, false, std::string(60, ' ') + "\r\n"},                   // empty sheet, no title
      {{{"a"}, {"b", "1"}}, false, "a" + std::string(59, ' ') + std::string(18, ' ') + "\r\nb" +
                                       std::string(59, ' ') + std::string(17, ' ') + "1\r\n"},
      {{{"a", "", "", "d"}}, false, "a" + std::string(59, ' ') + std::string(29, ' ') + "\r\n"},  // column 3 never written
  };
  int i = 0;
  for (const Case& c : cases) {
    books_[In("w.x.xls")] = TMemoryBook(c.rows);
    settings_.SerialNum = i;
    EXPECT_EQ(Make({In("w.x.xls")}, "001", c.title), (std::vector<std::string>{kDone}));
    char name[64];
    std::snprintf(name, sizeof name, "2024011500100%03d.Txt", i);
    EXPECT_EQ(Read(In(name)), "\xEF\xBB\xBFw.x\r\n" + c.want) << i;
    ++i;
  }
}

// The fields come from the columns the title row names for them, as the
// check reads them (序号 first, 性别 between); titles that do not fit
// together make no file and take no serial number; a title row naming none
// of them leaves columns A to C.
TEST_F(SubmissionTest, FieldsFromTheColumnsTheTitlesName) {
  const std::string line = "张三" + std::string(58, ' ') + "110105194912310020" + "13800000005";
  books_[In("a.xls")] = TMemoryBook({{"序号", "姓名", "性别", "身份证号码", "手机号码"},
                                     {"1", "张三", "男", "110105194912310020", "13800000005"}});
  EXPECT_EQ(Make({In("a.xls")}), (std::vector<std::string>{kDone}));
  EXPECT_EQ(Read(In("2024011500100000.Txt")), "\xEF\xBB\xBF" "a\r\n" + line + "\r\n");

  books_[In("b.xls")] = TMemoryBook({{"姓名", "姓名", "手机号码"}, {"张三", "李四", "13800000005"}});
  const std::vector<std::string> refused = Make({In("b.xls")});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("ERROR: b.xls: ")) << refused[0];
  EXPECT_EQ(settings_.SerialNum, 1);
  EXPECT_FALSE(fs::exists(In("2024011500100001.Txt")));

  books_[In("c.xls")] = TMemoryBook({{"甲", "乙", "丙", "丁"}, {"张三", "110105194912310020", "13800000005", "x"}});
  EXPECT_EQ(Make({In("c.xls")}), (std::vector<std::string>{kDone}));
  EXPECT_EQ(Read(In("2024011500100001.Txt")), "\xEF\xBB\xBF" "c\r\n" + line + "\r\n");

  // A banner above the titles, as the check reads it: the lines start after the title row.
  books_[In("d.xls")] = TMemoryBook({{"某某区2024年人员信息登记表"},
                                     {"序号", "姓名", "性别", "身份证号码", "手机号码"},
                                     {"1", "张三", "男", "110105194912310020", "13800000005"}});
  EXPECT_EQ(Make({In("d.xls")}), (std::vector<std::string>{kDone}));
  EXPECT_EQ(Read(In("2024011500100002.Txt")), "\xEF\xBB\xBF" "d\r\n" + line + "\r\n");
  // No title row but a record in row 1: it is a line too, as the check examines it.
  books_[In("e.xls")] = TMemoryBook({{"张三", "110105194912310020", "13800000005"}});
  EXPECT_EQ(Make({In("e.xls")}), (std::vector<std::string>{kDone}));
  EXPECT_EQ(Read(In("2024011500100003.Txt")), "\xEF\xBB\xBF" "e\r\n" + line + "\r\n");
}

TEST_F(SubmissionTest, SerialAdvancesPerWorkbook) {
  std::ofstream(config_, std::ios::binary) << "[Settings]\nMaxRow=5\nSerialNum=41\nAreaCode=999\n";
  settings_ = ReadSettings(config_);
  fs::create_directories(dir_ / "sub");
  books_[In("a.xls")] = TMemoryBook({{"t"}});
  books_[In("sub/b.xls")] = TMemoryBook({{"t"}});
  EXPECT_EQ(Make({In("a.xls"), In("sub/b.xls")}), (std::vector<std::string>{kDone}));
  EXPECT_TRUE(fs::exists(In("2024011500100041.Txt")));
  EXPECT_TRUE(fs::exists(In("sub/2024011500100042.Txt")));
  EXPECT_EQ(Read(config_), "[Settings]\nMaxRow=5\nSerialNum=43\nAreaCode=001\n");
}

// A window loads the settings at start-up and stays open while make also
// runs from the command line, whose files are then moved away: the next
// serial is the larger of the one loaded and the one on disk, so no serial
// number is used twice; and a file edited back to a smaller one does not
// take the window back to it.
TEST_F(SubmissionTest, SerialIsTheLargerOfLoadedAndOnDisk) {
  struct Case {
    int32_t loaded, onDisk, used;
  } cases[] = {{3, 10, 10}, {10, 3, 10}, {7, 7, 7}};
  books_[In("a.xls")] = TMemoryBook({{"t"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.loaded) + " loaded, " + std::to_string(c.onDisk) + " on disk");
    std::ofstream(config_, std::ios::binary) << "[Settings]\nSerialNum=" << c.loaded << "\n";
    settings_ = ReadSettings(config_);
    std::ofstream(config_, std::ios::binary) << "[Settings]\nSerialNum=" << c.onDisk << "\n";
    written_.clear();
    EXPECT_EQ(Make({In("a.xls")}), (std::vector<std::string>{kDone}));
    EXPECT_EQ(written_, std::vector<std::string>{In(SubmissionFileName("20240115", "001", c.used))});
    EXPECT_EQ(settings_.SerialNum, c.used + 1);
    EXPECT_EQ(ReadSettings(config_).SerialNum, c.used + 1);
    for (const std::string& f : written_) fs::remove(f);  // moved away by the clerk
  }
}

TEST_F(SubmissionTest, FailuresEndTheOperation) {
  books_[In("a.xls")] = TMemoryBook({{"t"}});
  books_["/no/such/folder/b.xls"] = TMemoryBook({{"t"}});
  settings_.SerialNum = 5;
  // The output folder is missing: the serial number stays free.
  std::vector<std::string> got = Make({In("a.xls"), "/no/such/folder/b.xls", In("a.xls")});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "ERROR: Cannot create file \"/no/such/folder/2024011500100006.Txt\". No such file or directory");
  EXPECT_TRUE(fs::exists(In("2024011500100005.Txt")));
  EXPECT_EQ(written_, std::vector<std::string>{In("2024011500100005.Txt")});
  EXPECT_EQ(ReadSettings(config_).SerialNum, 6);
  EXPECT_EQ(settings_.SerialNum, 6);

  // The settings file cannot be written: the file is withdrawn, the serial stays.
  fs::remove(config_);
  fs::create_directories(config_);
  got = Make({In("a.xls")});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("ERROR: Unable to write to " + config_ + ": ", 0), 0u) << got[0];
  EXPECT_EQ(settings_.SerialNum, 6);
  EXPECT_FALSE(fs::exists(In("2024011500100006.Txt")));

  // A workbook that cannot be read ends the operation before any file name is taken.
  fs::remove_all(config_);
  EXPECT_EQ(Make({In("missing.xls")}), (std::vector<std::string>{"ERROR: Cannot open file \"" + In("missing.xls") + "\""}));
  EXPECT_EQ(settings_.SerialNum, 6);
  EXPECT_FALSE(fs::exists(config_));
}

TEST_F(SubmissionTest, TakenNamesAreNeverTouched) {
  // Whatever already has the name keeps it, unchanged; the next serial is used.
  std::ofstream(In("victim.txt")) << "victim";
  const std::string taken = In("2024011500100003.Txt");
  const std::function<void()> setups[] = {
      [&] { std::ofstream(taken) << "earlier submission"; },
      [&] { fs::create_symlink("victim.txt", taken); },
      [&] { fs::create_symlink("nowhere.txt", taken); },
  };
  int i = 0;
  for (const auto& setup : setups) {
#ifdef _WIN32
    if (i > 0) break;  // links need a privilege on Windows
#endif
    SCOPED_TRACE(i++);
    books_[In("a.xls")] = TMemoryBook({{"t"}, {"张三"}});
    fs::remove(taken);
    fs::remove(In("2024011500100004.Txt"));
    fs::remove(In("nowhere.txt"));
    setup();
    const auto before = fs::symlink_status(taken).type();
    const std::string content = Read(taken);
    std::ofstream(config_, std::ios::binary) << "[Settings]\r\nSerialNum=3\r\n";
    settings_ = ReadSettings(config_);
    written_.clear();
    EXPECT_EQ(Make({In("a.xls")}), (std::vector<std::string>{kDone}));
    EXPECT_EQ(written_, std::vector<std::string>{In("2024011500100004.Txt")});
    EXPECT_EQ(Read(In("2024011500100004.Txt")), "\xEF\xBB\xBF" "a\r\n张三" + std::string(58, ' ') + "\r\n");
    EXPECT_EQ(fs::symlink_status(taken).type(), before);
    EXPECT_EQ(Read(taken), content);
    EXPECT_EQ(Read(In("victim.txt")), "victim");
    EXPECT_FALSE(fs::exists(In("nowhere.txt")));
    EXPECT_EQ(Read(config_), "[Settings]\r\nSerialNum=5\r\nAreaCode=001\r\n");
  }
  // Nothing else is left in the folder (no temporary file): the victim,
  // Config.ini and its lock, the taken name and the new file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5);
}

TEST_F(SubmissionTest, UnencodableCharacterFailsTheFile) {
  const std::string gb18030 = EncodeCodePage(u"a\r\n李😀𠮷", 54936) + std::string(50 + 17, ' ') + "1\r\n";
  struct Case {
    const char* book;
    TMemoryBook::Rows rows;
    int codepage;
    bool ansi;
    std::string error;  // empty: written
  } cases[] = {
      {"a.xls", {{"t"}, {"张三"}, {"李😀", "1"}}, 936, true,
       "row 3: the character \"😀\" (U+1F600) cannot be written in code page 936."},
      {"a.xls", {{"t", "", ""}, {"张三", "", "𠮷"}}, 936, true,
       "row 2: the character \"𠮷\" (U+20BB7) cannot be written in code page 936."},
      {"a.xls", {{"t"}, {"Aก"}}, 936, true, "row 2: the character \"ก\" (U+0E01) cannot be written in code page 936."},
      {"名单😀.xls", {{"t"}}, 936, true, "file name: the character \"😀\" (U+1F600) cannot be written in code page 936."},
      {"a.xls", {{"t"}, {"李😀𠮷", "1"}}, 54936, true, ""},
      {"a.xls", {{"t"}, {"李😀𠮷", "1"}}, 936, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book + std::to_string(c.codepage));
    // Wine's code page functions have no GB18030.
    if (c.codepage == 54936 && EncodeCodePage(u"李", 54936) == "?") continue;
    fs::remove(In("2024011500100000.Txt"));
    fs::remove(config_);
    books_[In(c.book)] = TMemoryBook(c.rows);
    SetAnsiCodePage(c.codepage);
    settings_.isAnsi = c.ansi;
    settings_.SerialNum = 0;
    std::vector<std::string> got = Make({In(c.book)});
    if (c.error.empty()) {
      EXPECT_EQ(got, (std::vector<std::string>{kDone}));
      if (c.ansi) {
        EXPECT_EQ(Read(In("2024011500100000.Txt")), gb18030);
      }
      EXPECT_TRUE(fs::exists(In("2024011500100000.Txt")));
      continue;
    }
    EXPECT_EQ(got, (std::vector<std::string>{"ERROR: Workbook \"" + In(c.book) + "\", " + c.error +
                                             " Write UTF-8 files (isAnsi=0) or use CodePage=54936 (GB18030)."}));
    EXPECT_FALSE(fs::exists(In("2024011500100000.Txt")));
    EXPECT_EQ(settings_.SerialNum, 0);
  }
}

// A SerialNum in Config.ini that is there but cannot be read refuses the
// operation: starting again at 0 would give names already given.
TEST_F(SubmissionTest, UnreadableSerialIsRefused) {
  books_[In("a.xls")] = TMemoryBook({{"t"}});
  for (const char* value : {"abc", "99999999999"}) {
    SCOPED_TRACE(value);
    std::ofstream(config_, std::ios::binary) << "[Settings]\r\nSerialNum=" << value << "\r\n";
    settings_ = ReadSettings(config_);
    EXPECT_EQ(Make({In("a.xls")}), std::vector<std::string>{"ERROR: SerialNum in \"" + config_ +
                                                             "\" is not a whole number: \"" + value +
                                                             "\". Set the serial number of the next submission "
                                                             "file there."});
    EXPECT_FALSE(fs::exists(In("2024011500100000.Txt")));
    EXPECT_EQ(ReadSettings(config_).UnreadableSerialNum, std::optional<std::string>(value));
  }
}

// The saved SerialNum is the next one to use, so 2147483646 is the last that can name a file:
// using it saves 2147483647, and that value is refused. If the name of 2147483646 is already
// taken, moving on reaches the limit as well.
TEST_F(SubmissionTest, SerialLimitIsRefused) {
  const std::string refused = "ERROR: SerialNum has reached 2147483647, the largest serial number: no further "
                              "submission file can be named. Set a new SerialNum in \"" + config_ + "\".";
  struct Case {
    int32_t serial;
    bool lastTaken;  // a file already has the name of serial 2147483646
    std::string want;
  } cases[] = {{INT32_MAX - 1, false, kDone}, {INT32_MAX, false, refused}, {INT32_MAX - 1, true, refused}};
  books_[In("a.xls")] = TMemoryBook({{"t"}});
  const std::string last = In("20240115001" + std::to_string(INT32_MAX - 1) + ".Txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    fs::remove(last);
    if (c.lastTaken) std::ofstream(last) << "kept";
    fs::remove(config_);
    settings_.SerialNum = c.serial;
    EXPECT_EQ(Make({In("a.xls")}), std::vector<std::string>{c.want});
    EXPECT_EQ(fs::exists(last), c.lastTaken || c.want == kDone);
    if (c.lastTaken) {
      EXPECT_EQ(Read(last), "kept");
    }
    // A refused call does not create the settings file, which was removed above, so reading it
    // gives 0.
    EXPECT_EQ(ReadSettings(config_).SerialNum, c.want == kDone ? INT32_MAX : 0);
  }
  // Only the kept file and the lock file remain: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(SubmissionTest, FullDiskLeavesNothing) {
  const fs::path disk = dir_ / "disk";
  fs::create_directories(disk);
#ifdef _WIN32
  GTEST_SKIP() << "a small file system is mounted on Linux only";
#else
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  TMemoryBook::Rows rows{{"t"}};
  for (int i = 0; i < 400; ++i) rows.push_back({"张三", "123456199001011233", "13800000000"});
  books_[(disk / "big.xls").string()] = TMemoryBook(rows);
  books_[(disk / "small.xls").string()] = TMemoryBook({{"t"}});
  EXPECT_EQ(Make({(disk / "big.xls").string()}),
            std::vector<std::string>{"ERROR: Cannot write file \"" + (disk / "2024011500100000.Txt").string() +
                                     "\". No space left on device"});
  EXPECT_TRUE(fs::is_empty(disk));
  EXPECT_EQ(settings_.SerialNum, 0);
  // The serial number was not used up.
  EXPECT_EQ(Make({(disk / "small.xls").string()}), std::vector<std::string>{kDone});
  EXPECT_EQ(Read((disk / "2024011500100000.Txt").string()), "\xEF\xBB\xBFsmall\r\n");
#endif
}

// The code becomes part of a file name, so it must have exactly three characters with no slash,
// backslash or control character, and must not start with a dot. A dot in the middle or at the end
// is accepted.
TEST(AreaCode, PathCharactersAreRefused) {
  struct Case {
    const char16_t* code;
    bool accepted;
  } cases[] = {{u"001", true}, {u"a.b", true}, {u"区县A", true}, {u"ab.", true}, {u"../", false},
               {u"a/b", false}, {u"a\\b", false}, {u".ab", false}, {u"a\nb", false}, {u"ab\x7f", false},
               {u"..", false}, {u"0001", false}};
  for (const Case& c : cases) EXPECT_EQ(AreaCodeProblem(c.code).empty(), c.accepted);
}
