// The clerk's input: sorting and filtering the list, copying it, opening a
// row's workbook, the file list (drops, folders, Delete), the keys, and the
// system's message box with the program's title.
#include <fstream>

#include "app/settings.h"
#include "app/window/win32/clipboard_html.h"
#include "platform/windows_text.h"
#include "tests/win32/window_test_support.h"

namespace win32_test {
namespace {

using InputTest = WindowTest;

// Copies the whole global block, which may be longer than the data placed in it, so callers cut at
// the first null. The result is empty if the clipboard does not open or lacks the format.
std::string ClipboardBytes(UINT format) {
  std::string bytes;
  if (!OpenClipboard(nullptr)) return bytes;
  if (HANDLE h = GetClipboardData(format)) {
    // The handle stays the clipboard's: it is locked and unlocked but not freed, and the bytes are
    // copied before CloseClipboard.
    const char* p = static_cast<const char*>(GlobalLock(h));
    bytes.assign(p, GlobalSize(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return bytes;
}

// Reads the decimal number after the first occurrence of key: "StartHTML:0000000105" gives 105. A
// missing key gives npos.
size_t Offset(const std::string& html, const char* key) {
  const size_t at = html.find(key);
  return at == std::string::npos ? std::string::npos : std::stoul(html.substr(at + strlen(key), 10));
}

TEST_F(InputTest, HeadingClicksSortAndTheFilterRowFilters) {
  Check({TestData("personnel_sample.xls")});
  const TResultList& list = form_->Results();
  // The list view reports a heading click to its parent as LVN_COLUMNCLICK with iItem -1 and the
  // column in iSubItem, so the test sends the form that same notification.
  NMLISTVIEW click{};
  click.hdr.hwndFrom = form_->List;
  click.hdr.idFrom = UINT_PTR(GetDlgCtrlID(form_->List));
  click.hdr.code = LVN_COLUMNCLICK;
  click.iItem = -1;
  click.iSubItem = rcMobile;
  SendMessageW(form_->Handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(list.SortColumn(), rcMobile);
  EXPECT_FALSE(list.SortDescending());
  ASSERT_EQ(Lines(), 8);
  for (int line = 2; line < Lines(); ++line) EXPECT_LE(LineText(line - 1, rcMobile), LineText(line, rcMobile));
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  Header_GetItem(ListView_GetHeader(form_->List), rcMobile, &item);
  EXPECT_TRUE(item.fmt & HDF_SORTUP);
  // Again: the other way round.
  SendMessageW(form_->Handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  EXPECT_TRUE(list.SortDescending());
  EXPECT_EQ(LineText(1, rcMobile), L"13800000000(重复)");

  // 姓名 only: the two rows whose name failed, under their heading.
  Click(form_->chkKinds[2]);
  // The kinds are bits of one number; equality shows that no other kind is on.
  EXPECT_EQ(list.FilterKinds(), unsigned(rkName));
  ASSERT_EQ(Lines(), 3);
  for (int line = 1; line < 3; ++line) EXPECT_TRUE(list.CellFailed(size_t(line), rcName));
  Click(form_->chkKinds[2]);
  EXPECT_EQ(Lines(), 8);
  // Ctrl+F goes to the search box; typing filters.
  Key(form_->List, 'F', true);
  EXPECT_EQ(GetFocus(), form_->edtSearch);
  // Setting the text makes the edit control notify its parent during this call, so the lines can
  // be counted straight after it.
  SetWindowTextW(form_->edtSearch, L"吴十");
  ASSERT_EQ(Lines(), 2);
  EXPECT_EQ(LineText(1, rcName), L"吴十");
  SetWindowTextW(form_->edtSearch, L"");
  EXPECT_EQ(Lines(), 8);
}

TEST_F(InputTest, CtrlCCopiesPlainTextAndHtmlThatKeepsNumbersAsText) {
  Check({TestData("personnel_sample.xls")});
  ListView_SetItemState(form_->List, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemState(form_->List, 3, LVIS_SELECTED, LVIS_SELECTED);
  SetFocus(form_->List);
  Key(form_->List, 'C', true);
  const std::string plain = ClipboardBytes(CF_UNICODETEXT);
  // The length stops at the terminating null but never passes the block's end, should the null be
  // missing.
  const std::wstring text(reinterpret_cast<const wchar_t*>(plain.data()),
                          wcsnlen(reinterpret_cast<const wchar_t*>(plain.data()), plain.size() / 2));
  std::wstring expected;
  // Clipboard text ends its lines with CR LF while ClipboardText uses a bare LF, so "a\nb" is
  // expected as "a\r\nb".
  for (wchar_t c : W(form_->Results().ClipboardText({1, 3}))) {
    if (c == L'\n') expected += L'\r';
    expected += c;
  }
  EXPECT_EQ(text, expected);
  EXPECT_NE(text.find(L"123456199001011234"), std::wstring::npos);

  const std::string html = ClipboardBytes(RegisterClipboardFormatW(L"HTML Format"));
  ASSERT_EQ(html.rfind("Version:0.9\r\n", 0), 0u);
  // The header's numbers are byte offsets from the start of the block, so they index the UTF-8
  // string directly.
  const size_t startHtml = Offset(html, "StartHTML:"), endHtml = Offset(html, "EndHTML:");
  const size_t startFragment = Offset(html, "StartFragment:"), endFragment = Offset(html, "EndFragment:");
  ASSERT_LT(startHtml, startFragment);
  ASSERT_LT(startFragment, endFragment);
  ASSERT_LE(endHtml, html.size());
  EXPECT_EQ(html.substr(startHtml, 5), "<html");
  // StartFragment points just past its 20-character marker, and EndFragment at the first character
  // of its own 18-character one.
  EXPECT_EQ(html.substr(startFragment - 20, 20), "<!--StartFragment-->");
  EXPECT_EQ(html.substr(endFragment, 18), "<!--EndFragment-->");
  const std::string fragment = html.substr(startFragment, endFragment - startFragment);
  EXPECT_NE(fragment.find("123456199001011234"), std::string::npos);
  // Excel keeps 15 digits of a number, so 123456199001011234 would become 123456199001011000 if
  // the cell were not marked as text.
  EXPECT_NE(html.find("mso-number-format"), std::string::npos);
  // Bytes from the first null on are padding of the block; without a null, find gives npos and the
  // whole string is compared.
  EXPECT_EQ(ClipboardHtml(form_->Results().ClipboardHtml({1, 3})), html.substr(0, html.find('\0')));
}

TEST_F(InputTest, EnterAndTheMenuOpenTheRowsWorkbook) {
  Check({TestData("personnel_sample.xls"), TestData("personnel_sample.xlsx")});
  ListView_SetItemState(form_->List, 9, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Key(form_->List, VK_RETURN);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], TestData("personnel_sample.xlsx"));
  // A double-click arrives as an activation.
  NMITEMACTIVATE activate{};
  activate.hdr.hwndFrom = form_->List;
  activate.hdr.idFrom = UINT_PTR(GetDlgCtrlID(form_->List));
  activate.hdr.code = LVN_ITEMACTIVATE;
  activate.iItem = 2;
  SendMessageW(form_->Handle(), WM_NOTIFY, activate.hdr.idFrom, reinterpret_cast<LPARAM>(&activate));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[1], TestData("personnel_sample.xls"));
}

// Files dropped on the window, as the shell hands them over.
HGLOBAL DropOf(const std::vector<std::wstring>& paths) {
  // The names follow the header, each ended by a null, with one more null after the last: A and B
  // become A\0B\0\0.
  std::wstring names;
  for (const std::wstring& p : paths) names += p + L'\0';
  names += L'\0';
  // GHND zeroes the block, so the DROPFILES fields not set below are 0.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  // The block is handed over unfreed: by the WM_DROPFILES protocol the receiver ends the drop with
  // DragFinish.
  return memory;
}

TEST_F(InputTest, DropsFoldersAndDeleteChangeTheFileList) {
  fs::create_directories(dir_ / L"甲" / L"乙");
  fs::copy_file(TestData("personnel_sample.xls"), dir_ / L"甲" / L"一.xls");
  fs::copy_file(TestData("personnel_sample.xlsx"), dir_ / L"甲" / L"乙" / L"二.xlsx");
  std::ofstream(dir_ / L"甲" / L"说明.txt") << "x";
  Check({TestData("encrypted/plain.xlsx")});
  ASSERT_EQ(Lines(), 2);

  // A workbook and a folder; not a text file. Without 包括子文件夹 the
  // folder gives its own workbooks only.
  const std::wstring folder = (dir_ / L"甲").wstring();
  SendMessageW(form_->Handle(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(
                   DropOf({platform::Wide(TestData("personnel_sample.xlsx")), folder, folder + L"\\说明.txt"})),
               0);
  // The workbook from Check stays first, the dropped one follows, then the one directly in the
  // folder.
  ASSERT_EQ(form_->Selection().size(), 3u);
  EXPECT_EQ(form_->Selection()[2], U8(dir_ / L"甲" / L"一.xls"));
  EXPECT_EQ(ListBox_GetCount(form_->lbFileList), 3);
  // A changed file list clears the results of the last check.
  EXPECT_EQ(Lines(), 0);
  wchar_t summary[128] = {};
  GetWindowTextW(form_->lblSummary, summary, 128);
  EXPECT_STREQ(summary, L"文件列表已改变，请重新校验。");
  EXPECT_FALSE(IsWindowEnabled(form_->btnExport));
  Click(form_->chkSubfolders);
  // The same folder again adds only the workbook in its subfolder; 一.xls is already listed and is
  // not doubled.
  SendMessageW(form_->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({folder})), 0);
  ASSERT_EQ(form_->Selection().size(), 4u);
  EXPECT_EQ(form_->Selection()[3], U8(dir_ / L"甲" / L"乙" / L"二.xlsx"));
  // The folder is read back while the form is still open, so it must be saved at the drop and not
  // at closing.
  EXPECT_EQ(ReadSettings(U8(dir_ / "Config.ini")).LastFolder, platform::Utf8(folder));

  // Delete removes the selected names.
  ListBox_SetSel(form_->lbFileList, TRUE, 0);
  ListBox_SetSel(form_->lbFileList, TRUE, 2);
  // Sent straight to the list box, past the form's PreTranslate, so the control itself has to act
  // on the key.
  SendMessageW(form_->lbFileList, WM_KEYDOWN, VK_DELETE, 0);
  // Entries 0 and 2 of four go together, which leaves the former entries 1 and 3 in their order.
  ASSERT_EQ(form_->Selection().size(), 2u);
  EXPECT_EQ(form_->Selection()[0], TestData("personnel_sample.xlsx"));
  EXPECT_EQ(ListBox_GetCount(form_->lbFileList), 2);
  Click(form_->btnClearFiles);
  EXPECT_TRUE(form_->Selection().empty());
  EXPECT_EQ(ListBox_GetCount(form_->lbFileList), 0);
}

TEST_F(InputTest, KeysChooseCheckExportAndShowTheAbout) {
  picked_ = std::vector<std::string>{TestData("personnel_sample.xls")};
  Key(form_->List, 'O', true);
  ASSERT_EQ(form_->Selection().size(), 1u);
  wchar_t name[64] = {};
  ListBox_GetText(form_->lbFileList, 0, name);
  EXPECT_STREQ(name, L"personnel_sample.xls");
  Key(form_->List, VK_F5);
  // F5 only starts the check; the lines are complete once the wait succeeds.
  ASSERT_TRUE(form_->WaitForCheck(30000));
  EXPECT_EQ(Lines(), 8);
  // Drops the messages of the check, so that the one counted next is from F1.
  messages_.clear();
  Key(form_->List, VK_F1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(platform::Wide(U8(dir_ / "Config.ini"))), std::wstring::npos);
  // Ctrl+E asks where to save; cancelled, nothing is written.
  exportPath_.reset();
  messages_.clear();
  Key(form_->List, 'E', true);
  // A cancelled save reports neither success nor an error.
  EXPECT_TRUE(messages_.empty());
}

// The system's message box, as a clerk sees it: the program's title, the
// text, closed with its button.
TEST_F(InputTest, MessagesAreMessageBoxesWithTheProgramsTitle) {
  // Without this seam the form shows the real message box. The form is given seams_ when it is
  // built, hence the new one.
  seams_.Message = nullptr;
  MakeForm();
  // The callbacks below are plain function pointers and cannot capture, so they share statics,
  // cleared here in case the test runs again in this process.
  static std::wstring caption, text;
  caption.clear();
  text.clear();
  // The click below blocks until the box is closed. The box's own message loop runs this timer, so
  // it must be set before the click.
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM) -> BOOL {
          wchar_t cls[32] = {};
          GetClassNameW(w, cls, 32);
          // #32770 is the window class of system dialogs, message boxes included.
          if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
          wchar_t buffer[256] = {};
          GetWindowTextW(w, buffer, 256);
          caption = buffer;
          // 0xFFFF is the control id of a message box's text.
          GetDlgItemTextW(w, 0xFFFF, buffer, 256);
          text = buffer;
          // Posted, so the box closes only after this callback has returned.
          PostMessageW(w, WM_COMMAND, IDOK, 0);
          return FALSE;
        },
        0);
    // The timer tries again every 50 ms until a box has been read.
    if (!caption.empty()) KillTimer(nullptr, id);
  });
  Click(form_->btnOk);
  EXPECT_EQ(caption, L"人员信息校验程序");
  EXPECT_EQ(text, L"请先选择要校验的文件。");
}

}  // namespace
}  // namespace win32_test
