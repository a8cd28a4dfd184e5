/*
 * Wraps a table view around a RecordsetModel and turns Qt's view and model signals into the grid's
 * events. A move of the current cell raises RowColChange, a selection change raises SelChange, a
 * stored row raises AfterUpdate, and a failed store raises Error and then shows a message box
 * unless a handler cleared Response. A text delegate edits every cell in a line editor.
 * Whole-column selection is kept as selStart_ and selEnd_ and pushed into the selection model by
 * ApplySelection. Mainly vertical wheel turns are dropped on the cells and are redirected there
 * from the scroll bar and the header.
 */
#include "controls/DataGrid.h"

#include "controls/MessageBoxes.h"
#include "controls/RecordsetModel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Every cell is edited as text in a line editor; each change that the user makes raises the
// grid's Change, and the text is stored only when the user changed it.
class TextDelegate : public QStyledItemDelegate {
public:
    explicit TextDelegate(DataGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        // Connected to textEdited rather than textChanged, so loading the editor in setEditorData
        // raises no Change; only the user's typing does.
        QObject::connect(editor, &QLineEdit::textEdited, grid_, &DataGrid::Change);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *line = static_cast<QLineEdit *>(editor);
        line->setText(index.data(Qt::EditRole).toString());
        // The modified flag is cleared after loading, so setModelData can tell whether the user
        // typed anything; an editor that closes unchanged stores nothing.
        line->setModified(false);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *line = static_cast<QLineEdit *>(editor);
        if (line->isModified())
            model->setData(index, line->text(), Qt::EditRole);
    }

private:
    DataGrid *grid_;
};

bool IsVerticalWheel(const QWheelEvent *e)
{
    const QPoint d = e->angleDelta();
    // True for a turn that is mainly vertical; a tie counts as vertical, and so does a zero delta.
    // For example, (x 30, y 120) is vertical, while (x 120, y 0) is not.
    return !(d.y() == 0 && d.x() != 0) && std::abs(d.y()) >= std::abs(d.x());
}

} // namespace

DataGrid::DataGrid(QWidget *parent) : QTableView(parent)
{
    setItemDelegate(new TextDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Tab leaves the grid like any other control instead of moving from cell to cell.
    setTabKeyNavigation(false);
    // The wheel over the vertical scroll bar and over the column headers is the grid's wheel.
    verticalScrollBar()->installEventFilter(this);
    // The header's wheel events arrive at its viewport, so the filter is installed there, and
    // eventFilter compares against that same object.
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // Raises Click only when the clicked cell is the current one after the click.
        if (index.isValid() && index == currentIndex())
            emit Click();
    });
}

void DataGrid::SetDataSource(RecordsetModel *model)
{
    model_ = model;
    setModel(model);
    // Connected after setModel, because setModel gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &, const QModelIndex &previous) {
                // Both values are -1 when there was no previous current cell.
                emit RowColChange(previous.isValid() ? previous.row() : -1,
                                  previous.isValid() ? previous.column() : -1);
            });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        int16_t cancel = 0;
        emit SelChange(cancel);
    });
    connect(model, &RecordsetModel::AfterUpdate, this, [this](int) { emit AfterUpdate(); });
    connect(model, &RecordsetModel::UpdateError, this, [this](int number, const QString &description) {
        int16_t response = 1;
        emit Error(int16_t(number), response);
        // Response starts at 1, so without a handler, or with any nonzero answer, the description
        // is shown.
        if (response != 0)
            MsgBox(description, MsgButtons::OK, MsgIcon::None, QString(), this);
    });
}

int DataGrid::Col() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : -1;
}

int DataGrid::Row() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

QVariant DataGrid::ColumnValue(int column) const
{
    const int row = Row();
    if (!model_ || row < 0)
        return {};
    return model_->Value(row, column);
}

QString DataGrid::ColumnText(int column) const
{
    const QVariant v = ColumnValue(column);
    return v.isNull() ? QString() : v.toString();
}

