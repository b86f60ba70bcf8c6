/*
 * Runs the program's main window: a list of chosen workbooks on the left, and on the right the
 * check's options and its filterable results. Choosing, dropping or handing over files changes the
 * selection, which throws the shown results away; a check passes the selection and options to the
 * driver, and the run reports back by posting a message that the window's own thread handles. The
 * result list holds the data and the list view shows it, so a change to the data is followed by a
 * refresh of the view. One running flag decides which actions are open, and is tested in code as
 * well as shown by greyed buttons, because shortcut keys pass the buttons by. Dialogs, messages
 * and file opening go through replaceable functions, with the real ones filled in where none is
 * given.
 */
#include "app/window/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "app/cli.h"
#include "app/result_export.h"
#include "app/window/win32/clipboard_html.h"
#include "app/window/win32/file_dialogs.h"
#include "app/window/win32/password_dialog.h"
#include "app/window/win32/result_list_view.h"
#include "app/workbook_folder.h"
#include "platform/platform.h"
#include "platform/windows_text.h"
#include "workbook/codepage.h"

using platform::Utf8;
using platform::Wide;

namespace {

// HandFilesToRunningWindow finds an already open window by this name, so registration, creation
// and that search must go on using the same text.
const wchar_t kClassName[] = L"PersonnelCheckerMain";
const wchar_t kCaption[] = L"人员信息校验程序";

// Control and command ids.
enum : int {
  // Ids start well above 1 and 2, the IDOK and IDCANCEL that IsDialogMessageW sends for Enter and
  // Escape, so those keys do not set off a command here.
  idSelectFile = 100,
  idFileList,
  idAddFolder,
  idClearFiles,
  idSubfolders,
  idAreaCode,
  idTitle,
  idStrict,
  idAcrossFiles,
  idOk,
  idMakeFile,
  idWarning,
  idAreaLabel,
  idFilterLabel,
  // The four filter boxes are reached as idKind0 + i. Counting from 100 this is 114, so the boxes
  // take 114 to 117 and the next id, 118, has to be set by hand; an id put in between would clash.
  idKind0,  // four in a row
  idSearchLabel = idKind0 + 4,
  idSearch,
  idList,
  idSummary,
  idProgress,
  idCancel,
  idExport,
  // Commands of keys and menus only.
  idFindCommand,
  idAboutCommand,
  idCopyCommand,
  idOpenCommand,
  idExportSelected,
};

// The run's thread has news for the window.
constexpr UINT kRunWake = WM_APP + 10;
// WM_COPYDATA of a second start: its workbooks, UTF-8, each ended by a zero.
constexpr ULONG_PTR kHandOverFiles = 0x50434631;  // "PCF1"
// While a check runs, the rows read move on between the run's batches.
constexpr UINT_PTR kProgressTimer = 1;

// Copies unit by unit. Both character types are 16 bits wide on Windows, so characters made of two
// units pass through unchanged, here and in the reverse function below.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string U(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// The buffer has one place more than the reported length for the closing zero; the second resize
// then cuts it to what was really copied, which also gives an empty string for a control without
// text.
std::wstring WindowText(HWND w) {
  std::wstring text(size_t(GetWindowTextLengthW(w)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(w, text.data(), int(text.size()))));
  return text;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  // The failure value has all bits set and would pass the directory test, so it must be ruled out
  // first. A path that does not exist is therefore no folder.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives the folder part of a path, or an empty string if it has none. If the folder length covers
// "D:\data\", the result is "D:\data"; if it covers "C:\", the colon before the separator keeps it
// whole, since "C:" alone means the current folder of that drive.
std::string FolderOf(const std::string& path) {
  const size_t n = platform::FolderLength(path);
  if (n == 0) return {};
  // Keep "C:\" whole; drop the separator of any other folder.
  if (n >= 2 && (path[n - 1] == '\\' || path[n - 1] == '/') && path[n - 2] != ':') return path.substr(0, n - 1);
  return path.substr(0, n);
}

// Controls are made with no size; Layout places them later. For a child window the menu parameter
// carries the control id, which comes back in WM_COMMAND.
HWND MakeControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id, DWORD exStyle = 0) {
  return CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
}

// Widths worked out as "what is left" can fall below zero in a narrow window, so they are cut to
// zero here and callers need not check.
void Place(HWND w, int x, int y, int width, int height) {
  SetWindowPos(w, nullptr, x, y, std::max(0, width), std::max(0, height), SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// In the order of the filter boxes: ApplyFilter pairs entry i with box i, so this table, the
// captions and the tips in CreateControls must be reordered together.
const unsigned TWin32MainForm::kKindBits[4] = {rkIdCard, rkMobile, rkName, rkRepeated};

// The driver's callback reads wakeWindow_ at the moment it is called, not now, so the driver can
// be built before there is a window. It only posts a message; the work is done in OnRunWake on the
// window's thread.
TWin32MainForm::TWin32MainForm(std::string settingsPath, TWindowSeams seams)
    : settingsPath_(std::move(settingsPath)),
      seams_(std::move(seams)),
      driver_(list_, [this] { PostMessageW(wakeWindow_.load(), kRunWake, 0, 0); }) {
  if (seams_.Opener) driver_.SetOpener(seams_.Opener);
  settings_ = ReadSettings(settingsPath_);
  SetAnsiCodePage(settings_.CodePage);
  // Functions given by the caller are kept; only the empty ones get the real dialogs, message box
  // and shell call. The rest of the class can therefore call them without testing for null.
  if (!seams_.PickFiles) seams_.PickFiles = ChooseWorkbooks;
  if (!seams_.PickFolder) seams_.PickFolder = ChooseFolder;
  if (!seams_.PickExportFile) seams_.PickExportFile = ChooseExportFile;
  if (!seams_.Message)
    seams_.Message = [this](bool isError, const std::wstring& text) {
      MessageBoxW(hwnd_, text.c_str(), kCaption, MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
    };
  if (!seams_.OpenFile)
    seams_.OpenFile = [this](const std::string& path) {
      // ShellExecuteW reports success by a value above 32; values up to 32 are error codes in the
      // guise of a handle.
      const auto result = INT_PTR(ShellExecuteW(hwnd_, L"open", Wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
      if (result <= 32) ShowMessage(false, L"无法用电子表格程序打开文件：\n" + Wide(path));
    };
}

TWin32MainForm::~TWin32MainForm() {
  // Closed by its owner, not by the clerk: the thread's message loop goes on.
  quitOnDestroy_ = false;
  // Null if the window was closed before, since WM_DESTROY clears it. This way out sends no
  // WM_CLOSE, so the window place is not saved.
  if (hwnd_) DestroyWindow(hwnd_);
  view_.reset();
  if (accelerators_) DestroyAcceleratorTable(accelerators_);
  if (warningBrush_) DeleteObject(warningBrush_);
}

// Returns false if the class or the window cannot be made. The steps depend on each other: the
// metrics need the window's DPI, the controls need the metrics, and the placing needs the
// controls' texts to find the least size.
bool TWin32MainForm::Create(int show) {
  // The class is registered once per process, at the first call; later windows reuse the result,
  // and a failure is remembered as well.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour stands in for a brush handle as its index plus one, so that index zero is
    // not taken for "no brush".
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  if (!atom) return false;
  // Made hidden at the system's place; sized for its monitor's DPI below.
  hwnd_ = CreateWindowExW(WS_EX_ACCEPTFILES | WS_EX_CONTROLPARENT, kClassName, kCaption,
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr,
                          nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) return false;
  // From here on the run's callback has a window to post to.
  wakeWindow_ = hwnd_;
  metrics_.Update(WindowDpi(hwnd_));
  CreateControls();
  ApplyFonts();
  const ACCEL keys[] = {
      {FCONTROL | FVIRTKEY, 'O', idSelectFile}, {FVIRTKEY, VK_F5, idOk},
      {FCONTROL | FVIRTKEY, 'E', idExport},     {FCONTROL | FVIRTKEY, 'F', idFindCommand},
      {FVIRTKEY, VK_F1, idAboutCommand},
  };
  // The table is a separate object owned by the form and freed in the destructor. PreTranslate
  // applies it, so these keys work only in message loops that call PreTranslate.
  accelerators_ = CreateAcceleratorTableW(const_cast<ACCEL*>(keys), int(std::size(keys)));
  PlaceOnMonitor();
  Layout();
  // A window that was closed maximised comes back maximised, but only on a normal start: if the
  // caller asks for another state, such as minimised, that request wins.
  ShowWindow(hwnd_,
             settings_.Window.IsSet() && settings_.Window.Maximized && show == SW_SHOWNORMAL ? SW_SHOWMAXIMIZED : show);
  UpdateWindow(hwnd_);
  return true;
}

void TWin32MainForm::CreateControls() {
  // Creation order is the tab order: the check area first (the list, then
  // the title box, the check button, the area code), then the file area.
  view_ = std::make_unique<TResultListView>(hwnd_, idList, list_, metrics_);
  List = view_->Handle();
  lblFilter = MakeControl(hwnd_, L"STATIC", L"只看：", SS_NOPREFIX, idFilterLabel);
  const wchar_t* kinds[4] = {L"身份证号码", L"手机号码", L"姓名", L"重复"};
  for (int i = 0; i < 4; ++i)
    chkKinds[i] = MakeControl(hwnd_, L"BUTTON", kinds[i], WS_TABSTOP | BS_AUTOCHECKBOX, idKind0 + i);
  lblSearch = MakeControl(hwnd_, L"STATIC", L"查找(&F)：", 0, idSearchLabel);
  edtSearch = MakeControl(hwnd_, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, idSearch, WS_EX_CLIENTEDGE);
  // The grey hint inside the empty box; it is not part of its text, so ApplyFilter does not read
  // it as a search.
  SendMessageW(edtSearch, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"查找（Ctrl+F）"));
  isExistsTitle = MakeControl(hwnd_, L"BUTTON", L"是否有标题行", WS_TABSTOP | BS_AUTOCHECKBOX, idTitle);
  Button_SetCheck(isExistsTitle, settings_.HasTitleRow ? BST_CHECKED : BST_UNCHECKED);
  chkStrict = MakeControl(hwnd_, L"BUTTON", L"严格校验", WS_TABSTOP | BS_AUTOCHECKBOX, idStrict);
  Button_SetCheck(chkStrict, settings_.StrictCheck ? BST_CHECKED : BST_UNCHECKED);
  chkAcrossFiles = MakeControl(hwnd_, L"BUTTON", L"比对文件间重复", WS_TABSTOP | BS_AUTOCHECKBOX, idAcrossFiles);
  Button_SetCheck(chkAcrossFiles, settings_.DuplicatesAcrossFiles ? BST_CHECKED : BST_UNCHECKED);
  btnOk = MakeControl(hwnd_, L"BUTTON", L"开始校验(&S)", WS_TABSTOP | BS_PUSHBUTTON, idOk);
  Label2 = MakeControl(hwnd_, L"STATIC", L"区县、局、集团公司：", SS_NOPREFIX, idAreaLabel);
  edtAreaCode = MakeControl(hwnd_, L"EDIT", Wide(settings_.AreaCode).c_str(), WS_TABSTOP | ES_AUTOHSCROLL, idAreaCode,
                            WS_EX_CLIENTEDGE);
  // Limits typing and pasting to three characters. The text set at creation from the settings is
  // not cut by this.
  SendMessageW(edtAreaCode, EM_LIMITTEXT, 3, 0);
  // Present, as the clerks' manual has it, and hidden: no code shows it.
  btnMakeFile = CreateWindowExW(0, L"BUTTON", L"生成(&M)", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, hwnd_,
                                reinterpret_cast<HMENU>(INT_PTR(idMakeFile)), GetModuleHandleW(nullptr), nullptr);
  Label1 = MakeControl(hwnd_, L"STATIC", L"一定要关闭Excel程序后，再进行校验，否则会出错。", SS_NOPREFIX, idWarning);
  lblSummary = MakeControl(hwnd_, L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS, idSummary);
  pbProgress = MakeControl(hwnd_, PROGRESS_CLASSW, L"", 0, idProgress);
  ShowWindow(pbProgress, SW_HIDE);
  btnCancel = MakeControl(hwnd_, L"BUTTON", L"取消", WS_TABSTOP | BS_PUSHBUTTON, idCancel);
  ShowWindow(btnCancel, SW_HIDE);
  btnExport = MakeControl(hwnd_, L"BUTTON", L"导出(&E)", WS_TABSTOP | BS_PUSHBUTTON, idExport);
  // Stays grey until ShowSummary finds something to export.
  EnableWindow(btnExport, FALSE);
  btnSelectFile = MakeControl(hwnd_, L"BUTTON", L"选择要校验的文件(&O)", WS_TABSTOP | BS_PUSHBUTTON, idSelectFile);
  // The style that wants keyboard input makes the box send WM_VKEYTOITEM, through which Delete and
  // Backspace remove files. There is no sorting style: rows must stay in the order in which they
  // were added, to match selection_.
  lbFileList = MakeControl(hwnd_, L"LISTBOX", L"",
                           WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT |
                               LBS_WANTKEYBOARDINPUT,
                           idFileList, WS_EX_CLIENTEDGE);
  btnAddFolder = MakeControl(hwnd_, L"BUTTON", L"添加文件夹(&D)", WS_TABSTOP | BS_PUSHBUTTON, idAddFolder);
  btnClearFiles = MakeControl(hwnd_, L"BUTTON", L"清空列表(&L)", WS_TABSTOP | BS_PUSHBUTTON, idClearFiles);
  chkSubfolders = MakeControl(hwnd_, L"BUTTON", L"包括子文件夹", WS_TABSTOP | BS_AUTOCHECKBOX, idSubfolders);

  TTTOOLINFOW tool{};
  HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                              0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Registers a tip for a whole control: with TTF_IDISHWND the id is the control's handle, and
  // with TTF_SUBCLASS the tooltip watches the control's mouse messages itself, so no message loop
  // has to pass them on. The one tool record is cleared and filled again for each call.
  auto tip = [&](HWND control, const wchar_t* text) {
    tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(text);
    SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  };
  tip(btnExport, L"把列出的行保存为 Excel 工作簿（Ctrl+E）");
  tip(btnOk, L"校验选择的文件（F5）");
  tip(btnSelectFile, L"选择 .xls 或 .xlsx 文件（Ctrl+O），也可以把文件或文件夹拖到窗口上");
  tip(btnCancel, L"校验完当前文件后停止，列出已发现的错误");
  tip(btnAddFolder, L"加入一个文件夹中的全部工作簿");
  tip(edtSearch, L"只列出含有此文字的行（任一列或原因）");
  const wchar_t* kindTips[4] = {L"只列出身份证号码有误的行", L"只列出手机号码有误的行", L"只列出姓名有误的行",
                                L"只列出身份证号码或手机号码与前面的行重复的行"};
  for (int i = 0; i < 4; ++i) tip(chkKinds[i], kindTips[i]);
  tip(chkSubfolders, L"添加或拖入文件夹时，也加入其子文件夹中的工作簿");
}

// Controls keep using the font handle they were last given, so this has to follow each
// metrics_.Update. Only child windows are walked; the tooltip is an owned popup and keeps its own
// font. Nothing is redrawn here, as Layout repaints the window afterwards.
void TWin32MainForm::ApplyFonts() {
  for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(metrics_.Font()), FALSE);
  view_->FontChanged();
  // WM_CTLCOLORSTATIC lends this brush out without giving up ownership, so the form frees the old
  // one before making the next.
  if (warningBrush_) DeleteObject(warningBrush_);
  warningBrush_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
}

// The clerks' layout, scaled: on the left the file button (28, 24, 185 × 51)
// above the file list, 241 wide; on the right the check area, 105 high,
// then the filter row, the list, and the summary row with the export
// button. Every control that shows text is at least as large as its text.
void TWin32MainForm::Layout() {
  // WM_SIZE can arrive while the window is still being created, before there is anything to place.
  if (!hwnd_ || !List) return;
  const TFormMetrics& m = metrics_;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int width = client.right, height = client.bottom;
  const int gap = m.Scale(8);
  const int buttonH = m.LineHeight() + m.Px(12);
  const int editH = m.LineHeight() + m.Px(8);

  // Left: the file area.
  const int selectW = std::max(m.Scale(185), m.TextWidth(WindowText(btnSelectFile)) + m.Scale(24));
  const int leftW = FileAreaWidth();
  Place(btnSelectFile, (leftW - selectW) / 2, m.Scale(24), selectW, std::max(m.Scale(51), buttonH));
  const int bottomRowY = height - gap - buttonH;
  // Three gaps and two buttons share the width. With 241 and a gap of 8 the first button gets 217
  // / 2 = 108 and the second the remaining 109, so the odd pixel is not lost.
  const int halfW = (leftW - 3 * gap) / 2;
  Place(btnAddFolder, gap, bottomRowY, halfW, buttonH);
  Place(btnClearFiles, 2 * gap + halfW, bottomRowY, leftW - 3 * gap - halfW, buttonH);
  const int boxH = m.LineHeight() + m.Px(2);
  const int boxY = bottomRowY - gap / 2 - boxH;
  Place(chkSubfolders, gap, boxY, leftW - 2 * gap, boxH);
  // The list fills the height between the fixed top area and the subfolder box, which is itself
  // placed upwards from the bottom row.
  Place(lbFileList, 0, m.Scale(105), leftW, boxY - gap / 2 - m.Scale(105));

  // Right: the check area.
  const int x0 = leftW;
  const int rightW = std::max(0, width - leftW);
  LayoutCheckArea(x0, rightW);
  int y = m.Scale(105);
  // The filter row.
  const int checkExtra = m.SystemMetric(SM_CXMENUCHECK) + m.Px(8);
  int x = x0 + gap;
  const int rowH = std::max(editH, m.LineHeight());
  // Places a label centred in the row and moves x on past it; the controls after it start from the
  // new x, so the order of these calls is the order on screen.
  auto label = [&](HWND w) {
    const int lw = m.TextWidth(WindowText(w));
    Place(w, x, y + (rowH - m.LineHeight()) / 2, lw, m.LineHeight());
    x += lw + m.Px(4);
  };
  label(lblFilter);
  for (HWND box : chkKinds) {
    std::wstring text = WindowText(box);
    text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    const int bw = m.TextWidth(text) + checkExtra;
    Place(box, x, y + (rowH - m.LineHeight()) / 2 - m.Px(1), bw, m.LineHeight() + m.Px(2));
    x += bw + gap;
  }
  x += gap;
  {
    std::wstring text = WindowText(lblSearch);
    // An ampersand marks the shortcut letter and is not drawn, so it must not be counted in the
    // width.
    text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    const int lw = m.TextWidth(text);
    Place(lblSearch, x, y + (rowH - m.LineHeight()) / 2, lw, m.LineHeight());
    x += lw + m.Px(4);
  }
  // Takes the rest of the row, but never less than the scaled 120.
  Place(edtSearch, x, y, std::max(m.Scale(120), x0 + rightW - gap - x), editH);
  y += rowH + gap / 2;

  // The summary row under the list.
  const int exportW = std::max(m.Scale(96), m.TextWidth(L"导出(E)") + m.Scale(28));
  const int cancelW = std::max(m.Scale(80), m.TextWidth(L"取消") + m.Scale(28));
  const int summaryY = height - gap - buttonH;
  int right = x0 + rightW - gap;
  Place(btnExport, right - exportW, summaryY, exportW, buttonH);
  right -= exportW + gap;
  // The row is filled from the right, and Cancel and the bar take space only while shown.
  // SetRunning must therefore show or hide them before it calls Layout.
  if (IsWindowVisible(btnCancel)) {
    Place(btnCancel, right - cancelW, summaryY, cancelW, buttonH);
    right -= cancelW + gap;
    // A third of what is left, kept between 60 and 220 at scale 1: 900 gives 220 rather than 300,
    // 450 gives 150, and 150 gives 60 rather than 50. The summary text gets the remainder.
    const int barW = std::min(m.Scale(220), std::max(m.Scale(60), (right - x0) / 3));
    Place(pbProgress, right - barW, summaryY + (buttonH - m.Scale(16)) / 2, barW, m.Scale(16));
    right -= barW + gap;
  }
  Place(lblSummary, x0 + gap, summaryY + (buttonH - m.LineHeight()) / 2, right - x0 - gap, m.LineHeight());
  Place(List, x0, y, rightW, summaryY - gap - y);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// The check area keeps its places while it has room for them; a narrower
// window puts the same controls side by side from the left, in the same
// order, so that none is cut off. The warning keeps its own row.
TWin32MainForm::TCheckAreaSizes TWin32MainForm::CheckAreaSizes() const {
  const TFormMetrics& m = metrics_;
  const int checkExtra = m.SystemMetric(SM_CXMENUCHECK) + m.Px(8);
  TCheckAreaSizes z;
  z.labelW = std::max(m.Scale(160), m.TextWidth(WindowText(Label2)));
  z.titleW = std::max(m.Scale(128), m.TextWidth(WindowText(isExistsTitle)) + checkExtra);
  z.editW = std::max(m.Scale(67), m.TextWidth(L"0000") + m.Px(10));
  z.okW = std::max(m.Scale(157), m.TextWidth(L"开始校验(S)") + m.Scale(28));
  z.okH = std::max(m.Scale(51), m.LineHeight() + m.Px(12));
  z.editH = std::max(m.Scale(24), m.LineHeight() + m.Px(8));
  z.gap = m.Scale(12);
  z.margin = m.Scale(8);
  // Side by side from the left: the least width of the check area.
  z.compactW = z.margin + z.labelW + m.Px(2) + z.editW + z.gap + z.titleW + z.gap + z.okW + z.margin;
  z.compactW = std::max(z.compactW, m.TextWidth(WindowText(Label1)) + 2 * z.margin);
  z.strictW = m.TextWidth(WindowText(chkStrict)) + checkExtra;
  z.acrossW = m.TextWidth(WindowText(chkAcrossFiles)) + checkExtra;
  z.compactW = std::max(z.compactW, z.margin + z.strictW + z.gap + z.acrossW + z.margin);
  return z;
}

// The design's 241 scaled, or the file button's text with its inner space and a margin of 8 on
// each side, whichever is larger.
int TWin32MainForm::FileAreaWidth() const {
  return std::max(metrics_.Scale(241),
                  metrics_.TextWidth(WindowText(btnSelectFile)) + metrics_.Scale(24) + 2 * metrics_.Scale(8));
}

// Takes the left edge and the width of the right side; the positions are worked out from zero and
// x0 is added on placing.
void TWin32MainForm::LayoutCheckArea(int x0, int width) {
  const TFormMetrics& m = metrics_;
  const TCheckAreaSizes z = CheckAreaSizes();
  const int labelW = z.labelW, titleW = z.titleW, editW = z.editW, okW = z.okW, okH = z.okH, editH = z.editH;
  const int line = m.LineHeight();
  const int warningW = m.TextWidth(WindowText(Label1));
  const int gap = z.gap, margin = z.margin;
  // Rows centred on the line of the design's label (y 64 + 8).
  const int midY = m.Scale(72);
  // The design's places need 516 + 157 + 8 = 681 at scale 1. Between the least width of 554 and
  // that, the compact row is used.
  const int designRight = m.Scale(516) + okW + margin;
  compact_ = width < std::max(designRight, m.Scale(60) + labelW);
  int xLabel, xEdit, xTitle, xOk;
  if (!compact_) {
    xLabel = m.Scale(60);
    // A longer text pushes its right-hand neighbours along instead of running under them. With the
    // design's sizes the edges are 60, 222, 366 and 516; in the compact row below they are 8, 170,
    // 249 and 389.
    xEdit = std::max(m.Scale(222), xLabel + labelW + m.Px(2));
    xTitle = std::max(m.Scale(366), xEdit + editW + gap);
    xOk = std::max(m.Scale(516), xTitle + titleW + gap);
  } else {
    xLabel = margin;
    xEdit = xLabel + labelW + m.Px(2);
    xTitle = xEdit + editW + gap;
    xOk = xTitle + titleW + gap;
  }
  Place(Label2, x0 + xLabel, midY - line / 2, labelW, line);
  Place(edtAreaCode, x0 + xEdit, midY - editH / 2, editW, editH);
  Place(isExistsTitle, x0 + xTitle, midY - (line + m.Px(2)) / 2, titleW, line + m.Px(2));
  // A button taller than the design's 51 grows evenly up and down from the same centre.
  Place(btnOk, x0 + xOk, m.Scale(40) + (m.Scale(51) - okH) / 2, okW, okH);
  Place(btnMakeFile, x0 + xOk + okW + gap, m.Scale(40), m.Scale(89), okH);
  // Stays at the design's 460 while the text fits, then slides left with the right edge. With a
  // width of 700 and a text of 300 it starts at 392; it does not go left of the margin.
  const int warningX = std::max(margin, std::min(m.Scale(460), width - warningW - margin));
  Place(Label1, x0 + warningX, m.Scale(12), warningW, line);
  // The optional checks share a row between the warning and the title box,
  // from the area label's left edge.
  const int boxH = line + m.Px(2);
  // Halfway between the warning's lower edge and the title box's upper edge, but at least just
  // below the warning. With a line height of 16 at scale 1: (28 + 63 - 18) / 2 = 36, above the
  // least value of 30.
  const int boxY = std::max(m.Scale(12) + line + m.Px(2), (m.Scale(12) + line + midY - boxH / 2 - boxH) / 2);
  Place(chkStrict, x0 + xLabel, boxY, z.strictW, boxH);
  Place(chkAcrossFiles, x0 + xLabel + z.strictW + gap, boxY, z.acrossW, boxH);
}

// The smallest client area in which the compact layout still fits, with 120 left for the list.
// With a line height of 16 at scale 1 the height is 105 + 24 + 8 + 120 + 28 + 16 = 301. The rows
// added up here have to follow Layout.
SIZE TWin32MainForm::MinimumClientSize() const {
  const TFormMetrics& m = metrics_;
  const int buttonH = m.LineHeight() + m.Px(12);
  const int height = m.Scale(105) + (m.LineHeight() + m.Px(8)) + m.Scale(8) + m.Scale(120) + buttonH + 2 * m.Scale(8);
  return SIZE{FileAreaWidth() + CheckAreaSizes().compactW, std::max(height, m.Scale(300))};
}

// The window asks for the clerks' size (scaled) or the size it had when it
// was last closed, and gets what the work area of its monitor can give;
// centred there, its title bar always on the monitor.
void TWin32MainForm::PlaceOnMonitor() {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi);
  const RECT area = mi.rcWork;
  // The design size is that of the client area; the frame and caption are added next, because
  // SetWindowPos counts them in.
  SIZE want{metrics_.Scale(kDesignWidth), metrics_.Scale(kDesignHeight)};
  const SIZE least = MinimumClientSize();
  want.cx = std::max(want.cx, least.cx);
  want.cy = std::max(want.cy, least.cy);
  RECT outer{0, 0, want.cx, want.cy};
  AdjustWindowRectEx(&outer, DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
  int w = std::min<int>(outer.right - outer.left, area.right - area.left);
  int h = std::min<int>(outer.bottom - outer.top, area.bottom - area.top);
  int x = area.left + std::max<int>(0, (area.right - area.left - w) / 2);
  int y = area.top + std::max<int>(0, (area.bottom - area.top - h) / 2);
  // The frame it had when it was last closed, where that still lies on a
  // monitor: moved inside that monitor's work area as far as it must.
  const TWindowPlace& kept = settings_.Window;
  if (kept.IsSet()) {
    // The kept place counts only if it still touches a monitor. After a screen has been unplugged
    // the search gives null and the centred place from above stands.
    RECT frame{kept.Left, kept.Top, kept.Left + kept.Width, kept.Top + kept.Height};
    HMONITOR monitor = MonitorFromRect(&frame, MONITOR_DEFAULTTONULL);
    MONITORINFO there{};
    there.cbSize = sizeof there;
    if (monitor && GetMonitorInfoW(monitor, &there)) {
      const RECT& work = there.rcWork;
      // The size is cut first, so that the right-hand limit of the clamp cannot fall below the
      // left one. On a work area from 0 to 1920, a window 1000 wide kept at 1500 is moved to 920.
      w = std::min<int>(kept.Width, work.right - work.left);
      h = std::min<int>(kept.Height, work.bottom - work.top);
      x = std::clamp<int>(kept.Left, work.left, work.right - w);
      y = std::clamp<int>(kept.Top, work.top, work.bottom - h);
    }
  }
  SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Ties the window to its form: the pointer passed to CreateWindowExW arrives with WM_NCCREATE and
// is kept in the window's user data. hwnd_ is set here too, because further messages are handled
// before CreateWindowExW returns.
LRESULT CALLBACK TWin32MainForm::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* form = reinterpret_cast<TWin32MainForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    form = static_cast<TWin32MainForm*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    form->hwnd_ = hwnd;
  }
  // Some messages, such as the first WM_GETMINMAXINFO, come before WM_NCCREATE, when there is no
  // form yet.
  if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
  return form->Handle(msg, wp, lp);
}

LRESULT TWin32MainForm::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      // Without controls there are no texts to measure, so the system's default limits apply.
      if (!List) break;
      const SIZE least = MinimumClientSize();
      RECT outer{0, 0, least.cx, least.cy};
      AdjustWindowRectEx(&outer, DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                         DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = POINT{outer.right - outer.left, outer.bottom - outer.top};
      return 0;
    }
    case WM_ACTIVATE:
      // The control that had the keyboard gets it back with the window.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
      } else {
        // The remembered control may have been disabled in the meantime, for instance by a check
        // that has started; the focus then goes to the file button.
        SetFocus(lastFocus_ && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_) ? lastFocus_ : btnSelectFile);
      }
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wp), reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case WM_NOTIFY: {
      const LRESULT r = OnNotify(reinterpret_cast<NMHDR*>(lp));
      return r;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lp) == Label1) {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, RGB(255, 0, 0));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(warningBrush_);
      }
      break;
    case WM_VKEYTOITEM:
      if (reinterpret_cast<HWND>(lp) == lbFileList && (LOWORD(wp) == VK_DELETE || LOWORD(wp) == VK_BACK)) {
        RemoveSelectedFiles();
        // -2 tells the list box that the key has been dealt with, and -1 below asks for its usual
        // handling.
        return -2;
      }
      return -1;
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wp) == List) {
        POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // Both coordinates are -1 when the menu was asked for by keyboard, so there is no mouse
        // position to use.
        if (at.x == -1 && at.y == -1) {
          // From the keyboard: under the focused line.
          const size_t focused = view_->FocusedEntry();
          RECT r = focused == TResultList::npos ? RECT{} : view_->CellRect(focused, 0);
          at = POINT{r.left + metrics_.Px(8), r.bottom};
          ClientToScreen(List, &at);
        }
        ShowListMenu(at);
        return 0;
      }
      break;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wp));
      return 0;
    case kRunWake:
      OnRunWake();
      return 0;
    case WM_COPYDATA: {
      // Another start of the program hands over its workbooks.
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      // Data with another tag is left to the default handling and is not answered with TRUE.
      if (data->dwData != kHandOverFiles) break;
      std::vector<std::string> files;
      const char* p = static_cast<const char*>(data->lpData);
      const char* end = p + data->cbData;
      // Splits the block at its zeros: "a", zero, "b", zero gives two names. Empty stretches are
      // skipped, and a last name without its zero is still taken up to the end of the block.
      while (p < end) {
        const char* stop = std::find(p, end, '\0');
        if (stop > p) files.emplace_back(p, stop);
        p = stop + 1;
      }
      if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
      SetForegroundWindow(hwnd_);
      // During a check they wait for its end.
      if (running_) {
        handedOver_.insert(handedOver_.end(), files.begin(), files.end());
      } else {
        OpenFiles(files);
      }
      // The answer HandFilesToRunningWindow waits for. It is given even when the files are only
      // queued, so the second start can leave them to this window.
      return TRUE;
    }
    case WM_TIMER:
      if (wp == kProgressTimer) ShowProgress();
      return 0;
    case WM_CLOSE:
      // A running check stops after its current file; the driver waits for it.
      RememberWindowPlace();
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // Cleared so that later calls from the run no longer address this window.
      wakeWindow_ = nullptr;
      hwnd_ = nullptr;
      if (quitOnDestroy_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

// For the message loop to call before translating and dispatching; true means the message has been
// used up. The order matters: shortcuts come first, then the result list's own keys, and the
// dialog handling last, because it would take Enter and Tab for itself.
bool TWin32MainForm::PreTranslate(MSG& msg) {
  if (!hwnd_) return false;
  if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) return false;
  if (accelerators_ && TranslateAcceleratorW(hwnd_, accelerators_, &msg)) return true;
  // Ctrl+C and Ctrl+A in the result list.
  if (msg.message == WM_KEYDOWN && msg.hwnd == List && (GetKeyState(VK_CONTROL) & 0x8000)) {
    if (msg.wParam == 'C') {
      CopySelection();
      return true;
    }
    if (msg.wParam == 'A') {
      view_->SelectAll();
      return true;
    }
  }
  // Enter on a result line opens its workbook.
  if (msg.message == WM_KEYDOWN && msg.hwnd == List && msg.wParam == VK_RETURN) {
    const size_t focused = view_->FocusedEntry();
    if (focused != TResultList::npos) OpenEntryWorkbook(focused);
    return true;
  }
  // Tab, the arrows between buttons, Alt with a mnemonic, Enter on a button.
  return IsDialogMessageW(hwnd_, &msg) != FALSE;
}

