/*
 * Asks the user for workbooks, a folder or an export file and returns UTF-8 paths. Each chooser
 * creates a COM item dialog, adds its options to the dialog's defaults, sets the start folder,
 * shows it and turns the chosen shell items into paths. When that dialog cannot be created,
 * workbooks and exports go through the older common dialogs, which share OldDialog's settings. COM
 * has to be initialised on the calling thread for the item dialogs to be used at all.
 */
#include "app/window/win32/file_dialogs.h"

#include <shobjidl.h>

#include "platform/windows_text.h"

using platform::Utf8;
using platform::Wide;

namespace {

const wchar_t kWorkbookFilterName[] = L"Excel 文件";
const wchar_t kWorkbookPattern[] = L"*.xls;*.xlsx";

// Releases its interface at the end of the scope. The address operator hands out the bare slot for
// a call to fill and releases nothing held before, so fill each one once; pass p on where a plain
// pointer is wanted.
template <typename T>
struct TComPtr {
  T* p = nullptr;
  ~TComPtr() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Nothing for an item without a file system path. The name is allocated by the shell and has to go
// back through CoTaskMemFree once converted.
std::optional<std::string> ItemPath(IShellItem* item) {
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return std::nullopt;
  std::string path = Utf8(name);
  CoTaskMemFree(name);
  return path;
}

// A folder that is empty or cannot be resolved leaves the dialog to pick its own starting place.
void StartIn(IFileDialog* dialog, const std::string& folder) {
  if (folder.empty()) return;
  TComPtr<IShellItem> item;
  if (SUCCEEDED(
          SHCreateItemFromParsingName(Wide(folder).c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item))))
    dialog->SetFolder(item.p);
}

// The older dialogs' settings: the filter (one entry), the buffer for the
// names, the folder to start in.
OPENFILENAMEW OldDialog(HWND owner, const std::wstring& filter, std::wstring& buffer, const std::wstring& folder,
                        DWORD flags) {
  // The structure keeps pointers into filter, buffer and folder, so the caller's strings must
  // outlive the dialog call and the buffer must not be resized meanwhile.
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = DWORD(buffer.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.Flags = flags | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  return ofn;
}

// The older dialog: the names come back as the folder, a zero, then each
// name with its zero, and a second zero at the end (one name: the full path).
std::optional<std::vector<std::string>> OldWorkbookDialog(HWND owner, const std::string& folder) {
  // Room for many names in one answer; the zero at its start also means no name is preset.
  std::wstring buffer(65536, L'\0');
  // The zeros are appended one by one because a literal holding them would be cut at the first.
  // The list reads name, zero, pattern, zero, and a last zero ends it.
  const std::wstring filter = std::wstring(kWorkbookFilterName) + L'\0' + kWorkbookPattern + L'\0' + L'\0';
  const std::wstring start = Wide(folder);
  OPENFILENAMEW ofn = OldDialog(owner, filter, buffer, start, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
  if (!GetOpenFileNameW(&ofn)) return std::nullopt;
  std::vector<std::string> files;
  const std::wstring first(buffer.c_str());
  // For "C:\data", zero, "a.xls", zero, "b.xls", zero, zero, p starts at "a.xls" and the loop
  // yields C:\data\a.xls and C:\data\b.xls. With one file p meets the second zero at once, and
  // first is already the full path.
  const wchar_t* p = buffer.c_str() + first.size() + 1;
  if (!*p) return std::vector<std::string>{Utf8(first)};
  std::wstring dir = first;
  // A drive's root, such as "C:\", comes with its backslash already.
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  for (; *p; p += wcslen(p) + 1) files.push_back(Utf8(dir + p));
  return files;
}

}  // namespace

std::optional<std::vector<std::string>> ChooseWorkbooks(HWND owner, const std::string& folder) {
  TComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(&dialog))))
    return OldWorkbookDialog(owner, folder);
  const COMDLG_FILTERSPEC filter[] = {{kWorkbookFilterName, kWorkbookPattern}};
  dialog->SetFileTypes(1, filter);
  DWORD options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM);
  StartIn(dialog.p, folder);
  // Cancelling is reported as a failure code too, so it ends here with nothing.
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  TComPtr<IShellItemArray> items;
  if (FAILED(dialog->GetResults(&items))) return std::nullopt;
  DWORD count = 0;
  items->GetCount(&count);
  std::vector<std::string> files;
  for (DWORD i = 0; i < count; ++i) {
    // Declared inside the loop so that each item is released before the next is fetched. Items
    // that cannot be read or have no path are skipped, so the list can be shorter than count.
    TComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, &item))) continue;
    if (std::optional<std::string> path = ItemPath(item.p)) files.push_back(*path);
  }
  return files;
}

// There is no older dialog to fall back on here: when the item dialog cannot be created, the
// caller gets nothing, just as on a cancel.
std::optional<std::string> ChooseFolder(HWND owner, const std::string& folder) {
  TComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(&dialog))))
    return std::nullopt;
  DWORD options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM);
  dialog->SetTitle(L"选择文件夹");
  StartIn(dialog.p, folder);
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  TComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item))) return std::nullopt;
  return ItemPath(item.p);
}

std::optional<std::string> ChooseExportFile(HWND owner, const std::string& suggested) {
  const std::wstring wide = Wide(suggested);
  // "C:\out\r.xlsx" splits into the folder "C:\out" and the name "r.xlsx"; without a slash the
  // whole text is the name and the folder stays empty.
  const size_t slash = wide.find_last_of(L"\\/");
  const std::wstring dir = slash == std::wstring::npos ? std::wstring() : wide.substr(0, slash);
  const std::wstring name = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
  const COMDLG_FILTERSPEC filter[] = {{L"Excel 工作簿", L"*.xlsx"}};
  TComPtr<IFileSaveDialog> dialog;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                 reinterpret_cast<void**>(&dialog)))) {
    dialog->SetFileTypes(1, filter);
    dialog->SetTitle(L"导出校验结果");
    dialog->SetDefaultExtension(L"xlsx");
    dialog->SetFileName(name.c_str());
    DWORD options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    StartIn(dialog.p, Utf8(dir));
    if (FAILED(dialog->Show(owner))) return std::nullopt;
    TComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(&item))) return std::nullopt;
    return ItemPath(item.p);
  }
  std::wstring buffer(32768, L'\0');
  // Presets the suggested name, cut if need be so that the buffer's last zero stays as its end.
  name.copy(buffer.data(), std::min(name.size(), buffer.size() - 1));
  const std::wstring oldFilter = std::wstring(L"Excel 工作簿") + L'\0' + L"*.xlsx" + L'\0' + L'\0';
  OPENFILENAMEW ofn = OldDialog(owner, oldFilter, buffer, dir, OFN_OVERWRITEPROMPT);
  ofn.lpstrDefExt = L"xlsx";
  ofn.lpstrTitle = L"导出校验结果";
  if (!GetSaveFileNameW(&ofn)) return std::nullopt;
  return Utf8(buffer.c_str());
}
