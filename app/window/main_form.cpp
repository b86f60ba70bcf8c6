#include "app/window/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>
#include <cmath>
#include <map>

#include "app/cli.h"
#include "app/submission_file.h"
#include "app/window/password_prompt.h"
#include "app/window/path_bytes.h"
#include "app/settings.h"
#include "app/result_export.h"
#include "app/run_driver.h"
#include "app/window/result_model.h"
#include "app/workbook_folder.h"
#include "workbook/codepage.h"

namespace {

WideString ToWide(const QString& s) { return WideString(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }
QString ToQ(const WideString& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// Draws the item as usual, then the grid lines of a report-style list. A
// selected cell keeps its own text colour (red stays red) over a pale
// highlight.
class TGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    const QVariant fg = index.data(Qt::ForegroundRole);
    if (fg.canConvert<QBrush>()) {
      const QColor c = fg.value<QBrush>().color();
      opt.palette.setColor(QPalette::Active, QPalette::HighlightedText, c);
      opt.palette.setColor(QPalette::Inactive, QPalette::HighlightedText, c);
    }
    // A selected failing cell shows a deeper tint than an unselected one,
    // so that both the selection and the failure show.
    if (index.data(Qt::BackgroundRole).canConvert<QBrush>())
      for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        opt.palette.setColor(g, QPalette::Highlight, QColor(255, 0xC4, 0xCC));
    QStyledItemDelegate::paint(painter, opt, index);
    painter->save();
    painter->setPen(QColor(0xD0, 0xD0, 0xD0));
    const QRect r = option.rect;
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (index.parent().isValid()) painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
  }
};

QIcon StockIcon(QStyle* style, QStyle::StandardPixmap wanted, QStyle::StandardPixmap fallback) {
  QIcon icon = style->standardIcon(wanted);
  return icon.isNull() || icon.availableSizes().isEmpty() ? style->standardIcon(fallback) : icon;
}

bool IsWorkbookName(const QString& path) { return IsWorkbookFileName(PathBytes(path)); }

// The path of a dropped file by the bytes its URL encodes: a name that is no
// UTF-8 arrives percent-encoded byte for byte, which toLocalFile would lose.
QString DroppedPath(const QUrl& url) {
  if (!url.host().isEmpty()) return url.toLocalFile();
  return PathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

// The file URL of a path, its bytes percent-encoded as they are.
QUrl LocalFileUrl(const QString& path) {
  return QUrl::fromEncoded("file://" + QByteArray::fromStdString(PathBytes(path)).toPercentEncoding("/"));
}

// A desktop's own file dialog speaks the system's language; the toolkit's
// speaks Chinese. Windows' dialog follows the clerks' Chinese systems.
void UseOwnDialog(QFileDialog& dialog) {
#ifndef _WIN32
  dialog.setOption(QFileDialog::DontUseNativeDialog);
#else
  (void)dialog;
#endif
}

// The clerks' layout of the check area, as x, y, width, height.
struct TPlace {
  int x, y, w, h;
};
// The two boxes of the optional checks share a row above the area code.
constexpr TPlace kStrict{60, 36, 90, 17}, kAcross{166, 36, 130, 17};
constexpr TPlace kLabel2{60, 64, 160, 16}, kAreaCode{222, 61, 67, 24}, kTitle{366, 65, 128, 17},
    kOk{516, 40, 157, 51}, kMake{696, 40, 89, 51}, kWarning{460, 12, 329, 14};
constexpr int kMargin = 8;  // the least room kept at the check area's edges
constexpr int kGap = 12;    // between controls when the area is narrow

// Puts a control at its place; a label or check box whose text needs more
// room grows to fit it, keeping its vertical centre.
void Put(QWidget* w, int x, const TPlace& p, bool fitText) {
  int width = p.w, height = p.h;
  if (fitText) {
    const QSize hint = w->sizeHint();
    width = std::max(width, hint.width());
    height = std::max(height, hint.height());
  }
  w->setGeometry(x, p.y + (p.h - height) / 2, width, height);
}

int TextWidth(QWidget* w, int least) { return std::max(least, w->sizeHint().width()); }

// Swallows the keys a dialog gets in its first moments: a key pressed for
// the window just before the dialog opened would otherwise close it.
class TKeyGrace : public QObject {
 public:
  explicit TKeyGrace(QWidget* dialog) : QObject(dialog) {
    timer_.start();
    dialog->installEventFilter(this);
    for (QWidget* child : dialog->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
                     event->type() == QEvent::ShortcutOverride;
    return key && timer_.elapsed() < 400;
  }

 private:
  QElapsedTimer timer_;
};

}  // namespace

QString TMainForm::AppCaption() { return QStringLiteral("人员信息校验程序"); }

QFont TMainForm::FormFont(int pixelSize) {
  QFont font;
  // The clerks' systems have 宋体; elsewhere an installed CJK serif stands in.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                    QStringLiteral("Noto Serif CJK TC"), QStringLiteral("Noto Serif CJK JP"),
                    QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixelSize);
  return font;
}

TMainForm::TMainForm(std::string settingsPath, QWidget* parent)
    : QWidget(parent),
      settingsPath_(std::move(settingsPath)),
      opener_([this](const std::string& path, TRowFeed* feed) { return passwords_.Open(path, feed); }),
      passwords_({}, [this](const std::string& path, bool wrong) { return TPasswordDialog::Ask(this, path, wrong); }) {
  settings_ = ReadSettings(settingsPath_);
  SetAnsiCodePage(settings_.CodePage);
  // The worker thread wakes the window's thread to take what it published.
  driver_ = std::make_unique<TRunDriver>(results_, [this] {
    QMetaObject::invokeMethod(this, [this] { Pump(); }, Qt::QueuedConnection);
  });

  setWindowTitle(AppCaption());
  setFont(FormFont(16));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  setAcceptDrops(true);

  // Left: the file picking area.
  Panel3 = new QWidget(this);
  Panel3->setFixedWidth(241);
  Panel4 = new QWidget(Panel3);
  Panel4->setFixedHeight(105);
  btnSelectFile = new QPushButton(QStringLiteral("选择要校验的文件(&O)"), Panel4);
  btnSelectFile->setGeometry(28, 24, 185, 51);
  btnSelectFile->setToolTip(QStringLiteral("Ctrl+O"));
  lbFileList = new QListWidget(Panel3);
  // Under the file list: folders and emptying the list.
  auto* folderBar = new QWidget(Panel3);
  chkSubfolders = new QCheckBox(QStringLiteral("包括子文件夹"), folderBar);
  chkSubfolders->setToolTip(QStringLiteral("添加或拖入文件夹时，也加入其子文件夹中的工作簿"));
  btnAddFolder = new QPushButton(QStringLiteral("添加文件夹(&D)"), folderBar);
  btnAddFolder->setToolTip(QStringLiteral("加入一个文件夹中的全部工作簿"));
  btnClearList = new QPushButton(QStringLiteral("清空列表(&L)"), folderBar);
  {
    auto* bar = new QVBoxLayout(folderBar);
    bar->setContentsMargins(kMargin, 4, kMargin, 4);
    bar->setSpacing(4);
    bar->addWidget(chkSubfolders);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kMargin);
    buttons->addWidget(btnAddFolder);
    buttons->addWidget(btnClearList);
    bar->addLayout(buttons);
  }
  auto* left = new QVBoxLayout(Panel3);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  left->addWidget(Panel4);
  left->addWidget(lbFileList, 1);
  left->addWidget(folderBar);

