// What the window tests share: a window on a settings file of its own in a
// fresh folder, seams that record what the window asks, and readers of the
// list's lines and pixels.
#pragma once

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>
#include <windowsx.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/win32/main_window.h"
#include "app/window/win32/result_list_view.h"

namespace win32_test {

namespace fs = std::filesystem;

// Name, ID and mobile in columns A to C, a title row, at most 500 rows.
inline const char kConfig[] = "[Settings]\nIdCardNumber=1\nMobileNumber=2\nUserNameNumber=0\nMaxRow=500\n";

std::string TestData(const std::string& name);  // a file of tests/data, UTF-8
// A path as the program takes it (UTF-8): narrow paths of the C++ library
// speak the C locale's code page, not UTF-8.
std::string U8(const fs::path& p);
std::wstring W(const std::u16string& s);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A window on the folder's Config.ini (written from config).
  void MakeForm(const std::string& config = kConfig);
  // Chooses the files through the picker and checks them; the run's final
  // message is the last of messages_.
  void Check(const std::vector<std::string>& files);
  void Click(HWND button);
  // Sends a key to a control through the window's message loop step.
  void Key(HWND to, WPARAM key, bool control = false);

  int Lines() const;
  std::wstring LineText(int line, int column) const;
  // Pixels of pure-looking red (and of the pale red tint) in a cell, as the
  // list draws itself into a bitmap (WM_PRINT).
  int RedPixels(size_t entry, int column);
  int TintPixels(size_t entry, int column);

  fs::path dir_;
  std::unique_ptr<TWin32MainForm> form_;
  TWindowSeams seams_;
  std::optional<std::vector<std::string>> picked_;
  std::optional<std::string> exportPath_;
  std::vector<std::wstring> messages_;
  std::vector<std::string> opened_;
  // Typed into the password prompt in turn; none left: the prompt is cancelled.
  std::vector<std::wstring> passwords_;
  std::vector<std::wstring> promptTexts_;  // the prompt's message and wrong note, each time

 private:
  int CountPixels(size_t entry, int column, bool tint);
};

}  // namespace win32_test
