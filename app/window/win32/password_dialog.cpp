/*
 * Asks for a workbook's password in a modal dialog that is built in code. AskPassword keeps the
 * question and the answer in one TPrompt and passes its address through the dialog call to
 * PromptProc, which stores it on WM_INITDIALOG and has Build make, size and place the controls.
 * Pressing 确定 moves the typed text into the TPrompt and ends the dialog; AskPassword then turns it
 * into the optional it returns and wipes its own buffer.
 */
#include "app/window/win32/password_dialog.h"

#include <algorithm>
#include <vector>

#include "app/window/win32/form_metrics.h"
#include "platform/windows_text.h"

namespace {

// Lives on AskPassword's stack: the pointers stay valid because the modal call returns only once
// the dialog has closed. The answer stays empty unless 确定 is pressed.
struct TPrompt {
  const TFormMetrics* metrics;
  std::wstring fileName;
  bool wrong;
  const std::function<void(HWND)>* onShown;
  std::wstring answer;
};

// Posted rather than sent, so the callback runs from the dialog's message loop, after
// WM_INITDIALOG has returned.
constexpr UINT kShownMessage = WM_APP + 1;

// The class is compared by its text, not by pointer, so that only the edit box gets the sunken
// border.
HWND Child(HWND dialog, const wchar_t* cls, const wchar_t* text, DWORD style, int id, const RECT& r, HFONT font) {
  HWND w = CreateWindowExW(cls == std::wstring(L"EDIT") ? WS_EX_CLIENTEDGE : 0, cls, text,
                           WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top, dialog,
                           reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return w;
}

// Lays the dialog out from the font: the message (wrapped to the width),
// the note about a wrong password in red, the box, then 确定 and 取消.
void Build(HWND dialog, TPrompt& p) {
  const TFormMetrics& m = *p.metrics;
  HFONT font = m.Font();
  const int margin = m.Scale(12), gap = m.Scale(8);
  const int line = m.LineHeight();
  const std::wstring message = L"文件“" + p.fileName + L"”已加密，请输入打开密码：";
  // Where Scale leaves numbers as they are, a message 400 wide gives 400, one of 100 gives 340,
  // and one of 700 gives 560 and wraps.
  const int width = std::max(m.Scale(340), std::min(m.TextWidth(message), m.Scale(560)));
  // Height of the wrapped message.
  RECT textRect{0, 0, width, 0};
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, font);
  // DT_CALCRECT draws nothing and only sets the rectangle's height, which is right only with the
  // dialog's font selected. DT_NOPREFIX matches SS_NOPREFIX below: an & in a file name is measured
  // and shown as itself.
  DrawTextW(dc, message.c_str(), int(message.size()), &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  int y = margin;
  Child(dialog, L"STATIC", message.c_str(), SS_NOPREFIX, kPasswordMessage,
        {margin, y, margin + width, y + textRect.bottom}, font);
  y += textRect.bottom + gap;
  if (p.wrong) {
    Child(dialog, L"STATIC", L"密码错误，请重新输入。", SS_NOPREFIX, kPasswordWrongNote,
          {margin, y, margin + width, y + line}, font);
    y += line + gap;
  }
  const int editHeight = line + m.Px(8);
  HWND edit = Child(dialog, L"EDIT", L"", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, kPasswordEdit,
                    {margin, y, margin + width, y + editHeight}, font);
  y += editHeight + margin;
  const int buttonW = std::max(m.Scale(88), m.TextWidth(L"取消") + m.Scale(24));
  const int buttonH = line + m.Px(12);
  // The buttons are aligned to the right edge: with width 340, margin 12, gap 8 and buttons 88
  // wide, 确定 spans 168 to 256 and 取消 264 to 352.
  HWND ok = Child(dialog, L"BUTTON", L"确定", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
                  {margin + width - 2 * buttonW - gap, y, margin + width - buttonW - gap, y + buttonH}, font);
  Child(dialog, L"BUTTON", L"取消", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL,
        {margin + width - buttonW, y, margin + width, y + buttonH}, font);
  // The box starts empty; EN_CHANGE in PromptProc enables the button once there is text.
  EnableWindow(ok, FALSE);
  y += buttonH + margin;

  // The sizes so far are client sizes; the frame and caption are added from the dialog's actual
  // styles.
  RECT outer{0, 0, width + 2 * margin, y};
  AdjustWindowRectEx(&outer, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  const int w = outer.right - outer.left, h = outer.bottom - outer.top;
  // Centred over the owner, inside its monitor's work area.
  RECT over{};
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner) GetWindowRect(owner, &over);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST), &mi);
  if (!owner) over = mi.rcWork;
  int x = over.left + (over.right - over.left - w) / 2, top = over.top + (over.bottom - over.top - h) / 2;
  // The upper bound is never below the lower one, as std::clamp requires: a dialog wider than the
  // work area starts at its left edge.
  x = std::clamp<int>(x, mi.rcWork.left, std::max<int>(mi.rcWork.left, mi.rcWork.right - w));
  top = std::clamp<int>(top, mi.rcWork.top, std::max<int>(mi.rcWork.top, mi.rcWork.bottom - h));
  SetWindowPos(dialog, nullptr, x, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  SetFocus(edit);
}

INT_PTR CALLBACK PromptProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG stores it, since some messages arrive earlier.
  auto* p = reinterpret_cast<TPrompt*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      p = reinterpret_cast<TPrompt*>(lp);
      SetWindowLongPtrW(dialog, DWLP_USER, lp);
      SetWindowTextW(dialog, L"输入密码");
      Build(dialog, *p);
      // Posting only for a callback that is set lets the kShownMessage case call it unchecked.
      if (p->onShown && *p->onShown) PostMessageW(dialog, kShownMessage, 0, 0);
      return FALSE;  // the focus is set
    case kShownMessage:
      (*p->onShown)(dialog);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == kPasswordWrongNote) {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, RGB(255, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        // A system brush, owned by Windows, so it is not deleted here.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wp) == kPasswordEdit && HIWORD(wp) == EN_CHANGE) {
        EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthW(GetDlgItem(dialog, kPasswordEdit)) > 0);
        return TRUE;
      }
      // Esc and the caption's close button also arrive as IDCANCEL.
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        HWND edit = GetDlgItem(dialog, kPasswordEdit);
        if (LOWORD(wp) == IDOK) {
          // One extra character for the terminator: six typed characters need a buffer of seven,
          // and the resize then cuts it back to the six copied.
          std::wstring text(size_t(GetWindowTextLengthW(edit)) + 1, L'\0');
          text.resize(size_t(GetWindowTextW(edit, text.data(), int(text.size()))));
          p->answer = std::move(text);
        }
        // The typed password does not stay in the control's memory.
        SetWindowTextW(edit, L"");
        EndDialog(dialog, LOWORD(wp));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// An empty dialog template: a modal frame with a caption; the controls are
