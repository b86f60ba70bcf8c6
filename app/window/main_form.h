// The application's window: pick workbooks on the left, start a check on the
// right and read the failing rows, grouped by workbook, with the failing
// cells in red. The check runs on a worker thread (TRunDriver) while the
// window stays live; the list, its texts, filter and sort live in a
// TResultList. This window only draws them and forwards the clerk's input.
#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result_list.h"
#include "app/settings.h"
#include "app/verification_run.h"
#include "app/workbook_access.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;
class TResultModel;
class TRunDriver;

class TMainForm : public QWidget {
  Q_OBJECT
 public:
  // Shows the file dialog; nothing when the user cancels.
  using TFilePicker = std::function<std::optional<QStringList>(QWidget* parent)>;
  // Shows a modal message (isError: the error report) and returns when it is closed.
  using TMessageSink = std::function<void(bool isError, const QString& text)>;
  // Shows the save dialog for an export; nothing when the user cancels.
  using TSavePicker = std::function<std::optional<QString>(QWidget* parent, const QString& suggested)>;
  // Opens a workbook in the desktop's spreadsheet program.
  using TFileOpener = std::function<void(const QString& path)>;
  // Shows the folder dialog; nothing when the user cancels.
  using TFolderPicker = std::function<std::optional<QString>(QWidget* parent)>;

  // Loads the settings from settingsPath.
  explicit TMainForm(std::string settingsPath, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Seams for tests: the file dialog, the message boxes and the workbook access.
  void SetFilePicker(TFilePicker picker) { picker_ = std::move(picker); }
  void SetMessageSink(TMessageSink sink) { messages_ = std::move(sink); }
  void SetWorkbookOpener(TWorkbookOpener opener);
  void SetFeedingOpener(TFeedingOpener opener);
  void SetSavePicker(TSavePicker picker) { savePicker_ = std::move(picker); }
  void SetFileOpener(TFileOpener opener) { fileOpener_ = std::move(opener); }
  void SetFolderPicker(TFolderPicker picker) { folderPicker_ = std::move(picker); }

  // Makes these files the selection, as if picked in the dialog.
  void SetSelection(const QStringList& paths);
  const QStringList& Selection() const { return selection_; }
  // Adds files to the selection, skipping those already in it.
  void AddToSelection(const QStringList& paths);
  // Files and folders dropped on the window, named on its command line or
  // handed over by a second start: the workbooks among them and in the
  // folders (subfolders too when 包括子文件夹 is checked) join the
  // selection, and the folder of the first becomes the dialog's folder.
  // During a check they wait for its end.
  void TakePaths(const QStringList& paths);
  // The folder the export's save dialog opens in: that of the latest export,
  // else the file dialog's.
  QString LastExportFolder() const;

  TResultList& Results() { return results_; }
  TResultModel* ResultModel() const { return model_; }
  // Whether a check is running; WaitForRun returns once none is (tests).
  bool IsRunning() const;
  void WaitForRun();
  // The folder the file dialog opens in: that of the latest selection.
  QString LastFolder() const;
  // The entries selected in the list, in list order.
  std::vector<size_t> SelectedEntries() const;
  // The selected rows (a heading: its group's shown rows) as TAB-separated
  // lines under a header line, as Ctrl+C copies them (with an HTML flavour).
  QString SelectedRowsText() const;
  // Sizes and places the window inside its screen's available area.
  void PlaceOnScreen();
  // The size the window asks for when the screen has room.
  static QSize DefaultSize() { return QSize(1039, 643); }

  // The window's title and its font, asked first and then CJK serif fallbacks.
  static QString AppCaption();
  static QFont FormFont(int pixelSize);

  // Controls, named as the clerks' manual names them.
  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QWidget* Panel3 = nullptr;
  QWidget* Panel4 = nullptr;
  QPushButton* btnSelectFile = nullptr;
  QListWidget* lbFileList = nullptr;
  QCheckBox* chkSubfolders = nullptr;   // under the file list: folders add their subfolders' workbooks
  QPushButton* btnAddFolder = nullptr;
  QPushButton* btnClearList = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* edtAreaCode = nullptr;
  QCheckBox* isExistsTitle = nullptr;
  QCheckBox* chkStrict = nullptr;        // 严格校验: the stricter checks (StrictCheck)
  QCheckBox* chkAcrossFiles = nullptr;   // 比对文件间重复 (DuplicatesAcrossFiles)
  QPushButton* btnOk = nullptr;
  QPushButton* btnMakeFile = nullptr;
  // Under the list: show only rows failing for these reasons, or holding a text.
  QWidget* FilterBar = nullptr;
  QCheckBox* chkName = nullptr;
  QCheckBox* chkIdCard = nullptr;
  QCheckBox* chkMobile = nullptr;
  QCheckBox* chkRepeated = nullptr;
  QLineEdit* edtSearch = nullptr;
  QTreeView* List = nullptr;
  QLabel* lblSummary = nullptr;    // under the list: the run's progress, then what it got through
  QProgressBar* Progress = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnExport = nullptr;

 Q_SIGNALS:
  // A check is over and its messages were shown.
  void RunFinished();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void btnSelectFileClick();
  void btnOkClick();
  void btnMakeFileClick();
  void btnExportClick();
  void btnAddFolderClick();
  void btnClearListClick();

 private:
  void ShowMessage(bool isError, const QString& text);
  void SizeColumns();
  double TextAdvance(std::u16string_view text);
  void MeasureNewRows();
  void FitColumnsToView();
  void LayoutPanel1();
  // Keeps the folder of a file (or the folder itself) for the file dialog.
  void RememberFolder(const QString& fileOrFolder);
  // The file list changed: the listed results are no longer those of the selection.
  void SelectionChanged();
  // File list entries: the name, and the folder where two names are equal.
  void ShowFileNames();
  // Puts the window where it was last closed, when that place is on a screen.
  bool RestorePlace();
  void OpenRowWorkbook(const QModelIndex& index);
  void RemoveSelectedFiles();
  void CopySelection();
  void ExportRows(const std::vector<TExportRow>& rows);
  void ShowContextMenu(const QPoint& at);
  // The run's side on the window's thread.
  void Pump();
  void RefreshList();
  void ShowProgress();
  void RunDone();
  void SetRunning(bool running);
  void ApplyFilter();

  std::string settingsPath_;
  TSettings settings_;
  TResultList results_;
  std::unique_ptr<TRunDriver> driver_;
  TResultModel* model_ = nullptr;
  // Opens a workbook for the submission files, asking for passwords.
  TFeedingOpener opener_;
  TRunPasswords passwords_;  // of the latest 生成 run
  TFilePicker picker_;
  TMessageSink messages_;
  TSavePicker savePicker_;
  TFileOpener fileOpener_;
  TFolderPicker folderPicker_;
  QStringList selection_;  // full paths of the latest accepted selection
  QStringList waiting_;    // paths handed over during a check
  std::vector<int> spanned_;  // list rows drawn as headings across the columns, ascending
  int spannedResets_ = 0;     // the model's resets when spanned_ was made
  QTimer* progressTimer_ = nullptr;
  QTimer* searchTimer_ = nullptr;
  std::array<int, kViewColumns> contentWidths_{};  // columns fitted to the rows; 0 before a run sized them
  std::array<double, rcCount> widest_{};  // of the rows measured so far
  std::vector<int> measured_;            // rows measured, per group
  std::vector<float> advance_;           // character advances of the list's font, -1 until measured
  QElapsedTimer refreshed_;              // since the view last took the list's changes
  bool listStale_ = false;               // the list changed since
  bool running_ = false;
  bool placed_ = false;
};
