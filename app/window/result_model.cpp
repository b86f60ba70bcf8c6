#include "app/window/result_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace {
QString ToQ(const WideString& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
WideString ToWide(const QString& s) { return WideString(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }
}  // namespace

TResultModel::TResultModel(const TVerificationRun* run, QObject* parent)
    : QAbstractItemModel(parent), run_(run) {}

void TResultModel::Reset(const std::array<WideString, rcCount>& captions) {
  beginResetModel();
  groups_.clear();
  shownGroups_ = 0;
  hasColumns_ = true;
  for (int c = 0; c < rcCount; ++c) captions_[size_t(c)] = ToQ(captions[size_t(c)]);
  endResetModel();
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, rcCount - 1);
}

void TResultModel::Clear() {
  beginResetModel();
  groups_.clear();
  shownGroups_ = 0;
  endResetModel();
}

void TResultModel::AddGroup(const WideString& header) {
  TGroup g;
  g.Header = ToQ(header);
  groups_.push_back(std::move(g));
}

void TResultModel::AddRow(const TListedRow& row) {
  if (row.Group < 0 || size_t(row.Group) >= groups_.size()) return;
  TRow r;
  r.Texts[rcRow] = ToQ(row.Caption);
  r.Texts[rcName] = ToQ(row.Name);
  r.Texts[rcIdCard] = ToQ(row.IdCard);
  r.Texts[rcMobile] = ToQ(row.Mobile);
  groups_[size_t(row.Group)].Rows.push_back(std::move(r));
}

void TResultModel::Publish() {
  // Rows added to groups the views already show.
  for (size_t g = 0; g < shownGroups_; ++g) {
    TGroup& group = groups_[g];
    if (group.Shown == group.Rows.size()) continue;
    beginInsertRows(index(int(g), 0), int(group.Shown), int(group.Rows.size()) - 1);
    group.Shown = group.Rows.size();
    endInsertRows();
  }
  // New groups with their rows.
  if (shownGroups_ < groups_.size()) {
    beginInsertRows(QModelIndex(), int(shownGroups_), int(groups_.size()) - 1);
    for (size_t g = shownGroups_; g < groups_.size(); ++g) groups_[g].Shown = groups_[g].Rows.size();
    shownGroups_ = groups_.size();
    endInsertRows();
  }
}

int TResultModel::RowCountOfGroup(int group) const {
  return group >= 0 && size_t(group) < shownGroups_ ? int(groups_[size_t(group)].Shown) : 0;
}

TReasonRow TResultModel::ReasonRow(int group, int row) const {
  TReasonRow r;
  for (int c = 0; c < rcCount; ++c) {
    r.Texts[c] = ToWide(Text(group, row, c));
    r.Failed[c] = run_ && run_->IsFlagged(group, row, c);
    r.FirstRow[c] = run_ ? run_->FirstOccurrence(group, row, c) : 0;
  }
  r.StrictToday = run_ ? run_->StrictToday() : 0;
  return r;
}

bool TResultModel::RowOf(const QModelIndex& index, int& group, int& row) {
  if (!index.isValid() || index.internalId() == 0) return false;
  group = int(index.internalId() - 1);
  row = index.row();
  return true;
}

QModelIndex TResultModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount()) return {};
  if (!parent.isValid()) {
    if (size_t(row) >= shownGroups_) return {};
    return createIndex(row, column, quintptr(0));
  }
  if (parent.internalId() != 0) return {};
  const int group = parent.row();
  if (row >= RowCountOfGroup(group)) return {};
  return createIndex(row, column, quintptr(group) + 1);
}

QModelIndex TResultModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TResultModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return int(shownGroups_);
  if (parent.internalId() != 0 || parent.column() != 0) return 0;
  return RowCountOfGroup(parent.row());
}

int TResultModel::columnCount(const QModelIndex&) const { return hasColumns_ ? rcCount : 0; }

QVariant TResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalId() == 0) {
    if (index.column() != 0) return {};
    if (role == Qt::DisplayRole) return groups_[size_t(index.row())].Header;
    if (role == Qt::FontRole) {
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    return {};
  }
  const int group = int(index.internalId() - 1);
  const TRow& row = groups_[size_t(group)].Rows[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return row.Texts[index.column()];
    case Qt::ForegroundRole:
      return QBrush(run_ && run_->IsFlagged(group, index.row(), index.column()) ? QColor(255, 0, 0)
                                                                               : QColor(0, 0, 0));
    case Qt::BackgroundRole:
      // A pale red behind failing cells, so that an empty one shows too.
      if (run_ && run_->IsFlagged(group, index.row(), index.column())) return QBrush(QColor(255, 0xDC, 0xDC));
      return {};
    case Qt::ToolTipRole: {
      if (!run_ || !run_->IsFlagged(group, index.row(), index.column())) return {};
      const WideString reason = CellFailureReason(index.column(), ToWide(row.Texts[index.column()]),
                                                  run_->FirstOccurrence(group, index.row(), index.column()),
                                                  run_->StrictToday());
      return reason.empty() ? QVariant() : QVariant(ToQ(reason));
    }
    default:
      return {};
  }
}

QVariant TResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= rcCount) return {};
  return captions_[size_t(section)];
}

Qt::ItemFlags TResultModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
