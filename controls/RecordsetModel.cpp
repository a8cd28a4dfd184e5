/*
 * Presents chosen fields of a recordset as table columns. SetColumns names the fields,
 * ResolveOrdinals maps each column to a field index, and Refresh reloads the row count. Reads go
 * through Value, which gives an empty variant for anything out of range, unmapped or failing. A
 * write positions the recordset on the row, edits, assigns and updates; it then emits AfterUpdate,
 * or on a database error cancels the edit and emits UpdateError. Column locks and the recordset's
 * Updatable decide which cells can be edited.
 */
#include "controls/RecordsetModel.h"

RecordsetModel::RecordsetModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordsetModel::SetColumns(const QStringList &fields)
{
    beginResetModel();
    fields_ = fields;
    captions_ = fields;
    // New columns start unlocked, with their field names as captions.
    locked_ = QVector<bool>(fields.size(), false);
    ResolveOrdinals();
    endResetModel();
}

QString RecordsetModel::ColumnField(int column) const
{
    return fields_.value(column);
}

void RecordsetModel::SetCaption(int column, const QString &caption)
{
    if (column < 0 || column >= captions_.size())
        return;
    captions_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void RecordsetModel::SetColumnLocked(int column, bool locked)
{
    if (column < 0 || column >= locked_.size())
        return;
    locked_[column] = locked;
}

bool RecordsetModel::ColumnLocked(int column) const
{
    return locked_.value(column, true);
}

void RecordsetModel::SetRecordset(RecordsetPtr rs)
{
    rs_ = std::move(rs);
    Refresh();
}

bool RecordsetModel::Usable() const
{
    return rs_ && rs_->IsOpen();
}

void RecordsetModel::ResolveOrdinals()
{
    // A column whose field the recordset lacks keeps -1 and reads as empty; with no open
    // recordset, every column stays -1.
    ordinals_ = QVector<int>(fields_.size(), -1);
    if (!Usable())
        return;
    const int n = rs_->FieldCount();
    for (int c = 0; c < fields_.size(); ++c) {
        for (int i = 0; i < n; ++i) {
            // The first field whose name matches, ignoring case, wins.
            if (rs_->Fields(i).Name().compare(fields_[c], Qt::CaseInsensitive) == 0) {
                ordinals_[c] = i;
                break;
            }
        }
    }
}

void RecordsetModel::Refresh()
{
    beginResetModel();
    ResolveOrdinals();
    // The row count is read only here, so rows_ changes only on Refresh.
    rows_ = Usable() ? int(rs_->RecordCount()) : 0;
    endResetModel();
    // Emitted after the reset, so listeners told the current row already see the new rows.
    SyncCurrent();
}

void RecordsetModel::SyncCurrent()
{
    emit CurrentRowMoved(CurrentRow());
}

int RecordsetModel::CurrentRow() const
{
    if (!Usable())
        return -1;
    const long pos = rs_->AbsolutePosition();
    // Positions outside 0..rows_-1 give -1.
    return pos >= 0 && pos < rows_ ? int(pos) : -1;
}

void RecordsetModel::MoveTo(int row)
{
    if (!Usable() || row < 0 || row >= rows_ || row >= rs_->RecordCount())
        return;
    // No move is made when the recordset is already on that row.
    if (rs_->AbsolutePosition() == row)
        return;
    rs_->SetAbsolutePosition(row);
}

void RecordsetModel::RowChanged(int row)
{
    if (row >= 0 && row < rows_)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QVariant RecordsetModel::Value(int row, int column) const
{
    if (!Usable() || row < 0 || row >= rows_ || column < 0 || column >= ordinals_.size() || ordinals_[column] < 0)
        return {};
    try {
        if (row >= rs_->RecordCount())
            return {};
        return rs_->ValueAt(row, ordinals_[column]);
    } catch (const DaoError &) {
        return {};
    }
}

int RecordsetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int RecordsetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(fields_.size());
}

QVariant RecordsetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QVariant v = Value(index.row(), index.column());
    // Null shows as an empty cell but edits as the empty text, so the editor always gets a string.
    if (v.isNull())
        return role == Qt::EditRole ? QVariant(QString()) : QVariant();
    return v;
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return captions_.value(section);
    // Rows are numbered from 1 in the vertical header.
    return section + 1;
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!ColumnLocked(index.column()) && Usable() && rs_->Updatable())
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordsetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // A column whose field was not found cannot be stored.
    const int ordinal = ordinals_.value(index.column(), -1);
    if (ordinal < 0 || index.row() >= rs_->RecordCount())
        return false;
    try {
        rs_->SetAbsolutePosition(index.row());
        const QVariant old = rs_->Fields(ordinal).Value();
        // Compared as text, with Null as the empty text; for example, Null stored as "" counts as
        // no change.
        const bool changes = (old.isNull() ? QString() : old.toString()) != value.toString();
        rs_->Edit();
        rs_->Fields(ordinal) = value;
        // When the text changes and changedFlag_ names a field, that field is set true in the same
        // update.
        if (changes && !changedFlag_.isEmpty())
            rs_->Fields(changedFlag_) = true;
        rs_->Update();
    } catch (const DaoError &e) {
        // Any pending edit is cancelled so the recordset is not left in edit mode after the
        // failure.
        if (rs_->IsOpen() && rs_->EditMode() != dbEditNone)
            rs_->CancelUpdate();
        emit UpdateError(e.Number(), e.Description());
        return false;
    }
    // The whole row is reported as changed.
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
    emit AfterUpdate(index.row());
    return true;
}