  // Right: the check area.
  Panel2 = new QWidget(this);
  Panel1 = new QWidget(Panel2);
  Panel1->setFixedHeight(105);
  Label2 = new QLabel(QStringLiteral("区县、局、集团公司："), Panel1);
  Label2->setGeometry(60, 64, 160, 16);
  edtAreaCode = new QLineEdit(Panel1);
  edtAreaCode->setGeometry(222, 61, 67, 24);
  edtAreaCode->setMaxLength(3);
  edtAreaCode->setText(QString::fromStdString(settings_.AreaCode));
  isExistsTitle = new QCheckBox(QStringLiteral("是否有标题行"), Panel1);
  isExistsTitle->setGeometry(366, 65, 128, 17);
  isExistsTitle->setChecked(settings_.HasTitleRow);
  chkStrict = new QCheckBox(QStringLiteral("严格校验"), Panel1);
  chkStrict->setChecked(settings_.StrictCheck);
  chkStrict->setToolTip(QStringLiteral("另查出生日期、省份代码、手机号段、姓名中的空白和数字等；"
                                       "仅大小写、全半角或不可见字符不同的号码也算重复"));
  chkAcrossFiles = new QCheckBox(QStringLiteral("比对文件间重复"), Panel1);
  chkAcrossFiles->setChecked(settings_.DuplicatesAcrossFiles);
  chkAcrossFiles->setToolTip(QStringLiteral("身份证号码或手机号码在本次校验的前面文件中出现过的，也列为错误"));
  btnOk = new QPushButton(StockIcon(style(), QStyle::SP_DialogYesToAllButton, QStyle::SP_DialogApplyButton),
                          QStringLiteral("开始校验(&S)"), Panel1);
  btnOk->setGeometry(516, 40, 157, 51);
  btnMakeFile = new QPushButton(StockIcon(style(), QStyle::SP_DialogRetryButton, QStyle::SP_BrowserReload),
                                QStringLiteral("生成(&M)"), Panel1);
  btnMakeFile->setGeometry(696, 40, 89, 51);
  btnMakeFile->hide();
  Label1 = new QLabel(QStringLiteral("一定要关闭Excel程序后，再进行校验，否则会出错。"), Panel1);
  Label1->setGeometry(460, 12, 329, 14);
  Label1->setFont(FormFont(14));
  {
    // A label takes its text role from its parent's background role (here
    // the button face, so ButtonText): name the role the red is set for.
    Label1->setForegroundRole(QPalette::WindowText);
    QPalette p = Label1->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(g, QPalette::WindowText, QColor(255, 0, 0));
    Label1->setPalette(p);
  }
  Panel1->installEventFilter(this);

  // Under the list: the filter by reason and the search.
  FilterBar = new QWidget(Panel2);
  {
    auto* label = new QLabel(QStringLiteral("只看："), FilterBar);
    chkName = new QCheckBox(QStringLiteral("姓名"), FilterBar);
    chkIdCard = new QCheckBox(QStringLiteral("身份证号码"), FilterBar);
    chkMobile = new QCheckBox(QStringLiteral("手机号码"), FilterBar);
    chkRepeated = new QCheckBox(QStringLiteral("重复"), FilterBar);
    chkName->setToolTip(QStringLiteral("只列出姓名有误的行"));
    chkIdCard->setToolTip(QStringLiteral("只列出身份证号码有误的行"));
    chkMobile->setToolTip(QStringLiteral("只列出手机号码有误的行"));
    chkRepeated->setToolTip(QStringLiteral("只列出身份证号码或手机号码与前面的行重复的行"));
    edtSearch = new QLineEdit(FilterBar);
    edtSearch->setPlaceholderText(QStringLiteral("查找（Ctrl+F）"));
    edtSearch->setClearButtonEnabled(true);
    edtSearch->setMinimumWidth(120);
    edtSearch->setToolTip(QStringLiteral("只列出含有此文字的行（任一列或原因）"));
    auto* row = new QHBoxLayout(FilterBar);
    row->setContentsMargins(kMargin, 2, kMargin, 2);
    row->addWidget(label);
    for (QCheckBox* box : {chkName, chkIdCard, chkMobile, chkRepeated}) {
      row->addWidget(box);
      connect(box, &QCheckBox::toggled, this, [this] { ApplyFilter(); });
    }
    row->addSpacing(kGap);
    row->addWidget(edtSearch, 1);
    // Typing waits a moment before a long list is searched again.
    searchTimer_ = new QTimer(this);
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(200);
    connect(searchTimer_, &QTimer::timeout, this, [this] { ApplyFilter(); });
    connect(edtSearch, &QLineEdit::textChanged, searchTimer_, qOverload<>(&QTimer::start));
    edtSearch->installEventFilter(this);
  }

