#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct TRun {
  int status;
  std::string out;
};

// Runs the built program; stderr is folded into the output after "ERR:".
TRun RunExe(const std::string& args) {
  std::string cmd = std::string(PC_EXE) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  TRun r{-1, {}};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(CliDump, ReadErrorGoesToStderrWithFullStop) {
  TRun r = RunExe("dump /nonexistent/book.xls");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "book.xls: Cannot open file \"/nonexistent/book.xls\". No such file or directory.\n");
}

// The dump output is a contract: rows 0..LastRow, columns 0..LastCol, TAB
// between cells, backslash, TAB, LF and CR escaped, UTF-8.
TEST(CliDump, ExactOutput) {
  const std::string file = std::string(PC_TEST_DATA) + "/dump_escapes.xls";
  TRun r = RunExe("dump " + file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "a\\tb\t\tline1\\nline2\\r\\\\end\t\n"
            "\t1.23456789012346E17\t\t张三\n"
            "TRUE\t\t\t\n"
            "\t\t\t0.05\n");
  r = RunExe("dump --sheet 1 " + file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "x\n");
  r = RunExe("dump --sheet 2 " + file);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Sheet 2 does not exist: the workbook has 2 sheet(s).\n");
}

TEST(CliDump, BadArguments) {
  EXPECT_EQ(RunExe("dump").status, 2);
  EXPECT_EQ(RunExe("dump --sheet x a.xls").status, 2);
  EXPECT_EQ(RunExe("dump --sheet").status, 2);
  EXPECT_EQ(RunExe("dump a.xls b.xls").status, 2);
}

}  // namespace
