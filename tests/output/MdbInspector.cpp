/*
 * Reads a database file wholly into memory as 4096-byte pages and decodes the structures the
 * catalog tests compare: table definitions chained over pages, row slots, usage maps, index leaf
 * entries and the global free-page map. Definition turns a definition into an MdbDefinition; Rows
 * takes one of these and finds its data pages through UsageMapPages and its long values through
 * RowBytes. Tables starts from the catalog definition on page 2 and maps table names to definition
 * pages. The constructor leaves the buffer empty unless the file is a whole number of pages and at
 * least three of them.
 */
#include "MdbInspector.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

// Little-endian reads, the byte order of every field decoded here.
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string Utf16ToUtf8(const uint8_t* p, size_t bytes) {
    std::string out;
    // A trailing odd byte is dropped. A high surrogate takes the next unit as its low half: D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four UTF-8 bytes.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        uint32_t c = U16(p + i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
            const uint32_t low = U16(p + i + 2);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Stored text: plain UTF-16LE, or FF FE and bytes that switch between one
// byte per character and UTF-16 at each zero byte.
std::string DecodeText(const uint8_t* p, size_t n) {
    // After the FF FE marker, decoding starts in one-byte mode, where each byte becomes a UTF-16
    // unit with a zero high byte; each zero byte toggles the mode. FF FE 41 62 63 thus gives
    // "Abc".
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        std::vector<uint8_t> wide;
        bool compressed = true;
        for (size_t i = 2; i < n;) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                wide.push_back(p[i++]);
                wide.push_back(0);
            } else if (i + 1 < n) {
                wide.push_back(p[i]);
                wide.push_back(p[i + 1]);
                i += 2;
            } else {
                // A single byte left over in two-byte mode ends decoding there.
                break;
            }
        }
        return Utf16ToUtf8(wide.data(), wide.size());
    }
    return Utf16ToUtf8(p, n);
}

bool IsVariableType(int type) {
    return type == 0x09 || type == 0x0A || type == 0x0B || type == 0x0C;
}

// Sizes in bytes of the fixed types; 0 for any other type, so Rows' default case then stores no
// bytes.
size_t FixedTypeSize(int type) {
    switch (type) {
        case 0x02:
            return 1;
        case 0x03:
            return 2;
        case 0x04:
        case 0x06:
            return 4;
        case 0x05:
        case 0x07:
        case 0x08:
            return 8;
        default:
            return 0;
    }
}

}  // namespace

