#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "app/settings.h"
#include "app/settings_location.h"

namespace fs = std::filesystem;

namespace {

// A path with '/' for every delimiter: the program joins with the system's
// (a backslash on Windows); the fixture's paths are written with '/'.
std::string Slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// A missing file gives the same empty string as an empty one, so absence has to be checked with
// fs::exists.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An installed tree (prefix/bin, prefix/share/personnel-checker) or a
// portable folder, and a home with its configuration folder.
class SettingsLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs in parallel processes apart; leftovers under the same
    // name are removed before use.
    root_ = fs::temp_directory_path() / ("pc_settings_location_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "prefix/bin");
    places_.ExeDir = (root_ / "prefix/bin").string() + "/";
    // Only named here, not created: the cases that expect a copied per-user file rely on
    // LocateConfigFile making these folders.
    places_.ConfigHome = (root_ / "home/.config").string();
    // The flag is read at each call, so a test may change writable_ after SetUp. The path is
    // ignored: every folder asked about gets the same answer.
    places_.IsWritable = [this](const std::string&) { return writable_; };
  }
  void TearDown() override { fs::remove_all(root_); }

  void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the next call reads it.
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path Beside() const { return root_ / "prefix/bin/Config.ini"; }
  fs::path Installed() const { return root_ / "prefix/share/personnel-checker/Config.ini"; }
  fs::path PerUser() const { return root_ / "home/.config/personnel-checker/Config.ini"; }

  fs::path root_;
  TConfigPlaces places_;
  bool writable_ = true;
};

const char kDefault[] = "[Settings]\nIdCardNumber=1\nMobileNumber=2\nMaxRow=500\nAreaCode=000\nSerialNum=1\n";

}  // namespace

TEST(ConfigHome, FromEnvironment) {
  EXPECT_EQ(ConfigHomeFrom("/x/cfg", "/home/u"), "/x/cfg");
  // Null and empty count alike as not set; the result is then the second argument with "/.config"
  // added.
  EXPECT_EQ(ConfigHomeFrom(nullptr, "/home/u"), "/home/u/.config");
  EXPECT_EQ(ConfigHomeFrom("", "/home/u"), "/home/u/.config");
  EXPECT_EQ(ConfigHomeFrom("relative/cfg", "/home/u"), "/home/u/.config");  // ignored unless absolute
}

TEST_F(SettingsLocationTest, WhichFileAndWhatIsCreated) {
  enum TWhere { kBeside, kPerUser, kInstalled };
  struct Case {
    const char* name;
    bool writable, besideFile, installedDefault, perUserFile, create;
    TWhere where;
    const char* perUserText;  // the per-user file afterwards; nullptr: absent
  } cases[] = {
      // A portable copy keeps its settings beside the executable, made or not.
      {"portable", true, true, false, false, true, kBeside, nullptr},
      {"portable, no file yet", true, false, false, false, true, kBeside, nullptr},
      // A read-only portable copy starts the per-user file from its own.
      {"read-only folder", false, true, false, false, true, kPerUser, "beside"},
      {"read-only, nothing to copy", false, false, false, false, true, kPerUser, nullptr},
      // An installed copy uses the per-user file even where root may write.
      {"installed", false, false, true, false, true, kPerUser, "installed"},
      {"installed, writable bin", true, true, true, false, true, kPerUser, "installed"},
      {"installed, per-user kept", false, false, true, true, true, kPerUser, "mine"},
      {"installed, only asked", false, false, true, false, false, kPerUser, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "prefix/share");
    fs::remove_all(root_ / "home");
    fs::remove(Beside());
    writable_ = c.writable;
    if (c.besideFile) Put(Beside(), "beside");
    if (c.installedDefault) Put(Installed(), "installed");
    if (c.perUserFile) Put(PerUser(), "mine");
    const fs::path want = c.where == kBeside ? Beside() : c.where == kPerUser ? PerUser() : Installed();
    EXPECT_EQ(Slashes(LocateConfigFile(places_, c.create)), Slashes(want.string()));
    if (c.perUserText) {
      EXPECT_EQ(Slurp(PerUser()), c.perUserText);
    } else if (!c.perUserFile) {
      EXPECT_FALSE(fs::exists(PerUser()));
    }
    if (c.installedDefault) EXPECT_EQ(Slurp(Installed()), "installed");
  }
}

TEST_F(SettingsLocationTest, InstalledDefaultCopiedOnceAndUpdatedPerUser) {
  Put(Installed(), kDefault);
  writable_ = false;
  const std::string path = LocateConfigFile(places_, true);
  ASSERT_EQ(Slashes(path), Slashes(PerUser().string()));
  TSettings s = ReadSettings(path);
  EXPECT_EQ(s.IdCardCol, 1);
  EXPECT_EQ(s.MaxRow, 500);
  EXPECT_EQ(s.SerialNum, 1);
  s.SerialNum = 2;
  s.AreaCode = "0a1";
  WriteSettings(path, s);

  // The next start finds the updated file; the default stays as shipped.
  const std::string again = LocateConfigFile(places_, true);
  EXPECT_EQ(again, path);
  EXPECT_EQ(ReadSettings(again).SerialNum, 2);
  EXPECT_EQ(ReadSettings(again).AreaCode, "0a1");
  EXPECT_EQ(ReadSettings(again).MaxRow, 500);
  EXPECT_EQ(Slurp(Installed()), kDefault);
  EXPECT_FALSE(fs::exists(Beside()));
}

TEST_F(SettingsLocationTest, UnusableConfigFolderFallsBackToTheDefault) {
  // The configuration folder's parent is a file: nothing can be made there,
  // yet the shipped settings still apply.
  Put(Installed(), kDefault);
  Put(root_ / "home", "not a folder");
  writable_ = false;
  EXPECT_EQ(Slashes(LocateConfigFile(places_, true)), Slashes(Installed().string()));
  EXPECT_EQ(ReadSettings(LocateConfigFile(places_, true)).MaxRow, 500);
}

TEST(InstalledDefault, BesideTheBinFolder) {
  EXPECT_EQ(Slashes(InstalledDefaultConfig("/usr/bin/")), "/usr/share/personnel-checker/Config.ini");
  EXPECT_EQ(Slashes(InstalledDefaultConfig("/opt/pc/bin//")), "/opt/pc/share/personnel-checker/Config.ini");
  EXPECT_EQ(Slashes(InstalledDefaultConfig("/bin/")), "/share/personnel-checker/Config.ini");
  EXPECT_EQ(Slashes(InstalledDefaultConfig("./")), "./../share/personnel-checker/Config.ini");
#ifdef _WIN32
  // The folders the setup program makes, in the system's own form.
  EXPECT_EQ(InstalledDefaultConfig("C:\\Program Files\\pc\\bin\\"),
            "C:\\Program Files\\pc\\share\\personnel-checker\\Config.ini");
#endif
}