  List = new QTreeView(Panel2);
  model_ = new TResultModel(&results_, this);
  connect(model_, &TResultModel::RowsRedrawn, List, [this] { List->viewport()->update(); });
  List->setModel(model_);
  List->setItemDelegate(new TGridDelegate(List));
  List->setRootIsDecorated(false);
  List->setItemsExpandable(false);
  List->setIndentation(0);
  List->setUniformRowHeights(true);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setAllColumnsShowFocus(true);
  List->header()->setStretchLastSection(false);
  List->header()->setSectionsMovable(false);
  // A click on a heading sorts the rows of every file by that column; the
  // third click goes back to the order of the sheets.
  List->header()->setSectionsClickable(true);
  List->header()->setSortIndicatorShown(true);
  List->header()->setSortIndicatorClearable(true);
  List->header()->setSortIndicator(-1, Qt::AscendingOrder);
  connect(List->header(), &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
    results_.SetSort(section, order == Qt::DescendingOrder);
    RefreshList();
  });
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(List, &QWidget::customContextMenuRequested, this, &TMainForm::ShowContextMenu);
  {
    // The selection stays visible when the list loses the focus; it is pale,
    // so that red and black text both read on it.
    QPalette p = List->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(g, QPalette::Highlight, QColor(0xCC, 0xE8, 0xFF));
      p.setColor(g, QPalette::HighlightedText, QColor(0, 0, 0));
    }
    List->setPalette(p);
  }
  List->setMinimumHeight(120);
  List->installEventFilter(this);
  connect(List, &QTreeView::doubleClicked, this, &TMainForm::OpenRowWorkbook);

  // Under the list: the summary of the latest run and the export button.
  auto* bottom = new QWidget(Panel2);
  lblSummary = new QLabel(bottom);
  lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long summary wraps rather than widening the window past the screen.
  lblSummary->setWordWrap(true);
  Progress = new QProgressBar(bottom);
  Progress->setTextVisible(false);
  Progress->setFixedWidth(160);
  Progress->hide();
  btnCancel = new QPushButton(QStringLiteral("取消"), bottom);
  btnCancel->setToolTip(QStringLiteral("校验完当前文件后停止，列出已发现的错误"));
  btnCancel->hide();
  btnExport = new QPushButton(QStringLiteral("导出(&E)"), bottom);
  btnExport->setEnabled(false);
  btnExport->setToolTip(QStringLiteral("把列出的行保存为 Excel 工作簿"));
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(kMargin, 4, kMargin, 4);
  bottomRow->addWidget(lblSummary, 1);
  bottomRow->addWidget(Progress);
  bottomRow->addWidget(btnCancel);
  bottomRow->addWidget(btnExport);

  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  right->addWidget(Panel1);
  right->addWidget(List, 1);
  right->addWidget(FilterBar);
  right->addWidget(bottom);

  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  main->addWidget(Panel3);
  main->addWidget(Panel2);

  // The check area comes first in the tab order.
  setTabOrder(List, isExistsTitle);
  setTabOrder(isExistsTitle, chkStrict);
  setTabOrder(chkStrict, chkAcrossFiles);
  setTabOrder(chkAcrossFiles, btnOk);
  setTabOrder(btnOk, edtAreaCode);
  setTabOrder(edtAreaCode, btnMakeFile);
  setTabOrder(btnMakeFile, btnSelectFile);
  setTabOrder(btnSelectFile, lbFileList);
  setTabOrder(lbFileList, chkSubfolders);
  setTabOrder(chkSubfolders, btnAddFolder);
  setTabOrder(btnAddFolder, btnClearList);
  setTabOrder(List, btnExport);
  setTabOrder(btnExport, btnCancel);

  lbFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbFileList->installEventFilter(this);
  // Enter on a focused button presses it, as it does on Windows.
  for (QPushButton* b : {btnSelectFile, btnOk, btnMakeFile, btnExport, btnAddFolder, btnClearList})
    b->installEventFilter(this);

  // Keys of the whole window; each does what its button does, when that
  // button could be pressed.
  auto shortcut = [this](const QKeySequence& key, QPushButton* button) {
    auto* s = new QShortcut(key, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, button, [button] {
      if (button->isEnabled()) button->click();
    });
  };
  shortcut(QKeySequence::Open, btnSelectFile);
  shortcut(QKeySequence(Qt::Key_F5), btnOk);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_E), btnExport);
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    edtSearch->setFocus(Qt::ShortcutFocusReason);
    edtSearch->selectAll();
  });
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(100);
  connect(progressTimer_, &QTimer::timeout, this, &TMainForm::ShowProgress);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    driver_->Cancel();
    btnCancel->setEnabled(false);
  });

  connect(isExistsTitle, &QCheckBox::toggled, this, [this](bool on) {
    settings_.HasTitleRow = on;
    try {
      WriteHasTitleRow(settingsPath_, on);
    } catch (const std::exception&) {
      // Only a convenience, as the folder is.
    }
  });
  // The optional checks are remembered as the title-row box is.
  for (auto [box, key, field] : {std::tuple{chkStrict, "StrictCheck", &TSettings::StrictCheck},
                                 std::tuple{chkAcrossFiles, "DuplicatesAcrossFiles", &TSettings::DuplicatesAcrossFiles}})
    connect(box, &QCheckBox::toggled, this, [this, key = key, field = field](bool on) {
      settings_.*field = on;
      try {
        WriteFlagSetting(settingsPath_, key, on);
      } catch (const std::exception&) {
      }
    });
  connect(btnAddFolder, &QPushButton::clicked, this, &TMainForm::btnAddFolderClick);
  connect(btnClearList, &QPushButton::clicked, this, &TMainForm::btnClearListClick);
  connect(btnSelectFile, &QPushButton::clicked, this, &TMainForm::btnSelectFileClick);
  connect(btnOk, &QPushButton::clicked, this, &TMainForm::btnOkClick);
  connect(btnMakeFile, &QPushButton::clicked, this, &TMainForm::btnMakeFileClick);
  connect(btnExport, &QPushButton::clicked, this, &TMainForm::btnExportClick);

  LayoutPanel1();
  if (!RestorePlace()) PlaceOnScreen();

  picker_ = [this](QWidget* parent) -> std::optional<QStringList> {
    QFileDialog dialog(parent);
    UseOwnDialog(dialog);
    dialog.setDirectory(LastFolder());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Excel 文件 (*.xls *.xlsx)"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The dialog lists no names that are no UTF-8: the clerk is told where they went.
    if (const int hidden = WorkbooksNamedInBytes(dialog.directory().absolutePath()))
      ShowMessage(false, QStringLiteral("此文件夹中有 %1 个工作簿的文件名不是 UTF-8 编码，文件对话框中不显示；"
                                        "请用“添加文件夹”或把文件拖到窗口中添加。")
                             .arg(hidden));
    if (!accepted) return std::nullopt;
    return dialog.selectedFiles();
  };
  messages_ = [this](bool isError, const QString& text) {
    QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::NoIcon, AppCaption(), text, QMessageBox::Ok,
                    this);
    // A key the clerk was pressing as the box came up does not close it unseen.
    TKeyGrace grace(&box);
    box.exec();
  };
  folderPicker_ = [this](QWidget* parent) -> std::optional<QString> {
    QFileDialog dialog(parent, QStringLiteral("选择文件夹"), LastFolder());
    UseOwnDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  };
  savePicker_ = [](QWidget* parent, const QString& suggested) -> std::optional<QString> {
    QFileDialog dialog(parent, QStringLiteral("导出校验结果"), suggested);
    UseOwnDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Excel 工作簿 (*.xlsx)"));
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
  };
  fileOpener_ = [this](const QString& path) {
    if (!QDesktopServices::openUrl(LocalFileUrl(path)))
      ShowMessage(false, QStringLiteral("无法用电子表格程序打开文件：\n") + ShownPath(path));
  };
}

