#include "app/window/result_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>

namespace {
QString ToQ(const WideString& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
}  // namespace

TResultModel::TResultModel(TResultList* list, QObject* parent) : QAbstractItemModel(parent), list_(list) {}

void TResultModel::Reset() {
  ++resets_;
  beginResetModel();
  list_->TakeViewChange();
  rows_ = int(list_->EntryCount());
  columns_ = list_->HasColumns() ? kViewColumns : 0;
  endResetModel();
  if (columns_ > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

int TResultModel::Refresh() {
  if ((list_->HasColumns() ? kViewColumns : 0) != columns_) {
    Reset();
    return 0;
  }
  const TViewChange change = list_->TakeViewChange();
  if (!change.Any) return -1;
  const int from = int(std::min(change.From, list_->EntryCount())), old = rows_, now = int(list_->EntryCount());
  // The view keeps its rows before `from`; after it, entries changed in place
  // (a reason, a sort, a filter) and the list grew or shrank at its end.
  // Rows are told apart by their place only, so this costs the view nothing
  // per row.
  if (now < old) {
    beginRemoveRows({}, now, old - 1);
    rows_ = now;
    endRemoveRows();
  } else if (now > old) {
    beginInsertRows({}, old, now - 1);
    rows_ = now;
    endInsertRows();
  }
  // Rows that changed in place: a view goes over every row it is told of, so
  // a long run of them (a file's first occurrences, a sort) is only redrawn.
  const int last = std::min(old, now) - 1;
  if (from <= last) {
    if (last - from < kRowsToldOneByOne)
      Q_EMIT dataChanged(index(from, 0), index(last, columns_ - 1));
    else
      Q_EMIT RowsRedrawn();
  }
  return from;
}

QModelIndex TResultModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= rows_ || column < 0 || column >= columns_) return {};
  return createIndex(row, column);
}

QModelIndex TResultModel::parent(const QModelIndex&) const { return {}; }

int TResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TResultModel::columnCount(const QModelIndex&) const { return columns_; }

QVariant TResultModel::data(const QModelIndex& index, int role) const {
  // The view may hold more rows than the list for a moment, between a
  // change of the list and the view taking it.
  if (!index.isValid() || index.row() >= rows_ || size_t(index.row()) >= list_->EntryCount()) return {};
  const size_t entry = size_t(index.row());
  const int column = index.column();
  const bool heading = list_->Entry(entry).Heading;
  switch (role) {
    case Qt::DisplayRole:
      return ToQ(list_->CellText(entry, column));
    case Qt::ToolTipRole: {
      const WideString tip = list_->CellToolTip(entry, column);
      return tip.empty() ? QVariant() : QVariant(ToQ(tip));
    }
    case Qt::FontRole:
      if (!heading) return {};
      {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
    case Qt::ForegroundRole:
      if (heading) {
        // A file that could not be checked has its heading in red.
        const TRunGroup& g = list_->Group(list_->Entry(entry).Group);
        return QBrush(g.Problem != fpNone ? QColor(255, 0, 0) : QColor(0, 0, 0));
      }
      return QBrush(list_->CellFailed(entry, column) ? QColor(255, 0, 0) : QColor(0, 0, 0));
    case Qt::BackgroundRole:
      // A pale red behind failing cells, so that an empty one shows too.
      if (!heading && column < rcCount && list_->CellFailed(entry, column)) return QBrush(QColor(255, 0xDC, 0xDC));
      return {};
    default:
      return {};
  }
}

QVariant TResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_) return {};
  return ToQ(list_->ColumnCaption(section));
}

Qt::ItemFlags TResultModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
