/*
 * Opens a table through the recovery engine, with the donor when one is given, then walks every
 * record once. It keeps the field names and types, each row's cells as the preview grid shows
 * them, and, for "G" fields and binary memos, the raw memo bytes read from the block that record
 * names. Open must report Ready before any field or record is read, and the table is closed after
 * the last row.
 */
#include "PreviewReader.h"

#include "Dbf_Recovery.h"

namespace testing_support {

PreviewTable ReadAsPreview(const std::string& table, const std::string& donor,
                           const std::string& codePageName) {
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage(codePageName);
    dbf::Dbf_Recovery recovery(running, codePage);
    PreviewTable preview;
    if (recovery.Open(table, donor) != dbf::RecoveryOutcome::Ready)
        return preview;
    dbf::Dbf_Connection& engine = recovery.Connection();
    for (int i = 0; i < recovery.FieldCount(); ++i) {
        preview.names.push_back(engine.GetFieldName(i + 1));
        preview.types.push_back(engine.Field(i).Type());
    }
    dbf::Dbf_RecordText record;
    for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
        engine.ReadRecordText(r, record);
        // The record's field bytes are copied so that the memo block number can be read from them
        // for each field of the row.
        const uint8_t* view = engine.ReadRecordBytes(r, engine.FieldSpan());
        const std::vector<uint8_t> stored(view, view + engine.FieldSpan());
        std::vector<std::string> row;
        std::vector<std::optional<std::string>> ole;
        for (size_t i = 0; i < record.CellCount(); ++i) {
            // OLE objects and binary memos keep their bytes in an Access copy.
            const dbf::Dbf_Field& field = engine.Field(int(i));
            std::optional<std::string> bytes;
            if (field.IsMemo() && (field.Type() == 'G' || field.binaryMemo)) {
                std::string memo;
                const int64_t block = dbf::Dbf_Connection::MemoBlock(field, stored.data());
                // A block of zero or less, a failed read or an empty memo leaves bytes unset, so
                // that cell's entry in ole is nullopt.
                if (block > 0 && engine.ReadMemoBytes(block, memo) && !memo.empty())
                    bytes = memo;
            }
            // A "G" cell always shows the literal "OLE", whatever its text; a binary memo keeps
            // its cell text.
            row.emplace_back(field.Type() == 'G' ? std::string("OLE") : std::string(record.Cell(i)));
            ole.push_back(bytes);
        }
        preview.rows.push_back(row);
        preview.ole.push_back(ole);
    }
    engine.CloseTable();
    return preview;
}

}  // namespace testing_support
