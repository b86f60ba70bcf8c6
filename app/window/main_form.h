// The application's window: pick workbooks on the left, start a check on the
// right and read the failing rows, grouped by workbook, with the failing
// cells in red. The rules live in the verification run; this window only
// shows what the run reports.
#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/settings.h"
#include "app/verification_run.h"
#include "app/workbook_access.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;
class TResultModel;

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
  void TakePaths(const QStringList& paths);
  // The folder the export's save dialog opens in: that of the latest export,
  // else the file dialog's.
  QString LastExportFolder() const;
  TResultModel* ResultModel() const { return model_; }
  // The folder the file dialog opens in: that of the latest selection.
  QString LastFolder() const;
  // The selected rows of the list (all rows of a selected group) as
  // TAB-separated lines under a header line, as Ctrl+C copies them.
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
  QPushButton* btnOk = nullptr;
  QPushButton* btnMakeFile = nullptr;
  QTreeView* List = nullptr;
  QLabel* lblSummary = nullptr;    // under the list: what the latest run got through
  QPushButton* btnExport = nullptr;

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
  class TListener;
  void ShowMessage(bool isError, const QString& text);
  void SizeColumns();
  void FitColumnsToView();
  void LayoutPanel1();
  void ShowSummary(bool failed);
  // Keeps the folder of a file (or the folder itself) for the file dialog.
  void RememberFolder(const QString& fileOrFolder);
  // The file list changed: the listed results are no longer those of the selection.
  void SelectionChanged();
  // Puts the window where it was last closed, when that place is on a screen.
  bool RestorePlace();
  void OpenRowWorkbook(const QModelIndex& index);
  void RemoveSelectedFiles();
  std::vector<std::pair<int, int>> SelectedRows() const;

  std::string settingsPath_;
  TSettings settings_;
  TVerificationRun run_;
  TResultModel* model_ = nullptr;
  // Opens a workbook, handing the rows of sheet 0 to the run's feed while it reads.
  TFeedingOpener opener_;
  TRunPasswords passwords_;  // of the current run; typed ones are reused for its later files
  TFilePicker picker_;
  TMessageSink messages_;
  TSavePicker savePicker_;
  TFileOpener fileOpener_;
  TFolderPicker folderPicker_;
  QStringList selection_;  // full paths of the latest accepted selection
  std::array<int, 4> contentWidths_{};  // columns fitted to the rows; 0 before a run sized them
  bool placed_ = false;
};
