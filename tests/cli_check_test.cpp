#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "biff/record_ids.h"
#include "tests/biff_builder.h"
#include "tests/cfb_builder.h"
#include "tests/run_program.h"
#include "tests/zip_builder.h"

namespace {

using Result = TProgramRun;

// The list goes behind the options, so a test can also pass a further option in it, such as
// --no-title.
Result Check(std::vector<std::string> files, TStderrMode err = seKeep) {
  std::vector<std::string> args = {"check", "--tsv", "--config", PC_TEST_DATA "/personnel_sample.ini"};
  args.insert(args.end(), files.begin(), files.end());
  return RunProgram(args, err);
}

}  // namespace

TEST(CheckCommand, SampleWorkbook) {
  Result r = Check({PC_TEST_DATA "/personnel_sample.xls"});
  EXPECT_EQ(r.status, 1);
  // Only rows with errors are listed, numbered from 1, and the last field names the columns at
  // fault. Row 10 repeats the id of row 5, and only the later one carries the duplicate mark.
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
  Result xls = Check({PC_TEST_DATA "/personnel_sample.xls"});
  Result xlsx = Check({PC_TEST_DATA "/personnel_sample.xlsx"});
  EXPECT_EQ(xls.status, 1);
  EXPECT_EQ(xlsx.status, xls.status);
  std::string renamed = xlsx.out;
  // The new name is one character shorter than the 21 replaced and does not contain the searched
  // one, so the loop ends.
  for (size_t at; (at = renamed.find("personnel_sample.xlsx")) != std::string::npos;)
    renamed.replace(at, 21, "personnel_sample.xls");
  EXPECT_EQ(renamed, xls.out);
}

TEST(CheckCommand, ExitStatusAndErrorLine) {
  // Without files nothing is checked, so nothing is called correct.
  Result none = Check({}, seMerge);
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out.rfind("Usage: personnel-checker check ", 0), 0u) << none.out;

  Result missing = Check({PC_TEST_DATA "/personnel_sample.xls", "/nonexistent/a.xls"}, seDrop);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("ROW\tpersonnel_sample.xls\t4\t"), std::string::npos);
  EXPECT_NE(missing.out.find("\nERROR\ta.xls: Cannot open file \"/nonexistent/a.xls\". No such file or directory.\n"),
            std::string::npos)
      << missing.out;
  // The run goes on and ends with its final message, counting the file.
  EXPECT_NE(missing.out.find("\nMSG\t发现错误！请改正后重新校验。\\r\\n有 1 个文件未能校验"), std::string::npos)
      << missing.out;

  // Without --tsv there is no list to look in: the reason is the file's
  // error line on standard error.
  Result human = RunProgram({"check", "--config", PC_TEST_DATA "/personnel_sample.ini", "/nonexistent/a.xls"}, seDrop);
  EXPECT_EQ(human.status, 2);
  EXPECT_EQ(human.out, "发现错误！请改正后重新校验。\n有 1 个文件未能校验，原因见上面（标准错误输出中）该文件的出错说明。\n");
  Result humanErr = RunProgram({"check", "--config", PC_TEST_DATA "/personnel_sample.ini", "/nonexistent/a.xls"}, seMerge);
  // (Which of the two streams comes first when both go to one pipe is the
  // C library's buffering, which differs between the systems.)
  EXPECT_NE(humanErr.out.find("a.xls: Cannot open file \"/nonexistent/a.xls\". No such file or directory.\n"),
            std::string::npos)
      << humanErr.out;

  Result badConfig = RunProgram({"check", "--tsv", "--config", "/nonexistent.ini", "x.xls"});
  EXPECT_EQ(badConfig.status, 2);
  EXPECT_EQ(badConfig.out.rfind("ERROR\tCannot open file \"/nonexistent.ini\".", 0), 0u);
}

