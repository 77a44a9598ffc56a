#include "SurveyPass.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

namespace output::mdb {
namespace {

// Surveys records first .. end - 1; false when a stop or abandon ended it.
bool SurveyRange(SourceRecords& source, int64_t first, int64_t end,
                 const dbf::ProcessRunningFlag& processRunning, const std::atomic<bool>& abandon,
                 const std::function<void(int64_t)>& done, TableSurvey& survey) {
    source.Start(first, end);
    for (int64_t r = first; r < end; ++r) {
        if (!source.Next())
            throw std::logic_error("the records ended before the record count");
        if (processRunning.load() == 0 || abandon.load())
            return false;  // a stop may have cut the read short
        survey.Add(source);
        done(r - first + 1);
    }
    return true;
}

// The second half's thread; joined however the first half ends.
class HelperThread {
public:
    template <typename Work>
    explicit HelperThread(Work work)
        : m_thread([this, work] {
              try {
                  m_completed = work(m_abandon);
              } catch (...) {
                  m_error = std::current_exception();
              }
              m_finished = true;
          }) {}
    ~HelperThread() {
        m_abandon = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Finished() const { return m_finished.load(); }
    // Waits for the thread; raises what it raised. False when it was stopped.
    bool Join() {
        m_thread.join();
        m_thread = std::thread();
        if (m_error)
            std::rethrow_exception(m_error);
        return m_completed;
    }

private:
    std::atomic<bool> m_abandon{false};
    std::atomic<bool> m_finished{false};
    bool m_completed = false;
    std::exception_ptr m_error;
    std::thread m_thread;  // last: started once the members above exist
};

}  // namespace

bool SurveyTable(dbf::Dbf_Connection& connection, SourceRecords& source, int64_t records,
                 const dbf::ProcessRunningFlag& processRunning,
                 const std::function<void(int64_t done)>& progress, TableSurvey& survey,
                 int64_t minRecordsForTwoThreads) {
    const std::atomic<bool> never{false};
    if (records < minRecordsForTwoThreads || std::thread::hardware_concurrency() < 2)
        return SurveyRange(source, 0, records, processRunning, never, progress, survey);

    const int64_t half = records / 2;
    std::unique_ptr<dbf::Dbf_Connection> secondReader = connection.OpenSecondReader();
    SourceRecords secondSource(*secondReader, int(source.Fields().size()));
    TableSurvey secondSurvey(source.Fields());
    std::atomic<int64_t> secondDone{0};
    bool firstCompleted = false;
    {
        HelperThread helper([&](const std::atomic<bool>& abandon) {
            return SurveyRange(
                secondSource, half, records, processRunning, abandon,
                [&](int64_t done) { secondDone.store(done, std::memory_order_relaxed); }, secondSurvey);
        });
        firstCompleted = SurveyRange(
            source, 0, half, processRunning, never,
            [&](int64_t done) { progress(done + secondDone.load(std::memory_order_relaxed)); }, survey);
        if (!firstCompleted)
            return false;  // the helper is abandoned and joined on the way out
        while (!helper.Finished() && processRunning.load() != 0) {
            progress(half + secondDone.load(std::memory_order_relaxed));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!helper.Join())
            return false;
    }
    progress(records);
    survey.Merge(secondSurvey);
    return true;
}

}  // namespace output::mdb
