/*
 * Presents the appended RecordBatch objects as one flat table. m_firstRows holds each batch's
 * first row in the grid, and Locate searches it to map a grid row to a batch and a row index
 * inside that batch. data turns the stored UTF-8 bytes into text and marks the rows of deleted
 * records with a grey colour, a struck-out font and an accessible description.
 */
#include "RecordTableModel.h"

#include <QColor>
#include <QFont>
#include <algorithm>
#include <climits>

namespace tarven {
namespace {

// The scheme's text for what is unavailable: readable, plainly behind the rest.
constexpr QRgb kDeletedText = 0x8a8d94;

// Only the strike-out is set, so the view's own face and size stay.
QFont StruckOutFont() {
    QFont font;
    font.setStrikeOut(true);
    font.setResolveMask(QFont::StrikeOutResolved);
    return font;
}

}  // namespace

CRecordTableModel::CRecordTableModel(QObject* parent)
    : QAbstractTableModel(parent), m_struckOut(StruckOutFont()) {}

void CRecordTableModel::SetColumns(const QStringList& titles) {
    // The reset brackets the clearing, so views drop their indexes before the batches go.
    beginResetModel();
    m_titles = titles;
    m_batches.clear();
    m_firstRows.clear();
    m_rowCount = 0;
    m_deletedCount = 0;
    endResetModel();
}

void CRecordTableModel::AppendBatch(std::shared_ptr<const RecordBatch> batch) {
    // A null or empty batch is never stored, which keeps m_firstRows strictly ascending for
    // Locate.
    if (!batch || batch->RowCount() == 0)
        return;
    // A grid holds at most INT_MAX rows; a table that large is cut there.
    const int rows = std::min(batch->RowCount(), INT_MAX - m_rowCount);
    // Once the grid holds INT_MAX rows, every further batch is dropped.
    if (rows <= 0)
        return;
    // For example, with 1000 rows already present and 500 new ones, rows 1000 to 1499 are
    // announced.
    beginInsertRows(QModelIndex(), m_rowCount, m_rowCount + rows - 1);
    m_firstRows.push_back(m_rowCount);
    // A whole batch adds its precomputed deleted count. A cut batch adds only the flags of the
    // rows it keeps.
    if (rows == batch->RowCount()) {
        m_deletedCount += batch->DeletedCount();
    } else {
        for (int i = 0; i < rows; ++i)
            m_deletedCount += batch->IsDeleted(i);
    }
    m_batches.push_back(std::move(batch));
    // The count is raised before endInsertRows, so rowCount already matches when the view reacts.
    m_rowCount += rows;
    endInsertRows();
}

void CRecordTableModel::Clear() {
    SetColumns(QStringList());
}

std::pair<const RecordBatch*, int> CRecordTableModel::Locate(int row) const {
    // Callers turn the null batch into an empty cell, 0 or false.
    if (row < 0 || row >= m_rowCount)
        return {nullptr, 0};
    // For example, with first rows {0, 1000, 1500}, row 1200 finds 1500 at index 2. One less is
    // batch 1, and the row sits 200 rows inside it. Because the first entry is 0, the index never
    // drops below zero.
    auto next = std::upper_bound(m_firstRows.begin(), m_firstRows.end(), row);
    const size_t index = size_t(next - m_firstRows.begin()) - 1;
    return {m_batches[index].get(), row - m_firstRows[index]};
}

std::string_view CRecordTableModel::Cell(int row, int column) const {
    auto [batch, inBatch] = Locate(row);
    return batch ? batch->Cell(inBatch, column) : std::string_view();
}

int CRecordTableModel::CellCount(int row) const {
    auto [batch, inBatch] = Locate(row);
    return batch ? batch->CellCount(inBatch) : 0;
}

bool CRecordTableModel::IsDeleted(int row) const {
    auto [batch, inBatch] = Locate(row);
    return batch && batch->IsDeleted(inBatch);
}

int CRecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rowCount;
}

int CRecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant CRecordTableModel::data(const QModelIndex& index, int role) const {
    // Invalid indexes and child indexes get no data.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const std::string_view text = Cell(index.row(), index.column());
            return QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::ForegroundRole:
            // An empty QVariant leaves the view's own palette in force.
            return IsDeleted(index.row()) ? QVariant(QColor(kDeletedText)) : QVariant();
        case Qt::FontRole:
            return IsDeleted(index.row()) ? QVariant(m_struckOut) : QVariant();
        case Qt::AccessibleDescriptionRole:
            return IsDeleted(index.row()) ? QVariant(QStringLiteral("Deleted record")) : QVariant();
        default:
            return QVariant();
    }
}

QVariant CRecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The vertical header is left to the base class, which numbers the rows.
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= m_titles.size())
        return QVariant();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return m_titles.at(section);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return QVariant();
    }
}

Qt::ItemFlags CRecordTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without ItemIsEditable, cells can be selected but never edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace tarven
