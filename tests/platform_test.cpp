#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/submission_file.h"
#include "app/verification_run.h"
#include "tests/memory_workbook.h"
#include "workbook/scratch_file.h"
#include "workbook/text_case.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Group name, submission folder and first submission line cut at the last
// '/', and on Windows also at the last '\' or ':'.
TEST(Paths, FolderAndNameRules) {
  struct TCase {
    const char* path;
    const char* name_posix;
    const char* name_windows;
  } cases[] = {
      {"book.xls", "book.xls", "book.xls"},
      {"/data/2024/book.xls", "book.xls", "book.xls"},
      {"C:\\数据\\人员.xls", "C:\\数据\\人员.xls", "人员.xls"},
      {"C:人员.xls", "C:人员.xls", "人员.xls"},
      {"a\\b/c.d\\e.xlsx", "c.d\\e.xlsx", "e.xlsx"},
      {"dir.v2/", "", ""},
  };
  for (const TCase& c : cases) {
    const std::string want = kWindows ? c.name_windows : c.name_posix;
    EXPECT_EQ(FileNameOnly(c.path), want) << c.path;
    const std::string path = c.path;
    // The folder part and the name have to meet exactly: put together they give the path again.
    // For "dir.v2/" the folder takes all 7 bytes and the name is empty.
    EXPECT_EQ(path.substr(0, platform::FolderLength(path)) + want, path) << c.path;
  }
  // Line 1 of a submission file: the name without its extension.
  auto book = TMemoryBook().Open();
  // Only the last extension is cut off, so the dot inside the name stays. On POSIX the backslash
  // is an ordinary character, which keeps "x.y\" in the name.
  EXPECT_EQ(SubmissionLines("x.y\\人员.名单.xls", *book, true, false)[0], kWindows ? u"人员.名单" : u"x.y\\人员.名单");
  // The dot in the folder must not count as the start of an extension.
  EXPECT_EQ(SubmissionLines("x.y/noext", *book, true, false)[0], u"noext");
}

// A mapped file that loses pages (cut short by another program, a share
// gone) reads as zeros there instead of ending the program, and says it
// changed; so does a file rewritten in place.
TEST(Platform, FileChangedWhileMapped) {
  const fs::path dir = fs::temp_directory_path() / ("pc_platform_" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  const std::string path = (dir / "book.xlsx").string();
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut short" : "rewritten");
    std::ofstream(path, std::ios::binary) << std::string(3 * 65536, 'x');
    platform::TFileView view;
    ASSERT_EQ(platform::MapFile(path, view), 0);
    EXPECT_FALSE(platform::FileViewChanged(view));
    if (!cut) {
      fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(5));
      EXPECT_TRUE(platform::FileViewChanged(view));
      platform::UnmapFile(view);
      continue;
    }
#ifdef _WIN32
    // A mapped file cannot be cut short on Windows; a share that loses it
    // raises the in-page error of its pages.
    const ULONG_PTR info[3] = {0, reinterpret_cast<ULONG_PTR>(view.data + 70000), 0xC000009C};
    RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
#else
    fs::resize_file(path, 100);
#endif
    size_t x = 0;
    for (size_t i = 0; i < view.size; ++i) x += view.data[i] == 'x';
    EXPECT_LE(x, size_t(70000));
    EXPECT_EQ(view.data[view.size - 1], 0);
    EXPECT_TRUE(platform::FileViewChanged(view));
    platform::UnmapFile(view);
  }
  fs::remove_all(dir);
}

