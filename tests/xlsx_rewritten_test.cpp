// The .xlsx workbooks of tests/data rewritten in ways that keep their
// meaning (every part moved to another path, the relationships pointing
// there; every entry stored instead of deflated) check exactly as the
// originals do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/check_result.h"
#include "tests/run_program.h"
#include "tests/zip_builder.h"
#include "xlsx/part_path.h"
#include "xlsx/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// The entries of a package, by name, in archive order.
std::vector<std::pair<std::string, std::string>> Entries(const std::vector<uint8_t>& bytes) {
  TXLSZipArchive zip;
  zip.LoadFromStream(bytes);
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < zip.Count(); ++i) {
    std::vector<uint8_t> data;
    zip.ExtractToStream(i, data);
    out.emplace_back(zip.GetName(i), std::string(data.begin(), data.end()));
  }
  return out;
}

bool IsRels(const std::string& name) { return name.size() > 5 && name.compare(name.size() - 5, 5, ".rels") == 0; }

// The part a relationship part belongs to ("" for the package's).
std::string SourceOf(const std::string& rels) {
  const std::string folder(PartFolder(rels));  // ".../_rels/"
  const std::string owner_folder = folder.substr(0, folder.size() - 6);
  const std::string file = rels.substr(folder.size(), rels.size() - folder.size() - 5);
  return file.empty() ? std::string() : owner_folder + file;
}

// Every part but the content types moved to a folder of its own, its
// relationship part beside it; relationship targets rewritten to the new
// places, every other one as a path relative to its part, every other one
// from the package root.
std::vector<std::pair<std::string, std::string>> Moved(const std::vector<std::pair<std::string, std::string>>& in) {
  std::map<std::string, std::string> where;
  int n = 0;
  for (const auto& [name, data] : in)
    if (!IsRels(name) && name != "[Content_Types].xml" && name.back() != '/')
      where[name] = "moved/p" + std::to_string(n++) + "/" + name.substr(name.rfind('/') + 1);
  std::vector<std::pair<std::string, std::string>> out;
  int k = 0;
  for (const auto& [name, data] : in) {
    if (name == "[Content_Types].xml") {
      std::string text = data;
      for (const auto& [from, to] : where) {
        const std::string a = "PartName=\"/" + from + "\"", b = "PartName=\"/" + to + "\"";
        for (size_t at; (at = text.find(a)) != std::string::npos;) text.replace(at, a.size(), b);
      }
      out.emplace_back(name, text);
    } else if (IsRels(name) && (SourceOf(name).empty() || where.count(SourceOf(name)))) {
      const std::string source = SourceOf(name);
      const std::string new_source = source.empty() ? std::string() : where.at(source);
      const std::string old_folder(PartFolder(source)), new_folder(PartFolder(new_source));
      std::string text;
      static const std::regex rel("<([A-Za-z0-9_]+:)?Relationship\\b[^>]*>");
      static const std::regex target("Target=\"([^\"]*)\"");
      auto last = data.cbegin();
      for (std::sregex_iterator it(data.begin(), data.end(), rel), end; it != end; ++it) {
        std::string element = it->str();
        std::smatch m;
        if (element.find("TargetMode=\"External\"") == std::string::npos && std::regex_search(element, m, target)) {
          const std::string part = ResolvePartTarget(old_folder, m[1].str());
          if (where.count(part)) {
            const std::string& to = where.at(part);
            const std::string written =
                k++ % 2 ? "/" + to : new_folder.empty() ? to : "../" + to.substr(std::string("moved/").size());
            element.replace(size_t(m.position(1)), size_t(m.length(1)), written);
          }
        }
        text.append(last, data.cbegin() + it->position());
        text += element;
        last = data.cbegin() + it->position() + it->length();
      }
      text.append(last, data.cend());
      out.emplace_back(source.empty() ? name : RelsPartOf(new_source), text);
    } else {
      out.emplace_back(where.count(name) ? where.at(name) : name, data);
    }
  }
  return out;
}

std::vector<uint8_t> Zip(const std::vector<std::pair<std::string, std::string>>& entries, uint16_t method) {
  TTestZip zip;
  for (const auto& [name, data] : entries) zip.Add(name, data, method);
  return zip.Build();
}

// The check of a file, its name replaced by FILE.
std::string Check(const fs::path& file) {
  std::string out = CheckResult(file.string());
  const std::string name = file.filename().string();
  for (size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), "FILE");
  return out;
}

}  // namespace

TEST(XlsxRewritten, ChecksAsTheOriginal) {
  const fs::path dir = fs::temp_directory_path() / ("pc_rewritten_" + std::to_string(TestProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(PC_TEST_DATA)) {
    if (e.path().extension() != ".xlsx") continue;
    const std::string file = ReadAll(e.path());
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    if (bytes.size() < 4 || bytes[0] != 'P' || bytes[1] != 'K') continue;  // encrypted: a compound file
    SCOPED_TRACE(e.path().string());
    ++files;
    const auto entries = Entries(bytes);
    const std::string want = Check(e.path());
    EXPECT_NE(want.find("MSG\t"), std::string::npos) << want;
    const struct {
      const char* how;
      std::vector<uint8_t> bytes;
    } rewritten[] = {
        {"moved", Zip(Moved(entries), 8)},
        {"stored", Zip(entries, 0)},
        {"moved and stored", Zip(Moved(entries), 0)},
    };
    for (const auto& r : rewritten) {
      const fs::path path = dir / e.path().filename();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(r.bytes.size()));
      EXPECT_EQ(Check(path), want) << r.how;
    }
  }
  fs::remove_all(dir);
  EXPECT_GE(files, 10);
}
