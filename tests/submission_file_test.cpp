#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/settings.h"
#include "app/submission_file.h"
#include "tests/memory_workbook.h"
#include "workbook/codepage.h"
#include "workbook/unicode.h"

namespace fs = std::filesystem;

namespace {

class SubmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pc_make_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config_ = (dir_ / "Config.ini").string();
    SetAnsiCodePage(936);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string In(const std::string& name) { return (dir_ / name).string(); }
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
                          [&](const WideString& m) { messages.push_back(WideToUtf8(m)); });
    } catch (const EXLSError& e) {
      messages.push_back(std::string("ERROR: ") + e.what());
    }
    return messages;
  }

  fs::path dir_;
  std::string config_;
  TSettings settings_;
  std::map<std::string, TMemoryBook> books_;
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
  TSettings saved = ReadSettings(config_);
  EXPECT_EQ(saved.SerialNum, 8);
  EXPECT_EQ(saved.AreaCode, "001");
}

TEST_F(SubmissionTest, AnsiFilePadsToBytes) {
  books_[In("b.xlsx")] = TMemoryBook({{"t"}, {"张三", "12345", "1"}, {"Aก", "", ""}});
  settings_.isAnsi = true;
  settings_.SerialNum = 0;
  EXPECT_EQ(Make({In("b.xlsx")}, "区县A1"), (std::vector<std::string>{"区县编码必须是三位"}));
  EXPECT_EQ(Make({In("b.xlsx")}, "区县"), (std::vector<std::string>{"区县编码必须是三位"}));
  EXPECT_EQ(Make({In("b.xlsx")}, "区3县"), (std::vector<std::string>{kDone}));
  // Two double-byte characters take 4 bytes and get 56 spaces; a character
  // GBK has no code for becomes "?".
  EXPECT_EQ(Read(In("20240115区3县00000.Txt")),
            EncodeCodePage(u"b", 936) + "\r\n" + EncodeCodePage(u"张三", 936) + std::string(56, ' ') +
                std::string(13, ' ') + "12345" + std::string(10, ' ') + "1\r\n" + "A?" + std::string(58, ' ') + std::string(18, ' ') +
                std::string(11, ' ') + "\r\n");
}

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

TEST_F(SubmissionTest, SerialAdvancesPerWorkbook) {
  std::ofstream(config_) << "[Settings]\nMaxRow=5\nSerialNum=41\nAreaCode=999\n";
  settings_ = ReadSettings(config_);
  fs::create_directories(dir_ / "sub");
  books_[In("a.xls")] = TMemoryBook({{"t"}});
  books_[In("sub/b.xls")] = TMemoryBook({{"t"}});
  EXPECT_EQ(Make({In("a.xls"), In("sub/b.xls")}), (std::vector<std::string>{kDone}));
  EXPECT_TRUE(fs::exists(In("2024011500100041.Txt")));
  EXPECT_TRUE(fs::exists(In("sub/2024011500100042.Txt")));
  EXPECT_EQ(Read(config_), "[Settings]\nMaxRow=5\nSerialNum=43\nAreaCode=001\n");
}

TEST_F(SubmissionTest, FailuresEndTheOperation) {
  books_[In("a.xls")] = TMemoryBook({{"t"}});
  books_["/no/such/folder/b.xls"] = TMemoryBook({{"t"}});
  settings_.SerialNum = 5;
  // The output folder is missing: the serial number is already taken.
  std::vector<std::string> got = Make({In("a.xls"), "/no/such/folder/b.xls", In("a.xls")});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "ERROR: Cannot create file \"/no/such/folder/2024011500100006.Txt\". No such file or directory");
  EXPECT_TRUE(fs::exists(In("2024011500100005.Txt")));
  EXPECT_EQ(ReadSettings(config_).SerialNum, 7);

  // The settings file cannot be written: nothing more is written.
  fs::remove(config_);
  fs::create_directories(config_);
  EXPECT_EQ(Make({In("a.xls")}), (std::vector<std::string>{"ERROR: Unable to write to " + config_}));
  EXPECT_EQ(settings_.SerialNum, 8);
  EXPECT_FALSE(fs::exists(In("2024011500100007.Txt")));

  // A workbook that cannot be read ends the operation before any file name is taken.
  fs::remove_all(config_);
  EXPECT_EQ(Make({In("missing.xls")}), (std::vector<std::string>{"ERROR: Cannot open file \"" + In("missing.xls") + "\""}));
  EXPECT_EQ(settings_.SerialNum, 8);
  EXPECT_FALSE(fs::exists(config_));
}

TEST(AreaCode, PathCharactersAreRefused) {
  struct Case {
    const char16_t* code;
    bool accepted;
  } cases[] = {{u"001", true}, {u"a.b", true}, {u"区县A", true}, {u"ab.", true}, {u"../", false},
               {u"a/b", false}, {u"a\\b", false}, {u".ab", false}, {u"a\nb", false}, {u"ab\x7f", false},
               {u"..", false}, {u"0001", false}};
  for (const Case& c : cases) EXPECT_EQ(AreaCodeProblem(c.code).empty(), c.accepted);
}