// The worker ends before the list it fills, and the view lets go of the list
// before it goes: closing the window as a widget may still lay out the view.
TMainForm::~TMainForm() {
  driver_.reset();
  List->setModel(nullptr);
  delete model_;
  model_ = nullptr;
}

void TMainForm::SetWorkbookOpener(TWorkbookOpener opener) {
  // Such an opener feeds no rows: the run examines them after the read.
  SetFeedingOpener([opener = std::move(opener)](const std::string& path, TRowFeed*) { return opener(path); });
}

void TMainForm::SetFeedingOpener(TFeedingOpener opener) {
  opener_ = opener;
  driver_->SetOpener(std::move(opener));
}

void TMainForm::SetSelection(const QStringList& paths) {
  selection_ = paths;
  lbFileList->clear();
  ShowFileNames();
  SelectionChanged();
}

void TMainForm::ShowMessage(bool isError, const QString& text) {
  // No wait cursor over a message box.
  const bool waiting = QApplication::overrideCursor() != nullptr;
  if (waiting) QApplication::restoreOverrideCursor();
  messages_(isError, isError ? QString::fromStdString(ErrorReportText(text.toStdString())) : text);
  if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMainForm::AddToSelection(const QStringList& paths) {
  bool added = false;
  for (const QString& p : paths) {
    if (selection_.contains(p)) continue;
    selection_ << p;
    added = true;
  }
  if (!added) return;
  ShowFileNames();
  SelectionChanged();
}

void TMainForm::TakePaths(const QStringList& paths) {
  if (running_) {
    waiting_ << paths;
    return;
  }
  QStringList files;
  // Names go by their bytes (path_bytes.h): a GBK name opens as it is.
  for (const QString& p : paths) {
    const QString path = AbsolutePath(p);
    if (PathIsFolder(path)) {
      for (const std::string& f : WorkbooksInFolder(PathBytes(path), chkSubfolders->isChecked()))
        files << PathFromBytes(f);
    } else if (IsWorkbookName(p)) {
      files << path;
    }
  }
  if (!paths.isEmpty()) RememberFolder(AbsolutePath(paths.first()));
  AddToSelection(files);
}

void TMainForm::SelectionChanged() {
  // Results of another selection are cleared, so that nothing exports or
  // copies rows of files no longer chosen.
  if (!results_.HasColumns() && lblSummary->text().isEmpty()) return;
  results_.Clear();
  model_->Reset();
  contentWidths_ = {};
  btnExport->setEnabled(false);
  lblSummary->setText(QStringLiteral("文件列表已改变，请重新校验。"));
}

void TMainForm::ShowFileNames() {
  std::map<QString, int> names, named;
  for (const QString& p : selection_) {
    const QFileInfo info(p);
    ++names[info.fileName()];
    ++named[QFileInfo(info.absolutePath()).fileName() + '/' + info.fileName()];
  }
  lbFileList->clear();
  for (const QString& p : selection_) {
    const QFileInfo info(p);
    // Two units sending files of the same name: the folder tells them apart,
    // by its own name where that differs, else by its path.
    QString text = info.fileName();
    const QString folder = QFileInfo(info.absolutePath()).fileName();
    if (names[text] > 1)
      text += QStringLiteral("（%1）").arg(named[folder + '/' + text] > 1 || folder.isEmpty()
                                                ? QDir::toNativeSeparators(info.absolutePath())
                                                : folder);
    lbFileList->addItem(ShownPath(text));
    lbFileList->item(lbFileList->count() - 1)->setToolTip(ShownPath(QDir::toNativeSeparators(p)));
  }
}

QString TMainForm::LastFolder() const {
  const QString folder = PathFromBytes(settings_.LastFolder);
  return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}

QString TMainForm::LastExportFolder() const {
  const QString folder = QString::fromStdString(settings_.LastExportFolder);
  return !folder.isEmpty() && QDir(folder).exists() ? folder : LastFolder();
}

void TMainForm::RememberFolder(const QString& fileOrFolder) {
  const QString folder = PathIsFolder(fileOrFolder) ? fileOrFolder : QFileInfo(fileOrFolder).absolutePath();
  // A line break would end the settings line early.
  if (folder.contains('\n') || folder.contains('\r')) return;
  const std::string value = PathBytes(folder);
  if (value == settings_.LastFolder) return;
  settings_.LastFolder = value;
  try {
    WriteLastFolder(settingsPath_, value);
  } catch (const std::exception&) {
    // Only a convenience: a settings file that cannot be written keeps the
    // folder for this session.
  }
}

// Every column fits the widest of all listed texts. The widths are summed
// from a table of character advances, not laid out row by row, and the rows
// are measured as they arrive during the check, so that a list of a million
// rows is sized without a pause at its end.
double TMainForm::TextAdvance(std::u16string_view text) {
  if (advance_.empty()) advance_.assign(0x10000, -1.0f);
  const QFontMetricsF fm(List->font());
  double w = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (QChar::isHighSurrogate(c) && i + 1 < text.size()) {
      w += fm.horizontalAdvance(QString::fromUtf16(text.data() + i, 2));
      ++i;
      continue;
    }
    float& a = advance_[c];
    if (a < 0) a = float(fm.horizontalAdvance(QChar(c)));
    w += a;
  }
  return w;
}