void TWin32MainForm::OnCommand(int id, int code, HWND) {
  switch (id) {
    case idSelectFile:
      // A click comes with BN_CLICKED and a shortcut key with code 1, so both are let through.
      if (code == BN_CLICKED || code == 1) ChooseFiles();
      break;
    case idAddFolder:
      ChooseFolderToAdd();
      break;
    case idClearFiles:
      ClearFiles();
      break;
    case idOk:
      // The greyed button does not stop F5, which arrives here as the same command, so the flag
      // has to be tested.
      if (!running_) StartCheck();
      break;
    case idCancel:
      CancelCheck();
      break;
    case idExport:
      Export();
      break;
    case idExportSelected:
      if (!running_) ExportRows(list_.ExportRows(view_->SelectedEntries()));
      break;
    case idFindCommand:
      // Moves to the search box and marks its text, so that typing replaces the previous search.
      SetFocus(edtSearch);
      Edit_SetSel(edtSearch, 0, -1);
      break;
    case idAboutCommand:
      ShowAbout();
      break;
    case idCopyCommand:
      CopySelection();
      break;
    case idOpenCommand: {
      const size_t focused = view_->FocusedEntry();
      if (focused != TResultList::npos) OpenEntryWorkbook(focused);
      break;
    }
    case idSearch:
      if (code == EN_CHANGE) ApplyFilter();
      break;
    case idStrict:
    case idAcrossFiles:
      if (code == BN_CLICKED) {
        const bool strict = id == idStrict;
        const bool on = Button_GetCheck(strict ? chkStrict : chkAcrossFiles) == BST_CHECKED;
        (strict ? settings_.StrictCheck : settings_.DuplicatesAcrossFiles) = on;
        try {
          WriteFlagSetting(settingsPath_, strict ? "StrictCheck" : "DuplicatesAcrossFiles", on);
        } catch (const std::exception&) {
        }
      }
      break;
    case idTitle:
      if (code == BN_CLICKED) {
        settings_.HasTitleRow = Button_GetCheck(isExistsTitle) == BST_CHECKED;
        try {
          WriteHasTitleRow(settingsPath_, settings_.HasTitleRow);
        } catch (const std::exception&) {
        }
      }
      break;
    default:
      if (id >= idKind0 && id < idKind0 + 4 && code == BN_CLICKED) ApplyFilter();
      break;
  }
}

