#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "workbook/scratch_file.h"
#include "workbook/workbook.h"

namespace fs = std::filesystem;

namespace {

class ScratchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pc_scratch_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("TMPDIR");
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
    EXPECT_TRUE(std::regex_match(
        name, std::regex("XLS_[0-9A-F_]{16,36}\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.tmp")))
        << name;
    EXPECT_EQ(name.rfind("XLS_" + ExecutableIdentifier(), 0), 0u);
    struct stat st;
    ASSERT_EQ(lstat(files[0].c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const uint8_t data[3] = {1, 2, 3};
    s->Write(data);
    EXPECT_EQ(fs::file_size(files[0]), 3u);
  }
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
    EXPECT_NO_THROW(book.LoadFromStreamXML(junk));  // no archive: one empty sheet
    EXPECT_LE(Files().size(), 1u);
  }
  EXPECT_TRUE(Files().empty());
}

TEST(ExecutableIdentifier, IsStable) {
  const std::string& id = ExecutableIdentifier();
  EXPECT_EQ(&id, &ExecutableIdentifier());
  EXPECT_TRUE(id.size() == 16 || id == "F7071B82_9A37_4511_8CCF_CAE74A4D0C99") << id;
  EXPECT_NE(NewGuidText(), NewGuidText());
}

}  // namespace
