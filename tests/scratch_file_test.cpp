/*
 * Checks what the workbook code leaves in the temporary folder and what its scratch streams hold.
 * The fixture points TMPDIR at a fresh folder, so every file created there shows up in Files().
 * The tests then create streams or load packages, count the files while the objects live and after
 * they are gone, and compare the held bytes with the package.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/zip_builder.h"
#include "workbook/scratch_file.h"
#include "workbook/workbook.h"

namespace fs = std::filesystem;

namespace {

// Changes TMPDIR for the whole process and puts it back afterwards, so tests using it must not run
// side by side in one process.
class ScratchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be an array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pc_scratch_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv. had_old_ tells an empty
    // variable from one that was not set.
    old_ = old ? old : "";
    had_old_ = old != nullptr;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_old_) setenv("TMPDIR", old_.c_str(), 1);
    else unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path());
    return out;
  }
  std::string dir_, old_;
  bool had_old_ = false;
};

TEST_F(ScratchFiles, CreatedPrivateAndRemoved) {
  {
    auto s = TTempStream::Create(tfmOnDisk);
    ASSERT_TRUE(s->OnDisk());
    auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].filename().string();
    // The name is XLS_, the executable's identifier and a GUID in braces. The identifier has 16
    // characters, or 36 in its fallback form, hence the range.
    EXPECT_TRUE(std::regex_match(
        name, std::regex("XLS_[0-9A-F_]{16,36}\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.tmp")))
        << name;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(name.rfind("XLS_" + ExecutableIdentifier(), 0), 0u);
    struct stat st;
    // lstat does not follow links, so a symbolic link in place of the file would be noticed.
    ASSERT_EQ(lstat(files[0].c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const uint8_t data[3] = {1, 2, 3};
    s->Write(data);
    // The stream is still open: written bytes have to reach the file without waiting for the
    // stream to close.
    EXPECT_EQ(fs::file_size(files[0]), 3u);
  }
  // The stream went out of scope above, and its destructor has to delete the file.
  EXPECT_TRUE(Files().empty());
  auto m = TTempStream::Create(tfmInMemory);
  EXPECT_FALSE(m->OnDisk());
  EXPECT_TRUE(Files().empty());
}

TEST_F(ScratchFiles, WorkbookRemovesItsScratchFile) {
  {
    RAZEDuveVavedAR4 book;
    const uint8_t junk[4] = {'P', 'K', 1, 2};
    book.TempFileMode = tfmOnDisk;
    book.KeepPackageCopy = true;
    EXPECT_ANY_THROW(book.LoadFromStreamXML(junk));  // no archive: not a workbook
    // The book is still alive here and may keep its scratch file; after its destruction none may
    // remain.
    EXPECT_LE(Files().size(), 1u);
  }
  EXPECT_TRUE(Files().empty());
}

// Unless a writer asks for a copy, reading a package writes nothing to the
// temporary folder: not during the load, not after it.
TEST_F(ScratchFiles, NoCopyOfThePackageUnlessAsked) {
  TTestZip zip;
  zip.Add("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
                                      "张三</t></is></c></row></sheetData></worksheet>");
  zip.Add("docProps/blob.bin", std::string(1300000, 'b'), 0);
  auto bytes = zip.Build();
  // The workbook lies in the watched folder itself, so one file is the count expected below.
  std::string path = dir_ + "/book.xlsx";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  RAZEDuveVavedAR4 book;
  book.SetFilename(path);
  // A start value that cannot pass the check, so the test also fails if OnAfterLoad is never
  // called.
  size_t filesDuringLoad = 99;
  book.OnAfterLoad = [&] { filesDuringLoad = Files().size(); };
  ASSERT_NO_THROW(book.Read());
  EXPECT_EQ(filesDuringLoad, 1u);  // the workbook itself
  EXPECT_EQ(Files().size(), 1u);
  EXPECT_EQ(book.TempStream(), nullptr);
  EXPECT_EQ(book.Sheet(0)->GetAsString(0, 0), u"张三");
}

// After a load the scratch stream of a writer holds the package byte for
// byte; after a failed load it holds nothing.
TEST_F(ScratchFiles, HoldsThePackageAfterALoad) {
  // In the broken case all 3,000 rows come before the stray closing tag, so the error lies at the
  // very end of the sheet.
  std::string rows;
  for (int i = 1; i <= 3000; ++i)
    rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i) +
            "</v></c></row>";
  struct Case {
    const char* what;
    std::string sheet;
    bool loads;
  } cases[] = {
      {"valid", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>", true},
      {"broken", "<worksheet><sheetData>" + rows + "</sheetData></worksheet></x>", false},
  };
  for (size_t extra : {size_t{0}, size_t{1300000}})
    for (const auto& c : cases)
      for (TTempFileMode mode : {tfmOnDisk, tfmInMemory}) {
        TTestZip zip;
        zip.Add("xl/worksheets/sheet1.xml", c.sheet);
        if (extra) zip.Add("docProps/blob.bin", std::string(extra, 'b'), 0);
        auto bytes = zip.Build();
        RAZEDuveVavedAR4 book;
        book.TempFileMode = mode;
        book.KeepPackageCopy = true;
        if (c.loads) EXPECT_NO_THROW(book.LoadFromStreamXML(bytes)) << c.what;
        else EXPECT_THROW(book.LoadFromStreamXML(bytes), EXLSError) << c.what;
        // The stream exists even after a failed load; it is only emptied.
        TTempStream* t = book.TempStream();
        ASSERT_NE(t, nullptr) << c.what;
        uint64_t want = c.loads ? bytes.size() : 0;
        EXPECT_EQ(t->Size(), want) << c.what << " " << extra;
        if (mode == tfmOnDisk) {
          // The size is checked on disk as well: after a failure the file itself has to be cut to
          // 0, not just the stream's count.
          ASSERT_EQ(fs::file_size(t->Path()), want) << c.what << " " << extra;
          std::ifstream in(t->Path(), std::ios::binary);
          // The extra parentheses keep this from being parsed as a function declaration.
          std::vector<uint8_t> held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          if (c.loads) EXPECT_TRUE(held == bytes) << c.what << " " << extra;
        } else if (c.loads) {
          EXPECT_TRUE(t->Memory() == bytes) << c.what << " " << extra;
        }
      }
}

TEST(ExecutableIdentifier, IsStable) {
  const std::string& id = ExecutableIdentifier();
  // Equal addresses show that each call hands out the same string object.
  EXPECT_EQ(&id, &ExecutableIdentifier());
  EXPECT_TRUE(id.size() == 16 || id == "F7071B82_9A37_4511_8CCF_CAE74A4D0C99") << id;
  // Scratch file names contain such a GUID, so two calls must not give the same one.
  EXPECT_NE(NewGuidText(), NewGuidText());
}

}  // namespace
