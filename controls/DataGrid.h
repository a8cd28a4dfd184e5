#pragma once

// A data-bound grid over a RecordsetModel (its data control), with the operations and events
// that a window of this program relies on:
//   - Col(), Row(): the current cell; ColumnText()/ColumnValue(): a column of the current row;
//   - column locks (a locked column cannot be typed into);
//   - SelStartCol()/SelEndCol(): the first and last whole column selected (-1 for none); setting
//     either to -1 removes the column selection;
//   - Scroll(columns, rows): moves the view by whole columns and rows;
//   - events: Click (a mouse click on a cell, after the cell became current), RowColChange (the
//     current cell moved; the previous row and column), SelChange (the selection changed),
//     Change (the user edited the text of the current cell), AfterUpdate (an edited row has been
//     stored), Error (the database refused a typed value; a handler that sets Response to 0 keeps
//     the grid from showing the error itself).
//
// A cell is typed into when a key with text is pressed on it, on F2, and on a double-click unless
// the owner leaves that out of the edit triggers (the code grid does); the edited text is stored
// into the row when the editor closes, only if the user changed it.
//
// Tab and Shift+Tab move the focus out of the grid to the next and the previous control of the
// window, as they do from any other control, also while a cell is being typed into (the typed
// text is kept); the arrow keys move between cells.
//
// Mouse wheel: the grid does not scroll on the vertical wheel by itself. Its owner scrolls it,
// one row per wheel message, through a wheel hook that stands in front of the grid (the hook
// sees each wheel message on the cells, the headers and the vertical scroll bar, then lets it
// go on to the grid, which takes it without moving). A horizontal wheel scrolls the columns as
// usual.

#include <QTableView>
#include <cstdint>

class RecordsetModel;

class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);

    // Binds the grid to its data control.
    void SetDataSource(RecordsetModel *model);

    // The current column and row, -1 when there is no current cell.
    int Col() const;
    int Row() const;
    // The text (Null reads as the empty text) and the value of a column in the current row.
    QString ColumnText(int column) const;
    QVariant ColumnValue(int column) const;

    void SetColumnLocked(int column, bool locked);
    bool ColumnLocked(int column) const;

    // Whole columns selected: the first and the last, -1 when none is selected. Setting either
    // to -1 removes the column selection; setting both to columns selects that range.
    int SelStartCol() const;
    int SelEndCol() const;
    void SetSelStartCol(int column);
    void SetSelEndCol(int column);

    // Moves the view by whole columns and rows (negative: towards the first); the view stops at
    // its first and last row and column.
    void Scroll(int columns, int rows);

signals:
    void Click();
    void RowColChange(int LastRow, int LastCol);
    void SelChange(int16_t &Cancel);
    void Change();
    void AfterUpdate();
    void Error(int16_t DataError, int16_t &Response);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ApplySelection();

    RecordsetModel *model_ = nullptr;
    int selStart_ = -1;
    int selEnd_ = -1;
};
