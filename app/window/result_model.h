// The result list's model: one top-level item per workbook group (its header
// is the file name), the group's failing rows as children, four columns.
// Rows are stored as the run reports them and shown in bulk when Publish is
// called, so a run listing 100,000 rows does not pay for one view update per
// row.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <array>
#include <vector>

#include "app/failure_reasons.h"
#include "app/verification_run.h"

class TResultModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  // flags answers whether a listed cell failed (group, row within group, column).
  explicit TResultModel(const TVerificationRun* run, QObject* parent = nullptr);

  // Empties the list and sets the column captions.
  void Reset(const std::array<WideString, rcCount>& captions);
  // Empties the list, keeping its columns.
  void Clear();
  void AddGroup(const WideString& header);
  void AddRow(const TListedRow& row);
  // Makes the groups and rows stored so far visible to the views.
  void Publish();

  int GroupCount() const { return int(shownGroups_); }
  int RowCountOfGroup(int group) const;
  const QString& GroupHeader(int group) const { return groups_[size_t(group)].Header; }
  const QString& Text(int group, int row, int column) const {
    return groups_[size_t(group)].Rows[size_t(row)].Texts[column];
  }
  // A listed row with what failed in it and why.
  TReasonRow ReasonRow(int group, int row) const;
  // Group and row of a row item's index; false for a group item.
  static bool RowOf(const QModelIndex& index, int& group, int& row);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct TRow {
    QString Texts[rcCount];
  };
  struct TGroup {
    QString Header;
    std::vector<TRow> Rows;
    size_t Shown = 0;  // rows the views know of
  };
  // Internal id of an index: 0 for a group item, group + 1 for a row item.
  const TVerificationRun* run_;
  std::array<QString, rcCount> captions_;
  bool hasColumns_ = false;  // no columns before the first run
  std::vector<TGroup> groups_;
  size_t shownGroups_ = 0;
};
