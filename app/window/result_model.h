// The result list's model for the window's list view: the visible entries
// of a TResultList (group headings and failing rows, after its filter and
// sort) as top-level items of five columns. The list makes every text and
// flag; the model only hands them to the view and tells the view what
// changed, so a run listing 100,000 rows costs no per-row view update.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include "app/result_list.h"

class TResultModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TResultModel(TResultList* list, QObject* parent = nullptr);

  // Brings the views up to the list's view (TResultList::TakeViewChange):
  // the first entry that changed, or -1 when none did.
  int Refresh();
  // Columns and captions changed (a new run, or the list was cleared).
  void Reset();
  // How often the views were reset (and forgot what they kept per row).
  int Resets() const { return resets_; }

  TResultList& List() const { return *list_; }
  // The entry of an index (TResultList::npos for none).
  static size_t EntryOf(const QModelIndex& index) { return index.isValid() ? size_t(index.row()) : TResultList::npos; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 Q_SIGNALS:
  // Rows changed in place in a run too long to tell one by one: views redraw
  // what they show (their rows' heights are uniform, so nothing else moves).
  void RowsRedrawn();

 private:
  static constexpr int kRowsToldOneByOne = 4096;
  TResultList* list_;
  int rows_ = 0;     // entries the views know of
  int columns_ = 0;  // 0 before the first run
  int resets_ = 0;
};
