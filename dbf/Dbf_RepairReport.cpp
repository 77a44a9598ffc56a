/*
 * Turns what the connection settled and what reading the records found into the sentences of a
 * repair report. ReportLayout copies each header number as stored next to the number used, with a
 * rule naming where the used one came from, and adds the code page, the flag and typed-cell
 * shares, the record map, memo guard, guessed columns and donor fit; ReportFailure builds a report
 * that holds only a failure. Repairs, Losses and Notes turn those fields, and the reading findings
 * when present, into text, and Warnings gathers the losses with the layout and value warnings. The
 * helpers in the unnamed namespace format counts with thousands separators and pick singular or
 * plural wording.
 */
#include "Dbf_RepairReport.h"

#include <algorithm>

#include "Dbf_Dialect.h"
#include "Dbf_Recovery.h"

namespace dbf {
namespace {

// Groups the magnitude's digits from the right and puts the sign back afterwards: 1234567 gets a
// comma at 4 ("1234,567"), then at 1 ("1,234,567"), and the loop stops once three or fewer digits
// remain in front.
std::string Grouped(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return (n < 0 ? "-" : "") + digits;
}

// The singular word is used only for exactly 1, so zero reads as plural: "0 records".
std::string Counted(int64_t n, const char* one, const char* many) {
    return Grouped(n) + " " + (n == 1 ? one : many);
}

// The descriptors a stored header size has room for, by the dialect's arithmetic.
int64_t DescriptorsFor(Dialect dialect, int64_t headerSize) {
    // Each descriptor takes 32 bytes, except 48 in dBASE 7, once the bytes around the descriptors
    // are taken off. For Clipper, a 354-byte header gives (354 - 34) / 32 = 10 descriptors;
    // integer division drops any leftover bytes.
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

// Borrowed and deep-scanned layouts name their source whether or not the size changed. This
// assumes DeepMethodUsed holds a method whenever the layout came from the deep scan, since it is
// dereferenced. An unchanged size of the table's own layout reads "as stored", and a changed one
// says how its end was found for the dialect.
std::string HeaderSizeRule(const Dbf_Connection& c, bool changed) {
    if (c.GetLayoutSource() == LayoutSource::BorrowedSchema)
        return "from the donor table";
    if (c.GetLayoutSource() == LayoutSource::DeepScan)
        return std::string("found by the deep scan from ") + Describe(*c.DeepMethodUsed());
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

// Rounds half up to a whole percent: 0.875 gives 88 %, while 0.874 gives 87.9 and so 87 %.
std::string Percent(double share) {
    return std::to_string(int(share * 100 + 0.5)) + " %";
}

// "records 3, 7, 9" or "records 3, 7, 9, 12, 15 and 40 more".
std::string RecordNumbers(const Dbf_RecordList& list) {
    // first holds at most kShown numbers, and the "more" count is the records that were not
    // listed. With 7 records and 5 listed, the text ends "and 2 more"; with a single listed record
    // the word is "record".
    std::string text = list.first.size() == 1 ? "record " : "records ";
    for (size_t i = 0; i < list.first.size(); ++i)
        text += (i == 0 ? "" : ", ") + Grouped(list.first[i]);
    if (list.records > int64_t(list.first.size()))
        text += " and " + Grouped(list.records - int64_t(list.first.size())) + " more";
    return text;
}

// "records 1, 2, 3, 4, 5, …" for the lowest of a set of records.
std::string SharedRecordNumbers(const Dbf_SharedMemos& shared) {
    // The ellipsis is added when more pointers share blocks than there are record numbers listed.
    std::string text = "records ";
    for (size_t i = 0; i < shared.records.size(); ++i)
        text += (i == 0 ? "" : ", ") + Grouped(shared.records[i]);
    return text + (shared.pointers > int64_t(shared.records.size()) ? ", \u2026" : "");
}

// "Records 12–19 were zero-filled; …", or for several runs the first few.
std::string ZeroFilledLoss(const Dbf_RecordRuns& runs) {
    // Empty when nothing was zero-filled. A single run reads as one sentence, such as "Records
    // 12–19 were" (8 records); with several runs, the first few are listed, followed by an
    // ellipsis when there are more runs than listed.
    if (runs.records == 0)
        return std::string();
    const auto run = [](const std::pair<int64_t, int64_t>& r) {
        return r.first == r.second ? Grouped(r.first) : Grouped(r.first) + "\u2013" + Grouped(r.second);
    };
    if (runs.runCount == 1)
        return (runs.records == 1 ? "Record " + run(runs.first.front()) + " was"
                                  : "Records " + run(runs.first.front()) + " were") +
               " zero-filled (every byte, the deletion flag's too, is zero); " +
               (runs.records == 1 ? "its contents are" : "their contents are") + " lost.";
    std::string list;
    for (const auto& r : runs.first)
        list += (list.empty() ? "" : ", ") + run(r);
    if (runs.runCount > int64_t(runs.first.size()))
        list += ", \u2026";
    return Grouped(runs.records) + " records in " + Grouped(runs.runCount) +
           " runs were zero-filled (every byte, the deletion flag's too, is zero: records " + list +
           "); their contents are lost.";
}

// The shift truncates, so 1.5 MiB shows as "1 MiB".
std::string Mebibytes(int64_t bytes) {
    return Grouped(bytes >> 20) + " MiB";
}

// N and F read as numbers, D as dates and L as logical values; every other type byte gets
// "date-times".
const char* TypeWord(char type) {
    switch (type) {
        case 'N':
        case 'F':
            return "numbers";
        case 'D':
            return "dates";
        case 'L':
            return "logical values";
        default:
            return "date-times";
    }
}

// Only '/' counts as a separator; a path without one is returned whole.
std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cast to uint8_t keeps a high byte held in a signed char from indexing below the table, so
// the byte 0xC3 gives "0xC3".
std::string HexByte(char c) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[uint8_t(c) >> 4] + kDigits[uint8_t(c) & 0x0F];
}

// The doubt's field is 0-based; it is shown 1-based, and GetFieldName takes it 1-based. PastRecord
// doubts get the overrun sentence, and every other kind gets the unknown-type sentence.
std::vector<std::string> DescribeDoubts(Dbf_Connection& c) {
    std::vector<std::string> out;
    for (const Dbf_LayoutDoubt& doubt : c.LayoutDoubts()) {
        const std::string field =
            "Field " + std::to_string(doubt.field + 1) + " (" + c.GetFieldName(doubt.field + 1) + ")";
        if (doubt.kind == Dbf_LayoutDoubt::Kind::PastRecord)
            out.push_back(field + " runs past the record: it ends at byte " + Grouped(doubt.end) +
                          ", and a record has " + Counted(c.m_nRecordLength, "byte", "bytes") +
                          ", so it shows bytes of the records after it. The field descriptors are "
                          "likely damaged.");
        else
            out.push_back(field + " has the type byte " + HexByte(doubt.type) +
                          ", which no dBASE, FoxPro or Clipper table uses; it is shown as text. The field "
                          "descriptors are likely damaged.");
    }
    return out;
}

}  // namespace

// Both shares must reach their plausible bounds; either one falling short marks the donor as
// unsuitable.
bool Dbf_DonorFit::Fits() const {
    return deletionFlagShare >= kPlausibleFlagShare && typedCellShare >= kPlausibleTypedShare;
}

// Every other field keeps its default, so Repairs and Notes give nothing and Losses gives only
// this failure.
Dbf_RepairReport ReportFailure(std::string failure) {
    Dbf_RepairReport r;
    r.failure = std::move(failure);
    return r;
}

Dbf_RepairReport ReportLayout(Dbf_Connection& c) {
    Dbf_RepairReport r;
    const Dbf_Header& header = c.m_Header;
    r.version = header.Version();
    r.dialect = c.GetDialect();
    r.layout = c.GetLayoutSource();

    // The header's numbers are unsigned on disk.
    r.headerSize = {uint16_t(header.HeaderSize()), c.m_nHeaderSize, ""};
    // The rule is set after the pair, because HeaderSizeRule needs to know whether the stored and
    // used sizes differ.
    r.headerSize.rule = HeaderSizeRule(c, r.headerSize.Changed());

    r.recordLength = {uint16_t(header.RecordLength()), c.m_nRecordLength, ""};
    // Precedence: a donor, then the deep scan, then a changed length (rebuilt from the field
    // lengths plus the flag byte), else "as stored".
    r.recordLength.rule = r.layout == LayoutSource::BorrowedSchema ? "from the donor table"
                          : r.layout == LayoutSource::DeepScan
                              ? std::string("found by the deep scan from ") + Describe(*c.DeepMethodUsed())
                          : r.recordLength.Changed() ? "the field lengths plus the deletion flag"
                                                     : "as stored";

    // The stored count is read as unsigned 32 bits, like the header sizes above.
    r.recordCount = {uint32_t(header.RecordCount()), c.m_nRecordCount, ""};
    r.recordCount.rule =
        r.recordCount.Changed() ? "the whole records the file holds" : "as stored, and the file holds them";

    const int64_t descriptors = c.m_nFieldCount;
    // The stored side is the descriptor count that the stored header size has room for by the
    // dialect's arithmetic, and the used side is the descriptors actually read.
    r.fieldCount = {DescriptorsFor(r.dialect, header.HeaderSize()), descriptors, ""};
    if (r.layout == LayoutSource::BorrowedSchema)
        r.fieldCount.rule = "from the donor table";
    else if (r.layout == LayoutSource::DeepScan)
        r.fieldCount = {r.fieldCount.stored, descriptors, "found by the deep scan"};
    else if (r.dialect == Dialect::DBase7 && r.fieldCount.stored >= descriptors)
        r.fieldCount = {descriptors, descriptors, "the descriptors up to their end mark"};
    else
        r.fieldCount.rule = r.fieldCount.Changed() ? "the descriptors up to their end mark" : "as stored";

    const int64_t length = c.GetFileLength();
    // An empty file has no last byte and is taken to lack the mark.
    r.endOfFileMark = length > 0 && c.m_TableFile.ByteAt(length - 1) == kEndOfFile;
    r.trailingBytes = c.m_nRemainderBytes;

    r.codePage = c.CodePage().Name();
    r.codePageSource = c.GetCodePageSource();
    r.codePageDetail = c.CodePageDetail();
    // With no record length or no records the share is not measured and keeps its default.
    if (c.m_nRecordLength > 0 && c.m_nRecordCount > 0)
        r.deletionFlagShare = DeletionFlagShare(c.m_TableFile, c.m_nHeaderSize, c.m_nRecordLength);
    r.typedCellShare = TypedCellShare(c);
    r.deepMethod = c.DeepMethodUsed();
    // Only a connection that mapped its records has resyncs, overwritten runs, a cut last record
    // or junk; otherwise those fields stay empty or zero.
    if (const Dbf_RecordMap* map = c.RecordMap()) {
        r.resyncs = map->resyncs;
        r.overwritten = map->overwritten;
        r.partialRecordBytes = map->partialRecordBytes;
        r.junkAfterEnd = map->junkAfterEnd;
    }
    if (const Dbf_MemoGuard* guard = c.MemoGuard())
        r.memoGuarded = guard->Records();
    for (int i = 0; i < c.ColumnCount(); ++i)
        if (c.IsGuessedColumn(i))
            r.guessedColumns.push_back(c.GetFieldName(i + 1));
    if (!r.guessedColumns.empty()) {
        r.guessScore = c.DeepScore();
        r.guessRunnerUp = c.DeepRunnerUp();
        // The descriptors that placed a field end where the fields' own
        // descriptors would; the rest up to the records holds nothing read.
        const int64_t described = 32 + 32 * int64_t(c.ColumnCount() - int(r.guessedColumns.size()));
        if (c.ColumnCount() == int(r.guessedColumns.size()))
            r.bytesBeforeRecords = std::max<int64_t>(0, c.m_nHeaderSize - 32);
        else
            r.bytesBeforeRecords = std::max<int64_t>(0, c.m_nHeaderSize - described - 1);
    }
    r.unusedMemoFile = c.UnusedMemoFile();
    r.layoutDoubts = DescribeDoubts(c);
    // Donor fit is measured only for a borrowed layout. The data area leaves out the header and
    // any end mark and never goes below zero.
    if (r.layout == LayoutSource::BorrowedSchema) {
        Dbf_DonorFit donor;
        donor.path = c.DonorPath();
        donor.recordLength = c.m_nRecordLength;
        donor.dataArea = std::max<int64_t>(0, length - c.m_nHeaderSize - (r.endOfFileMark ? 1 : 0));
        donor.typedCellShare = r.typedCellShare;
        donor.deletionFlagShare = r.deletionFlagShare;
        r.donor = donor;
    }
    return r;
}

std::vector<std::string> Dbf_RepairReport::Repairs() const {
    std::vector<std::string> out;
    // A failed report lists no repairs; the failure appears among the losses instead.
    if (!failure.empty())
        return out;
    // The donor's file name is added only when its path is known.
    if (layout == LayoutSource::BorrowedSchema)
        out.push_back("The table's own layout could not be used; the layout of the donor table" +
                      (donor && !donor->path.empty() ? " " + FileName(donor->path) : std::string()) +
                      " was used.");
    if (layout == LayoutSource::DeepScan && deepMethod) {
        out.push_back(
            std::string("The table's own layout did not fit its records; the deep scan inferred one "
                        "from ") +
            Describe(*deepMethod) + ".");
        if (!guessedColumns.empty()) {
            std::string names;
            for (const std::string& name : guessedColumns)
                names += (names.empty() ? "" : ", ") + name;
            out.push_back(
                guessedColumns.size() == 1
                    ? "The column " + names +
                          " is guessed: its place and type come from the records' pattern, and its "
                          "name is made up."
                    : "The columns " + names +
                          " are guessed: their places and types come from the records' pattern, and "
                          "their names are made up.");
        }
    }
    // Header size and record length changes are not listed for a borrowed layout; those numbers
    // are the donor's, and the donor is already named above.
    if (headerSize.Changed() && layout != LayoutSource::BorrowedSchema)
        out.push_back("The header gave the records' start as byte " + Grouped(headerSize.stored) +
                      "; they start at byte " + Grouped(headerSize.used) + ", " + headerSize.rule + ".");
    if (recordLength.Changed() && layout != LayoutSource::BorrowedSchema)
        out.push_back("The header gave a record length of " + Grouped(recordLength.stored) +
                      " bytes; the fields take " + Grouped(recordLength.used) + ".");
    // Only a header that understates the records counts as a repair; an overstated count is listed
    // among the losses.
    if (recordCount.stored < recordCount.used)
        out.push_back("The header gave " + Counted(recordCount.stored, "record", "records") +
                      "; the file holds " + RecordsHeld() + ", and all are read.");
    // At most kShown resyncs are described, and the rest are counted below. The record shows
    // 1-based. A positive skip means bytes slipped in, and a negative one means bytes went
    // missing: -3 reads "3 bytes were missing before it".
    for (size_t i = 0; i < resyncs.size() && i < Dbf_RecordList::kShown; ++i) {
        const Dbf_Resync& x = resyncs[i];
        out.push_back("Record " + Grouped(x.record + 1) + " was out of step: " +
                      (x.skipped > 0 ? Counted(x.skipped, "byte", "bytes") +
                                           " had slipped in before it and were skipped"
                                     : Counted(-x.skipped, "byte", "bytes") + " were missing before it") +
                      "; the records were taken up again at byte " + Grouped(x.offset) + ".");
    }
    if (resyncs.size() > Dbf_RecordList::kShown)
        out.push_back("The records were taken up again in step " +
                      Counted(int64_t(resyncs.size() - Dbf_RecordList::kShown), "more time", "more times") +
                      ".");
    if (junkAfterEnd > 0)
        out.push_back("The " + Counted(junkAfterEnd, "byte", "bytes") +
                      " after the end-of-file mark hold no record; they were left out.");
    // A memo file found under another name counts as a repair; a missing or unreadable one is
    // listed among the losses.
    if (reading && reading->memoFile == MemoFileState::FoundOtherCase)
        out.push_back("The memo file was found as " + FileName(reading->memoFilePath) +
                      ", a name the table does not quite imply; it was read.");
    return out;
}

std::vector<std::string> Dbf_RepairReport::Losses() const {
    std::vector<std::string> out;
    // The failure is the only loss of a failed report.
    if (!failure.empty()) {
        out.push_back(failure);
        return out;
    }
    if (recordCount.stored > recordCount.used)
        out.push_back("The header gave " + Counted(recordCount.stored, "record", "records") +
                      "; the file holds only " + RecordsHeld() + ". The rest is not in the file.");
    // The trailing bytes follow the last record read, so the cut record they start is numbered one
    // past it.
    if (trailingBytes > 0)
        out.push_back((trailingBytes == 1 ? std::string("The last byte")
                                          : "The last " + Grouped(trailingBytes) + " bytes") +
                      " after record " + Grouped(recordCount.used) + (trailingBytes == 1 ? " is" : " are") +
                      " the start of a record " + Grouped(recordCount.used + 1) + " that was cut off; " +
                      (trailingBytes == 1 ? "it is" : "they are") + " not shown.");
    // A cut last record is counted among the records used, so its number is the used count itself.
    if (partialRecordBytes > 0)
        out.push_back("The last record (record " + Grouped(recordCount.used) + ") was cut off after " +
                      Counted(partialRecordBytes, "byte", "bytes") +
                      "; the fields it still holds whole are shown, the others are empty.");
    // Runs are stored 0-based and shown 1-based; at most kShown are described, and the rest are
    // counted below.
    for (size_t i = 0; i < overwritten.size() && i < Dbf_RecordList::kShown; ++i)
        out.push_back(
            "Records " + Grouped(overwritten[i].first + 1) + "\u2013" + Grouped(overwritten[i].last + 1) +
            " were overwritten in place: they lost their deletion flags, and their cells are shown as "
            "stored; the records after them were read where they are.");
    if (overwritten.size() > Dbf_RecordList::kShown)
        out.push_back(Counted(int64_t(overwritten.size() - Dbf_RecordList::kShown), "more run", "more runs") +
                      " of records were overwritten in place.");
    // An unused memo file is a loss only under a guessed layout; without guessed columns it is
    // reported among the notes.
    if (!unusedMemoFile.empty() && !guessedColumns.empty())
        out.push_back(
            "The memo file " + FileName(unusedMemoFile) +
            " is beside the table, but no column of the guessed layout points into it; its memos are "
            "not shown.");
    if (memoGuarded.count > 0)
        out.push_back(
            "The memo of " + Counted(memoGuarded.count, "record", "records") + " (" +
            RecordNumbers(memoGuarded) +
            ") was left empty: its pointer leads past the memo file's end, into another memo, or to a "
            "block without a memo's header.");
    // Reading findings exist only when the records were read through an audit; without them, the
    // memo, zero-fill and pointer sentences are left out.
    if (reading) {
        switch (reading->memoFile) {
            case MemoFileState::Missing:
                out.push_back(std::string("The memo file (") + MemoExtension(dialect) +
                              ") was not found beside the table; the memo fields are empty.");
                break;
            case MemoFileState::Unreadable:
                out.push_back("The memo file " + FileName(reading->memoFilePath) + " could not be read (" +
                              reading->memoFileProblem + "); the memo fields are empty.");
                break;
            default:
                break;
        }
        if (std::string loss = ZeroFilledLoss(reading->zeroFilled); !loss.empty())
            out.push_back(loss);
        if (reading->memoPastEnd.count > 0)
            out.push_back(Counted(reading->memoPastEnd.count, "memo pointer leads", "memo pointers lead") +
                          " past the end of the memo file (" + RecordNumbers(reading->memoPastEnd) +
                          "); those memos are empty.");
        if (reading->memoMalformed.count > 0)
            out.push_back(Counted(reading->memoMalformed.count, "memo pointer leads", "memo pointers lead") +
                          " to no sound memo (" + RecordNumbers(reading->memoMalformed) +
                          "); those memos are empty or cut short.");
        // Counts repeats of shared memos that were left empty once the repeated text passed
        // kMaxRepeatedMemoBytes.
        if (reading->repeatedMemosLeftEmpty > 0)
            out.push_back(
                Counted(reading->repeatedMemosLeftEmpty, "memo was", "memos were") +
                " left empty in records that name a memo another record names too: repeating them "
                "would have taken this reading past " +
                Mebibytes(kMaxRepeatedMemoBytes) +
                " of repeated memo text, the bound that keeps a few shared memos from filling the disk. "
                "Each of those memos is shown in full at its first record; a dBASE copy stores a shared "
                "memo once and keeps it for every record.");
    }
    // Counts memos cut in the Access copy at the Access Memo size.
    if (accessMemosCut > 0)
        out.push_back(Counted(accessMemosCut, "memo holds", "memos hold") +
                      " more text than an Access Memo value stores (16,777,215 bytes as stored); " +
                      (accessMemosCut == 1 ? "it was" : "each was") + " cut there in the Access copy.");
    return out;
}

std::vector<std::string> Dbf_RepairReport::Notes() const {
    std::vector<std::string> out;
    if (!failure.empty())
        return out;
    // The version byte is written as two hex digits, high nibble first: 0x30 gives "0x30".
    out.push_back(std::string("The table is of the ") + DialectName(dialect) + " kind (version byte 0x" +
                  "0123456789ABCDEF"[version >> 4] + "0123456789ABCDEF"[version & 0x0F] + ").");
    out.push_back("Its text is read as " + codePage + ", " + Describe(codePageSource) +
                  (codePageDetail.empty() ? "" : " (" + codePageDetail + ")") + ".");
    if (!endOfFileMark)
        out.push_back("The file does not end with the end-of-file mark (0x1A).");
    // When the rules method kept the layout, the wording depends on whether any layout warning
    // remains.
    if (deepMethod == DeepMethod::Rules)
        out.push_back(
            LayoutWarnings().empty()
                ? "The deep scan checked the layout against the records and kept it."
                : "The deep scan found no layout that reads the records better than the table's own; "
                  "it was kept.");
    // The counterpart of the loss sentence above: with no guessed columns, an unused memo file is
    // only a note.
    if (!unusedMemoFile.empty() && guessedColumns.empty())
        out.push_back("The memo file " + FileName(unusedMemoFile) +
                      " is beside the table, but the table has no memo field; it was not read.");
    if (bytesBeforeRecords > 0)
        out.push_back(
            "The " + Counted(bytesBeforeRecords, "byte", "bytes") +
            " before the first record that no field descriptor accounts for are not read: they held "
            "the lost descriptors, or nothing the guessed layout could place.");
    // Layout warnings appear among the notes and also among the warnings.
    for (const std::string& warning : LayoutWarnings())
        out.push_back(warning);
    if (reading) {
        if (reading->deletedRecords > 0)
            out.push_back(Counted(reading->deletedRecords, "record is", "records are") +
                          " flagged deleted; they are read like the others and marked as deleted.");
        if (std::string note = ExplainMemoCuts(reading->memosCut); !note.empty())
            out.push_back(note);
        if (const Dbf_SharedMemos& shared = reading->sharedMemos; shared.pointers > 0)
            out.push_back(Grouped(shared.pointers) +
                          " records name a memo block that another record names too (" +
                          Counted(shared.blocks, "block", "blocks") + ", " + SharedRecordNumbers(shared) +
                          "); each of them shows the whole memo.");
        // Value warnings need reading findings, so they are added only inside this branch.
        for (const std::string& warning : ValueWarnings())
            out.push_back(warning);
    }
    return out;
}

std::vector<std::string> Dbf_RepairReport::Warnings() const {
    // Losses come first, then layout and value warnings. With a failure, Losses gives only the
    // failure and LayoutWarnings gives nothing, but value warnings still follow when findings are
    // present.
    std::vector<std::string> out = Losses();
    for (const std::string& warning : LayoutWarnings())
        out.push_back(warning);
    for (const std::string& warning : ValueWarnings())
        out.push_back(warning);
    return out;
}

std::vector<std::string> Dbf_RepairReport::ValueWarnings() const {
    std::vector<std::string> out;
    if (!reading)
        return out;
    // One sentence per field, in the order of the findings, with that field's count and first
    // records.
    for (const Dbf_FieldFinding& field : reading->unparsable)
        out.push_back("Field " + std::to_string(field.field) + " (" + field.name +
                      "): " + Counted(field.records.count, "value does", "values do") + " not read as " +
                      TypeWord(field.type) + " (" + RecordNumbers(field.records) +
                      "); they are shown as stored.");
    return out;
}

std::vector<std::string> Dbf_RepairReport::LayoutWarnings() const {
    std::vector<std::string> out;
    // Neither a failure nor a table without records gets any layout warning.
    if (!failure.empty() || recordCount.used == 0)
        return out;
    // The donor or deep-scan advice is added only to the last doubt, so it appears once, and not
    // at all for a borrowed layout.
    out = layoutDoubts;
    if (!out.empty())
        out.back() +=
            layout == LayoutSource::BorrowedSchema
                ? ""
                : " A donor table of the same structure can read the records instead." + DeepScanAdvice();
    // An unsuitable donor returns early: its sentence already gives both shares, so the guess,
    // out-of-step and typed-share warnings are skipped.
    if (donor && !donor->Fits()) {
        std::string text =
            "The donor table's layout does not suit this table: " + Percent(donor->deletionFlagShare) +
            " of the records start with a deletion flag and " + Percent(donor->typedCellShare) +
            " of the checked cells read as their type";
        // The clause about whole records is added only when WholeRecords() is false.
        if (!donor->WholeRecords())
            text += ", and the table's " + Counted(donor->dataArea, "byte", "bytes") +
                    " of records are no whole number of the donor's " +
                    Counted(donor->recordLength, "byte", "bytes");
        out.push_back(text + ". The records are likely garbled; try a donor of the same structure.");
        return out;
    }
    if (std::string warning = GuessWarning(); !warning.empty())
        out.push_back(warning);
    // The low typed-share warning is given only when the flag share raised no out-of-step warning.
    if (std::string warning = OutOfStepWarning(); !warning.empty())
        out.push_back(warning);
    else if (typedCellShare < kPlausibleTypedShare)
        out.push_back("Only " + Percent(typedCellShare) +
                      " of the checked cells (numbers, dates, logical values) read as their type; the layout "
                      "may be off, and the records may be read out of step." +
                      DeepScanAdvice());
    return out;
}

std::string Dbf_RepairReport::OutOfStepWarning() const {
    // Empty when there are no records or when the flag share reaches kPlausibleFlagShare.
    if (recordCount.used == 0 || deletionFlagShare >= kPlausibleFlagShare)
        return std::string();
    return "Only " + Percent(deletionFlagShare) +
           " of the records start with a deletion flag (a blank or '*'); the layout may be off, and the "
           "records may be read out of step." +
           DeepScanAdvice();
}

std::string Dbf_RepairReport::RecordsHeld() const {
    // A cut last record is counted among the records read, but it is not whole.
    if (partialRecordBytes <= 0)
        return Counted(recordCount.used, "whole record", "whole records");
    // With 100 records used and the last one cut, this reads "99 whole records and one cut off".
    return Counted(recordCount.used - 1, "whole record", "whole records") + " and one cut off";
}

std::string Dbf_RepairReport::GuessWarning() const {
    // No guessed columns means no guess warning. The shares are added only when a score exists,
    // and "no other layout" only when there is a score but no runner-up.
    if (guessedColumns.empty())
        return std::string();
    std::string text = "The layout is a guess from the records' pattern";
    if (guessScore)
        text += ": " + Percent(guessScore->flagShare) +
                " of the sampled records start with a deletion flag and " + Percent(guessScore->typedShare) +
                " of the checked cells read as their type";
    if (guessRunnerUp)
        text += "; the next best layout had " + Percent(guessRunnerUp->flagShare) + " and " +
                Percent(guessRunnerUp->typedShare);
    else if (guessScore)
        text += "; no other layout fit the records";
    return text + ". Check the columns before relying on them.";
}

std::string Dbf_RepairReport::DeepScanAdvice() const {
    // After a deep scan there is nothing further to offer.
    return deepMethod ? std::string()
                      : std::string(" The deep scan may find a layout that fits the records better.");
}

}  // namespace dbf
