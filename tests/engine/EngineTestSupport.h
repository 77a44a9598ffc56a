// What most engine tests share: a stop flag that is set, the default code
// page, a fresh folder, and a small two-field table to damage.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Dbf_Connection.h"
#include "TableBuilder.h"
#include "TempDir.h"

namespace testing_support {

// NAME C 8, QTY N 4: header size 97, record length 13; record i holds
// "item<i>" and i right-aligned.
inline TableBuilder ItemTable(int records) {
    TableBuilder table;
    table.Field("NAME", 'C', 8).Field("QTY", 'N', 4);
    for (int i = 0; i < records; ++i)
        table.Record({"item" + std::to_string(i), RightAligned(std::to_string(i), 4)});
    return table;
}

// The text a field of stored bytes reads as: up to the first zero byte.
inline std::string UpToZero(const Bytes& bytes, size_t offset, size_t length) {
    std::string text;
    for (size_t i = offset; i < offset + length && i < bytes.size() && bytes[i] != 0; ++i)
        text += char(bytes[i]);
    return text;
}

class EngineTest : public ::testing::Test {
protected:
    dbf::StopFlag running{1};
    dbf::Dbf_CodePage codePage;
    TempDir dir;
};

}  // namespace testing_support
