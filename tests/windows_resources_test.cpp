// The two Windows programs carry the icon and the version resource that
// Explorer, "Open with" and Apps & features show.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_program.h"

#include <shellapi.h>

namespace {

// A text of the version resource's Simplified Chinese string table.
std::wstring VersionText(const std::wstring& exe, const wchar_t* name) {
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &unused);
  if (!size) return {};
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, data.data())) return {};
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  if (!VerQueryValueW(data.data(), key.c_str(), &value, &length) || !length) return {};
  return static_cast<const wchar_t*>(value);
}

}  // namespace

TEST(WindowsResources, IconAndVersionOfBothPrograms) {
  for (const char* exe : {PC_EXE, PC_WINDOW_EXE}) {
    SCOPED_TRACE(exe);
    const std::wstring path = TestWide(exe);
    EXPECT_TRUE(VersionText(path, L"FileVersion") == TestWide(PC_VERSION));
    EXPECT_TRUE(VersionText(path, L"FileDescription") == L"人员信息校验程序");
    EXPECT_GE(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u);
  }
}
#endif
