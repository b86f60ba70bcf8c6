#include "app/window/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/cli.h"
#include "app/submission_file.h"
#include "app/window/result_model.h"
#include "workbook/codepage.h"

namespace {

WideString ToWide(const QString& s) { return WideString(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }
QString ToQ(const WideString& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// Draws the item as usual, then the grid lines of a report-style list.
class TGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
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

bool IsWorkbookName(const QString& path) {
  const QString lower = path.toLower();
  return lower.endsWith(".xls") || lower.endsWith(".xlsx");
}

}  // namespace

// Feeds the run's events to the result model and the message boxes.
class TMainForm::TListener : public TRunListener {
 public:
  explicit TListener(TMainForm* form) : form_(form) {}
  void ResetList(const std::array<WideString, rcCount>& captions) override { form_->model_->Reset(captions); }
  void AddGroup(int, const WideString& header) override { form_->model_->AddGroup(header); }
  void AddRow(const TListedRow& row) override { form_->model_->AddRow(row); }
  void RowsDone(bool anyRows) override {
    Publish();
    if (anyRows) form_->SizeColumns();
  }
  void ShowMessage(const WideString& text) override {
    Publish();
    form_->ShowMessage(false, ToQ(text));
  }
  void Publish() {
    form_->model_->Publish();
    form_->List->expandAll();
    for (int g = 0; g < form_->model_->GroupCount(); ++g) form_->List->setFirstColumnSpanned(g, {}, true);
  }

 private:
  TMainForm* form_;
};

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
      run_([this](const std::string& path) { return opener_(path); }),
      opener_([](const std::string& path) { return OpenWorkbookFile(path); }) {
  settings_ = ReadSettings(settingsPath_);
  SetAnsiCodePage(settings_.CodePage);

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
  btnSelectFile = new QPushButton(QStringLiteral("选择要校验的文件"), Panel4);
  btnSelectFile->setGeometry(28, 24, 185, 51);
  lbFileList = new QListWidget(Panel3);
  auto* left = new QVBoxLayout(Panel3);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  left->addWidget(Panel4);
  left->addWidget(lbFileList);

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
  isExistsTitle->setChecked(true);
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
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Label1->setPalette(p);
  }

  List = new QTreeView(Panel2);
  model_ = new TResultModel(&run_, this);
  List->setModel(model_);
  List->setItemDelegate(new TGridDelegate(List));
  List->setRootIsDecorated(false);
  List->setItemsExpandable(false);
  List->setIndentation(0);
  List->setUniformRowHeights(true);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setSelectionMode(QAbstractItemView::SingleSelection);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setAllColumnsShowFocus(true);
  List->header()->setStretchLastSection(false);
  List->header()->setSectionsMovable(false);
  {
    // The selection stays visible when the list loses the focus.
    QPalette p = List->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    List->setPalette(p);
  }
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  right->addWidget(Panel1);
  right->addWidget(List);

  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  main->addWidget(Panel3);
  main->addWidget(Panel2);

  // The check area comes first in the tab order.
  setTabOrder(List, isExistsTitle);
  setTabOrder(isExistsTitle, btnOk);
  setTabOrder(btnOk, edtAreaCode);
  setTabOrder(edtAreaCode, btnMakeFile);
  setTabOrder(btnMakeFile, btnSelectFile);
  setTabOrder(btnSelectFile, lbFileList);

  connect(btnSelectFile, &QPushButton::clicked, this, &TMainForm::btnSelectFileClick);
  connect(btnOk, &QPushButton::clicked, this, &TMainForm::btnOkClick);
  connect(btnMakeFile, &QPushButton::clicked, this, &TMainForm::btnMakeFileClick);

  resize(1039, 643);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(1039 / 2, 643 / 2));

  picker_ = [](QWidget* parent) -> std::optional<QStringList> {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Excel 文件 (*.xls *.xlsx)"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles();
  };
  messages_ = [this](bool isError, const QString& text) {
    QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::NoIcon, QCoreApplication::applicationName(),
                    text, QMessageBox::Ok, this);
    box.exec();
  };
}

TMainForm::~TMainForm() = default;

void TMainForm::SetWorkbookOpener(TWorkbookOpener opener) { opener_ = std::move(opener); }

void TMainForm::SetSelection(const QStringList& paths) {
  selection_ = paths;
  lbFileList->clear();
  for (const QString& p : paths) lbFileList->addItem(QFileInfo(p).fileName());
}

void TMainForm::ShowMessage(bool isError, const QString& text) {
  // No wait cursor over a message box.
  const bool waiting = QApplication::overrideCursor() != nullptr;
  if (waiting) QApplication::restoreOverrideCursor();
  messages_(isError, isError ? QString::fromStdString(ErrorReportText(text.toStdString())) : text);
  if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMainForm::SizeColumns() {
  List->header()->resizeSection(0, List->header()->sectionSizeHint(0));
  for (int c = rcName; c < rcCount; ++c) List->resizeColumnToContents(c);
}

void TMainForm::btnSelectFileClick() {
  std::optional<QStringList> picked = picker_(this);
  if (!picked) return;
  SetSelection(*picked);
}

void TMainForm::btnOkClick() {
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
  std::vector<std::string> files;
  for (const QString& p : selection_) files.push_back(p.toStdString());

  TListener listener(this);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    run_.Run(files, options, listener);
  } catch (const std::exception& e) {
    listener.Publish();
    ShowMessage(true, QString::fromStdString(e.what()));
  }
  QApplication::restoreOverrideCursor();
}

void TMainForm::btnMakeFileClick() {
  TMakeRequest request;
  for (const QString& p : selection_) request.Files.push_back(p.toStdString());
  request.AreaCode = ToWide(edtAreaCode->text());
  request.HasTitle = isExistsTitle->isChecked();
  // The final message names every file written, also when an error ends the run.
  QString written;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    MakeSubmissionFiles(
        request, settings_, settingsPath_, opener_,
        [&](const WideString& text) { ShowMessage(false, ToQ(text) + written); },
        [&](const std::string& path) { written += QStringLiteral("\n") + QString::fromStdString(path); });
  } catch (const std::exception& e) {
    const QString text = QString::fromStdString(e.what());
    ShowMessage(true, written.isEmpty() ? text : QStringLiteral("已生成的文件：") + written + QStringLiteral("\n\n") + text);
  }
  QApplication::restoreOverrideCursor();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && IsWorkbookName(url.toLocalFile())) {
      event->acceptProposedAction();
      return;
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && IsWorkbookName(url.toLocalFile()) && QFileInfo(url.toLocalFile()).isFile())
      paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  SetSelection(paths);
  event->acceptProposedAction();
}
