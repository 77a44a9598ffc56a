/*
 * Runs the survey pass over a table's records, either on the calling thread alone or split in two
 * halves, with the second half on a helper thread. The helper reads through a second reader and
 * has its own SourceRecords, TableSurvey and audit, so the two threads share only the stop flags
 * and a progress counter. SurveyRange does the per-record work for either half. HelperThread makes
 * sure the helper is abandoned and joined on every way out, and passes on its exception. Once both
 * halves complete, the second survey and audit findings are joined after the first's, earlier
 * records first.
 */
#include "SurveyPass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

namespace output::mdb {
namespace {

// Surveys records first .. end - 1, handing each to audit when there is one;
// false when a stop or abandon ended it.
bool SurveyRange(SourceRecords& source, int64_t first, int64_t end,
                 const dbf::ProcessRunningFlag& processRunning, const std::atomic<bool>& abandon,
                 const std::function<void(int64_t)>& done, TableSurvey& survey, dbf::Dbf_ReadAudit* audit,
                 bool leaveDeletedOut) {
    // Start limits the reader to this range, so each half reads only its own records.
    source.Start(first, end);
    for (int64_t r = first; r < end; ++r) {
        // Fewer records than counted is raised as an error, not reported as a stop.
        if (!source.NextBytes())
            throw std::logic_error("the records ended before the record count");
        // The audit sees every record, deleted ones too, before the leave-out check.
        if (audit)
            audit->Take(r, source.RecordBytes());
        const bool leftOut = leaveDeletedOut && source.Deleted();
        if (!leftOut)
            source.ReadCells();
        // Checked after ReadCells but before Add, so a record whose read a stop may have cut short
        // never reaches the survey.
        if (processRunning.load() == 0 || abandon.load())
            return false;  // a stop may have cut the read short
        if (!leftOut)
            survey.Add(source);
        // done counts records within this range: with first 500 and r 502 it reports 3.
        done(r - first + 1);
    }
    return true;
}

void JoinRecordLists(dbf::Dbf_RecordList& earlier, const dbf::Dbf_RecordList& later) {
    earlier.Join(later);
}

// The second half's thread; joined however the first half ends.
class HelperThread {
public:
    // The thread's lambda uses members through this; m_thread is declared last, so they all exist
    // before it starts. m_finished is set after success or failure alike, so Finished() turns true
    // either way.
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
    // Setting m_abandon makes a running SurveyRange return at its next record; this ends the
    // helper when the first half returns early or throws.
    ~HelperThread() {
        m_abandon = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Finished() const { return m_finished.load(); }
    // Waits for the thread; raises what it raised. False when it was stopped.
    bool Join() {
        m_thread.join();
        // The emptied thread is not joinable, so the destructor does not join it a second time.
        m_thread = std::thread();
        if (m_error)
            std::rethrow_exception(m_error);
        return m_completed;
    }

private:
    std::atomic<bool> m_abandon{false};
    std::atomic<bool> m_finished{false};
    // m_completed and m_error are plain fields because they are read only after the join.
    bool m_completed = false;
    std::exception_ptr m_error;
    std::thread m_thread;  // last: started once the members above exist
};

bool Survey(dbf::Dbf_Connection& connection, SourceRecords& source, int64_t records,
            const dbf::ProcessRunningFlag& processRunning, const std::function<void(int64_t done)>& progress,
            TableSurvey& survey, SurveyReading* reading, int64_t minRecordsForTwoThreads) {
    // The calling thread's half has no abandon signal; only processRunning stops it.
    const std::atomic<bool> never{false};
    const bool leaveDeletedOut = reading && reading->leaveDeletedOut;
    std::optional<dbf::Dbf_ReadAudit> audit;
    if (reading)
        audit.emplace(connection);
    dbf::Dbf_ReadAudit* const firstAudit = audit ? &*audit : nullptr;
    // hardware_concurrency returns 0 when it cannot tell, which also takes the single-thread path.
    if (records < minRecordsForTwoThreads || std::thread::hardware_concurrency() < 2) {
        if (!SurveyRange(source, 0, records, processRunning, never, progress, survey, firstAudit,
                         leaveDeletedOut))
            return false;
        if (reading)
            reading->findings = audit->Findings();
        return true;
    }

    // With 200001 records, this thread takes 0 .. 99999 and the helper takes 100000 .. 200000,
    // which is 100001 records.
    const int64_t half = records / 2;
    std::unique_ptr<dbf::Dbf_Connection> secondReader = connection.OpenSecondReader();
    SourceRecords secondSource(*secondReader, int(source.Fields().size()));
    TableSurvey secondSurvey(source.Fields());
    std::optional<dbf::Dbf_ReadAudit> secondAudit;
    if (reading)
        secondAudit.emplace(*secondReader);
    dbf::Dbf_ReadAudit* const laterAudit = secondAudit ? &*secondAudit : nullptr;
    // The only value the helper writes for the caller while it runs; relaxed order is enough since
    // it only feeds progress.
    std::atomic<int64_t> secondDone{0};
    bool firstCompleted = false;
    {
        HelperThread helper([&](const std::atomic<bool>& abandon) {
            return SurveyRange(
                secondSource, half, records, processRunning, abandon,
                [&](int64_t done) { secondDone.store(done, std::memory_order_relaxed); }, secondSurvey,
                laterAudit, leaveDeletedOut);
        });
        // The first half reports its own count plus the helper's latest, so progress stays on the
        // calling thread with a combined total.
        firstCompleted = SurveyRange(
            source, 0, half, processRunning, never,
            [&](int64_t done) { progress(done + secondDone.load(std::memory_order_relaxed)); }, survey,
            firstAudit, leaveDeletedOut);
        if (!firstCompleted)
            return false;  // the helper is abandoned and joined on the way out
        // The loop also ends on a stop; the helper then sees processRunning itself and Join
        // returns false.
        while (!helper.Finished() && processRunning.load() != 0) {
            progress(half + secondDone.load(std::memory_order_relaxed));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Join raises any exception thrown on the helper thread.
        if (!helper.Join())
            return false;
    }
    progress(records);
    // The second survey is merged into the caller's, as the records that follow the first half's.
    survey.Merge(secondSurvey);
    if (reading) {
        // Memo sharing is joined before Findings is taken, because only the two audits together
        // can tell which blocks both halves name.
        audit->JoinMemoSharing(*secondAudit);
        reading->findings = audit->Findings();
        JoinFindings(reading->findings, secondAudit->Findings());
    }
    return true;
}

}  // namespace

bool SurveyTable(dbf::Dbf_Connection& connection, SourceRecords& source, int64_t records,
                 const dbf::ProcessRunningFlag& processRunning,
                 const std::function<void(int64_t done)>& progress, TableSurvey& survey,
                 int64_t minRecordsForTwoThreads) {
    return Survey(connection, source, records, processRunning, progress, survey, nullptr,
                  minRecordsForTwoThreads);
}

bool SurveyTable(dbf::Dbf_Connection& connection, SourceRecords& source, int64_t records,
                 const dbf::ProcessRunningFlag& processRunning,
                 const std::function<void(int64_t done)>& progress, TableSurvey& survey,
                 SurveyReading& reading, int64_t minRecordsForTwoThreads) {
    return Survey(connection, source, records, processRunning, progress, survey, &reading,
                  minRecordsForTwoThreads);
}

// Counts are summed and the later record lists are joined after the earlier ones, so the result
// reads as one audit in record order.
void JoinFindings(dbf::Dbf_ReadFindings& earlier, const dbf::Dbf_ReadFindings& later) {
    earlier.recordsRead += later.recordsRead;
    earlier.deletedRecords += later.deletedRecords;
    earlier.zeroFilled.Join(later.zeroFilled);
    JoinRecordLists(earlier.memoPastEnd, later.memoPastEnd);
    JoinRecordLists(earlier.memoMalformed, later.memoMalformed);
    // earlier.unparsable stays sorted by field: find_if stops at the first entry with an equal or
    // greater field. With earlier fields 1 and 4, a later 4 has its records joined and a later 3
    // is inserted before 4.
    for (const dbf::Dbf_FieldFinding& field : later.unparsable) {
        auto at = std::find_if(earlier.unparsable.begin(), earlier.unparsable.end(),
                               [&](const dbf::Dbf_FieldFinding& f) { return f.field >= field.field; });
        if (at != earlier.unparsable.end() && at->field == field.field)
            JoinRecordLists(at->records, field.records);
        else
            earlier.unparsable.insert(at, field);
    }
    // Both readers count the cuts and the repeats left empty in one shared tally.
    earlier.memosCut = std::max(earlier.memosCut, later.memosCut);
    earlier.repeatedMemosLeftEmpty = std::max(earlier.repeatedMemosLeftEmpty, later.repeatedMemosLeftEmpty);
    // Shared memos are not joined here: a block each half names once is
    // shared, which their summaries cannot tell (Dbf_ReadAudit::JoinMemoSharing).
}

}  // namespace output::mdb
