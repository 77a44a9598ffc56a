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
            return "The table has no field to show.";
        case RecoveryOutcome::NoRecords:
            return "The table holds no whole record.";
    }
    return std::string();
}

RecoveryOutcome Dbf_Recovery::Open(const std::string& tablePath, const std::string& donorPath) {
    m_recordCount = 0;
    if (!m_connection.AnalyzeTable(tablePath)) {
        if (donorPath.empty())
            return RecoveryOutcome::NoSchema;
        if (!m_connection.LoadSchemaFromFile(donorPath))
            return RecoveryOutcome::DonorRejected;
    }
    if (FieldCount() <= 0)
        return RecoveryOutcome::NoFields;
    m_recordCount = m_connection.ComputeRecordCount();
    if (m_recordCount == 0)
        return RecoveryOutcome::NoRecords;
    return RecoveryOutcome::Ready;
}

}  // namespace dbf