TEST(CheckCommand, NoTitleChecksRowZero) {
  Result r = Check({"--no-title", PC_TEST_DATA "/personnel_sample.xls"});
  // The title line is now checked as data: its id and mobile captions fail, while the name caption
  // passes.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ROW\tpersonnel_sample.xls\t1\t姓名\t身份证号码\t手机号码\tid,mobile\n", 0), 0u);
}

TEST(WindowCommand, WithoutDisplayPointsToCheck) {
#ifdef _WIN32
  GTEST_SKIP() << "the window is not built for Windows yet";
#else
  // QT_QPA_PLATFORM must go as well, since it could select a Qt platform that needs no display.
  Result r = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + QuoteArgument(PC_EXE) + " 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("personnel-checker check"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
#endif
}

TEST(CommandLine, VersionAndSettingsFileInHelp) {
  Result version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "personnel-checker " PC_VERSION "\n");
  // The build folder is a portable copy: its settings sit beside the executable.
  const std::string exe = PC_EXE;
  const std::string folder = exe.substr(0, exe.rfind('/') + 1);
  Result help = RunProgram({"--help"});
  EXPECT_EQ(help.status, 0);
#ifdef _WIN32
  // Windows names the folder in its own form (under Wine on drive Z:).
  const size_t at = help.out.find("\nSettings in use: ");
  ASSERT_NE(at, std::string::npos) << help.out;
  std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
  std::replace(line.begin(), line.end(), '\\', '/');
  const std::string tail = folder.substr(folder.rfind('/', folder.size() - 2)) + "Config.ini";
  EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
#else
  EXPECT_NE(help.out.find("\nSettings in use: " + folder + "Config.ini\n"), std::string::npos) << help.out;
#endif
}

#ifndef _WIN32
// A listing that cannot be written is no result: whatever the check found,
// the exit status is 2 and standard error says why.
TEST(CheckCommand, UnwritableListingIsAnError) {
  const std::string exe = QuoteArgument(PC_EXE);
  const std::string sample = QuoteArgument(PC_TEST_DATA "/personnel_sample.xls");
  const std::string config = QuoteArgument(PC_TEST_DATA "/personnel_sample.ini");
  for (const std::string& command : {exe + " check --tsv --config " + config + " " + sample,
                                     exe + " check --config " + config + " " + sample, exe + " dump " + sample}) {
    Result r = RunShell(command + " 2>&1 >/dev/full");
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_EQ(r.out.rfind("Cannot write to standard output", 0), 0u) << command << ": " << r.out;
  }
}
#endif

#ifndef _WIN32
// A workbook whose name is not UTF-8 (a GBK name unpacked from an archive)
// is opened by its bytes; its name is shown with the invalid bytes replaced,
// in the listing and in an error.
TEST(CheckCommand, NameThatIsNotUtf8) {
  const std::string dir = ::testing::TempDir() + "pc_gbk_name";
  const std::string name = "\xD5\xC5\xC8\xFD.xls";  // 张三 in GBK
  const std::string shown = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.xls";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(PC_TEST_DATA "/personnel_sample.xls", dir + "/" + name,
                             std::filesystem::copy_options::overwrite_existing);
  Result r = Check({dir + "/" + name});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ROW\t" + shown + "\t4\t王五\t", 0), 0u) << r.out;
  Result missing = Check({dir + "/x" + name}, seDrop);
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(missing.out.rfind("ERROR\tx" + shown + ": Cannot open file \"" + dir + "/x" + shown +
                                  "\". No such file or directory.\n",
                              0),
            0u)
      << missing.out;
  std::filesystem::remove_all(dir);
}
#endif

