// The single-copy guard: a named object that exists while a copy of the
// program runs, seen by every user's copy on the machine.
//
// It is a Unix socket bound to the mutex name in the kernel's abstract socket
// namespace: visible machine-wide (within one network namespace) whoever
// created it, owned by no file, so there is no path to plant a link at, and
// gone the moment the process holding it ends, however it ends, so a crashed
// copy never blocks a new start.
#pragma once

#include <cstdint>

namespace tarven {

inline constexpr const char* kAppMutexName =
    "Zujcwb\\{PTB_OJJGCJSD-15343zaw-58kp00-y3462-PFCXHYBDARSQ_QRS_COZOES}";

// The code kept when the guard already exists: another copy runs.
inline constexpr uint32_t kErrorAlreadyExists = 183;

// The guard's descriptor, or -1 when this process holds none.
extern int g_hAppMutex;
// What creating the guard reported: 0, kErrorAlreadyExists, or the system's
// error number when the guard could not be created (which counts as no other copy).
extern uint32_t g_dwAppMutexError;

// Creates the guard and keeps the outcome in the two globals; the guard is
// released at exit. Calling it again releases the guard held before.
void CreateAppMutex(const char* name = kAppMutexName);
void CloseAppMutex();

// One attempt at a guard of the given name: its descriptor (the caller closes
// it), or -1 with error set to kErrorAlreadyExists or the system's reason.
// The guard also listens: a later copy knocks on it to have this copy's
// window brought to the front.
int CreateNamedGuard(const char* name, uint32_t& error);

// A later copy's knock: connects to the running copy's guard and leaves at
// once. True when the running copy was reached.
bool KnockOnRunningCopy(const char* name = kAppMutexName);

// Takes one pending knock from the guard (which must be the listening
// descriptor of CreateNamedGuard) without blocking. True only for a knock
// from a process of this copy's own user: nobody else may move its windows.
bool TakeKnock(int guard);

}  // namespace tarven
