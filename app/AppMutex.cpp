#include "AppMutex.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tarven {

int g_hAppMutex = -1;
uint32_t g_dwAppMutexError = 0;

void CloseAppMutex() {
    if (g_hAppMutex >= 0) {
        ::close(g_hAppMutex);
        g_hAppMutex = -1;
    }
}

int CreateNamedGuard(const char* name, uint32_t& error) {
    // Close-on-exec: a program started from here (the help viewer, the
    // browser) must not keep the guard alive after this copy has ended.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = uint32_t(errno);
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading zero byte selects the abstract namespace; the name may be cut
    // to fit, the same for every copy.
    const size_t length = std::min(std::strlen(name), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name, length);
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        error = 0;
        return fd;
    }
    const int reason = errno;
    ::close(fd);
    error = reason == EADDRINUSE ? kErrorAlreadyExists : uint32_t(reason);
    return -1;
}

void CreateAppMutex(const char* name) {
    static bool exitRoutineRegistered = false;
    if (!exitRoutineRegistered) {
        std::atexit(CloseAppMutex);
        exitRoutineRegistered = true;
    }
    CloseAppMutex();
    g_hAppMutex = CreateNamedGuard(name, g_dwAppMutexError);
}

}  // namespace tarven