// A crafted .xls whose mobile number is a string cell outside the string
// table is no "all correct": the file's read error is shown, on one line per
// part (no CR going back over the line on a terminal).
TEST(CheckCommand, StringCellOutsideTheTableIsAReadError) {
  auto bof = [](uint16_t type) { return TBody().u16(0x0600).u16(type).u16(0x18AF).u16(1997).u32(0x80C9).u32(0x0106); };
  auto cell = [](uint16_t row, uint16_t col) { return TBody().u16(row).u16(col).u16(15); };
  TRecords r;
  r.add(rid::BOF, bof(0x0005));
  r.add(rid::BOUNDSHEET, TBody().u32(0).u8(0).u8(0).u8(1).u8(0).bytes("S"));
  r.add(rid::SST, TBody().u32(2).u32(1).u16(2).u8(1).wide(u"张三"));
  r.add(rid::EOF_, TBody());
  r.add(rid::BOF, bof(0x0010));
  r.add(rid::LABELSST, cell(1, 0).u32(0));
  r.add(rid::LABEL, cell(1, 1).u16(18).u8(0).bytes("11010519491231002X"));
  r.add(rid::LABELSST, cell(1, 2).u32(1));  // the mobile number: beyond the table
  r.add(rid::EOF_, TBody());
  const std::string path = ::testing::TempDir() + "pc_labelsst_outside.xls";
  const auto bytes = BuildCompoundFile({{u"Workbook", r.bytes}}).Bytes;
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Result plain = RunProgram({"check", "--config", PC_TEST_DATA "/personnel_sample.ini", path}, seMerge);
  EXPECT_NE(plain.status, 0);
  EXPECT_EQ(plain.out.find("恭喜您"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("pc_labelsst_outside.xls: Error on reading record # "), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("\nRead error at "), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find('\r'), std::string::npos) << plain.out;
  std::remove(path.c_str());
}

// A checked cell holding a formula whose result the file does not hold (as
// library writers leave it for the spreadsheet program to calculate) is not
// read as empty: the file is not checked, no submission file is made from it,
// and both name the cell. The same formula outside the checked columns does
// not matter.
TEST(CheckCommand, FormulaWithoutResultIsNotReadAsEmpty) {
  auto inl = [](const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  auto book = [&](const std::string& mobile) {
    TTestZip zip;
    zip.Add("xl/workbook.xml", "<workbook xmlns:r=\"x\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "</sheets></workbook>")
        .Add("xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
             "2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")
        .Add("xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
             "<row r=\"1\">" + inl("A1", "a") + inl("B1", "b") + inl("C1", "c") + "</row><row r=\"2\">" +
                 inl("A2", "张三") + inl("B2", "11010519491231002X") + mobile + inl("D2", "1380000") +
                 "<c r=\"E2\"><f>D2</f></c></row></sheetData></worksheet>");
    return zip.Build();
  };
  struct Case {
    const char* what;
    std::string mobile;
    bool checked;
  } cases[] = {
      {"empty v", "<c r=\"C2\"><f>D2</f><v></v></c>", false},
      {"no v", "<c r=\"C2\"><f>CONCATENATE(\"139\",\"0000\")</f></c>", false},
      {"cached empty text", "<c r=\"C2\" t=\"str\"><f>\"\"</f><v></v></c>", true},
  };
  const std::string path = ::testing::TempDir() + "pc_formula_no_result.xlsx";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = book(c.mobile);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    Result r = RunProgram({"check", "--config", PC_TEST_DATA "/personnel_sample.ini", path}, seMerge);
    if (c.checked) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find("恭喜您"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.status, 0) << r.out;
      EXPECT_EQ(r.out.find("恭喜您"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("pc_formula_no_result.xlsx: C2 是公式，文件中没有保存计算结果，请用 Excel 打开并保存后再校验"),
                std::string::npos)
          << r.out;
      const std::filesystem::path dir = ::testing::TempDir() + "pc_formula_no_result_make";
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      std::filesystem::copy_file(PC_TEST_DATA "/personnel_sample.ini", dir / "Config.ini");
      Result make = RunProgram({"make", "--config", (dir / "Config.ini").string(), path}, seMerge);
      EXPECT_NE(make.status, 0) << make.out;
      EXPECT_NE(make.out.find("cell C2: a formula whose result the file does not hold."), std::string::npos) << make.out;
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "Config.ini");
      std::filesystem::remove_all(dir);
    }
  }
  std::remove(path.c_str());
}
