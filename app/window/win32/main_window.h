// The application's window on Windows, made of the system's own controls:
// pick workbooks on the left, start a check on the right and read the
// failing rows under one heading per workbook, failing cells in red. What
// the list holds, how it is filtered and sorted, and every text around it
// come from the result list (app/result_list.h); this window draws them
// and forwards the clerk's input.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/result_list.h"
#include "app/run_driver.h"
#include "app/settings.h"
#include "app/verification_run.h"
#include "app/window/win32/form_metrics.h"
#include "app/workbook_access.h"

class TResultListView;

// What the window asks of the system, replaceable by tests.
struct TWindowSeams {
  // The file dialog; nothing when the clerk cancels.
  std::function<std::optional<std::vector<std::string>>(HWND owner, const std::string& folder)> PickFiles;
  std::function<std::optional<std::string>(HWND owner, const std::string& folder)> PickFolder;
  // Where an export goes; nothing when the clerk cancels.
  std::function<std::optional<std::string>(HWND owner, const std::string& suggested)> PickExportFile;
  // A modal message box; isError: the error report. Returns when closed.
  std::function<void(bool isError, const std::wstring& text)> Message;
  // Opens a workbook in the spreadsheet program.
  std::function<void(const std::string& path)> OpenFile;
  // Called with the password prompt once it is up (the real prompt stays).
  std::function<void(HWND dialog)> PasswordShown;
  // Opens and reads a workbook (rows of sheet 0 to feed when not null);
  // by default the workbook model with the password prompt.
  TFeedingOpener Opener;
};

// A window of the program already open in this session gets the files (and
// comes to the front): true when it took them.
bool HandFilesToRunningWindow(const std::vector<std::string>& paths);

class TWin32MainForm {
 public:
  // Loads the settings from settingsPath. Create makes the window.
  explicit TWin32MainForm(std::string settingsPath, TWindowSeams seams = {});
  ~TWin32MainForm();
  TWin32MainForm(const TWin32MainForm&) = delete;
  TWin32MainForm& operator=(const TWin32MainForm&) = delete;

  // Makes the window, sized and placed inside the work area of the monitor
  // it opens on. show: ShowWindow's command.
  bool Create(int show);
  HWND Handle() const { return hwnd_; }
  // The message loop's part: accelerators and dialog keys. True when taken.
  bool PreTranslate(MSG& msg);

  // Makes these files the selection, as if chosen in the dialog; adds them.
  void SetSelection(const std::vector<std::string>& paths);
  void AddToSelection(const std::vector<std::string>& paths);
  // Files given to the program ("Open with", a drop on its icon, a second
  // start): added to the selection, their folder remembered.
  void OpenFiles(const std::vector<std::string>& paths);
  const std::vector<std::string>& Selection() const { return selection_; }
  const TResultList& Results() const { return list_; }
  TResultListView& ListView() const { return *view_; }
  const TFormMetrics& Metrics() const { return metrics_; }
  const std::string& SettingsPath() const { return settingsPath_; }
  bool Running() const { return running_; }
  // Runs the message loop until a running check is done and its outcome is
  // shown (tests); false when it is not done within the time.
  bool WaitForCheck(DWORD timeoutMs);
  // The folder the file dialog opens in.
  std::string LastFolder() const;
  // The selected entries of the list as Ctrl+C copies them.
  std::wstring SelectedText() const;
  std::string SelectedHtml() const;

  // The commands, as the buttons and keys start them.
  void ChooseFiles();
  void ChooseFolderToAdd();
  void ClearFiles();
  void StartCheck();
  void CancelCheck();
  void Export();
  // Saves these rows to a workbook the clerk names.
  void ExportRows(const std::vector<TExportRow>& rows);
  void CopySelection();
  void OpenEntryWorkbook(size_t entry);
  void ShowAbout();

  // Controls, named as the clerks' manual names them.
  HWND btnSelectFile = nullptr, lbFileList = nullptr, btnAddFolder = nullptr, btnClearFiles = nullptr,
       chkSubfolders = nullptr;
  HWND Label1 = nullptr, Label2 = nullptr, edtAreaCode = nullptr, isExistsTitle = nullptr, btnOk = nullptr,
       btnMakeFile = nullptr;
  // The optional checks: 严格校验 (StrictCheck) and 比对文件间重复 (DuplicatesAcrossFiles).
  HWND chkStrict = nullptr, chkAcrossFiles = nullptr;
  HWND lblFilter = nullptr, chkKinds[4] = {}, lblSearch = nullptr, edtSearch = nullptr;
  HWND List = nullptr, lblSummary = nullptr, pbProgress = nullptr, btnCancel = nullptr, btnExport = nullptr;
  // The reason kinds of chkKinds, in their order.
  static const unsigned kKindBits[4];

  // The window's default client size in the clerks' layout (before scaling).
  static constexpr int kDesignWidth = 1039, kDesignHeight = 643;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls();
  void ApplyFonts();
  void Layout();
  void LayoutCheckArea(int x0, int width);
  // Sizes of the check area's controls, each at least as large as its text.
  struct TCheckAreaSizes {
    int labelW, titleW, editW, okW, okH, editH, gap, margin;
    int strictW, acrossW;  // the optional checks' boxes
    int compactW;  // the area's least width: the controls side by side
  };
  TCheckAreaSizes CheckAreaSizes() const;
  int FileAreaWidth() const;
  SIZE MinimumClientSize() const;
  void PlaceOnMonitor();
  void OnCommand(int id, int code, HWND from);
  LRESULT OnNotify(NMHDR* header);
  void OnDropFiles(HDROP drop);
  void OnDpiChanged(UINT dpi, const RECT* suggested);
  void OnRunWake();
  void ShowProgress();
  void RunFinished();
  void RefreshList();
  void ShowSummary();
  void SetRunning(bool running);
  void ApplyFilter();
  void ShowMessage(bool isError, const std::wstring& text);
  void RememberFolder(const std::string& file);
  void RememberWindowPlace();
  void RemoveSelectedFiles();
  void ResultsOutOfDate();
  void ShowListMenu(POINT at);
  TCheckOptions Options() const;
  bool Subfolders() const;

  std::string settingsPath_;
  TSettings settings_;
  TWindowSeams seams_;
  TFormMetrics metrics_;
  HWND hwnd_ = nullptr;
  std::atomic<HWND> wakeWindow_{nullptr};  // the run's thread posts its news here
  HACCEL accelerators_ = nullptr;
  HWND lastFocus_ = nullptr;  // the control with the keyboard when the window was left
  HBRUSH warningBrush_ = nullptr;
  std::unique_ptr<TResultListView> view_;
  TResultList list_;
  TRunDriver driver_;                   // the check on its own thread; wakes the window by a posted message
  std::vector<std::string> selection_;  // full paths of the chosen files, in order
  std::vector<std::string> handedOver_;  // by another start during a check
  bool running_ = false;
  bool compact_ = false;
  bool quitOnDestroy_ = true;  // closed by the clerk: the program ends  // the check area is laid out side by side
};
