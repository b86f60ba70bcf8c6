// Takes the README's picture of the window on Windows: the whole screen
// after a check of the sample workbook, a damaged file and an encrypted one
// whose prompt was cancelled. Runs only when PC_SCREENSHOT names the PNG to
// write (scripts/screenshot_windows.sh runs it under Wine's X11 driver on
// Xvfb with a window manager).
#include <zlib.h>

#include <cstdlib>
#include <fstream>

#include "platform/windows_text.h"
#include "tests/win32/window_test_support.h"

namespace win32_test {
namespace {

void Chunk(std::ofstream& out, const char* type, const std::string& data) {
  const uint32_t n = uint32_t(data.size());
  const unsigned char len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  out.write(reinterpret_cast<const char*>(len), 4);
  std::string body = std::string(type, 4) + data;
  out.write(body.data(), std::streamsize(body.size()));
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  const unsigned char c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  out.write(reinterpret_cast<const char*>(c), 4);
}

// The screen as an 8-bit RGB PNG.
bool SaveScreen(const fs::path& path) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  GdiFlush();
  std::string raw;
  raw.reserve(size_t(h) * (size_t(w) * 3 + 1));
  const auto* px = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      raw += char((p >> 16) & 255);
      raw += char((p >> 8) & 255);
      raw += char(p & 255);
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), 9) != Z_OK)
    return false;
  packed.resize(packedSize);
  std::ofstream out(path, std::ios::binary);
  out.write("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  for (int v : {w, h}) header += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  header += std::string{8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, no filter, no interlace
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", "");
  return bool(out);
}

void Pump(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

using Screenshot = WindowTest;

TEST_F(Screenshot, WindowAfterCheck) {
  const char* out = std::getenv("PC_SCREENSHOT");
  if (!out) GTEST_SKIP() << "PC_SCREENSHOT not set";
  std::ofstream(dir_ / L"人员名单（损坏）.xlsx", std::ios::binary) << "PK\x03\x04 not a package";
  MakeForm(std::string(kConfig) + "AreaCode=001\n");
  Pump(800);
  Check({TestData("personnel_sample.xls"), U8(dir_ / L"人员名单（损坏）.xlsx"),
         TestData("encrypted/libreoffice_secret.xlsx")});
  // The third data row selected, the list focused.
  ListView_SetItemState(form_->List, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetForegroundWindow(form_->Handle());
  SetFocus(form_->List);
  Pump(1500);
  ASSERT_TRUE(SaveScreen(platform::Wide(out)));

  // More pictures to look at, where PC_SCREENSHOT_MORE names a folder: the
  // tooltip of a red cell, the password prompt and the file dialog.
  const char* more = std::getenv("PC_SCREENSHOT_MORE");
  if (!more) return;
  const fs::path folder = platform::Wide(more);
  const RECT cell = form_->ListView().CellRect(1, rcIdCard);
  POINT at{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
  ClientToScreen(form_->List, &at);
  SetCursorPos(at.x, at.y);
  POINT client{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
  PostMessageW(form_->List, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
  Pump(300);
  PostMessageW(form_->List, WM_MOUSEMOVE, 0, MAKELPARAM(client.x + 1, client.y));
  Pump(1500);
  SaveScreen(folder / L"tooltip.png");
  static fs::path shot;
  shot = folder / L"password.png";
  seams_.PasswordShown = [](HWND dialog) {
    Pump(800);
    SaveScreen(shot);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  seams_.PickFiles = nullptr;
  MakeForm(std::string(kConfig) + "AreaCode=001\n");
  Pump(500);
  picked_ = {};
  form_->SetSelection({TestData("encrypted/libreoffice_secret.xlsx")});
  Click(form_->btnOk);
  ASSERT_TRUE(form_->WaitForCheck(20000));
  shot = folder / L"file-dialog.png";
  SetTimer(nullptr, 0, 1500, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    SaveScreen(shot);
    keybd_event(VK_ESCAPE, 0, 0, 0);
    keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
  });
  form_->ChooseFiles();
}

}  // namespace
}  // namespace win32_test