// made when it opens, in the window's font.
std::vector<WORD> EmptyTemplate() {
  // The three extra words are the menu, class and title that must follow the 18-byte header.
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
  auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
  d->style = DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
  d->dwExtendedStyle = WS_EX_DLGMODALFRAME;
  d->cdit = 0;
  // Placeholder size in dialog units; Build sets the real one in pixels.
  d->cx = 200;
  d->cy = 80;
  // Then: no menu, the default dialog class, an empty title (all zero words).
  return t;
}

}  // namespace

std::optional<WideString> AskPassword(HWND owner, const TFormMetrics& metrics, const std::string& path, bool wrong,
                                      const std::function<void(HWND)>& onShown) {
  const std::wstring wide = platform::Wide(path);
  // Only the file name is shown: "C:\data\a.xlsx" and "C:a.xlsx" both give "a.xlsx", and a path
  // without a separator is used whole.
  const size_t slash = wide.find_last_of(L"\\/:");
  TPrompt prompt{&metrics, slash == std::wstring::npos ? wide : wide.substr(slash + 1), wrong, &onShown, {}};
  std::vector<WORD> t = EmptyTemplate();
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()),
                                                 owner, PromptProc, reinterpret_cast<LPARAM>(&prompt));
  std::optional<WideString> answer;
  // A dialog that could not be opened does not return IDOK either, so it counts as no answer.
  if (result == IDOK && !prompt.answer.empty()) answer = WideString(prompt.answer.begin(), prompt.answer.end());
  // Unlike a plain memset before destruction, this call is not optimized away.
  SecureZeroMemory(prompt.answer.data(), prompt.answer.size() * sizeof(wchar_t));
  return answer;
}
