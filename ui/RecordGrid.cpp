#include "RecordGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "RecordTableModel.h"

namespace tarven {
namespace {

void AppendCell(QString& out, std::string_view cell) {
    const QString text = QString::fromUtf8(cell.data(), qsizetype(cell.size()));
    const bool quote = text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n')) ||
                       text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('"'));
    if (!quote) {
        out += text;
        return;
    }
    out += QLatin1Char('"');
    out += QString(text).replace(QLatin1Char('"'), QLatin1String("\"\""));
    out += QLatin1Char('"');
}

}  // namespace

CRecordGrid::CRecordGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTabKeyNavigation(false);
    setItemDelegate(new CCellTextDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void CRecordGrid::updateGeometries() {
    QTableView::updateGeometries();
    // Scrolled to the end, the last row would sit on the bottom edge and the
    // top row would be cut by the header. The range ends on a whole row
    // instead: the last row is in full view with room below it, and the top
    // row is whole.
    QScrollBar* bar = verticalScrollBar();
    const int row = verticalHeader()->defaultSectionSize();
    if (verticalScrollMode() != QAbstractItemView::ScrollPerPixel || row <= 0 || bar->maximum() <= 0)
        return;
    const int end = (bar->maximum() + row - 1) / row * row;
    if (end != bar->maximum())
        bar->setMaximum(end);
}

void CRecordGrid::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        CopySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CRecordGrid::CopySelection() {
    const auto* records = qobject_cast<const CRecordTableModel*>(model());
    if (!records || !selectionModel())
        return;
    const QString text = SelectedRowsAsText(*records, selectionModel()->selection());
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString SelectedRowsAsText(const CRecordTableModel& model, const QItemSelection& selection) {
    // Ranges come in the order the user picked them; rows go out in table order, once each.
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : selection)
        if (range.isValid())
            spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());

    QString out;
    const int columns = model.columnCount();
    int next = 0;  // first row not yet written
    for (auto [top, bottom] : spans) {
        for (int row = std::max(top, next); row <= bottom; ++row) {
            for (int column = 0; column < columns; ++column) {
                if (column > 0)
                    out += QLatin1Char('\t');
                AppendCell(out, model.Cell(row, column));
            }
            out += QLatin1Char('\n');
        }
        next = std::max(next, bottom + 1);
    }
    return out;
}

void CCellTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    qsizetype blanks = 0;
    while (blanks < cell.text.size() && cell.text.at(blanks) == QLatin1Char(' '))
        ++blanks;
    if (!cell.font.strikeOut() || blanks == 0 || blanks == cell.text.size()) {
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
        return;
    }
    // The cell as usual without its text (background, selection, focus),
    // then the text from its first character on, where the blanks put it.
    QStyleOptionViewItem frame = cell;
    frame.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &frame, painter, cell.widget);
    QStyleOptionViewItem text = cell;
    text.rect.setLeft(cell.rect.left() + cell.fontMetrics.horizontalAdvance(cell.text.left(blanks)));
    text.text = cell.text.mid(blanks);
    text.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, cell.widget);
}

void CCellTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    qsizetype end = option->text.size();
    while (end > 0 && option->text.at(end - 1) == QLatin1Char(' '))
        --end;
    option->text.truncate(end);
}

}  // namespace tarven
