// The preview grid as a user works it: whole rows selected, Ctrl+A and
// Ctrl+C giving text a spreadsheet takes, Tab leaving the grid, and padded
// values not drawn as if they were cut.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>
#include <climits>

#include "GuiTestSupport.h"
#include "RecordGrid.h"
#include "RecordTableModel.h"

using gui_test::RowBatch;
using tarven::CCellTextDelegate;
using tarven::CRecordGrid;
using tarven::CRecordTableModel;

namespace {

// Re-exposes the delegate's protected initStyleOption, so a test can read the text and font a cell
// would be drawn with without painting anything.
struct DelegateProbe : CCellTextDelegate {
    using CCellTextDelegate::initStyleOption;
};

}  // namespace

class RecordGridTest : public QObject {
    Q_OBJECT
private slots:
    void copiedTextQuotesOnlyWhatASpreadsheetWouldSplit_data();
    void copiedTextQuotesOnlyWhatASpreadsheetWouldSplit();
    void copiedRowsComeInTableOrderOnceEach();
    void keyboardSelectsWholeRowsCopiesThemAndTabLeaves();
    void paddingIsNotDrawnSoAShortValueIsNotCut();
    void scrolledToTheEndTheTopRowIsWholeAndTheLastInView();
    void deletedRowsAreDrawnDimmedAndStruckOut();
};

// Each row pairs a stored cell with how it must appear once copied. Only a tab, a line break or a
// double quote makes the value quoted, and inner quotes are doubled: 5" disk becomes "5"" disk".
// Padding, the empty string and non-ASCII text pass through unchanged.
void RecordGridTest::copiedTextQuotesOnlyWhatASpreadsheetWouldSplit_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("copied");
    QTest::newRow("padded value kept as stored") << "ACME      "
                                                 << "ACME      ";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("tab") << "a\tb"
                         << "\"a\tb\"";
    QTest::newRow("memo with line breaks") << "line 1\r\nline 2"
                                           << "\"line 1\r\nline 2\"";
    QTest::newRow("quote") << "5\" disk"
                           << "\"5\"\" disk\"";
    QTest::newRow("non-ASCII") << "Müller"
                               << "Müller";
}

void RecordGridTest::copiedTextQuotesOnlyWhatASpreadsheetWouldSplit() {
    QFETCH(QString, cell);
    QFETCH(QString, copied);
    CRecordTableModel model;
    model.SetColumns({"ID", "VALUE"});
    model.AppendBatch(RowBatch({{"7", cell.toStdString()}}));
    // The selection covers both columns of the only row. The expected text is therefore "7", a
    // tab, the cell as copied, and one newline.
    QItemSelection selection(model.index(0, 0), model.index(0, 1));
    QCOMPARE(tarven::SelectedRowsAsText(model, selection), "7\t" + copied + "\n");
}

void RecordGridTest::copiedRowsComeInTableOrderOnceEach() {
    CRecordTableModel model;
    model.SetColumns({"N"});
    model.AppendBatch(RowBatch({{"0"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}}));
    // Picked bottom first, with overlapping ranges, as Ctrl and Shift clicks leave them.
    QItemSelection selection;
    // Rows 4–5, then 1–2, then 2–3 are selected, so row 2 is picked twice and row 0 not at all.
    // The result must list rows 1 to 5 once each, in ascending order.
    selection.select(model.index(4, 0), model.index(5, 0));
    selection.select(model.index(1, 0), model.index(2, 0));
    selection.select(model.index(2, 0), model.index(3, 0));
    QCOMPARE(tarven::SelectedRowsAsText(model, selection), QString("1\n2\n3\n4\n5\n"));
    // A row whose record was cut short copies the cells it has, then empty ones.
    model.AppendBatch(RowBatch({{}}));
    QCOMPARE(tarven::SelectedRowsAsText(model, QItemSelection(model.index(6, 0), model.index(6, 0))),
             QString("\n"));
}

void RecordGridTest::keyboardSelectsWholeRowsCopiesThemAndTabLeaves() {
    QWidget window;
    auto* grid = new CRecordGrid(&window);
    auto* after = new QLineEdit(&window);
    // The line edit comes after the grid in the window, so it is where focus must land when Tab
    // leaves the grid.
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(grid);
    layout->addWidget(after);
    CRecordTableModel model;
    model.SetColumns({"NAME", "CITY"});
    model.AppendBatch(RowBatch({{"Ann", "Oslo"}, {"Bob", "Rome"}, {"Cy", "Lima"}}));
    grid->setModel(&model);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    grid->setFocus();

    // A click on one cell selects its whole row; Shift+Down extends the selection.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model.index(1, 1)).center());
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    // Cleared first, so the comparison cannot pass on text left on the clipboard by an earlier
    // step.
    QApplication::clipboard()->clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // The click on row 1 and Shift+Down give rows 1 and 2, each copied with all its columns even
    // though only column 1 was clicked.
    QCOMPARE(QApplication::clipboard()->text(), QString("Bob\tRome\nCy\tLima\n"));

    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    // selectedRows counts only rows whose every column is selected, so 3 means Ctrl+A selected
    // whole rows rather than a block of cells.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 3);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("Ann\tOslo\nBob\tRome\nCy\tLima\n"));

    QTest::keyClick(grid, Qt::Key_Tab);
    // A single Tab must move focus out of the grid, not step to the next cell.
    QVERIFY(after->hasFocus());
}

