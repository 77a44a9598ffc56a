// The preview grid: a table of the records read, selected by whole rows.
// Ctrl+A selects every row and Ctrl+C copies the selected rows as
// tab-separated text, the form spreadsheets take when it is pasted; Tab
// leaves the grid for the next control.
#pragma once

#include <QItemSelection>
#include <QStyledItemDelegate>
#include <QTableView>

namespace tarven {

class CRecordTableModel;

class CRecordGrid : public QTableView {
    Q_OBJECT
public:
    explicit CRecordGrid(QWidget* parent = nullptr);

    // Puts the selected rows on the clipboard; nothing when none is selected.
    void CopySelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void updateGeometries() override;
};

// The rows of the selection, top to bottom, one line each ending in a line
// break, their cells separated by tabs and quoted (as spreadsheets quote)
// where a cell holds a tab, a line break or a quote. Cells are as stored:
// blanks are kept.
QString SelectedRowsAsText(const CRecordTableModel& model, const QItemSelection& selection);

// Draws a cell's text without its trailing blanks, which cannot be seen, so
// that a value padded to its field's length is not cut short with "…"
// when only the padding does not fit. In a struck-out cell (a deleted
// record) the line runs under the characters only: struck leading blanks
// would make "   6" read as "-6".
class CCellTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace tarven
