/*
 * Runs a real main form on a Config.ini in a temporary folder and drives it with window messages.
 * SetUp puts lambdas in place of the dialogs, the messages and the opening of files; they answer
 * from the fixture's fields or record into them. A test therefore fills picked_, exportPath_ or
 * passwords_, acts through Click, Key or Check, and then reads messages_, opened_ or the list.
 */
#include "tests/win32/window_test_support.h"

#include <fstream>

#include "app/window/win32/password_dialog.h"
#include "platform/windows_text.h"

namespace win32_test {

std::string TestData(const std::string& name) { return std::string(PC_TEST_DATA) + "/" + name; }

std::string U8(const fs::path& p) { return platform::Utf8(p.wstring()); }

// Both types hold UTF-16 units on Windows, so a unit-by-unit copy keeps surrogate pairs intact.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

void WindowTest::SetUp() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Named after the test; leftovers of an earlier run are removed before use.
  dir_ = fs::temp_directory_path() / ("pc_win32_" + name);
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  // The lambdas read the fields when called, so a test may change them after the form is built.
  seams_.PickFiles = [this](HWND, const std::string&) { return picked_; };
  seams_.PickExportFile = [this](HWND, const std::string&) { return exportPath_; };
  seams_.Message = [this](bool isError, const std::wstring& text) {
    messages_.push_back((isError ? L"ERROR: " : L"") + text);
  };
  seams_.OpenFile = [this](const std::string& path) { opened_.push_back(path); };
  // Answers each prompt with the next password and cancels when none is left: with two passwords,
  // a third prompt is cancelled.
  seams_.PasswordShown = [this](HWND dialog) {
    std::wstring text(512, L'\0');
    text.resize(size_t(GetDlgItemTextW(dialog, kPasswordMessage, text.data(), int(text.size()))));
    if (GetDlgItem(dialog, kPasswordWrongNote)) text += L"|wrong";
    promptTexts_.push_back(text);
    if (passwords_.empty()) {
      // Posted, so the dialog can finish showing before it closes.
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    SetDlgItemTextW(dialog, kPasswordEdit, passwords_.front().c_str());
    passwords_.erase(passwords_.begin());
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  };
  MakeForm();
}

void WindowTest::TearDown() {
  // The form goes before its folder; the error code keeps a failed removal from throwing.
  form_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void WindowTest::MakeForm(const std::string& config) {
  form_.reset();
  // The temporary stream closes at the end of this statement, so the form finds the complete file.
  std::ofstream(dir_ / "Config.ini", std::ios::binary) << config;
  form_ = std::make_unique<TWin32MainForm>(U8(dir_ / "Config.ini"), seams_);
  ASSERT_TRUE(form_->Create(SW_SHOWNORMAL));
}

void WindowTest::Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

void WindowTest::Check(const std::vector<std::string>& files) {
  picked_ = files;
  Click(form_->btnSelectFile);
  // Forgets messages from choosing files, so those left are the check's own.
  messages_.clear();
  Click(form_->btnOk);
  ASSERT_TRUE(form_->WaitForCheck(60000));
  ASSERT_FALSE(messages_.empty());
}

void WindowTest::Key(HWND to, WPARAM key, bool control) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  // The high bit marks a key as down. PreTranslate is asked first, as in a message loop, and Ctrl
  // is released afterwards so that later keys are plain.
  keys[VK_CONTROL] = control ? 0x80 : 0;
  SetKeyboardState(keys);
  MSG msg{};
  msg.hwnd = to;
  msg.message = WM_KEYDOWN;
  msg.wParam = key;
  if (!form_->PreTranslate(msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
}

int WindowTest::Lines() const { return ListView_GetItemCount(form_->List); }

std::wstring WindowTest::LineText(int line, int column) const {
  wchar_t text[1024] = {};
  ListView_GetItemText(form_->List, line, column, text, int(std::size(text)));
  return text;
}

// Counts a cell's pixels in a bitmap the list prints itself into, scrolled into view first because
// only the client area is drawn.
int WindowTest::CountPixels(size_t entry, int column, bool tint) {
  form_->ListView().EnsureVisible(entry);
  HWND list = form_->List;
  RECT client{};
  GetClientRect(list, &client);
  HDC screen = GetDC(list);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  // A negative height stores the top row first, so pixel (x, y) is at y * width + x.
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(list, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
  // Finishes pending drawing before the bits are read directly.
  GdiFlush();
  RECT cell = form_->ListView().CellRect(entry, column);
  // Inside the grid lines.
  InflateRect(&cell, -1, -1);
  int n = 0;
  const auto* px = static_cast<const uint32_t*>(bits);
  for (int y = std::max<int>(0, cell.top); y < std::min<int>(client.bottom, cell.bottom); ++y)
    for (int x = std::max<int>(0, cell.left); x < std::min<int>(client.right, cell.right); ++x) {
      const uint32_t p = px[size_t(y) * size_t(client.right) + size_t(x)];
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      if (tint) {
        // The bitmap holds 0x00RRGGBB but a COLORREF is 0x00BBGGRR, so the colour is rebuilt with
        // RGB.
        n += RGB(r, g, b) == TResultListView::kFailedTint;
      } else {
        // Counts softened edges of red text too: (200, 40, 40) passes, a pale (255, 200, 200) does
        // not.
        n += r > 180 && g < 90 && b < 90;
      }
    }
  // A bitmap cannot be deleted while selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(list, screen);
  return n;
}

int WindowTest::RedPixels(size_t entry, int column) { return CountPixels(entry, column, false); }
int WindowTest::TintPixels(size_t entry, int column) { return CountPixels(entry, column, true); }

}  // namespace win32_test
