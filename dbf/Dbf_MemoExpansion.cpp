#include "Dbf_MemoExpansion.h"

namespace dbf {

Dbf_MemoExpansion::Admission Dbf_MemoExpansion::Admit(int64_t block) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t* length = m_lengths.Find(block);
    if (!length) {
        m_lengths.Add(block, -1);
        return Admission::First;
    }
    // A first reading still running on another thread: its length is not
    // known yet, and two readings of one memo are no amplification.
    if (*length < 0)
        return Admission::Repeat;
    if (m_repeatedBytes + *length > m_maxRepeatedBytes) {
        ++m_refused;
        return Admission::Refused;
    }
    m_repeatedBytes += *length;
    return Admission::Repeat;
}

void Dbf_MemoExpansion::Read(int64_t block, int64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (int64_t* length = m_lengths.Find(block))
        *length = bytes;
}

int64_t Dbf_MemoExpansion::RepeatedBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_repeatedBytes;
}

int64_t Dbf_MemoExpansion::Refused() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

void Dbf_MemoExpansion::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lengths.Clear();
    m_repeatedBytes = 0;
    m_refused = 0;
}

}  // namespace dbf
