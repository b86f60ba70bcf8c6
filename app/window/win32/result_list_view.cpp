#include "app/window/win32/result_list_view.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "app/window/win32/form_metrics.h"

namespace {

std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// The room a cell keeps around its text, as the list view draws it.
int CellMargin(const TFormMetrics& m) { return m.Px(14); }

}  // namespace

TResultListView::TResultListView(HWND parent, int id, TResultList& list, const TFormMetrics& metrics)
    : list_(list), metrics_(metrics) {
  hwnd_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0, 0,
                          0, parent, reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
  // The grid is drawn with the rows (DrawGrid): the list's own grid lines
  // would cross the headings.
  ListView_SetExtendedListViewStyle(hwnd_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  SetWindowSubclass(hwnd_, ListProc, 1, reinterpret_cast<DWORD_PTR>(this));

  // One tooltip for the whole list; its text follows the cell under the mouse.
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0,
                         parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  FontChanged();
}

TResultListView::~TResultListView() {
  RemoveWindowSubclass(hwnd_, ListProc, 1);
  if (tip_) DestroyWindow(tip_);
}

void TResultListView::FontChanged() {
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(metrics_.Font()), TRUE);
  SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(metrics_.Font()), TRUE);
  SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, metrics_.Scale(480));
  advances_.assign(0x10000, -1.0f);
  if (contentWidths_[0]) FitColumns();
}

void TResultListView::SetColumns() {
  while (columns_ > 0) ListView_DeleteColumn(hwnd_, --columns_);
  if (!list_.HasColumns()) return;
  for (int c = 0; c < kViewColumns; ++c) {
    const std::wstring caption = W(list_.ColumnCaption(c));
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = LVCFMT_LEFT;
    col.pszText = const_cast<wchar_t*>(caption.c_str());
    col.cx = metrics_.TextWidth(caption) + 2 * CellMargin(metrics_);
    ListView_InsertColumn(hwnd_, c, &col);
    ++columns_;
  }
  contentWidths_ = {};
}

void TResultListView::Sync() {
  const bool wantColumns = list_.HasColumns();
  if ((columns_ != 0) != wantColumns) SetColumns();
  const TViewChange change = list_.TakeViewChange();
  if (!change.Any && !resetPending_) return;
  const size_t count = list_.EntryCount();
  if (resetPending_) {
    // A new run, filter or sort: the lines are others, so is the selection;
    // back to the top. (Clearing a selection costs a pass over every line.)
    resetPending_ = false;
    if (ListView_GetSelectedCount(hwnd_) > 0) ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED);
    if (const int focused = ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED); focused >= 0)
      ListView_SetItemState(hwnd_, focused, 0, LVIS_FOCUSED);
    ListView_SetItemCountEx(hwnd_, int(count), 0);
    if (count) ListView_EnsureVisible(hwnd_, 0, FALSE);
    InvalidateRect(hwnd_, nullptr, FALSE);
    ShowSortArrow();
    return;
  }
  // More lines as the run goes on: where the clerk scrolled and what is
  // selected stay.
  ListView_SetItemCountEx(hwnd_, int(count), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
  // Lines from the first changed one on are drawn again.
  const int top = ListView_GetTopIndex(hwnd_);
  const int shown = ListView_GetCountPerPage(hwnd_) + 1;
  if (change.From < size_t(top + shown)) {
    const int first = std::max<int>(top, int(change.From));
    ListView_RedrawItems(hwnd_, first, top + shown);
  }
  ShowSortArrow();
}

void TResultListView::StartOver() { resetPending_ = true; }

void TResultListView::ShowSortArrow() {
  HWND header = ListView_GetHeader(hwnd_);
  for (int c = 0; c < columns_; ++c) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, c, &item);
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c == list_.SortColumn()) item.fmt |= list_.SortDescending() ? HDF_SORTDOWN : HDF_SORTUP;
    Header_SetItem(header, c, &item);
  }
}

int TResultListView::TextWidth(HDC dc, const std::u16string& text) {
  double w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      SIZE size{};
      const wchar_t pair[2] = {wchar_t(c), wchar_t(text[i + 1])};
      GetTextExtentPoint32W(dc, pair, 2, &size);
      w += size.cx;
      ++i;
      continue;
    }
    float& a = advances_[c];
    if (a < 0) {
      SIZE size{};
      const wchar_t one = wchar_t(c);
      GetTextExtentPoint32W(dc, &one, 1, &size);
      a = float(size.cx);
    }
    w += a;
  }
  return int(std::ceil(w));
}