// The view is asked first and may settle a notification with its own result; only what it leaves
// is looked at here.
LRESULT TWin32MainForm::OnNotify(NMHDR* header) {
  LRESULT result = 0;
  if (view_ && view_->OnNotify(header, result)) return result;
  if (header->hwndFrom == List) {
    switch (header->code) {
      case LVN_COLUMNCLICK: {
        const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
        // A second click on the sorted column turns the order round.
        const bool descending = list_.SortColumn() == column && !list_.SortDescending();
        list_.SetSort(column, descending);
        view_->StartOver();
        RefreshList();
        return 0;
      }
      case LVN_ITEMACTIVATE: {
        const int item = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
        // The index is -1 when the click did not hit a row.
        if (item >= 0) OpenEntryWorkbook(size_t(item));
        return 0;
      }
      default:
        break;
    }
  }
  return 0;
}

// Shows the menu at a screen position and greys what the present selection, focus or run does not
// allow. The choice comes back as WM_COMMAND to OnCommand, so the menu can be destroyed right
// after it closes.
void TWin32MainForm::ShowListMenu(POINT at) {
  HMENU menu = CreatePopupMenu();
  const bool any = !view_->SelectedEntries().empty();
  AppendMenuW(menu, MF_STRING | (any ? 0 : MF_GRAYED), idCopyCommand, L"复制\tCtrl+C");
  AppendMenuW(menu, MF_STRING | (view_->FocusedEntry() != TResultList::npos ? 0 : MF_GRAYED), idOpenCommand,
              L"打开所在文件\tEnter");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  // 导出 here saves the selected rows.
  AppendMenuW(menu, MF_STRING | (any && !running_ ? 0 : MF_GRAYED), idExportSelected, L"导出");
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
  DestroyMenu(menu);
}

