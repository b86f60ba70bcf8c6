// Where Config.ini is found: the Windows side. The per-user settings live
// in the roaming application data folder.
#include "app/settings_location.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/safe_file.h"
#include "platform/platform.h"
#include "platform/windows_text.h"

using platform::Utf8;
using platform::Wide;

namespace {

// An unset variable and an empty one both come back as an empty string, so callers need a single
// test.
std::string Variable(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  return v ? Utf8(v) : std::string();
}

bool IsFolder(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(Wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // for a folder.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Folder attributes do not tell whether files may be made there: try one.
bool CanCreateIn(const std::string& dir) {
  std::string path = dir;
  if (!path.empty() && platform::FolderLength(path) != path.size()) path += '\\';
  // Only a name that already exists leads to another attempt; any other error means no file can be
  // made here.
  for (int attempt = 0; attempt < 4; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".pc-write-test-%lu-%d", GetCurrentProcessId(), attempt);
    // CREATE_NEW keeps an existing file from being opened, and FILE_FLAG_DELETE_ON_CLOSE makes
    // CloseHandle below remove the probe.
    HANDLE h = CreateFileW(Wide(path + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

}  // namespace

namespace config_files {

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Makes the folders from the outermost inwards: for "C:\a\b" the parts are "C:", which is skipped,
// then "C:\a" and "C:\a\b".
bool MakeFolders(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/' && dir[at] != '\\') continue;
    const std::string part = dir.substr(0, at);
    if (part.back() == ':' || IsFolder(part)) continue;  // a drive, or made already
    // The result is ignored because another process may make the folder first; the final IsFolder
    // decides.
    CreateDirectoryW(Wide(part).c_str(), nullptr);
  }
  return IsFolder(dir);
}

bool CopyNew(const std::string& from, const std::string& to) {
  try {
    platform::TFileView view;
    if (platform::MapFile(from, view)) return false;
    // The bytes are copied out because the view cannot be read once it is unmapped.
    const std::string bytes(reinterpret_cast<const char*>(view.data), view.size);
    platform::UnmapFile(view);
    // The copy is completed under a temporary name in the target's folder, so a half-written file
    // never stands at the final name.
    const std::string temp = WriteNewTempFile(to.substr(0, platform::FolderLength(to)), bytes);
    if (!RenameNoReplace(temp, to)) RemoveFileQuietly(temp);  // another start made it first
  } catch (const EFileError&) {
    return false;
  }
  return Exists(to);
}

}  // namespace config_files

TConfigPlaces CurrentConfigPlaces() {
  TConfigPlaces places;
  const std::string exe = platform::ExecutablePath();
  const size_t folder = platform::FolderLength(exe);
  places.ExeDir = folder ? exe.substr(0, folder) : std::string(".\\");
  places.ConfigHome = Variable(L"APPDATA");
  if (places.ConfigHome.empty()) {
    const std::string profile = Variable(L"USERPROFILE");
    // ExeDir already ends in a separator, whereas the profile folder needs one added.
    places.ConfigHome = (profile.empty() ? places.ExeDir : profile + "\\") + "AppData\\Roaming";
  }
  places.IsWritable = CanCreateIn;
  return places;
}