void TMainForm::MeasureNewRows() {
  measured_.resize(size_t(results_.GroupCount()), 0);
  for (int g = 0; g < results_.GroupCount(); ++g)
    for (int& r = measured_[size_t(g)]; r < results_.RowCount(g); ++r) {
      const TResultRow& row = results_.Row(g, r);
      for (int c = 0; c < rcCount; ++c) widest_[size_t(c)] = std::max(widest_[size_t(c)], TextAdvance(row.Texts[c]));
    }
}

void TMainForm::SizeColumns() {
  MeasureNewRows();
  std::array<double, kViewColumns> widest{};
  std::copy(widest_.begin(), widest_.end(), widest.begin());
  // The reasons are made when first asked for: those of the first rows size
  // their column, the tooltip shows any longer one whole.
  int reasons = 0;
  for (int g = 0; g < results_.GroupCount() && reasons < 2000; ++g)
    for (int r = 0; r < results_.RowCount(g) && reasons < 2000; ++r, ++reasons)
      widest[rcReason] = std::max(widest[rcReason], TextAdvance(results_.RowReason(g, r)));
  QHeaderView* header = List->header();
  // The item's margins around its text, as the style draws them, and a few
  // pixels for the rounding of the sum.
  const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 1) + 6;
  for (int c = 0; c < kViewColumns; ++c)
    contentWidths_[size_t(c)] = std::max(header->sectionSizeHint(c), int(std::ceil(widest[size_t(c)])) + margin);
  // A long reason does not push the other columns out of view.
  contentWidths_[rcReason] = std::min(contentWidths_[rcReason], std::max(header->sectionSizeHint(rcReason), 420));
  FitColumnsToView();
}

// On a window wider than the columns need, the room left goes to the name,
// ID and mobile columns; the reasons column keeps its width.
void TMainForm::FitColumnsToView() {
  if (!model_ || contentWidths_[0] == 0 || model_->columnCount() != kViewColumns) return;
  int total = 0;
  for (int w : contentWidths_) total += w;
  const int room = std::max(0, List->viewport()->width() - total);
  const int share = room / (rcCount - 1);
  for (int c = 0; c < kViewColumns; ++c) {
    int w = contentWidths_[size_t(c)];
    if (c > 0 && c < rcCount) w += share + (c == rcCount - 1 ? room - share * (rcCount - 1) : 0);
    List->header()->resizeSection(c, w);
  }
}