// Key and the tests compare values through these strings: Bytes as uppercase hex without
// separators, Text quoted around its decoded UTF-8, Flag as true or false.
std::string MdbValue::Show() const {
    switch (kind) {
        case Null:
            return "NULL";
        case Integer:
            return std::to_string(integer);
        case Real:
            return std::to_string(real);
        case Bytes: {
            static const char* digits = "0123456789ABCDEF";
            std::string hex;
            for (unsigned char c : bytes) {
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            return hex;
        }
        case Text:
            return "\"" + bytes + "\"";
        case Flag:
            return integer ? "true" : "false";
    }
    return "?";
}

const MdbColumn* MdbDefinition::Column(const std::string& name) const {
    for (const MdbColumn& c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

MdbInspector::MdbInspector(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opening at the end makes tellg the file size; a failed open gives size 0 and an empty
    // buffer.
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    m_bytes.resize(size_t(std::max<std::streamoff>(size, 0)));
    // A failed seek or short read clears the buffer, as does a size that is not a multiple of 4096
    // or is below three pages.
    if (!in.seekg(0) || !in.read(reinterpret_cast<char*>(m_bytes.data()), std::streamsize(m_bytes.size())))
        m_bytes.clear();
    if (m_bytes.size() % 4096 != 0 || m_bytes.size() < 3 * 4096)
        m_bytes.clear();
}

MdbDefinition MdbInspector::Definition(uint32_t page) const {
    MdbDefinition d;
    d.page = page;
    std::vector<uint8_t> blob;
    // Follows the chain through the next-page field at offset 4 until it is 0 or beyond the file,
    // reading at most 65 pages; a page in the chain that is not of type 0x02 throws.
    for (uint32_t p = page; p != 0 && p < PageCount();) {
        if (Page(p)[0] != 0x02)
            throw std::runtime_error("page " + std::to_string(p) + " is no table definition page");
        d.pages.push_back(p);
        const uint8_t* bytes = Page(p);
        // Continuation pages add only the bytes after their 8-byte header, so the blob reads as
        // one contiguous definition and later offsets ignore page boundaries.
        blob.insert(blob.end(), bytes + (blob.empty() ? 0 : 8), bytes + 4096);
        p = U32(bytes + 4);
        if (d.pages.size() > 64)
            break;
    }
    const uint8_t* b = blob.data();
    d.length = U32(b + 8);
    d.rows = U32(b + 16);
    d.tableType = b[40];
    d.maxColumns = U16(b + 41);
    d.variableColumns = U16(b + 43);
    const int columns = U16(b + 45);
    const uint32_t logical = U32(b + 47), real = U32(b + 51);
    d.ownedMap = U32(b + 55);
    d.freeMap = U32(b + 59);
    // The sections follow one another at a running offset: a 63-byte header, 12-byte real-index
    // counts, 25-byte column descriptors, column names, 52-byte real-index details, 28-byte
    // logical indexes, their names, then long-value records; a wrong size in one section shifts
    // every later one.
    size_t at = 63;
    for (uint32_t i = 0; i < real; ++i, at += 12) {
        MdbRealIndex r;
        r.firstWord = U32(b + at);
        r.distinctKeys = U32(b + at + 4);
        d.realIndexes.push_back(r);
    }
    for (int i = 0; i < columns; ++i, at += 25) {
        MdbColumn c;
        c.type = b[at];
        c.number = U16(b + at + 5);
        c.variableIndex = U16(b + at + 7);
        c.secondNumber = U16(b + at + 9);
        c.sortInfo = U32(b + at + 11);
        c.flags = b[at + 15];
        c.extraFlags = b[at + 16];
        c.fixedOffset = U16(b + at + 21);
        c.length = U16(b + at + 23);
        d.columns.push_back(c);
    }
    for (MdbColumn& c : d.columns) {
        // The prefix is a byte count of UTF-16 text, so n = 8 is a four-character name.
        const size_t n = U16(b + at);
        c.name = Utf16ToUtf8(b + at + 2, n);
        at += 2 + n;
    }
    for (MdbRealIndex& r : d.realIndexes) {
        // Ten 3-byte column slots starting 4 bytes in; slots holding 0xFFFF are left out.
        for (int k = 0; k < 10; ++k) {
            const uint16_t column = U16(b + at + 4 + 3 * k);
            if (column != 0xFFFF)
                r.columns.push_back(column);
        }
        r.usageMap = U32(b + at + 34);
        r.rootPage = U32(b + at + 38);
        r.unknownWord = U32(b + at + 42);
        r.flags = b[at + 46];
        at += 52;
    }
    for (uint32_t i = 0; i < logical; ++i, at += 28) {
        MdbLogicalIndex l;
        l.number = U32(b + at + 4);
        l.realIndex = U32(b + at + 8);
        l.cascadeUpdate = b[at + 21];
        l.cascadeDelete = b[at + 22];
        l.kind = b[at + 23];
        d.logicalIndexes.push_back(l);
    }
    for (MdbLogicalIndex& l : d.logicalIndexes) {
        const size_t n = U16(b + at);
        l.name = Utf16ToUtf8(b + at + 2, n);
        at += 2 + n;
    }
    // Long-value records of 10 bytes (column, owned map, free map) run until a 0xFFFF column or
    // the end of the blob.
    while (at + 2 <= blob.size() && U16(b + at) != 0xFFFF) {
        d.longValues.push_back({U16(b + at), U32(b + at + 2), U32(b + at + 6)});
        at += 10;
    }
    return d;
}

std::vector<uint8_t> MdbInspector::RowBytes(uint32_t page, int row) const {
    if (page >= PageCount())
        return {};
    const uint8_t* p = Page(page);
    // The slot count sits at offset 12; asking for a row past it yields an empty result.
    if (row >= U16(p + 12))
        return {};
    // Slot entries from offset 14 hold the row's start in their low 13 bits. Rows are packed
    // downward from the page end, so row r ends where row r-1 starts and row 0 ends at 4096:
    // starts 0xF80 and 0xF00 give rows of 128 bytes each.
    const size_t start = U16(p + 14 + 2 * row) & 0x1FFF;
    const size_t end = row == 0 ? 4096 : U16(p + 14 + 2 * (row - 1)) & 0x1FFF;
    return std::vector<uint8_t>(p + start, p + end);
}

std::vector<uint32_t> MdbInspector::UsageMapPages(uint32_t pointer) const {
    const std::vector<uint8_t> map = RowBytes(pointer);
    std::vector<uint32_t> pages;
    if (map.empty())
        return pages;
    // With a first byte of 0 the map is inline: a 4-byte start page, then bits where bit k means
    // page start + k, so start 0 with byte 5 = 0x06 gives pages 1 and 2.
    if (map[0] == 0) {
        const uint32_t start = U32(map.data() + 1);
        for (size_t bit = 0; bit < 8 * (map.size() - 5); ++bit)
            if (map[5 + bit / 8] >> (bit % 8) & 1)
                pages.push_back(start + uint32_t(bit));
    } else {
        // Otherwise each 4-byte slot names a bitmap page whose bits from offset 4 cover 4092 * 8
        // pages, so slot s begins at page s * 32736; slots naming page 0 or a page past the file
        // are skipped.
        for (size_t slot = 0; 1 + 4 * slot + 4 <= map.size(); ++slot) {
            const uint32_t bitmap = U32(map.data() + 1 + 4 * slot);
            if (bitmap == 0 || bitmap >= PageCount())
                continue;
            const uint8_t* p = Page(bitmap);
            for (size_t bit = 0; bit < 8 * 4092; ++bit)
                if (p[4 + bit / 8] >> (bit % 8) & 1)
                    pages.push_back(uint32_t(slot * 4092 * 8 + bit));
        }
    }
    return pages;
}

std::vector<MdbRow> MdbInspector::Rows(const MdbDefinition& d) const {
    std::vector<MdbRow> rows;
    // Columns are indexed by number and then visited in number order; a descriptor whose number is
    // at least maxColumns is not decoded.
    std::vector<const MdbColumn*> byNumber(size_t(d.maxColumns), nullptr);
    for (const MdbColumn& c : d.columns)
        if (size_t(c.number) < byNumber.size())
            byNumber[size_t(c.number)] = &c;
    for (uint32_t page : UsageMapPages(d.ownedMap)) {
        const uint8_t* p = Page(page);
        for (int r = 0; r < U16(p + 12); ++r) {
            // Slots with either of the top two bits set are not returned as rows.
            if (U16(p + 14 + 2 * r) & 0xC000)
                continue;
            MdbRow row;
            row.page = page;
            row.row = r;
            row.raw = RowBytes(page, r);
            const std::vector<uint8_t>& raw = row.raw;
            // A row begins with its column count and ends with its null mask of (count + 7) / 8
            // bytes, e.g. one byte for 4 columns. When the table has variable columns, their count
            // sits just before the mask and their offsets, stored in reverse order, before that,
            // followed by the end offset.
            const size_t count = U16(raw.data());
            const size_t maskBytes = (count + 7) / 8;
            const uint8_t* mask = raw.data() + raw.size() - maskBytes;
            const bool hasVariable = d.variableColumns > 0;
            const size_t variables = hasVariable ? U16(mask - 2) : 0;
            auto variableOffset = [&](size_t k) { return size_t(U16(mask - 4 - 2 * k)); };
            const size_t end = hasVariable ? U16(mask - 4 - 2 * variables) : 0;
            for (const MdbColumn* c : byNumber) {
                if (!c)
                    continue;
                MdbValue v;
                // A set mask bit means the value is present; a column numbered past the row's
                // count is treated as unset, and every described column still gets a cell.
                const bool set = size_t(c->number) < count && (mask[c->number / 8] >> (c->number % 8) & 1);
                // Type 0x01 stores nothing in the row; its mask bit is the value itself.
                if (c->type == 0x01) {
                    v.kind = MdbValue::Flag;
                    v.integer = set;
                } else if (set && !IsVariableType(c->type)) {
                    // Fixed values start at their offset plus 2, the size of the leading column
                    // count.
                    const uint8_t* at = raw.data() + 2 + c->fixedOffset;
                    switch (c->type) {
                        case 0x02:
                            v.kind = MdbValue::Integer;
                            v.integer = at[0];
                            break;
                        case 0x03:
                            v.kind = MdbValue::Integer;
                            v.integer = int16_t(U16(at));
                            break;
                        case 0x04:
                            v.kind = MdbValue::Integer;
                            v.integer = int32_t(U32(at));
                            break;
                        case 0x05:  // Currency: the count of ten-thousandths
                            v.kind = MdbValue::Integer;
                            v.integer = int64_t(uint64_t(U32(at)) | uint64_t(U32(at + 4)) << 32);
                            break;
                        case 0x07:
                        case 0x08:
                            v.kind = MdbValue::Real;
                            std::memcpy(&v.real, at, 8);
                            break;
                        default:
                            v.kind = MdbValue::Bytes;
                            v.bytes.assign(at, at + FixedTypeSize(c->type));
                    }
                } else if (set && size_t(c->variableIndex) < variables) {
                    const size_t from = variableOffset(size_t(c->variableIndex));
                    // A variable value runs to the next column's offset, or for the last one to
                    // the end offset.
                    const size_t to = size_t(c->variableIndex) + 1 < variables
                                          ? variableOffset(size_t(c->variableIndex) + 1)
                                          : end;
                    const uint8_t* at = raw.data() + from;
                    const size_t n = to - from;
                    std::string bytes;
                    if (c->type == 0x0B || c->type == 0x0C) {
                        // Long values start with a 12-byte header whose first 3 bytes give the
                        // length. Flag 0x80 in byte 3 means the data follows inline; 0x40 means
                        // one long-value row named by bytes 4 to 7; otherwise a chain of rows,
                        // each beginning with a 4-byte pointer to the next, is read until the
                        // length is reached or the pointer is 0.
                        const size_t length = at[0] | at[1] << 8 | at[2] << 16;
                        if (at[3] & 0x80) {
                            bytes.assign(reinterpret_cast<const char*>(at + 12), length);
                        } else if (at[3] & 0x40) {
                            const std::vector<uint8_t> lv = RowBytes(U32(at + 4));
                            bytes.assign(lv.begin(), lv.end());
                        } else {
                            for (uint32_t next = U32(at + 4); next != 0 && bytes.size() < length;) {
                                const std::vector<uint8_t> lv = RowBytes(next);
                                if (lv.size() < 4)
                                    break;
                                bytes.append(lv.begin() + 4, lv.end());
                                next = U32(lv.data());
                            }
                        }
                        // Data gathered beyond the declared length is trimmed off.
                        bytes.resize(std::min(bytes.size(), length));
                    } else {
                        bytes.assign(reinterpret_cast<const char*>(at), n);
                    }
                    // Types 0x0A and 0x0C are decoded as text; the other variable types keep their
                    // raw bytes.
                    if (c->type == 0x0A || c->type == 0x0C) {
                        v.kind = MdbValue::Text;
                        v.bytes = DecodeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                    } else {
                        v.kind = MdbValue::Bytes;
                        v.bytes = bytes;
                    }
                }
                row.cells[c->name] = v;
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<std::vector<uint8_t>> MdbInspector::LeafEntries(uint32_t page) const {
    std::vector<std::vector<uint8_t>> entries;
    const uint8_t* p = Page(page);
    // The bitmap at offset 27 marks where each entry ends, counted from offset 480: bits 10 and 25
    // give the entries [480, 490) and [490, 505); bytes after the last set bit are not returned.
    size_t start = 480;
    for (size_t bit = 0; bit < 453 * 8; ++bit)
        if (p[27 + bit / 8] >> (bit % 8) & 1) {
            const size_t end = 480 + bit;
            entries.emplace_back(p + start, p + end);
            start = end;
        }
    return entries;
}

std::set<uint32_t> MdbInspector::GlobalFreePages(uint64_t* rangeEnd) const {
    std::set<uint32_t> free;
    // The global map is row 0 of page 1 and has the same two forms as UsageMapPages; here a set
    // bit means the page is free.
    const std::vector<uint8_t> map = RowBytes(1, 0);
    if (map.empty())
        return free;
    uint64_t end = 0;
    if (map[0] == 0) {
        const uint32_t start = U32(map.data() + 1);
        // rangeEnd reports how far the map reaches: start plus the map's bit count for the inline
        // form, or for the reference form the end of the last bitmap slot that is present.
        end = start + 8 * uint64_t(map.size() - 5);
        for (size_t bit = 0; bit < 8 * (map.size() - 5); ++bit)
            if (map[5 + bit / 8] >> (bit % 8) & 1)
                free.insert(start + uint32_t(bit));
    } else {
        for (size_t slot = 0; 1 + 4 * slot + 4 <= map.size(); ++slot) {
            const uint32_t bitmap = U32(map.data() + 1 + 4 * slot);
            if (bitmap == 0 || bitmap >= PageCount())
                continue;
            end = (slot + 1) * 4092 * 8;
            for (size_t bit = 0; bit < 8 * 4092; ++bit)
                if (Page(bitmap)[4 + bit / 8] >> (bit % 8) & 1)
                    free.insert(uint32_t(slot * 4092 * 8 + bit));
        }
    }
    if (rangeEnd)
        *rangeEnd = end;
    return free;
}

std::map<std::string, uint32_t> MdbInspector::Tables() const {
    std::map<std::string, uint32_t> tables;
    const MdbDefinition catalog = Definition(2);
    for (const MdbRow& row : Rows(catalog)) {
        const MdbValue& type = row.cells.at("Type");
        // Only Type values whose low 7 bits equal 1 are kept; the Id's high byte is dropped, so
        // its low 24 bits are taken as the definition page, and a duplicate name keeps the later
        // row's page.
        if (type.kind == MdbValue::Integer && (type.integer & 0x7F) == 1)
            tables[row.cells.at("Name").bytes] = uint32_t(row.cells.at("Id").integer & 0x00FFFFFF);
    }
    return tables;
}

}  // namespace testing_support
