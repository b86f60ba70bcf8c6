// Every .xlsx fixture rewritten with its XML parts in another encoding that
// keeps their meaning (UTF-16 in either byte order, with and without a
// byte-order mark; declared GBK, with characters GBK lacks written as
// character references) checks exactly as the original does; the same
// fixture with its worksheet cut short fails instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/check_result.h"
#include "tests/run_program.h"
#include "tests/zip_builder.h"
#include "workbook/codepage.h"
#include "workbook/unicode.h"
#include "xlsx/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// The check of one file, its path replaced.
std::string CheckOf(const fs::path& path) {
  std::string out = CheckResult(path.string());
  for (const std::string& p : {path.string(), path.filename().string()})
    for (size_t at; (at = out.find(p)) != std::string::npos;) out.replace(at, p.size(), "FILE");
  return out;
}

// The part with its declared encoding set to `name` (a declaration added
// when it has none).
std::string Declared(const std::string& xml, const std::string& name) {
  if (xml.starts_with("<?xml")) {
    const size_t end = xml.find("?>");
    const size_t k = xml.find("encoding", 0);
    if (k != std::string::npos && k < end) {
      const size_t q = xml.find_first_of("\"'", k);
      const size_t e = xml.find(xml[q], q + 1);
      return xml.substr(0, q + 1) + name + xml.substr(e);
    }
    return xml.substr(0, 5) + " encoding=\"" + name + "\"" + xml.substr(5);
  }
  return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>" + xml;
}

std::string Utf16(const std::string& utf8, bool le, bool bom) {
  WideString w = Utf8ToWide(Declared(utf8, "UTF-16"));
  if (bom) w.insert(w.begin(), u'\uFEFF');
  std::string out;
  for (char16_t c : w) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += le ? lo : hi;
    out += le ? hi : lo;
  }
  return out;
}

std::string Gbk(const std::string& utf8) {
  const WideString w = Utf8ToWide(Declared(utf8, "GBK"));
  std::string out;
  std::u16string_view rest(w);
  while (!rest.empty()) {
    const std::optional<size_t> at = FindUnencodable(rest, 936);
    const size_t n = at.value_or(rest.size());
    out += EncodeCodePage(rest.substr(0, n), 936);
    if (!at) break;
    // A character GBK lacks (a surrogate pair counts as one).
    uint32_t cp = rest[n];
    size_t len = 1;
    if (cp >= 0xD800 && cp < 0xDC00 && n + 1 < rest.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (rest[n + 1] - 0xDC00);
      len = 2;
    }
    out += "&#" + std::to_string(cp) + ";";
    rest.remove_prefix(n + len);
  }
  return out;
}

bool IsXmlPart(const std::string& name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

// The package with each XML part given by `rewrite`, every entry deflated.
std::string Rewritten(const std::string& package, const std::function<std::string(const std::string&, const std::string&)>& rewrite) {
  TXLSZipArchive z;
  z.LoadFromStream(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(package.data()), package.size()));
  TTestZip out;
  std::vector<uint8_t> data;
  for (int i = 0; i < z.Count(); ++i) {
    if (z.GetIsDir(i)) continue;
    z.ExtractToStream(i, data);
    std::string s(data.begin(), data.end());
    const std::string& name = z.GetName(i);
    out.Add(name, IsXmlPart(name) ? rewrite(name, s) : s);
  }
  std::vector<uint8_t> bytes = out.Build();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(XlsxReencoded, FixturesCheckTheSameInEveryEncoding) {
  const fs::path tmp = fs::temp_directory_path() / ("pc_reencoded_" + std::to_string(TestProcessId()));
  fs::remove_all(tmp);
  const std::vector<std::pair<std::string, std::function<std::string(const std::string&, const std::string&)>>>
      variants = {
          {"utf16le-bom", [](const std::string&, const std::string& s) { return Utf16(s, true, true); }},
          {"utf16be-bom", [](const std::string&, const std::string& s) { return Utf16(s, false, true); }},
          {"utf16le", [](const std::string&, const std::string& s) { return Utf16(s, true, false); }},
          {"utf16be", [](const std::string&, const std::string& s) { return Utf16(s, false, false); }},
          {"gbk", [](const std::string&, const std::string& s) { return Gbk(s); }},
          {"cut-sheet",
           [](const std::string& name, const std::string& s) {
             // After the first row's end tag, prefixed or not.
             const size_t at = s.find("row>", s.find("</"));
             if (name != "xl/worksheets/sheet1.xml" || at == std::string::npos) return s;
             return s.substr(0, at + 4);
           }},
      };
  int fixtures = 0;
  for (const char* dir : {PC_TEST_DATA, PC_TEST_DATA "/xlsx"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".xlsx") continue;
      const std::string name = entry.path().filename().string();
      const std::string original = CheckOf(entry.path());
      ASSERT_FALSE(original.starts_with("ERROR")) << name << ": " << original;
      const std::string bytes = ReadAll(entry.path());
      for (const auto& [variant, rewrite] : variants) {
        const fs::path out = tmp / variant / name;
        fs::create_directories(out.parent_path());
        {
          std::ofstream f(out, std::ios::binary);
          const std::string data = Rewritten(bytes, rewrite);
          f.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        const std::string got = CheckOf(out);
        if (variant == "cut-sheet")
          EXPECT_EQ(got, "ERROR FILE: The file is damaged: xl/worksheets/sheet1.xml ends before its document does.")
              << name;
        else
          EXPECT_EQ(got, original) << name << " as " << variant;
      }
      ++fixtures;
    }
  }
  EXPECT_GE(fixtures, 10);
  fs::remove_all(tmp);
}