// The metrics and fonts change before the window takes the size suggested by the system, so the
// layout that follows measures with the new ones. The last Layout call also covers the case where
// the size stays the same and no WM_SIZE is sent.
void TWin32MainForm::OnDpiChanged(UINT dpi, const RECT* suggested) {
  metrics_.Update(dpi);
  ApplyFonts();
  SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
}

void TWin32MainForm::ShowMessage(bool isError, const std::wstring& text) {
  // Error texts are first turned into a report by ErrorReportText; plain information is shown as
  // it is.
  seams_.Message(isError, isError ? Wide(ErrorReportText(Utf8(text))) : text);
}

// ---- The file list ----

void TWin32MainForm::SetSelection(const std::vector<std::string>& paths) {
  selection_.clear();
  ListBox_ResetContent(lbFileList);
  AddToSelection(paths);
}

// Keeps selection_ and the list box in step: row i shows the file name of selection_[i].
// RemoveSelectedFiles relies on that. Paths already present are skipped, by comparing the whole
// text exactly.
void TWin32MainForm::AddToSelection(const std::vector<std::string>& paths) {
  bool changed = false;
  for (const std::string& p : paths) {
    if (std::find(selection_.begin(), selection_.end(), p) != selection_.end()) continue;
    selection_.push_back(p);
    ListBox_AddString(lbFileList, Wide(FileNameOnly(p)).c_str());
    changed = true;
  }
  // An empty list counts as a change too, because SetSelection may just have cleared the files,
  // and their results must then go as well.
  if (changed || paths.empty()) ResultsOutOfDate();
}

