#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/safe_file.h"
#include "tests/run_program.h"
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(SafeFile, PlacingNeverReplaces) {
  const fs::path dir = fs::temp_directory_path() / ("pc_safe_" + std::to_string(TestProcessId()));
  const fs::path to = dir / "out.Txt", victim = dir / "victim";
  const std::function<bool(const std::string&, const std::string&)> ways[] = {RenameNoReplace, CopyToNewFile};
  const std::function<void()> occupants[] = {
      [] {},
      [&] { std::ofstream(to) << "old"; },
      [&] { fs::create_symlink("victim", to); },
      [&] { fs::create_symlink("missing", to); },
  };
  for (const auto& place : ways)
    for (size_t i = 0; i < std::size(occupants); ++i) {
      SCOPED_TRACE(i);
#ifdef _WIN32
      if (i >= 2) continue;  // links need a privilege on Windows
#endif
      fs::remove_all(dir);
      fs::create_directories(dir);
      std::ofstream(victim) << "victim";
      occupants[i]();
      const std::string from = WriteNewTempFile(dir.string(), "new");
      EXPECT_EQ(Read(from), "new");
      const bool free = i == 0;
      EXPECT_EQ(place(from, to.string()), free);
      EXPECT_EQ(fs::exists(from), !free);
      EXPECT_EQ(Read(victim), "victim");
      EXPECT_FALSE(fs::exists(dir / "missing"));
      if (i >= 2) {
        EXPECT_TRUE(fs::is_symlink(to));
      } else {
        EXPECT_EQ(Read(to), free ? "new" : "old");
      }
    }
  fs::remove_all(dir);
}

namespace {

// Temporary names for the test: the first two are taken by what it plants.
std::string PlantedName(unsigned attempt) { return ".planted" + std::to_string(attempt); }

struct TTempNames {
  explicit TTempNames(TTempNamer namer) { SetTempNamer(namer); }
  ~TTempNames() { SetTempNamer(nullptr); }
};

}  // namespace

// A temporary file is created exclusively: a file, a hard link to another
// file or a link planted at its name is never truncated or written through,
// and the next name is taken instead; both for a new file and for the
// replacement of a settings file.
TEST(SafeFile, TemporaryFileNeverTakesAPlantedName) {
  const fs::path dir = fs::temp_directory_path() / ("pc_safe_temp_" + std::to_string(TestProcessId()));
  const fs::path victim = dir / "victim", first = dir / ".planted0", second = dir / ".planted1";
  const TTempNames names(PlantedName);
  const std::function<void()> plants[] = {
      [&] { std::ofstream(first) << "earlier"; },
      [&] { fs::create_hard_link(victim, first); },
      [&] { fs::create_symlink("victim", first); },
  };
  for (size_t i = 0; i < std::size(plants); ++i)
    for (bool replace : {false, true}) {
      SCOPED_TRACE(std::to_string(i) + (replace ? " replacing" : " new file"));
#ifdef _WIN32
      if (i >= 1) continue;  // links need a privilege or NTFS on Windows
#endif
      fs::remove_all(dir);
      fs::create_directories(dir);
      std::ofstream(victim) << "victim";
      plants[i]();
#ifndef _WIN32
      fs::create_symlink("missing", second);
#else
      std::ofstream(second) << "second";
#endif
      const std::string before = Read(first);
      std::string made;
      if (replace) {
        std::ofstream(dir / "Config.ini") << "[Settings]";
        ReplaceFileAtomically((dir / "Config.ini").string(), "new");
        EXPECT_EQ(Read(dir / "Config.ini"), "new");
        EXPECT_FALSE(fs::exists(dir / ".planted2"));
      } else {
        made = WriteNewTempFile(dir.string(), "new");
        EXPECT_EQ(fs::path(made).filename(), ".planted2");
        EXPECT_EQ(Read(made), "new");
      }
      EXPECT_EQ(Read(victim), "victim");
      EXPECT_EQ(Read(first), before);
      EXPECT_EQ(fs::symlink_status(first).type(), i == 2 ? fs::file_type::symlink : fs::file_type::regular);
      EXPECT_FALSE(fs::exists(dir / "missing"));
    }
  fs::remove_all(dir);
}

namespace {
size_t Entries(const fs::path& dir) {
  return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}
}  // namespace

// A new file has no name until it is given one, and never takes a name that
// is there; one not named leaves nothing behind.
TEST(SafeFile, NewFileNamedOnlyWhenFree) {
  const fs::path dir = fs::temp_directory_path() / ("pc_safe_new_" + std::to_string(TestProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "taken.Txt") << "old";
  {
    TNewFile file(dir.string(), "new");
#ifndef _WIN32
    // Where the file system has files of no name, none is seen yet.
    const int probe = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe >= 0) {
      ::close(probe);
      EXPECT_EQ(Entries(dir), 1u);
    }
#endif
    EXPECT_FALSE(file.Name((dir / "taken.Txt").string()));
    EXPECT_EQ(Read(dir / "taken.Txt"), "old");
    EXPECT_TRUE(file.Name((dir / "free.Txt").string()));
  }
  EXPECT_EQ(Read(dir / "free.Txt"), "new");
  { TNewFile unnamed(dir.string(), "lost"); }
  EXPECT_EQ(Entries(dir), 2u);
  fs::remove_all(dir);
}

// A process killed between writing a file and naming it leaves no hidden
// file where the system has files of no name; elsewhere the hidden
// temporaries of dead processes (older than ten minutes) are removed when
// the next one is made, and nothing else is.
TEST(SafeFile, KilledProcessLeavesNoTemporary) {
  const fs::path dir = fs::temp_directory_path() / ("pc_safe_kill_" + std::to_string(TestProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A process number no process has (on Windows not even a multiple of 4).
  std::string dead = "4194301";
#ifndef _WIN32
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TNewFile file(dir.string(), "new");
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const int probe = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe >= 0) {
    ::close(probe);
    EXPECT_EQ(Entries(dir), 0u);
  }
  dead = std::to_string(child);
#endif
  // Stale temporaries of a dead process are removed; a live process's
  // temporary and a recent one stay, and so does a file of another name.
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove(e.path());
  auto plant = [&](const std::string& name, int minutes) {
    std::ofstream(dir / name) << "x";
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
  };
  const std::string live = std::to_string(TestProcessId());
  plant(".pc-" + dead + "-0123456789ab.tmp", 60);
  plant(".pc-" + dead + "-0123456789ac.tmp", 2);
  plant(".pc-" + live + "-0123456789ab.tmp", 60);
  plant(".pc-" + dead + "-0123456789ab.tmp.keep", 60);
  plant("pc-" + dead + "-0123456789ab.tmp", 60);
  RemoveFileQuietly(WriteNewTempFile(dir.string(), "x"));
  EXPECT_FALSE(fs::exists(dir / (".pc-" + dead + "-0123456789ab.tmp")));
  EXPECT_EQ(Entries(dir), 4u);
  fs::remove_all(dir);
}
