// The grid's packed rows and the model the view reads them through.
#include <QAbstractItemModelTester>
#include <QColor>
#include <QFont>
#include <QSignalSpy>

#include "GuiTestSupport.h"
#include "RecordBatch.h"
#include "RecordTableModel.h"

using gui_test::RowBatch;
using tarven::CRecordTableModel;
using tarven::RecordBatch;

class RecordModelTest : public QObject {
    Q_OBJECT
private slots:
    void batchKeepsEveryCellWhateverItsLength_data();
    void batchKeepsEveryCellWhateverItsLength();
    void shortRowHasOnlyItsLeadingCells();
    void rowsStayWholeAcrossArenaBlocks();
    void modelReadsRowsAcrossBatches();
    void modelPassesTheItemModelTester();
    void settingColumnsClearsTheRows();
    void deletedRowsAreSetApartAndCounted();
};

// 127 and 128 straddle the step from one prefix byte to two, and 16383 and 16384 the step from two
// to three. 0 and 70000 cover an empty cell and a three-byte length.
void RecordModelTest::batchKeepsEveryCellWhateverItsLength_data() {
    QTest::addColumn<int>("length");
    // Around the boundaries of the length prefix (7 bits a byte).
    for (int length : {0, 1, 127, 128, 255, 16383, 16384, 70000})
        QTest::addRow("%d bytes", length) << length;
}

void RecordModelTest::batchKeepsEveryCellWhateverItsLength() {
    QFETCH(int, length);
    std::string text;
    // Cycling through a to z makes a read starting at the wrong offset show up as different text.
    for (int i = 0; i < length; ++i)
        text += char('a' + i % 26);
    // The long cell sits between two short ones, so a misread length would shift "after". The
    // second row holds the long cell alone.
    auto batch = RowBatch({{"before", text, "after"}, {text}});
    QCOMPARE(batch->RowCount(), 2);
    QCOMPARE(batch->CellCount(0), 3);
    QCOMPARE(batch->Cell(0, 0), std::string_view("before"));
    QCOMPARE(batch->Cell(0, 1), std::string_view(text));
    QCOMPARE(batch->Cell(0, 2), std::string_view("after"));
    QCOMPARE(batch->Cell(1, 0), std::string_view(text));
}

void RecordModelTest::shortRowHasOnlyItsLeadingCells() {
    // A stop in the middle of a record leaves a row with fewer cells.
    auto batch = RowBatch({{"a", "b", "c"}, {"d"}, {"e", "f", "g"}});
    CRecordTableModel model;
    model.SetColumns({"X", "Y", "Z"});
    model.AppendBatch(batch);
    // The short row reports one cell. Its missing columns read as an empty string rather than
    // failing or borrowing the next row's cells.
    QCOMPARE(model.CellCount(1), 1);
    QCOMPARE(model.data(model.index(1, 0)).toString(), QString("d"));
    QCOMPARE(model.data(model.index(1, 1)).toString(), QString());
    QCOMPARE(model.data(model.index(1, 2)).toString(), QString());
    QCOMPARE(model.data(model.index(2, 2)).toString(), QString("g"));
}

void RecordModelTest::rowsStayWholeAcrossArenaBlocks() {
    // Enough text for several 4 MiB blocks, rows that straddle a block's end
    // (moved whole to the next), and one row larger than a block.
    auto arena = std::make_shared<tarven::RowArena>();
    RecordBatch batch(arena);
    // Each cell is bracketed by '<' and '>' and filled with a letter chosen by row and cell, so a
    // cut, a shift or a swapped cell fails the comparison.
    auto text = [](int row, int cell, size_t length) {
        std::string s(length, char('a' + (row + cell) % 26));
        s.front() = '<';
        s.back() = '>';
        return s;
    };
    auto length = [](int row, int cell) {
        // Row 500's three cells are 9 MiB each, larger than a 4 MiB block. Every other cell is
        // between 1000 and 9999 bytes.
        return size_t(row == 500 ? 9 << 20 : 1000 + (row * 37 + cell * 11) % 9000);
    };
    const int rows = 1500, cells = 3;
    for (int row = 0; row < rows; ++row) {
        batch.BeginRow();
        for (int cell = 0; cell < cells; ++cell)
            batch.AppendCell(text(row, cell, length(row, cell)));
        batch.EndRow();
    }
    arena->Close();
    // Row 500 alone holds 27 MiB, so the arena must report more than 24 MiB reserved.
    QVERIFY(arena->ReservedBytes() > (size_t(24) << 20));
    // Every cell of every row is read back only after Close.
    for (int row = 0; row < rows; ++row)
        for (int cell = 0; cell < cells; ++cell)
            QVERIFY2(batch.Cell(row, cell) == text(row, cell, length(row, cell)),
                     qPrintable(QString("row %1 cell %2").arg(row).arg(cell)));
}

