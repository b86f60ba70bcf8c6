// Which sheet a check reads: the first visible worksheet in tab order, in
// both formats. Hidden and very hidden sheets, chart and dialog sheets,
// Excel 4 macro sheets and VB modules are passed over; when the sheet read
// is not the first tab the group heading names it; a workbook without a
// worksheet to read is an error. `dump --sheet N` still counts every sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tsv_listener.h"
#include "app/verification_run.h"
#include "biff/record_ids.h"
#include "tests/biff_builder.h"
#include "tests/cfb_builder.h"
#include "tests/run_program.h"
#include "tests/zip_builder.h"
#include "workbook/unicode.h"

namespace fs = std::filesystem;

namespace {

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A sheet tab: its name, its kind and its state. The rows of a sheet of
// cells are one failing record whose name is the sheet's.
struct TTab {
  std::string name;
  std::string kind = "worksheet";  // or chartsheet, dialogsheet, xlMacrosheet, module (.xls)
  std::string state;               // "", "hidden", "veryHidden"
  bool empty = false;              // a sheet without cells
};

std::vector<uint8_t> Xlsx(const std::vector<TTab>& tabs) {
  TTestZip zip;
  std::string wb = "<workbook xmlns:r=\"" + kRel.substr(0, kRel.size() - 1) + "\"><sheets>", rels = "<Relationships>";
  for (size_t i = 0; i < tabs.size(); ++i) {
    const TTab& t = tabs[i];
    const std::string n = std::to_string(i + 1), part = "sheets/s" + n + ".xml";
    wb += "<sheet name=\"" + t.name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" +
          (t.state.empty() ? "" : " state=\"" + t.state + "\"") + "/>";
    const std::string type = t.kind == "xlMacrosheet" ? "http://schemas.microsoft.com/office/2006/relationships/"
                                                       : kRel;
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + type + t.kind + "\" Target=\"" + part + "\"/>";
    zip.Add("xl/" + part, t.empty ? "<worksheet><sheetData/></worksheet>"
                                  : "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + t.name +
                                        "</t></is></c><c r=\"B1\"><v>1</v></c><c r=\"C1\"><v>2</v></c></row></sheetData>"
                                        "</worksheet>");
  }
  zip.Add("xl/workbook.xml", wb + "</sheets></workbook>");
  zip.Add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return zip.Build();
}

TBody Bof(uint16_t type) { return TBody().u16(0x0600).u16(type).u16(0x18AF).u16(1997).u32(0x80C9).u32(0x0106); }

std::vector<uint8_t> Xls(const std::vector<TTab>& tabs) {
  TRecords r;
  r.add(rid::BOF, Bof(0x0005));
  for (const TTab& t : tabs) {
    const uint8_t visibility = t.state == "hidden" ? 1 : t.state == "veryHidden" ? 2 : 0;
    const uint8_t type = t.kind == "chartsheet" ? 2 : t.kind == "xlMacrosheet" ? 1 : t.kind == "module" ? 6 : 0;
    const std::u16string name = Utf8ToWide(t.name);
    r.add(rid::BOUNDSHEET, TBody().u32(0).u8(visibility).u8(type).u8(uint8_t(name.size())).u8(1).wide(name));
  }
  r.add(rid::EOF_, TBody());
  for (const TTab& t : tabs) {
    const uint16_t type = t.kind == "chartsheet" ? 0x20 : t.kind == "xlMacrosheet" ? 0x40 : t.kind == "module" ? 0x06 : 0x10;
    r.add(rid::BOF, Bof(type));
    if (t.kind == "dialogsheet") r.add(rid::WSBOOL, TBody().u16(0x0410));
    const std::u16string name = Utf8ToWide(t.name);
    if (!t.empty) {
      r.add(rid::LABEL, TBody().u16(0).u16(0).u16(15).u16(uint16_t(name.size())).u8(1).wide(name));
      r.add(rid::NUMBER, TBody().u16(0).u16(1).u16(15).f64(1));
    }
    r.add(rid::EOF_, TBody());
  }
  return BuildCompoundFile({{u"Workbook", r.bytes}}).Bytes;
}

class CheckedSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pc_checked_" + std::to_string(TestProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the file; its path in UTF-8, as the program takes paths.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / fs::path(std::u8string(name.begin(), name.end()));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
  }

  // The run's events, ending with the error that ended it.
  static std::vector<std::string> Events(const std::string& path, bool early) {
    std::vector<std::string> lines;
    TTsvListener listener([&](const std::string& l) { lines.push_back(l); });
    auto run = early ? TVerificationRun(TFeedingOpener([](const std::string& p, TRowFeed* feed) {
                         return OpenWorkbookFile(p, {}, feed);
                       }))
                     : TVerificationRun([](const std::string& p) { return OpenWorkbookFile(p); });
    const TCheckOptions o{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = false};
    try {
      run.Run({path}, o, listener);
    } catch (const EXLSError& e) {
      lines.push_back(TTsvListener::ErrorLine(e.what()));
    }
    return lines;
  }

  // The first event: the listed row (group, row number, name), or the error.
  static std::string FirstEvent(const std::string& path, bool early) {
    const std::vector<std::string> lines = Events(path, early);
    if (lines.empty()) return "";
    const std::string& l = lines[0];
    if (l.rfind("ROW\t", 0) != 0) return l;
    size_t at = 0;
    for (int k = 0; k < 4 && at != std::string::npos; ++k) at = l.find('\t', at + 1);
    return l.substr(0, at);
  }

  fs::path dir_;
};

}  // namespace