void TWin32MainForm::OpenFiles(const std::vector<std::string>& paths) {
  // Must return here for an empty list: AddToSelection would otherwise drop the results.
  // RunFinished calls this after each run, usually with nothing waiting.
  if (paths.empty()) return;
  AddToSelection(paths);
  RememberFolder(paths.front());
}

// True only if an open window took the files; on false the caller has to deal with them itself. An
// empty list is sent too and just brings the other window to the front.
bool HandFilesToRunningWindow(const std::vector<std::string>& paths) {
  HWND other = FindWindowW(kClassName, nullptr);
  if (!other) return false;
  std::string bytes;
  // The zero is added as a character of the string, so cbData counts it and the receiver can split
  // at it.
  for (const std::string& p : paths) bytes += p + '\0';
  COPYDATASTRUCT data{};
  data.dwData = kHandOverFiles;
  data.cbData = DWORD(bytes.size());
  data.lpData = bytes.data();
  DWORD_PTR answer = 0;
  // A window that does not answer (hung, or closing) gets no files: this
  // start opens a window of its own.
  if (!SendMessageTimeoutW(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &answer))
    return false;
  return answer == TRUE;
}

void TWin32MainForm::RemoveSelectedFiles() {
  const int count = ListBox_GetSelCount(lbFileList);
  // Covers both an empty selection and the negative error value.
  if (count <= 0) return;
  std::vector<int> rows(static_cast<size_t>(count));
  ListBox_GetSelItems(lbFileList, count, rows.data());
  // From the highest row down, so that a deletion does not shift the rows still to come. With rows
  // 1 and 3 chosen, deleting 1 first would turn 3 into 2.
  std::sort(rows.rbegin(), rows.rend());
  for (int r : rows) {
    ListBox_DeleteString(lbFileList, r);
    if (size_t(r) < selection_.size()) selection_.erase(selection_.begin() + r);
  }
  ResultsOutOfDate();
}

