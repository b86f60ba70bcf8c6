// The window's place and layout: inside the work area, a least size, every
// control as large as its text and none on another, at 96 and at 144 dpi.
#include "app/window/win32/form_metrics.h"
#include "platform/windows_text.h"
#include "tests/win32/window_test_support.h"

namespace win32_test {
namespace {

using LayoutTest = WindowTest;

// The window's rectangle in its parent's client coordinates. The RECT is mapped from the screen as
// two points, its corners.
RECT Bounds(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The caption as drawn, cut at 255 characters, so that its measured width matches what the clerk
// sees.
std::wstring Text(HWND w) {
  wchar_t text[256] = {};
  GetWindowTextW(w, text, 256);
  std::wstring s = text;
  // A mnemonic's & is not drawn.
  std::erase(s, L'&');
  return s;
}

// Every visible control lies inside the client area, shows its whole text
// and overlaps no other.
void ExpectTidy(TWin32MainForm& form) {
  // The client area starts at 0, 0, so left and top are compared with 0 and only right and bottom
  // are needed from it.
  RECT client{};
  GetClientRect(form.Handle(), &client);
  std::vector<HWND> controls = {form.btnSelectFile, form.lbFileList, form.btnAddFolder, form.btnClearFiles,
                                form.chkSubfolders, form.Label1,     form.Label2,       form.edtAreaCode,
                                form.isExistsTitle, form.chkStrict,  form.chkAcrossFiles, form.btnOk,
                                form.lblFilter,     form.lblSearch,
                                form.edtSearch,     form.List,       form.lblSummary,   form.btnExport};
  for (HWND box : form.chkKinds) controls.push_back(box);
  const TFormMetrics& m = form.Metrics();
  for (HWND c : controls) {
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_TRUE(IsWindowVisible(c));
    const RECT r = Bounds(c);
    const std::string name = platform::Utf8(Text(c));
    EXPECT_GE(r.left, 0) << name;
    EXPECT_GE(r.top, 0) << name;
    EXPECT_LE(r.right, client.right) << name;
    EXPECT_LE(r.bottom, client.bottom) << name;
    wchar_t cls[32] = {};
    GetClassNameW(c, cls, 32);
    const std::wstring text = Text(c);
    // Only labels and buttons must show their text whole; edits and lists can scroll. Both
    // spellings are accepted because GetClassNameW returns the name as it was registered.
    if (!text.empty() && (wcscmp(cls, L"Static") == 0 || wcscmp(cls, L"Button") == 0 || wcscmp(cls, L"STATIC") == 0 ||
                          wcscmp(cls, L"BUTTON") == 0)) {
      // Measured with the form's current metrics, so the same check holds at either dpi.
      EXPECT_GE(r.right - r.left, m.TextWidth(text)) << name;
      EXPECT_GE(r.bottom - r.top, m.LineHeight()) << name;
    }
  }
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j) {
      // Each pair is compared once. Right and bottom edges are exclusive, so a control ending at x
      // = 100 does not overlap one starting at 100.
      RECT a = Bounds(controls[i]), b = Bounds(controls[j]), both{};
      EXPECT_FALSE(IntersectRect(&both, &a, &b))
          << platform::Utf8(Text(controls[i])) << " / " << platform::Utf8(Text(controls[j]));
    }
}

TEST_F(LayoutTest, OpensTitledInsideTheWorkAreaAtItsLeastSizeOrMore) {
  wchar_t caption[64] = {};
  GetWindowTextW(form_->Handle(), caption, 64);
  EXPECT_STREQ(caption, L"人员信息校验程序");
  EXPECT_TRUE(IsWindowVisible(form_->Handle()));
  // This button exists but stays hidden, which is why ExpectTidy does not list it.
  EXPECT_FALSE(IsWindowVisible(form_->btnMakeFile));
  EXPECT_EQ(Button_GetCheck(form_->isExistsTitle), BST_CHECKED);
  wchar_t area[8] = {};
  GetWindowTextW(form_->edtAreaCode, area, 8);
  EXPECT_STREQ(area, L"000");
  MONITORINFO mi{};
  // GetMonitorInfoW fails unless cbSize is set first.
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(form_->Handle(), MONITOR_DEFAULTTONEAREST), &mi);
  RECT frame{};
  GetWindowRect(form_->Handle(), &frame);
  EXPECT_GE(frame.left, mi.rcWork.left);
  EXPECT_GE(frame.top, mi.rcWork.top);
  EXPECT_LE(frame.right, mi.rcWork.right);
  EXPECT_LE(frame.bottom, mi.rcWork.bottom);
  ExpectTidy(*form_);