// The check area keeps the clerks' layout while it has room for it; a
// narrower window puts the same controls side by side from the left edge,
// in the same order, so none is cut off.
void TMainForm::LayoutPanel1() {
  const int width = Panel1->width();
  const int warning = TextWidth(Label1, kWarning.w);
  int compact = kMargin + TextWidth(Label2, kLabel2.w) + 2 + kAreaCode.w + kGap + TextWidth(isExistsTitle, kTitle.w) +
                kGap + kOk.w + kMargin;
  if (!btnMakeFile->isHidden()) compact += kMake.w + kGap;
  const int optional = kMargin + TextWidth(chkStrict, kStrict.w) + kGap + TextWidth(chkAcrossFiles, kAcross.w) + kMargin;
  const int least = std::max({compact, warning + 2 * kMargin, optional});
  if (Panel1->minimumWidth() != least) Panel1->setMinimumWidth(least);

  const int specRight = (btnMakeFile->isHidden() ? kOk.x + kOk.w : kMake.x + kMake.w) + kMargin;
  if (width >= specRight) {
    Put(Label2, kLabel2.x, kLabel2, true);
    Put(edtAreaCode, kAreaCode.x, kAreaCode, false);
    Put(isExistsTitle, kTitle.x, kTitle, true);
    Put(btnOk, kOk.x, kOk, false);
    Put(btnMakeFile, kMake.x, kMake, false);
    Put(chkStrict, kStrict.x, kStrict, true);
    Put(chkAcrossFiles, std::max(kAcross.x, chkStrict->x() + chkStrict->width() + kGap), kAcross, true);
  } else {
    int x = kMargin;
    Put(Label2, x, kLabel2, true);
    x += Label2->width() + 2;
    Put(edtAreaCode, x, kAreaCode, false);
    x += kAreaCode.w + kGap;
    Put(isExistsTitle, x, kTitle, true);
    x += isExistsTitle->width() + kGap;
    Put(btnOk, x, kOk, false);
    x += kOk.w + kGap;
    Put(btnMakeFile, x, kMake, false);
    Put(chkStrict, kMargin, kStrict, true);
    Put(chkAcrossFiles, kMargin + chkStrict->width() + kGap, kAcross, true);
  }
  // The warning has its row to itself: at its place, or moved left as far as
  // its text needs.
  Put(Label1, std::max(kMargin, std::min(kWarning.x, width - warning - kMargin)), kWarning, true);
}

void TMainForm::PlaceOnScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    resize(DefaultSize());
    return;
  }
  const QRect area = screen->availableGeometry();
  // The frame is known once the window is shown; before, allow for a title
  // bar and borders as desktops draw them.
  QMargins frame(8, 32, 8, 8);
  if (isVisible()) {
    const QRect outer = frameGeometry(), inner = geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
  const QSize size = DefaultSize().boundedTo(room).expandedTo(minimumSizeHint()).expandedTo(minimumSize());
  resize(size);
  const int outerW = size.width() + frame.left() + frame.right();
  const int outerH = size.height() + frame.top() + frame.bottom();
  // Centred; a window larger than the area keeps its title bar on screen.
  move(area.x() + std::max(0, (area.width() - outerW) / 2), area.y() + std::max(0, (area.height() - outerH) / 2));
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // The window manager may frame the window differently than allowed for.
  QTimer::singleShot(0, this, [this] {
    QScreen* screen = this->screen();
    if (screen && !isMaximized() && !screen->availableGeometry().contains(frameGeometry())) PlaceOnScreen();
  });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == Panel1) LayoutPanel1();
    if (watched == List) QTimer::singleShot(0, this, [this] { FitColumnsToView(); });
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (auto* button = qobject_cast<QPushButton*>(watched)) {
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier &&
        button->isEnabled()) {
      button->click();
      return true;
    }
    return false;
  }
  if (watched == List && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
      key->modifiers() == Qt::NoModifier) {
    OpenRowWorkbook(List->currentIndex());
    return true;
  }
  if (watched == List && key->matches(QKeySequence::Copy)) {
    CopySelection();
    return true;
  }
  if (watched == edtSearch && key->key() == Qt::Key_Escape) {
    edtSearch->clear();
    ApplyFilter();
    List->setFocus();
    return true;
  }
  if (watched == lbFileList && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)) {
    if (running_) return true;
    RemoveSelectedFiles();
    return true;
  }
  return false;
}

void TMainForm::RemoveSelectedFiles() {
  std::vector<int> rows;
  for (QListWidgetItem* item : lbFileList->selectedItems()) rows.push_back(lbFileList->row(item));
  std::sort(rows.rbegin(), rows.rend());
  for (int r : rows) {
    delete lbFileList->takeItem(r);
    if (r < selection_.size()) selection_.removeAt(r);
  }
  if (!rows.empty()) SelectionChanged();
}

void TMainForm::btnClearListClick() { SetSelection({}); }

void TMainForm::btnAddFolderClick() {
  const std::optional<QString> folder = folderPicker_(this);
  if (!folder) return;
  const int before = int(selection_.size());
  TakePaths({*folder});
  if (int(selection_.size()) == before)
    ShowMessage(false, QStringLiteral("此文件夹中没有尚未加入的 Excel 工作簿（.xls、.xlsx）：\n") + *folder);
}

std::vector<size_t> TMainForm::SelectedEntries() const {
  std::vector<size_t> entries;
  for (const QModelIndex& index : List->selectionModel()->selectedRows())
    if (index.isValid() && size_t(index.row()) < results_.EntryCount()) entries.push_back(size_t(index.row()));
  std::sort(entries.begin(), entries.end());
  return entries;
}

QString TMainForm::SelectedRowsText() const {
  const WideString text = results_.ClipboardText(SelectedEntries());
  return ToQ(text);
}

// Plain text for editors, and an HTML table whose cells are marked as text
// for spreadsheets, which would otherwise turn IDs into rounded numbers.
void TMainForm::CopySelection() {
  const std::vector<size_t> entries = SelectedEntries();
  if (entries.empty()) return;
  auto* mime = new QMimeData;
  mime->setText(ToQ(results_.ClipboardText(entries)));
  mime->setHtml(QString::fromStdString(results_.ClipboardHtml(entries)));
  QGuiApplication::clipboard()->setMimeData(mime);
}