TEST_F(CheckedSheet, FirstVisibleWorksheetInTabOrder) {
  const std::string error = "ERROR\t人员名单.EXT: ";
  struct Case {
    const char* what;
    std::vector<TTab> tabs;
    std::string want;  // EXT stands for the extension
    bool xlsx = true, xls = true;
  } cases[] = {
      {"the first tab", {{"名单"}, {"隐藏", "worksheet", "hidden"}}, "ROW\t人员名单.EXT\t1\t名单"},
      {"a hidden first tab", {{"隐藏", "worksheet", "hidden"}, {"名单"}}, "ROW\t人员名单.EXT（工作表“名单”）\t1\t名单"},
      {"a very hidden first tab",
       {{"隐藏", "worksheet", "veryHidden"}, {"隐藏2", "worksheet", "hidden"}, {"名单"}},
       "ROW\t人员名单.EXT（工作表“名单”）\t1\t名单"},
      {"a chart sheet first", {{"图表", "chartsheet"}, {"名单"}}, "ROW\t人员名单.EXT（工作表“名单”）\t1\t名单"},
      {"a dialog sheet first", {{"对话框", "dialogsheet"}, {"名单"}}, "ROW\t人员名单.EXT（工作表“名单”）\t1\t名单"},
      {"a macro sheet first", {{"宏", "xlMacrosheet"}, {"名单"}}, "ROW\t人员名单.EXT（工作表“名单”）\t1\t名单"},
      {"a module first", {{"模块", "module"}, {"名单"}}, "ROW\t人员名单.EXT（工作表“名单”）\t1\t名单", false},
      {"every worksheet hidden", {{"一", "worksheet", "hidden"}, {"二", "worksheet", "veryHidden"}},
       error + "The workbook holds no visible worksheet: every worksheet is hidden."},
      {"only a chart sheet", {{"图表", "chartsheet"}}, error + "The workbook holds no worksheet."},
      {"only a macro sheet and a module", {{"宏", "xlMacrosheet"}, {"模块", "module"}},
       error + "The workbook holds no worksheet.", false},
  };
  for (const Case& c : cases)
    for (const char* ext : {"xlsx", "xls"}) {
      const bool xlsx = std::string(ext) == "xlsx";
      if (!(xlsx ? c.xlsx : c.xls)) continue;
      const std::string path = Write(std::string("人员名单.") + ext, xlsx ? Xlsx(c.tabs) : Xls(c.tabs));
      std::string want = c.want;
      want.replace(want.find("EXT"), 3, ext);
      EXPECT_EQ(FirstEvent(path, false), want) << c.what << " " << ext;
      EXPECT_EQ(FirstEvent(path, true), want) << c.what << " " << ext << ", rows checked while read";
    }
}

