/*
 * Walks a folder, flat or recursively, passes entries through one shared filter and returns the
 * sorted UTF-8 paths, with errors in reading folders shortening the list instead of being
 * reported.
 */
#include "app/workbook_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The char8_t string makes the path read the bytes as UTF-8; a plain char string would be taken in
// the system's narrow encoding.
fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string ToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Folds only A-Z, and only in text, so suffix must be lower case: "A.XLS" matches ".xls".
bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsWorkbookFileName(const std::string& path) {
  return EndsWithNoCase(path, ".xls") || EndsWithNoCase(path, ".xlsx");
}

std::vector<std::string> WorkbooksInFolder(const std::string& folder, bool subfolders) {
  std::vector<std::string> found;
  std::error_code ec;
  const auto options = fs::directory_options::skip_permission_denied;
  auto take = [&](const fs::directory_entry& entry) {
    const std::string name = ToUtf8(entry.path().filename());
    if (name.empty() || name[0] == '.' || name.rfind("~$", 0) == 0 || !IsWorkbookFileName(name)) return;
    // A separate code, so a failed query drops this entry without ending the walk, which stops on
    // ec.
    std::error_code fileEc;
    if (entry.is_regular_file(fileEc)) found.push_back(ToUtf8(entry.path()));
  };
  if (subfolders) {
    fs::recursive_directory_iterator it(FromUtf8(folder), options, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Hidden folders (version control, desktop trash) hold no rosters.
      const std::string name = ToUtf8(it->path().filename());
      std::error_code dirEc;
      if (!name.empty() && name[0] == '.' && it->is_directory(dirEc)) {
        // Must precede the increment that continue leads to, which would otherwise enter the
        // folder.
        it.disable_recursion_pending();
        continue;
      }
      take(*it);
    }
  } else {
    fs::directory_iterator it(FromUtf8(folder), options, ec), end;
    for (; !ec && it != end; it.increment(ec)) take(*it);
  }
  // Iteration order is unspecified; this compares bytes, so "B.xls" precedes "a.xls".
  std::sort(found.begin(), found.end());
  return found;
}
