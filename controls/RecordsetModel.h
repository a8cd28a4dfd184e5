#pragma once

// The data control of a data-bound grid: a table model that shows the rows of a recordset of the
// database layer in the recordset's order, one grid column per bound field, and writes a typed
// cell back into its row. It keeps no copy of the rows: every cell is read from the recordset
// when the view asks for it (a dynaset reads it from the file), so the grid shows what the table
// holds. After the recordset has been requeried, or rows have been added or removed through
// another handle, Refresh() makes the view take the new rows.
//
// The recordset's current row and the grid's current row are the same row: MoveTo() (called
// when the view's current row changes) moves the recordset, and Refresh()/SyncCurrent() report
// the recordset's current row through CurrentRowMoved so that the view can follow a move made by
// code (FindFirst, Requery).

#include "database/Dao.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordsetModel(QObject *parent = nullptr);

    // Binds grid column i to the field named fields[i]; the captions start as the field names.
    void SetColumns(const QStringList &fields);
    QString ColumnField(int column) const;
    void SetCaption(int column, const QString &caption);

    // Whether a cell of the column can be typed into (when the recordset is updatable).
    void SetColumnLocked(int column, bool locked);
    bool ColumnLocked(int column) const;
    // A Yes/No field that a typed cell which changes its row's value sets True in the same update
    // (the row's mark for a later save); empty, the default: none.
    void SetChangedFlagField(const QString &field) { changedFlag_ = field; }

    // The recordset shown; nullptr shows nothing.
    void SetRecordset(RecordsetPtr rs);
    // Takes the recordset's rows anew (after Requery or changes through other handles) and
    // reports its current row.
    void Refresh();
    // Reports the recordset's current row (after a move made by code).
    void SyncCurrent();
    // The recordset's current row as a grid row, -1 when none (or no open recordset).
    int CurrentRow() const;
    // Makes grid row `row` the recordset's current row; nothing for a row out of range.
    void MoveTo(int row);

    // Makes the view read row `row` again (after it was changed through the recordset by code).
    void RowChanged(int row);

    // The value of a cell as read from the recordset; an invalid QVariant when the row is gone.
    QVariant Value(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Writes a typed value into the row: the row becomes current, is edited and updated at once
    // (with the changed flag, when the value differs from the one stored).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // The recordset's current row, after Refresh() or SyncCurrent(); -1 when there is none.
    void CurrentRowMoved(int row);
    // A typed cell has been stored in its row.
    void AfterUpdate(int row);
    // The database refused a typed cell (the row keeps what it had).
    void UpdateError(int number, const QString &description);

private:
    bool Usable() const;
    void ResolveOrdinals();

    RecordsetPtr rs_;
    QStringList fields_;
    QStringList captions_;
    QVector<int> ordinals_;
    QVector<bool> locked_;
    QString changedFlag_;
    int rows_ = 0;
};
