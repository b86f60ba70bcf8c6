#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Result {
  std::string out;
  int status = -1;
};

Result RunCommand(const std::string& command) {
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Check(const std::string& args) {
  return std::string(PC_EXE) + " check --tsv --config " PC_TEST_DATA "/personnel_sample.ini " + args;
}

}  // namespace

TEST(CheckCommand, SampleWorkbook) {
  Result r = RunCommand(Check(PC_TEST_DATA "/personnel_sample.xls"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "ROW\tpersonnel_sample.xls\t4\t王五\t123456199001011234\t13700000000\tid\n"
            "ROW\tpersonnel_sample.xls\t5\t赵\t000000000000000001\t13600000000\tname\n"
            "ROW\tpersonnel_sample.xls\t6\t钱七\t1.23456789012346E17\t11000000000\tid,mobile\n"
            "ROW\tpersonnel_sample.xls\t7\t孙八\t1234561990010112A3\t10000000000\tid\n"
            "ROW\tpersonnel_sample.xls\t8\t周九\t123456199001011233(重复)\t13800000000(重复)\tid,mobile\n"
            "ROW\tpersonnel_sample.xls\t9\t\t\t\tname,id\n"
            "ROW\tpersonnel_sample.xls\t10\t吴十\t000000000000000001(重复)\t1380000000\tid,mobile\n"
            "MSG\t发现错误！请改正后重新校验。\n");
}

TEST(CheckCommand, SameResultForXlsAndXlsx) {
  Result xls = RunCommand(Check(PC_TEST_DATA "/personnel_sample.xls"));
  Result xlsx = RunCommand(Check(PC_TEST_DATA "/personnel_sample.xlsx"));
  EXPECT_EQ(xls.status, 1);
  EXPECT_EQ(xlsx.status, xls.status);
  std::string renamed = xlsx.out;
  for (size_t at; (at = renamed.find("personnel_sample.xlsx")) != std::string::npos;)
    renamed.replace(at, 21, "personnel_sample.xls");
  EXPECT_EQ(renamed, xls.out);
}

TEST(CheckCommand, ExitStatusAndErrorLine) {
  // Without files nothing is checked, so nothing is called correct.
  Result none = RunCommand(Check("2>&1"));
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out.rfind("Usage: personnel-checker check ", 0), 0u) << none.out;

  Result missing = RunCommand(Check(PC_TEST_DATA "/personnel_sample.xls /nonexistent/a.xls 2>/dev/null"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("ROW\tpersonnel_sample.xls\t4\t"), std::string::npos);
  EXPECT_NE(missing.out.find("\nERROR\ta.xls: Cannot open file \"/nonexistent/a.xls\". No such file or directory.\n"),
            std::string::npos)
      << missing.out;
  EXPECT_EQ(missing.out.find("MSG\t"), std::string::npos);

  Result badConfig = RunCommand(std::string(PC_EXE) + " check --tsv --config /nonexistent.ini x.xls");
  EXPECT_EQ(badConfig.status, 2);
  EXPECT_EQ(badConfig.out.rfind("ERROR\tCannot open file \"/nonexistent.ini\".", 0), 0u);
}

TEST(CheckCommand, NoTitleChecksRowZero) {
  Result r = RunCommand(Check("--no-title " PC_TEST_DATA "/personnel_sample.xls"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ROW\tpersonnel_sample.xls\t1\t姓名\t身份证号码\t手机号码\tid,mobile\n", 0), 0u);
}

TEST(WindowCommand, WithoutDisplayPointsToCheck) {
  Result r = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(PC_EXE) + " 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("personnel-checker check"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST(CommandLine, VersionAndSettingsFileInHelp) {
  Result version = RunCommand(std::string(PC_EXE) + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "personnel-checker " PC_VERSION "\n");
  // The build folder is a portable copy: its settings sit beside the executable.
  std::string exe = PC_EXE;
  Result help = RunCommand(exe + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("\nSettings in use: " + exe.substr(0, exe.rfind('/') + 1) + "Config.ini\n"),
            std::string::npos)
      << help.out;
}