  // The least size keeps every control whole.
  MINMAXINFO info{};
  // The form fills in its least size while handling this message; the zeroed struct would fail the
  // next check if it did not.
  SendMessageW(form_->Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_GT(info.ptMinTrackSize.x, 600);
  // SWP_NOMOVE makes the 0, 0 position ignored, so only the size changes.
  SetWindowPos(form_->Handle(), nullptr, 0, 0, info.ptMinTrackSize.x, info.ptMinTrackSize.y, SWP_NOZORDER | SWP_NOMOVE);
  ExpectTidy(*form_);
}

TEST_F(LayoutTest, AtOneAndAHalfTimesTheDpiEverythingGrowsAndStaysTidy) {
  // The 96-dpi sizes must be taken before the message, since the form then measures and lays out
  // anew.
  const int line96 = form_->Metrics().LineHeight();
  const RECT ok96 = Bounds(form_->btnOk);
  RECT frame{};
  GetWindowRect(form_->Handle(), &frame);
  // As the system sends it when the window moves to a 144-dpi monitor.
  RECT suggested{frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
                 frame.top + (frame.bottom - frame.top) * 3 / 2};
  // wParam carries the new dpi for x and y, lParam the frame suggested for it.
  SendMessageW(form_->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(form_->Metrics().Dpi(), 144u);
  // The bound is 4/3, not the full 3/2, to leave room for font rounding: a line of 18 must reach
  // 24, where exact scaling gives 27.
  EXPECT_GE(form_->Metrics().LineHeight(), line96 * 4 / 3);
  const RECT ok144 = Bounds(form_->btnOk);
  EXPECT_GE(ok144.bottom - ok144.top, (ok96.bottom - ok96.top) * 4 / 3);
  EXPECT_GE(ok144.right - ok144.left, (ok96.right - ok96.left) * 4 / 3);
  ExpectTidy(*form_);
  // The list's lines grow with the font.
  Check({TestData("personnel_sample.xls")});
  RECT line{};
  ListView_GetItemRect(form_->List, 1, &line, LVIR_BOUNDS);
  EXPECT_GE(line.bottom - line.top, form_->Metrics().LineHeight());
  EXPECT_GT(RedPixels(1, rcIdCard), 10);
  // The column must hold an 18-digit number together with its duplicate mark.
  EXPECT_GE(ListView_GetColumnWidth(form_->List, rcIdCard), form_->Metrics().TextWidth(L"123456199001011233(重复)"));
}

TEST_F(LayoutTest, TheWindowsFrameIsKeptForTheNextStart) {
  SetWindowPos(form_->Handle(), nullptr, 20, 30, 900, 640, SWP_NOZORDER);
  // Sent, not posted, so the closing is done before Config.ini is read.
  SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  MSG quit;
  // Takes the quit message out of the queue; left there, it would end the next message loop of
  // this process.
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  const TSettings kept = ReadSettings(U8(dir_ / "Config.ini"));
  EXPECT_EQ(kept.Window.Left, 20);
  EXPECT_EQ(kept.Window.Top, 30);
  EXPECT_EQ(kept.Window.Width, 900);
  EXPECT_EQ(kept.Window.Height, 640);
  // Built directly, because MakeForm would write a fresh Config.ini over the frame just saved.
  form_ = std::make_unique<TWin32MainForm>(U8(dir_ / "Config.ini"), seams_);
  ASSERT_TRUE(form_->Create(SW_SHOWNORMAL));
  RECT frame{};
  GetWindowRect(form_->Handle(), &frame);
  EXPECT_EQ(frame.right - frame.left, 900);
  EXPECT_EQ(frame.bottom - frame.top, 640);
}

}  // namespace
}  // namespace win32_test