// Every column fits the widest of all listed texts (of every row, not only
// those shown). The widths are summed from a table of character widths, so
// 100,000 rows are measured in milliseconds. The reasons may be long: their
// column stops at a width the tooltip then completes.
void TResultListView::FitColumns() {
  if (!columns_) return;
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, metrics_.Font());
  std::array<int, kViewColumns> widest{};
  for (int c = 0; c < kViewColumns; ++c)
    widest[size_t(c)] = metrics_.TextWidth(W(list_.ColumnCaption(c))) + metrics_.Px(16);  // room for the sort arrow
  for (int g = 0; g < list_.GroupCount(); ++g)
    for (int r = 0; r < list_.RowCount(g); ++r) {
      const TResultRow& row = list_.Row(g, r);
      for (int c = 0; c < rcCount; ++c) widest[size_t(c)] = std::max(widest[size_t(c)], TextWidth(dc, row.Texts[c]));
    }
  // The reasons' column gets no more than the room the others leave: its
  // texts are measured until one needs all of it (making a reason costs more
  // than measuring it).
  RECT client{};
  GetClientRect(hwnd_, &client);
  int others = 0;
  for (int c = 0; c < rcCount; ++c) others += widest[size_t(c)] + CellMargin(metrics_);
  const int room = int(client.right) - others;
  for (int g = 0; g < list_.GroupCount() && widest[rcReason] < room; ++g)
    for (int r = 0; r < list_.RowCount(g) && widest[rcReason] < room; ++r)
      widest[rcReason] = std::max(widest[rcReason], TextWidth(dc, list_.RowReason(g, r)));
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  const int margin = CellMargin(metrics_);
  for (int c = 0; c < kViewColumns; ++c) contentWidths_[size_t(c)] = widest[size_t(c)] + margin;
  FitColumnsToView();
}

void TResultListView::FitColumnsToView() {
  if (!columns_ || !contentWidths_[0]) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  // A vertical scroll bar may come with more rows: keep its room.
  const int view = int(client.right) - metrics_.SystemMetric(SM_CXVSCROLL);
  std::array<int, kViewColumns> widths = contentWidths_;
  int others = 0;
  for (int c = 0; c < rcReason; ++c) others += widths[size_t(c)];
  // Long reasons take the room the other columns leave (their tooltip shows
  // them whole), and at least their caption's width.
  const int caption = metrics_.TextWidth(W(list_.ColumnCaption(rcReason))) + CellMargin(metrics_) + metrics_.Px(16);
  widths[rcReason] = std::min(widths[rcReason], std::max(view - others, caption));
  const int room = std::max(0, view - others - widths[rcReason]);
  const int share = room / 3;
  for (int c = 0; c < kViewColumns; ++c) {
    int w = widths[size_t(c)];
    if (c >= rcName && c <= rcMobile) w += share + (c == rcMobile ? room - 3 * share : 0);
    if (ListView_GetColumnWidth(hwnd_, c) != w) ListView_SetColumnWidth(hwnd_, c, w);
  }
}

bool TResultListView::OnNotify(NMHDR* header, LRESULT& result) {
  if (header->hwndFrom == tip_ && header->code == TTN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(hwnd_, &at);
    tipText_ = ToolTipAt(at);
    info->lpszText = const_cast<wchar_t*>(tipText_.c_str());
    result = 0;
    return true;
  }
  if (header->hwndFrom != hwnd_) return false;
  switch (header->code) {
    case LVN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
      if ((info->item.mask & LVIF_TEXT) && info->item.cchTextMax > 0 && size_t(info->item.iItem) < list_.EntryCount()) {
        const std::u16string text = list_.CellText(size_t(info->item.iItem), info->item.iSubItem);
        const size_t n = std::min(text.size(), size_t(info->item.cchTextMax - 1));
        std::copy_n(text.begin(), n, info->item.pszText);
        info->item.pszText[n] = L'\0';
      }
      result = 0;
      return true;
    }
    case NM_CUSTOMDRAW:
      result = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
      return true;
    default:
      return false;
  }
}

LRESULT TResultListView::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
  const size_t entry = size_t(draw->nmcd.dwItemSpec);
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      if (entry >= list_.EntryCount()) return CDRF_DODEFAULT;
      if (list_.Entry(entry).Heading) {
        DrawHeading(draw);
        return CDRF_SKIPDEFAULT;
      }
      // The selection is drawn by the cells below, pale, so that red stays red.
      rowSelected_ = ListView_GetItemState(hwnd_, int(entry), LVIS_SELECTED) != 0;
      draw->nmcd.uItemState &= ~(CDIS_SELECTED | CDIS_FOCUS);
      return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPOSTPAINT:
      if (entry < list_.EntryCount()) DrawGrid(draw);
      return CDRF_DODEFAULT;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      if (entry >= list_.EntryCount()) return CDRF_DODEFAULT;
      const bool failed = list_.CellFailed(entry, draw->iSubItem);
      draw->clrText = failed ? kFailedText : GetSysColor(COLOR_WINDOWTEXT);
      if (rowSelected_) {
        draw->clrTextBk = failed ? kSelectedFailedBack : kSelectedBack;
      } else {
        draw->clrTextBk = failed ? kFailedTint : GetSysColor(COLOR_WINDOW);
      }
      draw->nmcd.uItemState &= ~(CDIS_SELECTED | CDIS_FOCUS);
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// A workbook's heading spans the line: its file name, the folder where
// names repeat, the count and the note, in bold on a pale band; a file that
// could not be checked is headed in red.
void TResultListView::DrawHeading(NMLVCUSTOMDRAW* draw) {
  const size_t entry = size_t(draw->nmcd.dwItemSpec);
  HDC dc = draw->nmcd.hdc;
  RECT line{};
  line.left = LVIR_BOUNDS;
  ListView_GetItemRect(hwnd_, int(entry), &line, LVIR_BOUNDS);
  RECT client{};
  GetClientRect(hwnd_, &client);
  line.right = std::max(line.right, client.right);
  const bool selected = ListView_GetItemState(hwnd_, int(entry), LVIS_SELECTED) != 0;
  HBRUSH back = CreateSolidBrush(selected ? kSelectedBack : kHeadingBack);
  FillRect(dc, &line, back);
  DeleteObject(back);
  // The band's lower edge.
  RECT edge = line;
  edge.top = edge.bottom - 1;
  HBRUSH rule = CreateSolidBrush(RGB(0xB8, 0xC4, 0xD6));
  FillRect(dc, &edge, rule);
  DeleteObject(rule);
  const std::wstring text = W(list_.CellText(entry, 0));
  HGDIOBJ old = SelectObject(dc, metrics_.BoldFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, list_.CellFailed(entry, 0) ? kFailedText : RGB(0x1F, 0x2D, 0x3D));
  RECT textRect = line;
  textRect.left += metrics_.Px(6);
  textRect.right -= metrics_.Px(4);
  DrawTextW(dc, text.c_str(), int(text.size()), &textRect,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT);
  SelectObject(dc, old);
  if (GetFocus() == hwnd_ && ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED) == int(entry)) DrawFocusRect(dc, &line);
}

