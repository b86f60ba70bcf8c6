/*
 * Runs both ways of giving a temporary file its final name against a free name, a file, a link to
 * a file and a dangling link, and checks that only the free name is taken.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/safe_file.h"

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
  const fs::path dir = fs::temp_directory_path() / ("pc_safe_" + std::to_string(::getpid()));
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
      // Each round starts from an empty folder, so nothing left by the previous one can occupy the
      // name.
      fs::remove_all(dir);
      fs::create_directories(dir);
      std::ofstream(victim) << "victim";
      occupants[i]();
      const std::string from = WriteNewTempFile(dir.string(), "new");
      EXPECT_EQ(Read(from), "new");
      const bool free = i == 0;
      EXPECT_EQ(place(from, to.string()), free);
      // The source is gone after success and still there after a refusal.
      EXPECT_EQ(fs::exists(from), !free);
      EXPECT_EQ(Read(victim), "victim");
      // Following the dangling link would have created this file, just as following the other link
      // would have changed the victim.
      EXPECT_FALSE(fs::exists(dir / "missing"));
      if (i >= 2) {
        EXPECT_TRUE(fs::is_symlink(to));
      } else {
        EXPECT_EQ(Read(to), free ? "new" : "old");
      }
    }
  fs::remove_all(dir);
}
