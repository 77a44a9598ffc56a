// The preview grid's rows: one row per record read, one column per field.
// Rows arrive in batches from the recovery run and are kept packed
// (RecordBatch); the view asks for the text of the cells it shows. The rows
// of deleted records are set apart: dimmed, struck out, and described as
// deleted to a screen reader; their text is shown as stored.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QStringList>
#include <memory>
#include <vector>

#include "RecordBatch.h"

namespace tarven {

class CRecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CRecordTableModel(QObject* parent = nullptr);

    // Replaces the columns; every row goes with the old ones.
    void SetColumns(const QStringList& titles);
    // Adds the batch's rows after the last row.
    void AppendBatch(std::shared_ptr<const RecordBatch> batch);
    // Removes every column and every row.
    void Clear();

    QString ColumnTitle(int column) const { return m_titles.value(column); }
    // The stored text of a cell; empty where the row has no such cell.
    std::string_view Cell(int row, int column) const;
    int CellCount(int row) const;
    // The row's record carries the deletion flag.
    bool IsDeleted(int row) const;
    // Rows of deleted records in the grid.
    qint64 DeletedCount() const { return m_deletedCount; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The batch that holds row, and the row's index inside it.
    std::pair<const RecordBatch*, int> Locate(int row) const;

    QStringList m_titles;
    std::vector<std::shared_ptr<const RecordBatch>> m_batches;
    std::vector<int> m_firstRows;  // first row of each batch, ascending
    int m_rowCount = 0;
    qint64 m_deletedCount = 0;
    QFont m_struckOut;  // for the rows of deleted records
};

}  // namespace tarven
