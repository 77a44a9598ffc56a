#include "Dbf_Recovery.h"

namespace dbf {

std::string Explain(RecoveryOutcome outcome) {
    switch (outcome) {
        case RecoveryOutcome::Ready:
            return std::string();
        case RecoveryOutcome::NoSchema:
            return "Table schema is not available, please select schema from another file to see file "
                   "preview.";
        case RecoveryOutcome::DonorRejected:
            return "The table's layout could not be settled, and neither could the donor table's.";
        case RecoveryOutcome::NoFields:
            return "The table has no fields.";
        case RecoveryOutcome::NoRecords:
            return "The table holds no whole record.";
        case RecoveryOutcome::Stopped:
            return "The analysis of the table was stopped.";
    }
    return std::string();
}

std::string ExplainMemoFileProblem(const std::string& problem) {
    return problem + ". The table's memo text cannot be read while it is so.";
}

std::string ExplainMemoCuts(int64_t cuts) {
    static_assert(kMemoLimit == 16777213, "the note below names the limit");
    if (cuts <= 0)
        return std::string();
    return (cuts == 1 ? std::string("1 memo runs") : std::to_string(cuts) + " memos run") +
           " past 16,777,213 bytes without an end mark; " + (cuts == 1 ? "it was" : "each was") +
           " cut there.";
}

RecoveryOutcome Dbf_Recovery::Open(const std::string& tablePath, const std::string& donorPath, bool deep) {
    m_recordCount = 0;
    if (deep) {
        if (!m_connection.AnalyzeDeep(tablePath, donorPath))
            return m_connection.Stopped() ? RecoveryOutcome::Stopped
                   : donorPath.empty()    ? RecoveryOutcome::NoSchema
                                          : RecoveryOutcome::DonorRejected;
    } else if (!m_connection.AnalyzeTable(tablePath)) {
        if (m_connection.Stopped())
            return RecoveryOutcome::Stopped;
        if (donorPath.empty())
            return DeclaresNoFields() ? RecoveryOutcome::NoFields : RecoveryOutcome::NoSchema;
        if (!m_connection.LoadSchemaFromFile(donorPath))
            return m_connection.Stopped() ? RecoveryOutcome::Stopped : RecoveryOutcome::DonorRejected;
    } else if (!donorPath.empty() && !m_connection.LayoutDoubts().empty()) {
        // The header passed, but its fields run past the record or have types
        // no dialect knows: the donor the user named reads the table instead.
        // When the donor fails too, the table's own layout is read as before.
        if (!m_connection.LoadSchemaFromFile(donorPath)) {
            if (m_connection.Stopped() || !m_connection.AnalyzeTable(tablePath))
                return m_connection.Stopped() ? RecoveryOutcome::Stopped : RecoveryOutcome::DonorRejected;
        }
    }
    if (FieldCount() <= 0)
        return RecoveryOutcome::NoFields;
    m_recordCount = m_connection.ComputeRecordCount();
    if (m_recordCount == 0)
        return RecoveryOutcome::NoRecords;
    return RecoveryOutcome::Ready;
}

bool Dbf_Recovery::HoldsNoRecordBytes() {
    // The table's own layout: a borrowed or guessed one that leaves no
    // record says nothing about what the table holds.
    const LayoutSource source = m_connection.GetLayoutSource();
    if (source != LayoutSource::StoredHeader && source != LayoutSource::ScannedHeader)
        return false;
    Dbf_File& file = m_connection.m_TableFile;
    int64_t after = file.Length() - m_connection.m_nHeaderSize;
    if (after > 0 && file.ByteAt(file.Length() - 1) == kEndOfFile)
        --after;
    return after == 0;
}

bool Dbf_Recovery::DeclaresNoFields() {
    // The terminator right after the main header, and a header size with no
    // room for a descriptor: a table made with no fields, not a lost layout.
    Dbf_File& file = m_connection.m_TableFile;
    const int headerSize = uint16_t(m_connection.m_Header.HeaderSize());
    return file.IsOpen() && file.Length() > 32 && file.ByteAt(32) == kHeaderTerminator && headerSize > 32 &&
           headerSize < 65;
}

}  // namespace dbf
