// Saves a table the way the save page does, with an engine of its own.
#pragma once

#include <string>

#include "RecoveredTableSaver.h"

namespace testing_support {

inline output::SaveResult SaveCopy(const output::SaveRequest& request,
                                   const std::string& codePageName = "cp1252") {
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage(codePageName);
    dbf::Dbf_Connection connection(running, codePage);
    return output::SaveRecoveredTable(connection, request, running, {});
}

}  // namespace testing_support