void TWin32MainForm::ClearFiles() {
  selection_.clear();
  ListBox_ResetContent(lbFileList);
  ResultsOutOfDate();
}

// Results of files no longer (or not yet) chosen are not kept, so that
// nothing exports or copies them; the summary says why the list is empty.
void TWin32MainForm::ResultsOutOfDate() {
  // Has to be read before Clear. The note is then set after RefreshList, because ShowSummary
  // writes the same label and would wipe it.
  const bool hadResults = list_.HasColumns();
  list_.Clear();
  view_->StartOver();
  RefreshList();
  if (hadResults) SetWindowTextW(lblSummary, L"文件列表已改变，请重新校验。");
}

// The start folder for the dialogs: the remembered one if it still exists, else the user's profile
// folder, else empty.
std::string TWin32MainForm::LastFolder() const {
  const std::string& folder = settings_.LastFolder;
  if (!folder.empty() && IsFolder(Wide(folder))) return folder;
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  return profile ? Utf8(profile) : std::string();
}

void TWin32MainForm::RememberFolder(const std::string& file) {
  // Takes a file or a folder, since ChooseFolderToAdd and OnDropFiles pass folders. A folder
  // stands for itself, a file for the folder it lies in.
  const std::string folder = IsFolder(Wide(file)) ? file : FolderOf(file);
  if (folder.empty() || folder.find_first_of("\r\n") != std::string::npos || folder == settings_.LastFolder) return;
  settings_.LastFolder = folder;
  try {
    WriteLastFolder(settingsPath_, folder);
  } catch (const std::exception&) {
    // Only a convenience: a settings file that cannot be written keeps the
    // folder for this session.
  }
}

