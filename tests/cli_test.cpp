#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/cli.h"

TEST(Cli, ErrorReportAppendsFullStop) {
  EXPECT_EQ(ErrorReportText("File not found"), "File not found.");
  EXPECT_EQ(ErrorReportText("Done."), "Done.");
}

TEST(Cli, EscapeField) {
  EXPECT_EQ(EscapeField("a\\b\tc\nd\re"), "a\\\\b\\tc\\nd\\re");
}

// The password is the file's first line without its line end, whatever
// follows; a missing file is an error naming it.
TEST(Cli, PasswordFileGivesItsFirstLine) {
  const std::string path = ::testing::TempDir() + "pc_password_file.txt";
  struct TCase {
    std::string bytes, password;
  } cases[] = {
      {"secret\r\nsecond line\r\n", "secret"},
      {"secret\nsecond", "secret"},
      {"no line end", "no line end"},
      {"", ""},
      {"\n", ""},
      {std::string("p\0w\xE5\xAF\x86\r", 7), std::string("p\0w\xE5\xAF\x86", 6)},
  };
  for (const TCase& c : cases) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    std::string password = "old", error;
    EXPECT_TRUE(ReadPasswordFile(path, password, error)) << error;
    EXPECT_EQ(password, c.password);
  }
  std::remove(path.c_str());
  std::string password, error;
  EXPECT_FALSE(ReadPasswordFile(path, password, error));
  EXPECT_NE(error.find("Cannot open file \"" + path + "\""), std::string::npos) << error;
}