void TMainForm::OpenRowWorkbook(const QModelIndex& index) {
  const size_t entry = TResultModel::EntryOf(index);
  if (entry == TResultList::npos || entry >= results_.EntryCount()) return;
  const std::string& path = results_.Group(results_.Entry(entry).Group).Path;
  if (!path.empty()) fileOpener_(PathFromBytes(path));
}

void TMainForm::ShowContextMenu(const QPoint& at) {
  const QModelIndex index = List->indexAt(at);
  if (index.isValid() && !List->selectionModel()->isRowSelected(index.row(), {}))
    List->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const std::vector<size_t> entries = SelectedEntries();
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("复制"));
  copy->setShortcut(QKeySequence::Copy);
  QAction* open = menu.addAction(QStringLiteral("打开所在文件"));
  open->setShortcut(QKeySequence(Qt::Key_Return));
  menu.addSeparator();
  QAction* exportRows = menu.addAction(QStringLiteral("导出"));
  exportRows->setToolTip(QStringLiteral("把选中的行保存为 Excel 工作簿"));
  copy->setEnabled(!entries.empty());
  open->setEnabled(index.isValid());
  exportRows->setEnabled(!entries.empty() && !running_);
  QAction* chosen = menu.exec(List->viewport()->mapToGlobal(at));
  if (chosen == copy) CopySelection();
  if (chosen == open) OpenRowWorkbook(index);
  if (chosen == exportRows) ExportRows(results_.ExportRows(entries));
}

void TMainForm::btnExportClick() {
  if (results_.GroupCount() == 0 || running_) return;
  ExportRows(results_.ExportRows());
}