// Writes the settings only if the place or the maximised state differs from what was read or last
// kept.
void TWin32MainForm::RememberWindowPlace() {
  if (!hwnd_) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(hwnd_, &placement)) return;
  // The frame when neither minimised nor maximised, in screen pixels.
  const RECT& r = placement.rcNormalPosition;
  TWindowPlace place;
  place.Left = r.left;
  place.Top = r.top;
  place.Width = r.right - r.left;
  place.Height = r.bottom - r.top;
  place.Maximized = IsZoomed(hwnd_) != FALSE;
  const TWindowPlace& kept = settings_.Window;
  if (place.Left == kept.Left && place.Top == kept.Top && place.Width == kept.Width && place.Height == kept.Height &&
      place.Maximized == kept.Maximized)
    return;
  settings_.Window = place;
  try {
    WriteWindowPlace(settingsPath_, place);
  } catch (const std::exception&) {
    // Only a convenience, as the folder is.
  }
}

void TWin32MainForm::ChooseFiles() {
  if (running_) return;
  std::optional<std::vector<std::string>> picked = seams_.PickFiles(hwnd_, LastFolder());
  // A cancelled dialog gives no value and leaves the list as it was; a confirmed one replaces it.
  if (!picked) return;
  SetSelection(*picked);
  if (!picked->empty()) RememberFolder(picked->front());
}

void TWin32MainForm::ChooseFolderToAdd() {
  if (running_) return;
  std::optional<std::string> folder = seams_.PickFolder(hwnd_, LastFolder());
  if (!folder) return;
  const std::vector<std::string> files = WorkbooksInFolder(*folder, Subfolders());
  const size_t before = selection_.size();
  AddToSelection(files);
  // The size before and after tells whether something new came in. The message therefore covers
  // both a folder without workbooks and one whose workbooks are already listed.
  if (selection_.size() == before) {
    ShowMessage(false, L"此文件夹中没有尚未加入的 Excel 工作簿（.xls、.xlsx）：\n" + Wide(*folder));
    return;
  }
  RememberFolder(*folder);
}

void TWin32MainForm::OnDropFiles(HDROP drop) {
  std::vector<std::string> files, folders;
  // This index asks for the number of dropped items instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The first call gives the length without the closing zero, hence the extra place; the second
    // one fills the buffer and cuts it to size.
    std::wstring name(size_t(DragQueryFileW(drop, i, nullptr, 0)) + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), UINT(name.size())));
    if (IsFolder(name)) {
      folders.push_back(Utf8(name));
    } else if (IsWorkbookFileName(Utf8(name))) {
      files.push_back(Utf8(name));
    }
  }
  // Releases the drop's memory. It comes before the running test so that a drop ignored during a
  // check is released too; the names have been copied by then.
  DragFinish(drop);
  if (running_) return;
  if (!folders.empty()) {
    for (const std::string& folder : folders) {
      std::vector<std::string> more = WorkbooksInFolder(folder, Subfolders());
      files.insert(files.end(), more.begin(), more.end());
    }
  }
  if (files.empty()) return;
  AddToSelection(files);
  // With folders in the drop, the first of them is remembered, else the folder of the first file.
  RememberFolder(folders.empty() ? files.front() : folders.front());
}

// ---- The check ----

bool TWin32MainForm::Subfolders() const { return Button_GetCheck(chkSubfolders) == BST_CHECKED; }

// Columns and row limit come from the settings; the three switches are read from their boxes, so a
// check uses what the window shows.
TCheckOptions TWin32MainForm::Options() const {
  TCheckOptions options;
  options.UserNameCol = settings_.UserNameCol;
  options.IdCardCol = settings_.IdCardCol;
  options.MobileCol = settings_.MobileCol;
  options.MaxRow = settings_.MaxRow;
  options.HasTitle = Button_GetCheck(isExistsTitle) == BST_CHECKED;
  options.StrictCheck = Button_GetCheck(chkStrict) == BST_CHECKED;
  options.DuplicatesAcrossFiles = Button_GetCheck(chkAcrossFiles) == BST_CHECKED;
  return options;
}

void TWin32MainForm::StartCheck() {
  if (running_) return;
  if (selection_.empty()) {
    ShowMessage(false, L"请先选择要校验的文件。");
    return;
  }
  // The order of what follows matters: the running flag must be set before RefreshList, which
  // otherwise could enable the export button, and ShowProgress comes last because it writes to the
  // same label as the summary.
  driver_.Start(selection_, Options());
  view_->StartOver();
  SetRunning(true);
  RefreshList();
  ShowProgress();
}

void TWin32MainForm::CancelCheck() {
  if (!running_) return;
  driver_.Cancel();
  // Greyed after one press, as the stop is not immediate; the next SetRunning(true) enables it
  // again.
  EnableWindow(btnCancel, FALSE);
}

// Runs on the window's thread, so the list and controls can be touched. Pump tells what has
// changed since the last time; the end is handled last, when the list, the progress and a pending
// password question have been seen to.
void TWin32MainForm::OnRunWake() {
  const TRunDriver::TPumpResult r = driver_.Pump();
  if (r.ListChanged) RefreshList();
  if (r.ProgressChanged) ShowProgress();
  if (r.PasswordAsked) {
    std::optional<WideString> answer =
        AskPassword(hwnd_, metrics_, driver_.PasswordPath(), driver_.PasswordWrong(), seams_.PasswordShown);
    // Passed on even if the dialog gave no password, because the run has asked and needs an answer
    // either way.
    driver_.AnswerPassword(std::move(answer));
  }
  if (r.Finished) RunFinished();
}

