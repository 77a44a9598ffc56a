#include "Dbf_RepairReport.h"

#include "Dbf_Dialect.h"

namespace dbf {
namespace {

std::string Grouped(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return (n < 0 ? "-" : "") + digits;
}

std::string Counted(int64_t n, const char* one, const char* many) {
    return Grouped(n) + " " + (n == 1 ? one : many);
}

// The descriptors a stored header size has room for, by the dialect's arithmetic.
int64_t DescriptorsFor(Dialect dialect, int64_t headerSize) {
    switch (dialect) {
        case Dialect::VisualFoxPro:
            return (headerSize - 33 - kBacklinkSize) / 32;
        case Dialect::Clipper:
            return (headerSize - 34) / 32;
        case Dialect::DBase7:
            return (headerSize - 69) / 48;  // a properties area makes this an upper bound
        default:
            return FieldCountForHeaderSize(int32_t(headerSize));
    }
}

std::string HeaderSizeRule(const Dbf_Connection& c, bool changed) {
    if (c.GetLayoutSource() == LayoutSource::BorrowedSchema)
        return "from the donor table";
    if (!changed)
        return "as stored";
    switch (c.GetDialect()) {
        case Dialect::VisualFoxPro:
            return "from the descriptors' end mark and the 263-byte backlink after it";
        case Dialect::DBase7:
            return "from the descriptors' end mark and the field-properties area after it";
        case Dialect::Clipper:
            return "from the descriptors' end mark and Clipper's pad byte after it";
        default:
            return "from the descriptors' end mark (0x0D)";
    }
}

}  // namespace

Dbf_RepairReport ReportLayout(Dbf_Connection& c) {
    Dbf_RepairReport r;
    const Dbf_Header& header = c.m_Header;
    r.version = header.Version();
    r.dialect = c.GetDialect();
    r.layout = c.GetLayoutSource();

    r.headerSize = {header.HeaderSize(), c.m_nHeaderSize, ""};
    r.headerSize.rule = HeaderSizeRule(c, r.headerSize.Changed());

    r.recordLength = {header.RecordLength(), c.m_nRecordLength, ""};
    r.recordLength.rule = r.layout == LayoutSource::BorrowedSchema ? "from the donor table"
                          : r.recordLength.Changed() ? "the field lengths plus the deletion flag"
                                                     : "as stored";

    r.recordCount = {header.RecordCount(), c.m_nRecordCount, ""};
    r.recordCount.rule =
        r.recordCount.Changed() ? "the whole records the file holds" : "as stored, and the file holds them";

    const int64_t descriptors = c.m_nFieldCount;
    r.fieldCount = {DescriptorsFor(r.dialect, header.HeaderSize()), descriptors, ""};
    if (r.layout == LayoutSource::BorrowedSchema)
        r.fieldCount.rule = "from the donor table";
    else if (r.dialect == Dialect::DBase7 && r.fieldCount.stored >= descriptors)
        r.fieldCount = {descriptors, descriptors, "the descriptors up to their end mark"};
    else
        r.fieldCount.rule = r.fieldCount.Changed() ? "the descriptors up to their end mark" : "as stored";

    const int64_t length = c.GetFileLength();
    r.endOfFileMark = length > 0 && c.m_TableFile.ByteAt(length - 1) == kEndOfFile;
    r.trailingBytes = c.m_nRemainderBytes;

    r.codePage = c.CodePage().Name();
    r.codePageSource = c.GetCodePageSource();
    r.codePageDetail = c.CodePageDetail();
    if (c.m_nRecordLength > 0 && c.m_nRecordCount > 0)
        r.deletionFlagShare = DeletionFlagShare(c.m_TableFile, c.m_nHeaderSize, c.m_nRecordLength);
    return r;
}

std::vector<std::string> Dbf_RepairReport::Repairs() const {
    std::vector<std::string> out;
    if (layout == LayoutSource::BorrowedSchema)
        out.push_back("The table's own layout could not be used; the layout of the donor table was used.");
    if (headerSize.Changed() && layout != LayoutSource::BorrowedSchema)
        out.push_back("The header gave the records' start as byte " + Grouped(headerSize.stored) +
                      "; they start at byte " + Grouped(headerSize.used) + ", " + headerSize.rule + ".");
    if (recordLength.Changed() && layout != LayoutSource::BorrowedSchema)
        out.push_back("The header gave a record length of " + Grouped(recordLength.stored) +
                      " bytes; the fields take " + Grouped(recordLength.used) + ".");
    if (recordCount.stored < recordCount.used)
        out.push_back("The header gave " + Counted(recordCount.stored, "record", "records") +
                      "; the file holds " + Counted(recordCount.used, "whole record", "whole records") +
                      ", and all are read.");
    return out;
}

std::vector<std::string> Dbf_RepairReport::Losses() const {
    std::vector<std::string> out;
    if (recordCount.stored > recordCount.used)
        out.push_back("The header gave " + Counted(recordCount.stored, "record", "records") +
                      "; the file holds only " + Counted(recordCount.used, "whole record", "whole records") +
                      ". The rest is not in the file.");
    if (trailingBytes > 0)
        out.push_back("The last " + Counted(trailingBytes, "byte", "bytes") + " after record " +
                      Grouped(recordCount.used) + " are the start of a record " +
                      Grouped(recordCount.used + 1) + " that was cut off; they are not shown.");
    return out;
}

std::vector<std::string> Dbf_RepairReport::Notes() const {
    std::vector<std::string> out;
    out.push_back(std::string("The table is of the ") + DialectName(dialect) + " kind (version byte 0x" +
                  "0123456789ABCDEF"[version >> 4] + "0123456789ABCDEF"[version & 0x0F] + ").");
    out.push_back("Its text is read as " + codePage + ", " + Describe(codePageSource) +
                  (codePageDetail.empty() ? "" : " (" + codePageDetail + ")") + ".");
    if (!endOfFileMark)
        out.push_back("The file does not end with the end-of-file mark (0x1A).");
    if (std::string warning = OutOfStepWarning(); !warning.empty())
        out.push_back(warning);
    return out;
}

std::vector<std::string> Dbf_RepairReport::Warnings() const {
    std::vector<std::string> out = Losses();
    if (std::string warning = OutOfStepWarning(); !warning.empty())
        out.push_back(warning);
    return out;
}

std::string Dbf_RepairReport::OutOfStepWarning() const {
    if (recordCount.used == 0 || deletionFlagShare >= kPlausibleFlagShare)
        return std::string();
    return "Only " + std::to_string(int(deletionFlagShare * 100 + 0.5)) +
           " % of the records start with a deletion flag (a blank or '*'); the layout may be off, and the "
           "records "
           "may be read out of step.";
}

}  // namespace dbf