void TMainForm::ExportRows(const std::vector<TExportRow>& rows) {
  if (rows.empty()) return;
  const QString suggested = QDir(LastExportFolder()).filePath(QStringLiteral("校验结果.xlsx"));
  const std::optional<QString> path = savePicker_(this, suggested);
  if (!path) return;
  const QString folder = QFileInfo(*path).absolutePath();
  if (folder.toStdString() != settings_.LastExportFolder && !folder.contains('\n') && !folder.contains('\r')) {
    settings_.LastExportFolder = folder.toStdString();
    try {
      WriteLastExportFolder(settingsPath_, settings_.LastExportFolder);
    } catch (const std::exception&) {
      // Only a convenience.
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    ExportResultWorkbook(path->toStdString(), rows);
    QApplication::restoreOverrideCursor();
    ShowMessage(false, QStringLiteral("已导出 %1 行到：\n").arg(rows.size()) + *path);
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    ShowMessage(true, QString::fromStdString(e.what()));
  }
}

void TMainForm::btnSelectFileClick() {
  std::optional<QStringList> picked = picker_(this);
  if (!picked) return;
  SetSelection(*picked);
  if (!picked->isEmpty()) RememberFolder(picked->first());
}

void TMainForm::btnOkClick() {
  if (running_) return;
  // Without files there is nothing to call correct.
  if (selection_.isEmpty()) {
    ShowMessage(false, QStringLiteral(u"请先选择要校验的文件。"));
    return;
  }
  TCheckOptions options;
  options.UserNameCol = settings_.UserNameCol;
  options.IdCardCol = settings_.IdCardCol;
  options.MobileCol = settings_.MobileCol;
  options.MaxRow = settings_.MaxRow;
  options.HasTitle = isExistsTitle->isChecked();
  options.StrictCheck = chkStrict->isChecked();
  options.DuplicatesAcrossFiles = chkAcrossFiles->isChecked();
  std::vector<std::string> files;
  for (const QString& p : selection_) files.push_back(PathBytes(p));

  contentWidths_ = {};
  widest_ = {};
  measured_.clear();
  driver_->Start(files, options);
  model_->Reset();
  RefreshList();
  SetRunning(true);
  ShowProgress();
}

// The worker published events: the list, the progress, a password question
// or the end of the run.
void TMainForm::Pump() {
  const TRunDriver::TPumpResult r = driver_->Pump();
  if (r.ListChanged) {
    MeasureNewRows();
    // The view lays out all its rows whenever rows are added: while the
    // check runs it takes them a few times a second, not with every batch.
    if (!refreshed_.isValid() || refreshed_.elapsed() >= 250) {
      RefreshList();
    } else {
      listStale_ = true;
    }
  }
  if (r.ProgressChanged) ShowProgress();
  if (r.PasswordAsked && driver_->PasswordPending())
    driver_->AnswerPassword(TPasswordDialog::Ask(this, driver_->PasswordPath(), driver_->PasswordWrong()));
  if (r.Finished) RunDone();
}

void TMainForm::RefreshList() {
  listStale_ = false;
  refreshed_.start();
  const int from = model_->Refresh();
  // A reset view forgot its spans.
  if (model_->Resets() != spannedResets_) {
    spanned_.clear();
    spannedResets_ = model_->Resets();
  }
  if (from < 0) return;
  // Headings span the row. Entries before the first changed one kept their
  // spans; after it, headings may have moved. Only rows whose span changes
  // are touched: each change makes the view lay out all its rows.
  std::vector<int> headings;
  for (int g = 0; g < results_.GroupCount(); ++g) {
    const size_t e = results_.HeadingEntry(g);
    if (e != TResultList::npos && e >= size_t(from)) headings.push_back(int(e));
  }
  std::vector<int> kept;
  for (int row : spanned_) {
    if (row < from || std::binary_search(headings.begin(), headings.end(), row)) {
      kept.push_back(row);
    } else if (row < model_->rowCount()) {
      List->setFirstColumnSpanned(row, {}, false);
    }
  }
  for (int row : headings)
    if (!std::binary_search(spanned_.begin(), spanned_.end(), row)) {
      List->setFirstColumnSpanned(row, {}, true);
      kept.insert(std::upper_bound(kept.begin(), kept.end(), row), row);
    }
  spanned_ = std::move(kept);
}

void TMainForm::ShowProgress() {
  if (!running_) return;
  if (listStale_ && refreshed_.elapsed() >= 250) RefreshList();
  const TRunProgress p = driver_->Progress();
  // Files done of the files chosen; a single file shows a busy bar, its rows
  // read are in the line beside it.
  if (p.Files <= 1) {
    Progress->setRange(0, 0);
  } else {
    Progress->setRange(0, p.Files);
    Progress->setValue(std::min(p.File, p.Files));
  }
  lblSummary->setText(ToQ(driver_->ProgressText()));
}

void TMainForm::SetRunning(bool running) {
  running_ = running;
  for (QWidget* w : std::initializer_list<QWidget*>{btnOk, btnSelectFile, btnAddFolder, btnClearList, btnMakeFile,
                                                    isExistsTitle, chkStrict, chkAcrossFiles, chkSubfolders})
    w->setEnabled(!running);
  btnExport->setEnabled(!running && results_.GroupCount() > 0);
  Progress->setVisible(running);
  btnCancel->setVisible(running);
  btnCancel->setEnabled(running);
  if (running) {
    progressTimer_->start();
  } else {
    progressTimer_->stop();
  }
}

void TMainForm::RunDone() {
  SetRunning(false);
  RefreshList();
  if (results_.TotalRows() > 0) SizeColumns();
  List->scrollToTop();
  lblSummary->setText(ToQ(results_.SummaryText()));
  btnExport->setEnabled(results_.GroupCount() > 0);
  for (const WideString& notice : results_.Notices()) ShowMessage(false, ToQ(notice));
  ShowMessage(false, ToQ(results_.FinalMessage()));
  Q_EMIT RunFinished();
  // Files handed over during the check join the list now.
  if (!waiting_.isEmpty()) {
    const QStringList paths = std::exchange(waiting_, {});
    TakePaths(paths);
  }
}

bool TMainForm::IsRunning() const { return running_; }

void TMainForm::WaitForRun() {
  if (!running_) return;
  QEventLoop loop;
  connect(this, &TMainForm::RunFinished, &loop, &QEventLoop::quit);
  loop.exec();
}

void TMainForm::ApplyFilter() {
  searchTimer_->stop();
  unsigned kinds = 0;
  if (chkName->isChecked()) kinds |= rkName;
  if (chkIdCard->isChecked()) kinds |= rkIdCard;
  if (chkMobile->isChecked()) kinds |= rkMobile;
  if (chkRepeated->isChecked()) kinds |= rkRepeated;
  const WideString search = ToWide(edtSearch->text());
  if (kinds == results_.FilterKinds() && search == results_.SearchText()) return;
  results_.SetFilter(kinds, search);
  RefreshList();
}

void TMainForm::btnMakeFileClick() {
  TMakeRequest request;
  for (const QString& p : selection_) request.Files.push_back(PathBytes(p));
  request.AreaCode = ToWide(edtAreaCode->text());
  request.HasTitle = isExistsTitle->isChecked();
  passwords_.NewRun();
  // The final message names every file written, also when an error ends the run.
  QString written;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    MakeSubmissionFiles(
        request, settings_, settingsPath_, [this](const std::string& path) { return opener_(path, nullptr); },
        [&](const WideString& text) { ShowMessage(false, ToQ(text) + written); },
        [&](const std::string& path) { written += QStringLiteral("\n") + ShownPath(PathFromBytes(path)); });
  } catch (const std::exception& e) {
    const QString text = QString::fromStdString(e.what());
    ShowMessage(true, written.isEmpty() ? text : QStringLiteral("已生成的文件：") + written + QStringLiteral("\n\n") + text);
  }
  QApplication::restoreOverrideCursor();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (running_ || !event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && (IsWorkbookName(url.toLocalFile()) || PathIsFolder(DroppedPath(url)))) {
      event->acceptProposedAction();
      return;
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = DroppedPath(url);
    if (PathIsFolder(path) || (IsWorkbookName(path) && PathIsFile(path))) paths << path;
  }
  if (paths.isEmpty()) return;
  TakePaths(paths);
  event->acceptProposedAction();
}

bool TMainForm::RestorePlace() {
  const TWindowPlace& kept = settings_.Window;
  if (!kept.IsSet()) return false;
  const QRect rect(kept.Left, kept.Top, kept.Width, kept.Height);
  // Only a place wholly on one of today's screens: a screen may have gone
  // or shrunk since, and then the window opens centred.
  for (QScreen* screen : QGuiApplication::screens()) {
    if (!screen->availableGeometry().contains(rect)) continue;
    const QSize least = minimumSizeHint().expandedTo(minimumSize());
    setGeometry(QRect(rect.topLeft(), rect.size().expandedTo(least)));
    if (kept.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    return true;
  }
  return false;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A running check stops after its current file.
  if (running_) driver_->Cancel();
  // The frame of the window when it is not maximized, and whether it is.
  const QRect normal = isMaximized() ? normalGeometry() : geometry();
  TWindowPlace place{normal.x(), normal.y(), normal.width(), normal.height(), isMaximized()};
  if (place.IsSet()) {
    try {
      WriteWindowPlace(settingsPath_, place);
    } catch (const std::exception&) {
      // The window opens centred next time.
    }
  }
  QWidget::closeEvent(event);
}