void TWin32MainForm::ShowProgress() {
  if (!running_) return;
  const TRunProgress p = driver_.Progress();
  // One file: how far it is cannot be told, the bar only shows that the
  // check goes on (the rows read are in the line beside it). Several: the
  // files done.
  const bool busy = p.Files <= 1;
  const LONG_PTR style = GetWindowLongPtrW(pbProgress, GWL_STYLE);
  // The style changes only when the kind of bar does, so the timer's repeated calls leave a moving
  // bar alone.
  if (busy != ((style & PBS_MARQUEE) != 0)) {
    SetWindowLongPtrW(pbProgress, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~LONG_PTR(PBS_MARQUEE));
    SendMessageW(pbProgress, PBM_SETMARQUEE, busy, 0);
  }
  if (!busy) {
    SendMessageW(pbProgress, PBM_SETRANGE32, 0, p.Files);
    // With 3 of 10 files reported, the bar stands at 3 in a range from 0 to 10.
    SendMessageW(pbProgress, PBM_SETPOS, WPARAM(p.File), 0);
  }
  SetWindowTextW(lblSummary, W(driver_.ProgressText()).c_str());
}

void TWin32MainForm::RunFinished() {
  // Comes first: RefreshList leaves the export button grey while the flag is set.
  SetRunning(false);
  RefreshList();
  view_->FitColumns();
  std::wstring text = W(list_.FinalMessage());
  // Keys pressed while the check ran do not close the message unseen.
  MSG key;
  while (PeekMessageW(&key, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  // The row limit and the title rows, which the headings name in short.
  for (const WideString& notice : list_.Notices()) text += L"\n\n" + W(notice);
  ShowMessage(false, text);
  // Files another start handed over meanwhile.
  std::vector<std::string> waiting;
  // Taken out by swapping, which leaves the queue empty for the next run. If there are files,
  // adding them drops the results just shown, as these no longer match the selection; with none,
  // the results stay.
  waiting.swap(handedOver_);
  OpenFiles(waiting);
}

// Waits up to the given time and returns false if the check still runs then; zero asks without
// waiting. Messages must be handled meanwhile, because running_ is cleared only by the run's
// posted message, on this same thread.
bool TWin32MainForm::WaitForCheck(DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (running_) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (PreTranslate(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

// The one place where running_ changes, so the timer and the buttons stay in step with it. A
// disabled file list also takes no Delete key, which keeps the selection unchanged during a check.
void TWin32MainForm::SetRunning(bool running) {
  running_ = running;
  if (running) {
    SetTimer(hwnd_, kProgressTimer, 200, nullptr);
  } else {
    KillTimer(hwnd_, kProgressTimer);
  }
  ShowWindow(btnCancel, running ? SW_SHOW : SW_HIDE);
  ShowWindow(pbProgress, running ? SW_SHOW : SW_HIDE);
  EnableWindow(btnCancel, running);
  EnableWindow(btnOk, !running);
  EnableWindow(btnSelectFile, !running);
  EnableWindow(btnAddFolder, !running);
  EnableWindow(btnClearFiles, !running);
  EnableWindow(lbFileList, !running);
  // Only switched off here. Whether it may be switched on depends on the results, and ShowSummary
  // decides that.
  if (running) EnableWindow(btnExport, FALSE);
  Layout();
}

void TWin32MainForm::ApplyFilter() {
  // One bit for each ticked box: with the first and last ticked it is rkIdCard | rkRepeated, and
  // with none it is 0.
  unsigned kinds = 0;
  for (int i = 0; i < 4; ++i)
    if (Button_GetCheck(chkKinds[i]) == BST_CHECKED) kinds |= kKindBits[i];
  list_.SetFilter(kinds, U(WindowText(edtSearch)));
  view_->StartOver();
  RefreshList();
}

// To be called after each change to list_, so that the view, the summary and the export button
// agree with it.
void TWin32MainForm::RefreshList() {
  view_->Sync();
  ShowSummary();
}

void TWin32MainForm::ShowSummary() {
  // The converted text is a temporary that lives until the call returns, so its pointer holds that
  // long.
  SetWindowTextW(lblSummary, list_.HasColumns() ? W(list_.SummaryText()).c_str() : L"");
  EnableWindow(btnExport, !running_ && list_.GroupCount() > 0);
}

// ---- What the list gives ----

std::wstring TWin32MainForm::SelectedText() const { return W(list_.ClipboardText(view_->SelectedEntries())); }

std::string TWin32MainForm::SelectedHtml() const { return list_.ClipboardHtml(view_->SelectedEntries()); }

void TWin32MainForm::CopySelection() {
  const std::vector<size_t> entries = view_->SelectedEntries();
  if (entries.empty()) return;
  // The list's text ends its lines with a bare line feed, so "a", LF, "b" becomes "a", CR, LF,
  // "b". The HTML form is passed on without this change.
  std::wstring plain = W(list_.ClipboardText(entries));
  // Windows programs paste CR LF line ends.
  std::wstring crlf;
  crlf.reserve(plain.size() + plain.size() / 16);
  for (wchar_t c : plain) {
    if (c == L'\n') crlf += L'\r';
    crlf += c;
  }
  CopyToClipboard(hwnd_, crlf, list_.ClipboardHtml(entries));
}

void TWin32MainForm::OpenEntryWorkbook(size_t entry) {
  if (entry >= list_.EntryCount()) return;
  // Goes from the shown line to its group, which holds the path of the workbook. The test above
  // comes first because Entry needs a valid index.
  const std::string& path = list_.Group(list_.Entry(entry).Group).Path;
  if (!path.empty()) seams_.OpenFile(path);
}

void TWin32MainForm::Export() {
  // Ctrl+E gets here even while the button is grey.
  if (running_ || list_.GroupCount() == 0) return;
  ExportRows(list_.ExportRows());
}

// Shared by the export of the whole list and that of the selected rows. Without rows or without a
// chosen file it ends silently.
void TWin32MainForm::ExportRows(const std::vector<TExportRow>& rows) {
  if (rows.empty()) return;
  std::string folder = settings_.LastExportFolder.empty() ? LastFolder() : settings_.LastExportFolder;
  // The suggested file name is joined straight on, so "D:\out" needs its separator, while "D:\"
  // already has one.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  const std::optional<std::string> path = seams_.PickExportFile(hwnd_, folder + "校验结果.xlsx");
  if (!path) return;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  try {
    ExportResultWorkbook(*path, rows);
    SetCursor(old);
    const std::string exportFolder = FolderOf(*path);
    if (!exportFolder.empty() && exportFolder != settings_.LastExportFolder) {
      settings_.LastExportFolder = exportFolder;
      // A block of its own, so that a folder that cannot be remembered is not reported as a failed
      // export: the workbook is already written.
      try {
        WriteLastExportFolder(settingsPath_, exportFolder);
      } catch (const std::exception&) {
      }
    }
    ShowMessage(false, L"已导出 " + std::to_wstring(rows.size()) + L" 行到：\n" + Wide(*path));
  } catch (const std::exception& e) {
    // The wait cursor must also go when the export fails, and before the message box opens.
    SetCursor(old);
    ShowMessage(true, Wide(e.what()));
  }
}

void TWin32MainForm::ShowAbout() {
  const std::wstring text = L"人员信息校验程序 " + Wide(PC_VERSION) + L"\n\n设置文件：" + Wide(settingsPath_);
  seams_.Message(false, text);
}