void RecordGridTest::paddingIsNotDrawnSoAShortValueIsNotCut() {
    CRecordTableModel model;
    model.SetColumns({"NAME"});
    // Row 0 holds 254 characters: "ACME" plus 250 trailing blanks. Row 1 has leading blanks, and
    // row 2 has blanks both inside and at the end.
    model.AppendBatch(RowBatch({{"ACME" + std::string(250, ' ')}, {"  42"}, {"A  B  "}}));
    DelegateProbe delegate;
    const auto drawn = [&](int row) {
        QStyleOptionViewItem option;
        delegate.initStyleOption(&option, model.index(row, 0));
        return option.text;
    };
    // Only trailing blanks are dropped from the drawn text, so 254 characters become 4. The
    // leading blanks of "  42" and the double blank inside "A  B" stay.
    QCOMPARE(drawn(0), QString("ACME"));
    QCOMPARE(drawn(1), QString("  42"));  // leading blanks show where the value sits
    QCOMPARE(drawn(2), QString("A  B"));
    // The value itself is untouched: the tooltip and a copy keep every blank.
    QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString().size(), 254);
}

void RecordGridTest::scrolledToTheEndTheTopRowIsWholeAndTheLastInView() {
    CRecordGrid grid;
    // A fixed row height of 19 pixels makes each tried height leave a different remainder below
    // the last whole row.
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid.verticalHeader()->setDefaultSectionSize(19);
    CRecordTableModel model;
    model.SetColumns({"N"});
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 177; ++i)
        rows.push_back({std::to_string(i)});
    model.AppendBatch(RowBatch(rows));
    grid.setModel(&model);
    // Heights around whole multiples of the row height, the viewport's remainder differing.
    for (int height : {200, 209, 219, 228}) {
        grid.resize(300, height);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.scrollToBottom();
        // Lets the scroll and layout settle before rowAt and visualRect are read.
        QCoreApplication::processEvents();
        const int top = grid.rowAt(0);
        // The topmost visible row must start exactly at the viewport's top edge, not partly
        // scrolled off. Row 176, the last of 177, must end inside the viewport.
        QCOMPARE(grid.visualRect(model.index(top, 0)).top(), 0);
        const QRect last = grid.visualRect(model.index(176, 0));
        QVERIFY2(last.bottom() < grid.viewport()->height(), qPrintable(QString::number(height)));
    }
}

void RecordGridTest::deletedRowsAreDrawnDimmedAndStruckOut() {
    CRecordTableModel model;
    model.SetColumns({"NAME"});
    // The batch is built by hand so each row can carry its own deleted flag through BeginRow.
    auto batch = std::make_shared<tarven::RecordBatch>(std::make_shared<tarven::RowArena>());
    for (bool deleted : {false, true, true}) {
        batch->BeginRow(deleted);
        // RowCount counts finished rows, so rows 0 and 1 see 0 and 1 and get "WWWWWWWW   ", while
        // row 2 sees 2 and gets "        42". Row 0 is kept; rows 1 and 2 are deleted.
        batch->AppendCell(batch->RowCount() < 2 ? "WWWWWWWW   " : "        42");
        batch->EndRow();
    }
    model.AppendBatch(batch);

    DelegateProbe delegate;
    QStyleOptionViewItem kept, deleted;
    delegate.initStyleOption(&kept, model.index(0, 0));
    delegate.initStyleOption(&deleted, model.index(1, 0));
    QVERIFY(!kept.font.strikeOut());
    QVERIFY(deleted.font.strikeOut());
    // A deleted row still loses its trailing blanks when drawn.
    QCOMPARE(deleted.text, QString("WWWWWWWW"));

    // Drawn under the program's style sheet, which must not paint the model's colour over.
    CRecordGrid grid;
    grid.setModel(&model);
    grid.resize(300, 120);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QImage image = grid.viewport()->grab().toImage();
    // Returns the highest grey level inside a cell shrunk by one pixel on each side. The optional
    // width limits the scan to that many pixels from the cell's left edge.
    const auto brightest = [&](int row, int width = INT_MAX) {
        QRect cell = grid.visualRect(model.index(row, 0)).adjusted(1, 1, -1, -1);
        cell.setWidth(std::min(cell.width(), width));
        int most = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                most = std::max(most, qGray(image.pixel(x, y)));
        return most;
    };
    const int background = qGray(grid.palette().color(QPalette::Base).rgb());
    const int keptText = brightest(0), deletedText = brightest(1);
    // The deleted row's brightest pixel must rise more than 40 above the background, so it is
    // visible. It must also stay more than 60 below the kept row's brightest pixel, so it is
    // dimmed.
    QVERIFY2(
        deletedText > background + 40 && deletedText + 60 < keptText,
        qPrintable(
            QString("background %1, kept %2, deleted %3").arg(background).arg(keptText).arg(deletedText)));
    // A number's leading blanks are not struck: the line would read as a minus sign.
    const int blanks = grid.fontMetrics().horizontalAdvance(QString(8, ' '));
    // Over the blanks, minus two pixels of margin, nothing may reach 20 above the background, so
    // no strike line is drawn there. The whole cell must still show the struck digits.
    QVERIFY2(brightest(2, blanks - 2) < background + 20,
             qPrintable(QString::number(brightest(2, blanks - 2))));
    QVERIFY(brightest(2) > background + 40);
}

GUI_TEST_MAIN(RecordGridTest)
#include "RecordGridTest.moc"
