/*
 * Copies a dBASE table into a new table file record by record, and its memos into a new memo file
 * through a MemoFileWriter. The constructor picks the memo fields whose cells must point at the
 * new memo file. Begin writes a header that counts no records, the descriptors and the memo
 * header. WriteRecord moves each field's bytes to its offset in the copy and replaces each memo
 * pointer with the copy's block number. m_copiedMemos lets a block that several records name be
 * appended once. Finish must come last: it seeks back and rewrites the header with the real count.
 */
#include "DbfTableWriter.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "ByteWriting.h"

namespace output {
namespace {

// FoxPro marks memos, binary ones and OLE objects alike as text; only
// pictures have a type of their own, and some readers skip other types.
FptBlockType BlockTypeOf(const dbf::Dbf_Field& field) {
    return field.type == 'P' ? FptBlockType::Picture : FptBlockType::Text;
}

// A picture and a text memo in one block are copied apart, each with its type.
int64_t CopyKey(int64_t block, FptBlockType type) {
    // Block 7 gives key 14 as text and 15 as a picture, so the two kinds never share a key.
    return 2 * block + (type == FptBlockType::Picture ? 1 : 0);
}

}  // namespace

DbfTableWriter::DbfTableWriter(dbf::Dbf_Connection& source, const DbfCopyLayout& layout, std::FILE* table,
                               std::FILE* memo)
    : m_source(source), m_layout(layout), m_table(table) {
    // Without a memo writer m_memoFields stays empty, and memo cells keep the source's bytes as
    // the field copy in WriteRecord leaves them.
    if (memo && layout.memo != MemoFileKind::None)
        m_memo = std::make_unique<MemoFileWriter>(memo, layout.memo, layout.memoBlockSize);
    for (const CopyField& field : layout.fields) {
        const dbf::Dbf_Field& s = *field.source;
        // A memo field of length 0 has no room for a block number, so it is not relinked.
        if (m_memo && s.IsMemo() && s.length > 0)
            m_memoFields.push_back(MemoField{&field, BlockTypeOf(s)});
    }
}

void DbfTableWriter::WriteHeader(int64_t records) {
    uint8_t header[68] = {};
    header[0] = m_layout.version;
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    header[1] = uint8_t(today.tm_year);  // years since 1900, as dBASE stores them
    header[2] = uint8_t(today.tm_mon + 1);
    header[3] = uint8_t(today.tm_mday);
    // The count field is 4 bytes, so larger counts are clamped to UINT32_MAX.
    StoreLE(header + 4, uint64_t(std::min<int64_t>(records, UINT32_MAX)), 4);
    StoreLE(header + 8, uint64_t(m_layout.HeaderSize()), 2);
    StoreLE(header + 10, uint64_t(m_layout.recordLength), 2);
    header[28] = m_layout.tableFlags;
    header[29] = m_layout.languageDriver;
    // Wide descriptors need a 68-byte header whose bytes 32..63 hold the driver name, cut to 32
    // bytes; other layouts use 32 bytes.
    const size_t size = m_layout.WideDescriptors() ? 68 : 32;
    if (m_layout.WideDescriptors())
        std::memcpy(header + 32, m_layout.driverName.data(),
                    std::min<size_t>(m_layout.driverName.size(), 32));
    WriteAll(m_table, header, size);
}

void DbfTableWriter::WriteDescriptors() {
    const bool foxPro =
        m_layout.dialect == dbf::Dialect::FoxPro2 || m_layout.dialect == dbf::Dialect::VisualFoxPro;
    const bool visualFoxPro = m_layout.dialect == dbf::Dialect::VisualFoxPro;
    for (const CopyField& field : m_layout.fields) {
        const dbf::Dbf_Field& s = *field.source;
        uint8_t d[48] = {};
        if (m_layout.WideDescriptors()) {
            // Taking at most 31 bytes leaves byte 31 zero, which ends the name.
            std::memcpy(d, field.name.data(), std::min<size_t>(field.name.size(), 31));
            d[32] = uint8_t(field.type);
            d[33] = uint8_t(field.length);
            d[34] = uint8_t(field.decimals);
            StoreLE(d + 40, s.autoIncrementNext, 4);
            WriteAll(m_table, d, 48);
            continue;
        }
        std::memcpy(d, field.name.data(), std::min<size_t>(field.name.size(), 11));
        d[11] = uint8_t(field.type);
        // Only FoxPro layouts store each field's offset in the record, at bytes 12..15; others
        // leave them zero.
        if (foxPro)
            StoreLE(d + 12, field.offset, 4);
        d[16] = uint8_t(field.length);
        d[17] = uint8_t(field.decimals);
        if (visualFoxPro) {
            d[18] = s.flags;
            StoreLE(d + 19, s.autoIncrementNext, 4);
            d[23] = s.autoIncrementStep;
        } else if (s.encoding == dbf::ValueEncoding::NullFlags) {
            d[18] = s.flags;
        }
        WriteAll(m_table, d, 32);
    }
    const uint8_t terminator = dbf::kHeaderTerminator;
    WriteAll(m_table, &terminator, 1);
    // After the terminator, wide layouts take their field properties and Visual FoxPro takes its
    // zeroed backlink.
    if (m_layout.WideDescriptors()) {
        WriteAll(m_table, m_layout.fieldProperties.data(), m_layout.fieldProperties.size());
    } else if (visualFoxPro) {
        static const uint8_t kBacklink[dbf::kBacklinkSize] = {};  // no database container
        WriteAll(m_table, kBacklink, sizeof kBacklink);
    }
}

void DbfTableWriter::Begin() {
    WriteHeader(0);  // the count is filled in by Finish
    WriteDescriptors();
    if (m_memo)
        m_memo->Begin();
}

void DbfTableWriter::WriteRecord(const uint8_t* stored) {
    // The buffer is reused, and every byte is rewritten below, so no bytes from the previous
    // record survive.
    m_record.resize(m_layout.recordLength);
    m_record[0] = stored[0] == '*' ? '*' : ' ';
    for (const CopyField& field : m_layout.fields)
        std::memcpy(m_record.data() + field.offset, stored + field.source->offset, size_t(field.length));

    // Memo cells are overwritten here, after the plain copy above put the source's pointer bytes
    // in them.
    for (const MemoField& memoField : m_memoFields) {
        const dbf::Dbf_Field& field = *memoField.field->source;
        uint8_t* cell = m_record.data() + memoField.field->offset;
        const int64_t block = dbf::Dbf_Connection::MemoBlock(field, stored);
        const size_t length = size_t(field.length);
        // Binary memo cells hold the block as 4 little-endian bytes, all zero when there is no
        // memo.
        if (field.encoding == dbf::ValueEncoding::MemoBinary) {
            std::memset(cell, 0, length);
            if (const uint32_t copy = CopyMemo(block, memoField.blockType); copy != 0)
                StoreLE(cell, copy, 4);
            continue;
        }
        std::memset(cell, ' ', length);
        // A memo whose block number would not fit the field is not written:
        // nothing could point at it.
        const uint32_t* copied =
            block > 0 ? m_copiedMemos.Find(CopyKey(block, memoField.blockType)) : nullptr;
        // If the block that the next append would get already has more digits than the field
        // (field length 4, next block 10000), the memo is counted as unlinked when it has bytes,
        // and it is not appended.
        if (!copied && std::to_string(m_memo->NextBlock()).size() > length) {
            m_memoBytes.clear();
            if (block > 0)
                m_source.ReadMemoBytes(block, m_memoBytes);
            m_unlinkedMemos += !m_memoBytes.empty();
            continue;
        }
        const uint32_t copy = copied ? *copied : CopyMemo(block, memoField.blockType);
        if (copy == 0)
            continue;
        const std::string number = std::to_string(copy);
        // A block shared by fields of different lengths may already have been copied through a
        // wider field.
        if (number.size() > length) {  // written for a field with more room
            ++m_unlinkedMemos;
            continue;
        }
        // Digits are right-aligned in the blank cell: a length of 10 and block 42 give eight
        // blanks, then "42".
        std::memcpy(cell + length - number.size(), number.data(), number.size());
    }
    WriteAll(m_table, m_record.data(), m_record.size());
    ++m_written;
}

uint32_t DbfTableWriter::CopyMemo(int64_t block, FptBlockType type) {
    if (block <= 0)
        return 0;
    const int64_t key = CopyKey(block, type);
    // A result of 0 is also stored, so an empty memo is read only once.
    if (const uint32_t* copied = m_copiedMemos.Find(key))
        return *copied;
    // Every byte, zero bytes too: the preview leaves them out of the text it
    // shows, but a memo may hold binary data.
    m_memoBytes.clear();
    m_source.ReadMemoBytes(block, m_memoBytes);
    const uint32_t copy = m_memoBytes.empty() ? 0 : m_memo->Append(m_memoBytes, type);
    m_copiedMemos.Add(key, copy);
    return copy;
}

void DbfTableWriter::Finish() {
    const uint8_t endOfFile = dbf::kEndOfFile;
    WriteAll(m_table, &endOfFile, 1);
    // The header is rewritten with m_written, which also counts records flagged deleted.
    SeekToStart(m_table);
    WriteHeader(m_written);
    if (m_memo)
        m_memo->Finish();
}

}  // namespace output