// A row's grid: a line under it and one at the right of each cell.
void TResultListView::DrawGrid(NMLVCUSTOMDRAW* draw) {
  HDC dc = draw->nmcd.hdc;
  RECT line{};
  ListView_GetItemRect(hwnd_, int(draw->nmcd.dwItemSpec), &line, LVIR_BOUNDS);
  HBRUSH grid = CreateSolidBrush(kGridLine);
  RECT edge = line;
  edge.top = edge.bottom - 1;
  FillRect(dc, &edge, grid);
  HWND header = ListView_GetHeader(hwnd_);
  for (int c = 0; c < columns_; ++c) {
    RECT cell{};
    Header_GetItemRect(header, c, &cell);
    MapWindowPoints(header, hwnd_, reinterpret_cast<POINT*>(&cell), 2);
    RECT right{cell.right - 1, line.top, cell.right, line.bottom};
    FillRect(dc, &right, grid);
  }
  DeleteObject(grid);
}

std::vector<size_t> TResultListView::SelectedEntries() const {
  std::vector<size_t> entries;
  for (int i = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); i >= 0;
       i = ListView_GetNextItem(hwnd_, i, LVNI_SELECTED))
    entries.push_back(size_t(i));
  return entries;
}

size_t TResultListView::FocusedEntry() const {
  const int i = ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED);
  return i < 0 ? TResultList::npos : size_t(i);
}

void TResultListView::SelectAll() { ListView_SetItemState(hwnd_, -1, LVIS_SELECTED, LVIS_SELECTED); }

bool TResultListView::HitTest(POINT client, size_t& entry, int& column) const {
  LVHITTESTINFO hit{};
  hit.pt = client;
  ListView_SubItemHitTest(hwnd_, &hit);
  if (hit.iItem < 0 || size_t(hit.iItem) >= list_.EntryCount()) return false;
  entry = size_t(hit.iItem);
  column = list_.Entry(entry).Heading ? 0 : hit.iSubItem;
  return true;
}

RECT TResultListView::CellRect(size_t entry, int column) const {
  RECT r{};
  if (column == 0) {
    ListView_GetItemRect(hwnd_, int(entry), &r, LVIR_BOUNDS);
    if (!list_.Entry(entry).Heading) r.right = r.left + ListView_GetColumnWidth(hwnd_, 0);
  } else {
    ListView_GetSubItemRect(hwnd_, int(entry), column, LVIR_BOUNDS, &r);
  }
  return r;
}

std::wstring TResultListView::ToolTipAt(POINT client) const {
  size_t entry = 0;
  int column = 0;
  if (!HitTest(client, entry, column)) return {};
  return W(list_.CellToolTip(entry, column));
}

void TResultListView::EnsureVisible(size_t entry) { ListView_EnsureVisible(hwnd_, int(entry), FALSE); }

LRESULT CALLBACK TResultListView::ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
  auto* view = reinterpret_cast<TResultListView*>(self);
  if (msg == WM_MOUSEMOVE) {
    // A new cell under the mouse: the tooltip goes and comes back with its text.
    size_t entry = TResultList::npos;
    int column = -1;
    const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    if (!view->HitTest(at, entry, column)) entry = TResultList::npos;
    if (entry != view->tipEntry_ || column != view->tipColumn_) {
      view->tipEntry_ = entry;
      view->tipColumn_ = column;
      SendMessageW(view->tip_, TTM_POP, 0, 0);
    }
  } else if (msg == WM_SIZE) {
    const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
    view->FitColumnsToView();
    return r;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}
