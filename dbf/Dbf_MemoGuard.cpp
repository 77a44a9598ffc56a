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

    std::vector<int64_t> blocks;
    const size_t span = connection.FieldSpan();
    for (int64_t r = 0; r < connection.m_nRecordCount && !connection.Stopped(); ++r) {
        const uint8_t* record = connection.ReadRecordBytes(r, span);
        for (int i : memoFields)
            if (const int64_t block = Dbf_Connection::MemoBlock(connection.Field(i), record); block > 0)
                blocks.push_back(block);
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());

    struct Start {
        int64_t block;
        Dbf_MemoFile::BlockStart start;
    };
    std::vector<Start> sound;
    for (int64_t block : blocks) {
        if (memo->Check(block) != Dbf_MemoFile::BlockCheck::Holds)
            guard.m_blocked.push_back(block);
        else
            sound.push_back({block, memo->StartOf(block)});
    }
    const size_t headed =
        size_t(std::count_if(sound.begin(), sound.end(), [](const Start& s) { return s.start.headed; }));
    const bool headersExpected = !sound.empty() && double(headed) >= kHeadedShare * double(sound.size());
    int64_t reach = -1;  // the furthest end of a memo so far
    for (const Start& s : sound) {
        const int64_t at = s.block * memo->BlockSize();
        if (at < reach || (headersExpected && !s.start.headed))
            guard.m_blocked.push_back(s.block);
        else
            reach = std::max(reach, s.start.end);
    }
    std::sort(guard.m_blocked.begin(), guard.m_blocked.end());
    if (guard.m_blocked.empty())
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
    return std::binary_search(m_blocked.begin(), m_blocked.end(), block);
}

}  // namespace dbf
