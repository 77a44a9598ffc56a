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

namespace {

// The guard's address: a leading zero byte selects the abstract namespace;
// the name may be cut to fit, the same for every copy.
socklen_t GuardAddress(const char* name, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(std::strlen(name), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name, length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

}  // namespace

int CreateNamedGuard(const char* name, uint32_t& error) {
    // Close-on-exec: a program started from here (the help viewer, the
    // browser) must not keep the guard alive after this copy has ended.
    // Non-blocking: taking a knock must never hold up the window.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = uint32_t(errno);
        return -1;
    }
    sockaddr_un address;
    const socklen_t size = GuardAddress(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        // A guard that cannot listen still guards; only the knock is lost.
        ::listen(fd, 4);
        error = 0;
        return fd;
    }
    const int reason = errno;
    ::close(fd);
    error = reason == EADDRINUSE ? kErrorAlreadyExists : uint32_t(reason);
    return -1;
}

bool KnockOnRunningCopy(const char* name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t size = GuardAddress(name, address);
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
    ::close(fd);
    return reached;
}

bool TakeKnock(int guard) {
    const int peer = ::accept4(guard, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0)
        return false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    const bool ownUser = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                         length == sizeof credentials && credentials.uid == ::geteuid();
    ::close(peer);
    return ownUser;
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
