// What a worker thread waits on while the page deals with the user: one
// mutex and wake-up for every wait, the run's cancellation, and a hold that
// keeps the worker at its next safe point while a question (Stop's) is open.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarven {

class CWorkerWaits {
public:
    // Changes state the worker waits on (under the lock), then wakes it.
    template <typename Update>
    void Change(Update change) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change();
        }
        m_wake.notify_all();
    }
    // Waits until ready() holds or the run is cancelled; false when cancelled.
    template <typename Ready>
    bool WaitUntil(Ready ready) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_cancelled || ready(); });
        return !m_cancelled;
    }
    void Cancel() {
        Change([this] { m_cancelled = true; });
    }
    void Hold(bool hold) {
        Change([this, hold] { m_held = hold; });
    }
    // Read at every safe point: no lock unless the run is held.
    void WaitWhileHeld() {
        if (m_held.load())
            WaitUntil([this] { return !m_held.load(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::atomic<bool> m_held{false};
};

}  // namespace tarven