// The rows examined while the file is read are those of the checked sheet,
// also when it is not sheet 0 and has rows enough to be handed over in parts.
TEST_F(CheckedSheet, RowsExaminedWhileReadAreTheCheckedSheets) {
  auto rows = [](const std::string& name, int count) {
    std::string x;
    for (int r = 1; r <= count; ++r) {
      const std::string n = std::to_string(r);
      x += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>" + name + n + "</t></is></c><c r=\"B" + n +
           "\"><v>" + std::to_string(r % 7 ? 110105194912310029ll : 1) + "</v></c><c r=\"C" + n + "\"><v>13800000000</v></c></row>";
    }
    return "<worksheet><sheetData>" + x + "</sheetData></worksheet>";
  };
  TTestZip zip;
  zip.Add("xl/workbook.xml", "<workbook xmlns:r=\"" + kRel.substr(0, kRel.size() - 1) +
                                 "\"><sheets><sheet name=\"旧\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/>"
                                 "<sheet name=\"名单\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
  zip.Add("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + kRel +
                                            "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                                            "Type=\"" + kRel + "worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>");
  zip.Add("xl/worksheets/sheet1.xml", rows("旧", 3000));
  zip.Add("xl/worksheets/sheet2.xml", rows("新", 6000));
  const std::string path = Write("人员名单.xlsx", zip.Build());
  const std::vector<std::string> after = Events(path, false);
  ASSERT_GT(after.size(), 500u);
  EXPECT_EQ(after[0].rfind("ROW\t人员名单.xlsx（工作表“名单”）\t1\t新1\t", 0), 0u) << after[0];
  EXPECT_EQ(Events(path, true), after);
}

// Other visible worksheets that hold values are counted (hidden ones, chart
// sheets and empty worksheets are not); the group heading and the final
// message name them, and the final message is not the all-correct one.
TEST_F(CheckedSheet, OtherFilledWorksheetsAreNamed) {
  struct Case {
    const char* what;
    std::vector<TTab> tabs;
    std::vector<std::string> others;
  } cases[] = {
      {"one sheet", {{"一科"}}, {}},
      {"hidden, chart and empty sheets", {{"一科"}, {"隐藏", "worksheet", "hidden"}, {"图表", "chartsheet"}, {"空", "worksheet", "", true}}, {}},
      {"two sheets of people", {{"一科"}, {"二科"}}, {"二科"}},
      {"after a hidden first tab", {{"隐藏", "worksheet", "hidden"}, {"一科"}, {"二科"}, {"三科"}}, {"二科", "三科"}},
  };
  for (const Case& c : cases)
    for (const char* ext : {"xlsx", "xls"}) {
      const bool xlsx = std::string(ext) == "xlsx";
      const std::string path = Write(std::string("科室.") + ext, xlsx ? Xlsx(c.tabs) : Xls(c.tabs));
      std::vector<std::string> got;
      for (const WideString& n : OpenWorkbookFile(path)->OtherFilledSheets()) got.push_back(WideToUtf8(n));
      EXPECT_EQ(got, c.others) << c.what << " " << ext;
      std::vector<TRunGroup> groups;
      struct : TTsvListener {
        using TTsvListener::TTsvListener;
        std::vector<TRunGroup>* groups;
        void AddGroup(const TRunGroup& g) override { groups->push_back(g), TTsvListener::AddGroup(g); }
      } listener([](const std::string&) {});
      listener.groups = &groups;
      TVerificationRun run([](const std::string& p) { return OpenWorkbookFile(p); });
      run.Run({path}, TCheckOptions{.UserNameCol = 0, .IdCardCol = 1, .MobileCol = 2, .MaxRow = -1, .HasTitle = false},
              listener);
      ASSERT_EQ(groups.size(), 1u) << c.what << " " << ext;
      const std::string message = WideToUtf8(FinalMessageText(run.Stats(), true));
      if (c.others.empty()) {
        EXPECT_EQ(WideToUtf8(groups[0].Note), "") << c.what << " " << ext;
        EXPECT_EQ(message, "发现错误！请改正后重新校验。") << c.what << " " << ext;
        continue;
      }
      const std::string n = std::to_string(c.others.size());
      EXPECT_EQ(WideToUtf8(groups[0].Note), "只校验了工作表“一科”，还有 " + n + " 个工作表未校验") << c.what << " " << ext;
      std::string names;
      for (const std::string& o : c.others) names += (names.empty() ? "“" : "、“") + o + "”";
      EXPECT_EQ(message, "发现错误！请改正后重新校验。\r\n科室." + std::string(ext) + "：只校验了工作表“一科”，未校验工作表" +
                             names + "。")
          << c.what << " " << ext;
      // Without a failing row the message is not the all-correct one either.
      EXPECT_EQ(WideToUtf8(FinalMessageText(run.Stats(), false)).rfind("校验的工作表中没有发现错误，但有工作表未校验。\r\n科室.", 0), 0u)
          << c.what << " " << ext;
    }
}

// `check` prints the heading so too; `dump --sheet N` counts every sheet,
// hidden ones included.
TEST_F(CheckedSheet, CommandLine) {
  const std::string path = Write("人员名单.xlsx", Xlsx({{"隐藏", "worksheet", "hidden"}, {"名单"}}));
  const TProgramRun check = RunProgram({"check", "--no-title", path}, seDrop);
  EXPECT_EQ(check.out.substr(0, check.out.find('\n')), "人员名单.xlsx（工作表“名单”）");
  // Another visible worksheet: the heading line and the final message say so.
  const std::string two = Write("科室.xlsx", Xlsx({{"一科"}, {"二科"}}));
  const TProgramRun both = RunProgram({"check", "--no-title", two}, seDrop);
  EXPECT_EQ(both.out.substr(0, both.out.find('\n')), "科室.xlsx　只校验了工作表“一科”，还有 1 个工作表未校验");
  EXPECT_NE(both.out.find("\n科室.xlsx：只校验了工作表“一科”，未校验工作表“二科”。\n"), std::string::npos) << both.out;
  const TProgramRun tsv = RunProgram({"check", "--no-title", "--tsv", two}, seDrop);
  EXPECT_NE(tsv.out.find("\nMSG\t发现错误！请改正后重新校验。\\r\\n科室.xlsx：只校验了工作表“一科”，未校验工作表“二科”。\n"),
            std::string::npos)
      << tsv.out;
  EXPECT_EQ(RunProgram({"dump", path}).out, "隐藏\t1\t2\n");
  EXPECT_EQ(RunProgram({"dump", "--sheet", "1", path}).out, "名单\t1\t2\n");
}
