// The result list drawn by the system's list view in report style, as a
// virtual list (the control asks for the texts of the rows it shows), so
// that 100,000 rows are listed at once. Each entry of the result list's
// view is one line: a workbook's heading, drawn across the line by this
// class, or a row whose failing cells are drawn in red on a red tint.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <array>
#include <string>
#include <vector>

#include "app/result_list.h"

class TFormMetrics;

class TResultListView {
 public:
  // Makes the list view as a child of parent; the result list stays the
  // caller's and outlives this.
  TResultListView(HWND parent, int id, TResultList& list, const TFormMetrics& metrics);
  ~TResultListView();
  HWND Handle() const { return hwnd_; }
  HWND ToolTip() const { return tip_; }

  // Takes the list's changes: columns, the number of lines, what to redraw.
  void Sync();
  // The next Sync shows other lines (a new run, filter or sort): the
  // selection goes and the list starts at the top.
  void StartOver();
  // Columns fitted to every listed text; the room left goes to the data columns.
  void FitColumns();
  void FitColumnsToView();
  // After a change of font or DPI.
  void FontChanged();

  // Handles the list's notifications (and the tooltip's); true when handled.
  bool OnNotify(NMHDR* header, LRESULT& result);

  std::vector<size_t> SelectedEntries() const;
  // The entry with the focus, or npos.
  size_t FocusedEntry() const;
  void SelectAll();
  // The line and column under a point of the list's client area (entry npos: none).
  bool HitTest(POINT client, size_t& entry, int& column) const;
  // A cell's rectangle in the list's client area (column 0 of a heading: the line).
  RECT CellRect(size_t entry, int column) const;
  // The tooltip text for a point of the list's client area.
  std::wstring ToolTipAt(POINT client) const;
  void EnsureVisible(size_t entry);

  // Colours of the cells.
  static constexpr COLORREF kFailedText = RGB(255, 0, 0);
  static constexpr COLORREF kFailedTint = RGB(255, 228, 228);
  static constexpr COLORREF kHeadingBack = RGB(232, 238, 247);
  static constexpr COLORREF kSelectedBack = RGB(0xCC, 0xE8, 0xFF);
  static constexpr COLORREF kSelectedFailedBack = RGB(0xF4, 0xD4, 0xE4);
  static constexpr COLORREF kGridLine = RGB(0xD0, 0xD0, 0xD0);

 private:
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
  void DrawHeading(NMLVCUSTOMDRAW* draw);
  void DrawGrid(NMLVCUSTOMDRAW* draw);
  void SetColumns();
  void ShowSortArrow();
  int TextWidth(HDC dc, const std::u16string& text);

  HWND hwnd_ = nullptr;
  HWND tip_ = nullptr;
  TResultList& list_;
  const TFormMetrics& metrics_;
  int columns_ = 0;                                // columns the control has
  std::array<int, kViewColumns> contentWidths_{};  // 0 before a run's rows sized them
  std::vector<float> advances_;                    // width of each BMP character in the font, -1 unknown
  std::wstring tipText_;
  size_t tipEntry_ = TResultList::npos;
  int tipColumn_ = -1;
  bool rowSelected_ = false;  // of the row being drawn
  bool resetPending_ = false;
};
