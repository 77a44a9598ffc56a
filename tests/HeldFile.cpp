/*
 * Opens the file read-write and tries a non-blocking exclusive flock. Held reports whether that
 * worked, and Release or the destructor closes the descriptor, ending the hold.
 */
#include "HeldFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testing_support {

HeldFile::HeldFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

HeldFile::~HeldFile() {
    Release();
}

void HeldFile::Release() {
    if (m_fd >= 0)
        ::close(m_fd);  // closing the descriptor releases the lock
    m_fd = -1;
    m_held = false;
}

}  // namespace testing_support