TEST(Platform, MapFile) {
  const fs::path dir = fs::temp_directory_path() / ("pc_platform_" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  const std::string empty = (dir / "empty.bin").string(), data = (dir / "数据.bin").string();
  std::ofstream(empty, std::ios::binary).flush();
  // The explicit length of 7 keeps the NUL and the character after it, and binary mode keeps CR LF
  // and 1Ah from being treated specially on Windows.
  std::ofstream(fs::u8path(data), std::ios::binary) << std::string("a\r\nb\x1A\0c", 7);
  platform::TFileView view;
  ASSERT_EQ(platform::MapFile(data, view), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data), view.size), std::string("a\r\nb\x1A\0c", 7));
  platform::UnmapFile(view);
  // The system calls refuse to map zero bytes, so an empty file needs its own path to success with
  // size 0.
  EXPECT_EQ(platform::MapFile(empty, view), 0);
  EXPECT_EQ(view.size, 0u);
  EXPECT_EQ(platform::MapFile(dir.string(), view), EISDIR);
  EXPECT_EQ(platform::MapFile((dir / "missing").string(), view), ENOENT);
  EXPECT_EQ(platform::ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(platform::CheckReadable((dir / "missing").string()), ENOENT);
  EXPECT_EQ(platform::CheckReadable(data), 0);

  // Scratch files: a new name only, never an existing file.
  const std::string scratch = (dir / "scratch.tmp").string();
  platform::TFileHandle f = platform::kNoFile;
  ASSERT_EQ(platform::CreateExclusiveFile(scratch, f), 0);
  EXPECT_EQ(platform::WriteAll(f, "hello", 5), 0);
  // The second write has to continue after the first: 5 + 1 gives the 6 bytes checked below.
  EXPECT_EQ(platform::WriteAll(f, "y", 1), 0);
  platform::CloseFile(f);
  EXPECT_EQ(fs::file_size(scratch), 6u);
  EXPECT_EQ(platform::CreateExclusiveFile(scratch, f), EEXIST);
#ifndef _WIN32
  // A dangling link occupies its name although its target is missing. Creation has to refuse it
  // and must not create the target through it.
  fs::create_symlink(dir / "nowhere", dir / "link.tmp");
  EXPECT_EQ(platform::CreateExclusiveFile((dir / "link.tmp").string(), f), EEXIST);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
#endif
  EXPECT_TRUE(platform::RemoveFile(scratch));
  EXPECT_FALSE(platform::RemoveFile(scratch));
  fs::remove_all(dir);
}

TEST(Platform, UpperCaseWithoutLocale) {
  EXPECT_EQ(UpperText(u"abcxyz"), u"ABCXYZ");
  EXPECT_EQ(UpperText(u"é ж ω ａ"), u"É Ж Ω Ａ");
  EXPECT_EQ(UpperText(u"张三 123 ÉЖ"), u"张三 123 ÉЖ");
  EXPECT_TRUE(SameTextIgnoreCase(u"Лист1", u"ЛИСТ1"));
}

// The identifier comes from the executable's own header.
TEST(Platform, ExecutableIdentifier) {
  const std::string exe = platform::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(fs::exists(fs::u8path(exe))) << exe;
  const std::string id = ExecutableIdentifier();
  ASSERT_EQ(id.size(), 16u) << id;
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
#ifdef _WIN32
  // Link time stamp, then image size, from the PE header on disk.
  std::ifstream in(fs::u8path(exe), std::ios::binary);
  std::vector<char> head(4096);
  in.read(head.data(), std::streamsize(head.size()));
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    // Little-endian bytes are joined from the highest down. Without the cast to uint8_t a byte of
    // 80h or more could be sign-extended and overwrite the higher bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(head[at + size_t(i)]);
    return v;
  };
  const size_t pe = u32(0x3C);
  // The furthest read ends at pe + 24 + 56 + 4 = pe + 84, which is below pe + 60h = pe + 96, so
  // every access stays inside the 4,096 bytes read.
  ASSERT_LT(pe + 0x60, head.size());
  char want[17];
  // The time stamp follows the 4-byte signature and 4 bytes of the file header; the optional
  // header begins at 4 + 20 = 24 and holds the image size at offset 56.
  std::snprintf(want, sizeof want, "%08X%08X", unsigned(u32(pe + 8)), unsigned(u32(pe + 24 + 56)));
  EXPECT_EQ(id, want);
#endif
}

}  // namespace