void RecordModelTest::modelReadsRowsAcrossBatches() {
    CRecordTableModel model;
    model.SetColumns({"NAME", "MEMO"});
    // Counts rowsInserted, to show that each AppendBatch gives exactly one insertion.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    int next = 0;
    // Batches of 1, 3000, 2 and 4096 rows cover rows 0, 1–3000, 3001–3002 and 3003–7098, so next
    // ends at 7099. The sampled rows include the first and last row of each batch.
    for (int size : {1, 3000, 2, 4096}) {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < size; ++i, ++next)
            rows.push_back({"row" + std::to_string(next), u8"Grüße " + std::to_string(next)});
        model.AppendBatch(RowBatch(rows));
    }
    QCOMPARE(inserted.count(), 4);  // one insertion per batch
    QCOMPARE(model.rowCount(), next);
    QCOMPARE(model.columnCount(), 2);
    for (int row : {0, 1, 3000, 3001, 3002, 3003, next - 1}) {
        QCOMPARE(model.data(model.index(row, 0)).toString(), QString("row%1").arg(row));
        QCOMPARE(model.data(model.index(row, 1)).toString(), QString::fromUtf8(u8"Grüße %1").arg(row));
        // The tooltip repeats the full stored text of the cell.
        QCOMPARE(model.data(model.index(row, 1), Qt::ToolTipRole), model.data(model.index(row, 1)));
    }
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("MEMO"));
    // The grid is read-only: no cell may be edited.
    QVERIFY(!model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

void RecordModelTest::modelPassesTheItemModelTester() {
    CRecordTableModel model;
    // The tester watches every change below and fails the test on any inconsistency between the
    // model's signals and its counts.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetColumns({"A", "B", "C"});
    // The second row has two cells in three columns, a short row the tester must also accept.
    model.AppendBatch(RowBatch({{"1", "2", "3"}, {"4", "5"}}));
    model.AppendBatch(RowBatch({}));  // an empty hand-over changes nothing
    model.AppendBatch(RowBatch({{"6", "7", "8"}}));
    QCOMPARE(model.rowCount(), 3);
    // Clear drops the columns as well as the rows, so SetColumns is needed before rows can be
    // appended again.
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    model.SetColumns({"D"});
    model.AppendBatch(RowBatch({{"9"}}));
}

void RecordModelTest::settingColumnsClearsTheRows() {
    CRecordTableModel model;
    model.SetColumns({"A"});
    model.AppendBatch(RowBatch({{"1"}, {"2"}}));
    // Replacing the columns empties the rows, because old rows would no longer match the new
    // titles.
    model.SetColumns({"B", "C"});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.ColumnTitle(1), QString("C"));
}

void RecordModelTest::deletedRowsAreSetApartAndCounted() {
    // Flags across batches and across the arena's blocks: each row keeps its own.
    auto arena = std::make_shared<tarven::RowArena>();
    // Every third row (i % 3 == 0) is flagged deleted. The row equal to bigCell gets a 5 MiB cell,
    // larger than a 4 MiB block, so flags are also checked on either side of a new block.
    auto batch = [&](int first, int rows, int bigCell) {
        auto b = std::make_shared<RecordBatch>(arena);
        for (int i = first; i < first + rows; ++i) {
            b->BeginRow(i % 3 == 0);
            b->AppendCell("row" + std::to_string(i));
            b->AppendCell(std::string(i == bigCell ? 5 << 20 : 3, 'x'));
            b->EndRow();
        }
        return b;
    };
    CRecordTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetColumns({"NAME", "TEXT"});
    auto first = batch(0, 100, 50);
    // Rows 0 to 99 include 34 multiples of 3 (0, 3, …, 99).
    QCOMPARE(first->DeletedCount(), 34);
    model.AppendBatch(first);
    model.AppendBatch(batch(100, 5000, -1));
    QCOMPARE(model.rowCount(), 5100);
    // Multiples of 3 from 0 to 5099 number 5100 / 3 = 1700, so the 34 from the first batch and the
    // 1666 from the second add up.
    QCOMPARE(model.DeletedCount(), qint64(1700));

    // The sampled rows cover the first batch's start, the big-cell row 50 and its neighbour, the
    // border between 99 and 100, and the last row.
    for (int row : {0, 1, 2, 3, 50, 51, 99, 100, 101, 102, 5099}) {
        const bool deleted = row % 3 == 0;
        QCOMPARE(model.IsDeleted(row), deleted);
        for (int column : {0, 1}) {
            const QModelIndex index = model.index(row, column);
            const QVariant foreground = model.data(index, Qt::ForegroundRole);
            const QVariant font = model.data(index, Qt::FontRole);
            QCOMPARE(foreground.isValid(), deleted);
            QCOMPARE(font.isValid(), deleted);
            QCOMPARE(model.data(index, Qt::AccessibleDescriptionRole).toString(),
                     deleted ? QString("Deleted record") : QString());
            if (deleted) {
                QVERIFY(foreground.value<QColor>().lightness() < QColor(0xe6e6e6).lightness());
                const QFont struck = font.value<QFont>();
                QVERIFY(struck.strikeOut());
                // Only the strike-out is set: the view's own face and size stay.
                QCOMPARE(struck.resolveMask(), uint(QFont::StrikeOutResolved));
            }
            // The text stays as stored: a deleted record is shown, not hidden.
            QCOMPARE(model.data(index).toString(),
                     QString::fromStdString(std::string(model.Cell(row, column))));
        }
    }
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("row0"));
    // Rows outside 0 to 5099 read as not deleted rather than failing.
    QVERIFY(!model.IsDeleted(-1) && !model.IsDeleted(5100));

    model.SetColumns({"A"});
    // Setting new columns also resets the deleted count kept with the rows.
    QCOMPARE(model.DeletedCount(), qint64(0));
}

GUI_TEST_MAIN(RecordModelTest)
#include "RecordModelTest.moc"