void DataGrid::SetColumnLocked(int column, bool locked)
{
    if (model_)
        model_->SetColumnLocked(column, locked);
}

bool DataGrid::ColumnLocked(int column) const
{
    // With no model, every column reads as locked.
    return model_ ? model_->ColumnLocked(column) : true;
}

int DataGrid::SelStartCol() const
{
    // With no model or no rows, this is -1 whatever selStart_ holds.
    if (!model_ || model_->rowCount() == 0)
        return -1;
    for (int c = 0; c < model_->columnCount(); ++c)
        if (selectionModel()->isColumnSelected(c, QModelIndex()))
            return c;
    return -1;
}

int DataGrid::SelEndCol() const
{
    if (!model_ || model_->rowCount() == 0)
        return -1;
    for (int c = model_->columnCount() - 1; c >= 0; --c)
        if (selectionModel()->isColumnSelected(c, QModelIndex()))
            return c;
    return -1;
}

void DataGrid::SetSelStartCol(int column)
{
    selStart_ = column;
    // The current end is kept if it lies further right; otherwise the range shrinks to this one
    // column. For example, with 2..5 selected, SetSelStartCol(3) gives 3..5 and SetSelStartCol(7)
    // gives 7..7.
    selEnd_ = column < 0 ? -1 : std::max(SelEndCol(), column);
    ApplySelection();
}

// The start becomes the smaller of the current start and the new end, or the new end alone when no
// column is selected. For example, with 2..5 selected, SetSelEndCol(1) gives 1..1.
void DataGrid::SetSelEndCol(int column)
{
    selEnd_ = column;
    if (column < 0)
        selStart_ = -1;
    else if (SelStartCol() >= 0)
        selStart_ = std::min(SelStartCol(), column);
    else
        selStart_ = column;
    ApplySelection();
}

void DataGrid::ApplySelection()
{
    if (!model_)
        return;
    if (selStart_ < 0 || selEnd_ < 0 || model_->rowCount() == 0) {
        if (selectionModel()->hasSelection())
            selectionModel()->clearSelection();
        return;
    }
    // An end past the last column is clamped to the last column.
    const int last = std::min(selEnd_, model_->columnCount() - 1);
    const QItemSelection columns(model_->index(0, selStart_), model_->index(model_->rowCount() - 1, last));
    // ClearAndSelect replaces any other selection, such as single cells, with every row of the
    // column range.
    selectionModel()->select(columns, QItemSelectionModel::ClearAndSelect);
}

void DataGrid::Scroll(int columns, int rows)
{
    // In per-item scroll mode the scroll bars count rows and columns, so adding to their value
    // moves by whole items, and setValue keeps the value within the bar's range.
    if (rows != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
    if (columns != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + columns);
}

void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in a cell's editor: the text is stored and the focus leaves the grid, as Tab does
    // from the grid itself, instead of going on to the next cell's editor.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        // Closed with NoHint so the view opens no editor in the neighbouring cell.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        // The focus moves on only if the grid still holds it once the editor has closed.
        if (hasFocus())
            focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

void DataGrid::wheelEvent(QWheelEvent *event)
{
    if (IsVerticalWheel(event)) {
        // Accepted and dropped, so the cells do not scroll and the parent widget does not get the
        // event.
        event->accept();
        return;
    }
    QTableView::wheelEvent(event);
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel
        && (watched == verticalScrollBar() || watched == horizontalHeader()->viewport())) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (!IsVerticalWheel(wheel))
            return QTableView::eventFilter(watched, event);
        auto *from = static_cast<QWidget *>(watched);
        // The position is mapped from the scroll bar or header, through global coordinates, into
        // the viewport, so the copy lands on the cells, where wheelEvent drops it too.
        const QPointF pos = viewport()->mapFromGlobal(from->mapToGlobal(wheel->position()));
        QWheelEvent onCells(pos, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                            wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(viewport(), &onCells);
        event->setAccepted(true);
        // Returning true keeps the scroll bar and the header from scrolling on the event
        // themselves.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}
