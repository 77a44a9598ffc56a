#include "Dbf_MemoGuard.h"

#include <algorithm>

#include "Dbf_Connection.h"

namespace dbf {
namespace {

// Below this share of headed blocks a missing header is no sign of damage.
constexpr double kHeadedShare = 0.9;

}  // namespace

Dbf_MemoGuard Dbf_MemoGuard::Build(Dbf_Connection& connection) {
    Dbf_MemoGuard guard;
    Dbf_MemoFile* memo = connection.MemoFile();
    if (!memo)
        return guard;
    std::vector<int> memoFields;
    for (int i = 0; i < connection.ColumnCount(); ++i)
        if (connection.Field(i).IsMemo() && connection.Field(i).type != 'G' && connection.Field(i).length > 0)
            memoFields.push_back(i);
    if (memoFields.empty())
        return guard;

    // The blocks some pointer leads to, one bit each, in block order as the
    // checks below need them.
    const int64_t blockSize = std::max<int64_t>(1, memo->BlockSize());
    const int64_t blockCount = (memo->Length() + blockSize - 1) / blockSize;
    std::vector<bool> pointed(size_t(blockCount), false);
    bool pastEnd = false;
    const size_t span = connection.FieldSpan();
    for (int64_t r = 0; r < connection.m_nRecordCount && !connection.Stopped(); ++r) {
        const uint8_t* record = connection.ReadRecordBytes(r, span);
        for (int i : memoFields)
            if (const int64_t block = Dbf_Connection::MemoBlock(connection.Field(i), record); block > 0) {
                if (block < blockCount)
                    pointed[size_t(block)] = true;
                else
                    pastEnd = true;
            }
    }
    guard.m_blocked.assign(size_t(blockCount), false);
    guard.m_blockedCount = pastEnd ? 1 : 0;
    const auto block = [&](int64_t b) {
        guard.m_blocked[size_t(b)] = true;
        ++guard.m_blockedCount;
    };

    // Headers are judged over the sound blocks: first count them, then block
    // the unheaded ones only when nearly all the others have one.
    int64_t sound = 0, headed = 0;
    for (int64_t b = 1; b < blockCount && !connection.Stopped(); ++b) {
        if (!pointed[size_t(b)])
            continue;
        if (memo->Check(b) != Dbf_MemoFile::BlockCheck::Holds) {
            block(b);
            continue;
        }
        ++sound;
        headed += memo->StartOf(b).headed;
    }
    const bool headersExpected = sound > 0 && double(headed) >= kHeadedShare * double(sound);
    int64_t reach = -1;  // the furthest end of a memo so far
    for (int64_t b = 1; b < blockCount && !connection.Stopped(); ++b) {
        if (!pointed[size_t(b)] || guard.m_blocked[size_t(b)])
            continue;
        const Dbf_MemoFile::BlockStart start = memo->StartOf(b);
        if (b * blockSize < reach || (headersExpected && !start.headed))
            block(b);
        else
            reach = std::max(reach, start.end);
    }
    if (guard.m_blockedCount == 0)
        return guard;
    for (int64_t r = 0; r < connection.m_nRecordCount && !connection.Stopped(); ++r) {
        const uint8_t* record = connection.ReadRecordBytes(r, span);
        for (int i : memoFields)
            if (guard.Blocked(Dbf_Connection::MemoBlock(connection.Field(i), record))) {
                guard.m_records.Add(r + 1);
                break;
            }
    }
    return guard;
}

bool Dbf_MemoGuard::Blocked(int64_t block) const {
    if (block <= 0 || m_blockedCount == 0)
        return false;
    return block >= int64_t(m_blocked.size()) || m_blocked[size_t(block)];
}

}  // namespace dbf
