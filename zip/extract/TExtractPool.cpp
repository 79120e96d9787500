// TExtractPool.cpp -- the extraction workers and the pieces of compressed bytes they are fed.
#include "zip/extract/TExtractPool.h"

#include "platform/WorkerThreads.h"
#include "zip/records/ZipExceptions.h"

#include <algorithm>
#include <cstring>

// The bytes fed to one job, as its decoder's source; a read waits for the next piece.
class TJobSource : public TExtractSource
{
public:
    TJobSource(TExtractPool& pool, TExtractJob& job) : FPool(pool), FJob(job) {}
    // Fills one request from as many pieces as it takes, so piece borders need not match the
    // decoder's reads; the count falls short only when the input is complete and used up.
    size_t Read(uint8_t* into, size_t count) override
    {
        std::unique_lock<std::mutex> lock(FPool.FLock);
        size_t got = 0;
        while (got < count) {
            FPool.FChanged.wait(lock, [&] { return FJob.FAbandoned || FJob.FComplete || !FJob.FPieces.empty(); });
            // (The pool's destructor abandons every job it holds, this one among them.)
            if (FJob.FAbandoned) {
                // Unwinds through the decoder and ends up in the job's Failure, where Work catches
                // it.
                throw EZipException(ztUserAborted);
            }
            if (FJob.FPieces.empty()) {
                break; // complete: the archive ended early
            }
            std::vector<uint8_t>& piece = FJob.FPieces.front();
            const size_t n = std::min(count - got, piece.size() - FJob.FOffset);
            std::memcpy(into + got, piece.data() + FJob.FOffset, n);
            got += n;
            FJob.FOffset += n;
            if (FJob.FOffset == piece.size()) {
                // A piece leaves the total only once it is used up, not byte by byte; DropPieces
                // relies on this when it subtracts whole sizes.
                FPool.FInFlight -= piece.size();
                FJob.FPieces.pop_front();
                FJob.FOffset = 0;
                FPool.FChanged.notify_all();
            }
        }
        return got;
    }

private:
    TExtractPool& FPool;
    TExtractJob& FJob;
};

unsigned TExtractPool::DefaultThreads() { return platform::WorkerThreads(MaxThreads); }

TExtractPool::TExtractPool(unsigned threads, size_t maxInFlight, const TThreadStarter& start)
    : FMaxInFlight(maxInFlight)
{
    try {
        for (unsigned i = 0; i < threads; ++i) {
            if (start) {
                FThreads.push_back(start([this] { Work(); }));
            } else {
                FThreads.emplace_back([this] { Work(); });
            }
        }
    } catch (...) {
        Stop(); // the workers that run are joined before the failure goes on
        throw;
    }
}

TExtractPool::~TExtractPool() { Stop(); }

void TExtractPool::Stop() noexcept
{
    {
        const std::lock_guard<std::mutex> lock(FLock);
        // Set under the same lock that marks both lists, so no job slips between: a later Submit
        // sees the flag and ends its job itself.
        FStopping = true;
        for (const std::shared_ptr<TExtractJob>& job : FRunning) {
            job->FAbandoned = true;
        }
        // A queued job never runs: it ends as abandoned, so that nobody waits for it.
        for (const std::shared_ptr<TExtractJob>& job : FQueue) {
            job->FAbandoned = true;
            job->Failure = std::make_exception_ptr(EZipException(ztUserAborted));
            EndJob(*job);
        }
        FQueue.clear();
    }
    FWorkReady.notify_all();
    FChanged.notify_all();
    // Joined only after the lock is released, because a running worker needs it to end its job.
    for (std::thread& thread : FThreads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void TExtractPool::Submit(const std::shared_ptr<TExtractJob>& job)
{
    {
        const std::lock_guard<std::mutex> lock(FLock);
        if (FStopping) {
            job->FAbandoned = true;
            job->Failure = std::make_exception_ptr(EZipException(ztUserAborted));
            EndJob(*job);
            return;
        }
        FQueue.push_back(job);
    }
    FWorkReady.notify_one();
}

bool TExtractPool::Feed(TExtractJob& job, std::vector<uint8_t> piece)
{
    std::unique_lock<std::mutex> lock(FLock);
    // One piece always goes, however large, so that a job never waits for bytes nobody may send.
    FChanged.wait(lock, [&] {
        // With a limit of 100 and 70 bytes in flight, a piece of 30 goes at once, one of 40 waits
        // for room, and one of 150 waits until nothing is in flight.
        return job.FDone || job.FAbandoned || FInFlight == 0 || FInFlight + piece.size() <= FMaxInFlight;
    });
    // The wait also ends for a job that no longer reads; its piece must not be counted, since
    // nobody would take it off the total again.
    if (job.FDone || job.FAbandoned) {
        return false;
    }
    FInFlight += piece.size();
    job.FPieces.push_back(std::move(piece));
    FChanged.notify_all();
    return true;
}

void TExtractPool::EndInput(TExtractJob& job)
{
    const std::lock_guard<std::mutex> lock(FLock);
    // Pieces already queued can still be read; this only turns an empty queue from a reason to
    // wait into the end of the data.
    job.FComplete = true;
    FChanged.notify_all();
}

void TExtractPool::Wait(TExtractJob& job)
{
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return job.FDone; });
}

bool TExtractPool::IsDone(TExtractJob& job)
{
    const std::lock_guard<std::mutex> lock(FLock);
    return job.FDone;
}

void TExtractPool::Abandon(TExtractJob& job)
{
    const std::lock_guard<std::mutex> lock(FLock);
    job.FAbandoned = true;
    DropPieces(job);
    FChanged.notify_all();
}

void TExtractPool::EndJob(TExtractJob& job)
{
    job.FDone = true;
    // Unread pieces give their share of the limit back here, which a Feed for another job may be
    // waiting for.
    DropPieces(job);
}

void TExtractPool::DropPieces(TExtractJob& job)
{
    for (const std::vector<uint8_t>& piece : job.FPieces) {
        // The whole size goes even for a piece partly read: 100 bytes with 60 taken still count as
        // 100.
        FInFlight -= piece.size();
    }
    job.FPieces.clear();
    job.FOffset = 0;
}

void TExtractPool::Work()
{
    // One decoder per worker, reused for its jobs, so the buffers are allocated once per thread.
    TExtractRun decoder;
    for (;;) {
        std::shared_ptr<TExtractJob> job;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FWorkReady.wait(lock, [&] { return FStopping || !FQueue.empty(); });
            // An empty queue after the wait means the pool is stopping, the only other way out of
            // it.
            if (FQueue.empty()) {
                return;
            }
            job = std::move(FQueue.front());
            FQueue.pop_front();
            // Entered under the lock that took it off the queue, so Stop finds an unfinished job
            // in one list or the other.
            FRunning.push_back(job);
        }
        TJobSource source(*this, *job);
        try {
            // Runs without the lock, so workers decode side by side; the source takes it for each
            // read.
            job->Work(decoder, source);
        } catch (...) {
            job->Failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(FLock);
            // Failure is stored before FDone is set under the lock, so a caller back from Wait can
            // read it without a race.
            EndJob(*job);
            FRunning.erase(std::find(FRunning.begin(), FRunning.end(), job));
        }
        FChanged.notify_all();
    }
}
