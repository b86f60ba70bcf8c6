/*
 * Starts thirty make runs at once on one settings file and checks that each takes a serial number
 * of its own. The runs share a temporary folder named after the process id, and each leaves its
 * output, error text and exit status there for the checks that follow.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/submission_file.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(MakeCommand, ParallelRunsTakeDistinctSerials) {
  const fs::path dir = fs::temp_directory_path() / ("pc_cli_make_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(PC_TEST_DATA "/personnel_sample.xls", dir / "book.xls");
  // The serial is filled in as 1 before the runs and 31 for the final comparison, which also shows
  // that the comment, the other section and the line ends survive.
  const std::string config =
      "; office settings\r\n[Settings]\r\nIdCardNumber=1\r\nMobileNumber=2\r\nUserNameNumber=0\r\nMaxRow=500\r\n"
      "AreaCode=000\r\nSerialNum=%d\r\nisAnsi=1\r\n\r\n[Other]\r\nx=1\r\n";
  char text[512];
  std::snprintf(text, sizeof text, config.c_str(), 1);
  std::ofstream(dir / "Config.ini", std::ios::binary) << text;

  const int kRuns = 30;
  const std::string d = dir.string();
  // A plain wait returns 0 whatever the runs did, so each subshell saves its own status.
  const std::string script = "cd '" + d + "' && for i in $(seq " + std::to_string(kRuns) + "); do (" PC_EXE
                             " make --config '" + d + "/Config.ini' '" + d +
                             "/book.xls' >out.$i 2>err.$i; echo $? >rc.$i) & done; wait";
  ASSERT_EQ(std::system(script.c_str()), 0);

  // Each run prints the one file it wrote; together they hold serials 1 to 30.
  std::set<std::string> printed, wanted;
  for (int i = 1; i <= kRuns; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(Read(dir / ("rc." + n)), "0\n") << Read(dir / ("err." + n));
    EXPECT_EQ(Read(dir / ("err." + n)), "报送数据生成完毕。\n");
    printed.insert(Read(dir / ("out." + n)));
    wanted.insert(d + "/" + SubmissionFileName(LocalDateText(), "000", i) + "\n");
  }
  // Two runs with the same serial would print the same name and leave the set short.
  EXPECT_EQ(printed, wanted);
  for (const std::string& line : wanted) EXPECT_TRUE(fs::is_regular_file(line.substr(0, line.size() - 1))) << line;
  std::snprintf(text, sizeof text, config.c_str(), kRuns + 1);
  EXPECT_EQ(Read(dir / "Config.ini"), text);
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  fs::remove_all(dir);
}
