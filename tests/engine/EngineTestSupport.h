// What most engine tests share: a stop flag that is set, the default code
// page, a fresh folder, and the item table to damage (ItemTable.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Dbf_Connection.h"
#include "ItemTable.h"
#include "TableBuilder.h"
#include "TempDir.h"

namespace testing_support {

// The text a field of stored bytes reads as: up to the first zero byte.
inline std::string UpToZero(const Bytes& bytes, size_t offset, size_t length) {
    std::string text;
    for (size_t i = offset; i < offset + length && i < bytes.size() && bytes[i] != 0; ++i)
        text += char(bytes[i]);
    return text;
}

class EngineTest : public ::testing::Test {
protected:
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage;
    TempDir dir;
};

}  // namespace testing_support
