#include "DbfTableWriter.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace output {
namespace {

bool IsMemoField(const dbf::Dbf_Field& field) {
    return field.IsMemo() && field.length > 0;
}

void StoreLE(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

}  // namespace

DbfTableWriter::DbfTableWriter(dbf::Dbf_Connection& source, int fieldCount, std::FILE* table, std::FILE* memo,
                               MemoLayout layout)
    : m_source(source), m_table(table), m_memo(memo), m_layout(layout), m_recordLength(1) {
    // The copy declares the code page its text is in, unless that is the default.
    const dbf::Dbf_CodePage& codePage = source.CodePage();
    if (source.GetCodePageSource() == dbf::CodePageSource::LanguageDriver)
        m_languageDriver = source.m_Header.bytes[29];
    else if (codePage.Name() != dbf::Dbf_CodePage::kDefaultName)
        m_languageDriver = dbf::LanguageDriverFor(codePage.Name()).value_or(0);
    for (int i = 0; i < fieldCount; ++i)
        m_fields.push_back(&source.Field(i));
    if (source.NullFlagsField())
        m_fields.push_back(&*source.NullFlagsField());
    for (const dbf::Dbf_Field* field : m_fields) {
        if (memo && IsMemoField(*field))
            m_memoFields.push_back(MemoField{m_recordLength, field, field->binaryMemo || field->type == 'G'});
        m_recordLength += size_t(field->length);
    }
}

bool DbfTableWriter::NeedsMemoFile(const dbf::Dbf_Connection& source, int fieldCount) {
    for (int i = 0; i < fieldCount; ++i)
        if (IsMemoField(source.Field(i)))
            return true;
    return false;
}

std::vector<std::string> DbfTableWriter::FieldsNotWritable(const dbf::Dbf_Connection& source,
                                                           int fieldCount) {
    using dbf::ValueEncoding;
    const dbf::Dialect dialect = source.GetDialect();
    std::vector<std::string> names;
    for (int i = 0; i < fieldCount; ++i) {
        const dbf::Dbf_Field& field = source.Field(i);
        // Harbour keeps its binary types in tables of this very layout; the
        // foreign ones would be read as something else by every other reader.
        const bool foreign = dialect == dbf::Dialect::VisualFoxPro || dialect == dbf::Dialect::DBase7;
        const bool classic = field.encoding == ValueEncoding::Text || field.IsMemo();
        if (field.nullBit >= 0 || (foreign && !classic))
            names.push_back(source.GetFieldName(i + 1));
    }
    return names;
}

void DbfTableWriter::Put(std::FILE* file, const void* bytes, size_t n) {
    if (n != 0 && std::fwrite(bytes, 1, n, file) != n)
        throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
}

void DbfTableWriter::WriteHeader(int64_t records) {
    uint8_t header[32] = {};
    header[0] = !m_memo ? 0x03 : m_layout == MemoLayout::Plain ? 0x83 : 0x8B;
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    header[29] = m_languageDriver;
    header[1] = uint8_t(today.tm_year);  // years since 1900, as dBASE stores them
    header[2] = uint8_t(today.tm_mon + 1);
    header[3] = uint8_t(today.tm_mday);
    StoreLE(header + 4, uint64_t(std::min<int64_t>(records, UINT32_MAX)), 4);
    StoreLE(header + 8, uint64_t(32 * m_fields.size() + 33), 2);
    StoreLE(header + 10, uint64_t(m_recordLength), 2);
    Put(m_table, header, sizeof header);
}

void DbfTableWriter::Begin() {
    WriteHeader(0);  // the count is filled in by Finish
    for (const dbf::Dbf_Field* field : m_fields) {
        uint8_t descriptor[32] = {};
        const std::string name = field->RawName().substr(0, 11);
        std::memcpy(descriptor, name.data(), name.size());
        descriptor[11] = uint8_t(field->Type());
        descriptor[16] = uint8_t(field->Length());
        // Character fields have no decimals; readers take a count there as
        // the high byte of a long field's length.
        descriptor[17] = uint8_t(field->Type() == 'C' ? field->Length() >> 8 : field->DecimalCount());
        if (field->encoding == dbf::ValueEncoding::NullFlags)
            descriptor[18] = field->flags;
        Put(m_table, descriptor, sizeof descriptor);
    }
    const uint8_t terminator = dbf::kHeaderTerminator;
    Put(m_table, &terminator, 1);
    if (m_memo) {
        uint8_t block0[dbf::kMemoBlockSize] = {};
        if (m_layout == MemoLayout::LengthPrefixed)
            StoreLE(block0 + 20, dbf::kMemoBlockSize, 2);  // dBASE IV keeps the block size here
        Put(m_memo, block0, sizeof block0);                // the next free block is filled in by Finish
    }
}

uint32_t DbfTableWriter::AppendMemo(const std::string& bytes) {
    const uint32_t block = m_nextMemoBlock;
    size_t used;
    if (m_layout == MemoLayout::Plain) {
        // Readers end a plain memo at 1A 1A, and take a block that starts FF FF
        // for a length-prefixed one: a memo like that needs the other layout.
        const bool startsWithBlockMark =
            bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFF;
        if (startsWithBlockMark || std::memchr(bytes.data(), dbf::kEndOfFile, bytes.size()))
            throw MemoNeedsLengthPrefix();
        Put(m_memo, bytes.data(), bytes.size());
        const uint8_t end[2] = {dbf::kEndOfFile, dbf::kEndOfFile};
        Put(m_memo, end, 2);
        used = bytes.size() + 2;
    } else {
        uint8_t header[8] = {0xFF, 0xFF, 0x08, 0x00};
        StoreLE(header + 4, uint64_t(bytes.size()) + 8, 4);
        Put(m_memo, header, sizeof header);
        Put(m_memo, bytes.data(), bytes.size());
        used = bytes.size() + 8;
    }
    const size_t blocks = (used + dbf::kMemoBlockSize - 1) / dbf::kMemoBlockSize;
    static const uint8_t padding[dbf::kMemoBlockSize] = {};
    Put(m_memo, padding, blocks * dbf::kMemoBlockSize - used);
    m_nextMemoBlock += uint32_t(blocks);
    return block;
}

void DbfTableWriter::WriteRecord(int64_t recordIndex) {
    const uint8_t* stored = m_source.ReadRecordBytes(recordIndex, m_source.FieldSpan());
    m_record.resize(m_recordLength);
    m_record[0] = stored[0] == '*' ? '*' : ' ';
    size_t at = 1;
    for (const dbf::Dbf_Field* field : m_fields) {
        std::memcpy(m_record.data() + at, stored + field->offset, size_t(field->length));
        at += size_t(field->length);
    }

    for (const MemoField& memoField : m_memoFields) {
        const dbf::Dbf_Field& field = *memoField.field;
        uint8_t* cell = m_record.data() + memoField.offset;
        const int64_t block = dbf::Dbf_Connection::MemoBlock(field, stored);
        m_memoBytes.clear();
        if (block > 0)
            m_source.ReadMemoBytes(block, m_memoBytes);
        // In a multi-byte code page a zero byte ends a character; taking it
        // out would join its neighbours into another one.
        if (!memoField.keepZeroBytes && !m_source.CodePage().IsMultiByte())
            if (std::memchr(m_memoBytes.data(), 0, m_memoBytes.size()))  // rare; spare the copy otherwise
                m_memoBytes.erase(std::remove(m_memoBytes.begin(), m_memoBytes.end(), '\0'),
                                  m_memoBytes.end());

        const size_t length = size_t(field.length);
        if (field.encoding == dbf::ValueEncoding::MemoBinary) {
            std::memset(cell, 0, length);
            if (!m_memoBytes.empty())
                StoreLE(cell, AppendMemo(m_memoBytes), 4);
            continue;
        }
        std::memset(cell, ' ', length);
        if (m_memoBytes.empty())
            continue;
        const std::string number = std::to_string(m_nextMemoBlock);
        if (number.size() > length) {
            ++m_unlinkedMemos;
            continue;
        }
        AppendMemo(m_memoBytes);
        std::memcpy(cell + length - number.size(), number.data(), number.size());
    }
    Put(m_table, m_record.data(), m_record.size());
    ++m_written;
}

void DbfTableWriter::Finish() {
    const uint8_t endOfFile = dbf::kEndOfFile;
    Put(m_table, &endOfFile, 1);
    if (std::fseek(m_table, 0, SEEK_SET) != 0)
        throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
    WriteHeader(m_written);
    if (m_memo) {
        uint8_t next[4];
        StoreLE(next, m_nextMemoBlock, 4);
        if (std::fseek(m_memo, 0, SEEK_SET) != 0)
            throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
        Put(m_memo, next, sizeof next);
    }
}

}  // namespace output
