// TExtractPool.h -- worker threads that decode entries into their files while the calling thread
// reads the archive: the compressed bytes travel to the workers in pieces, their total bounded.
#pragma once

#include "zip/extract/TExtractOptions.h"
#include "zip/extract/TExtractRun.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One entry for the workers. The calling thread sets Work, submits the job and then feeds it the
// entry's compressed bytes; a worker runs Work with its own decoder state and a source that hands
// out those bytes as they come. What Work leaves in the job is read after Wait, never before.
class TExtractJob
{
public:
    // Runs on a worker; what it throws is kept in Failure.
    std::function<void(TExtractRun& decoder, TExtractSource& source)> Work;
    std::exception_ptr Failure;

private:
    friend class TExtractPool;
    friend class TJobSource;
    std::deque<std::vector<uint8_t>> FPieces;
    size_t FOffset = 0;      // bytes of the first piece already taken
    bool FComplete = false;  // every byte has been fed
    bool FDone = false;      // Work has returned
    bool FAbandoned = false; // the run ends: the worker's next read fails
};

// A fixed number of workers for one extraction run. They only turn bytes into file contents;
// names, messages and exceptions that reach a caller stay on the calling thread.
class TExtractPool
{
public:
    // `threads` workers; Feed waits while `maxInFlight` bytes wait for them. When a thread cannot
    // be started the ones that run are stopped and joined, and the failure (std::system_error)
    // goes on: the caller decodes on its own thread instead.
    TExtractPool(unsigned threads, size_t maxInFlight, const TThreadStarter& start = nullptr);
    // Abandons every job it was given that is not done (a worker waiting in a read gets the
    // cancel's exception, a queued job never runs) and joins the workers.
    ~TExtractPool();
    TExtractPool(const TExtractPool&) = delete;
    TExtractPool& operator=(const TExtractPool&) = delete;

    unsigned Threads() const { return static_cast<unsigned>(FThreads.size()); }

    void Submit(const std::shared_ptr<TExtractJob>& job);
    // Hands on a piece of the job's bytes, waiting while too many wait; false once the job no
    // longer reads (its decoder finished before the bytes did): the caller stops feeding it.
    bool Feed(TExtractJob& job, std::vector<uint8_t> piece);
    void EndInput(TExtractJob& job); // no more bytes come: a worker that asks for more gets none
    void Wait(TExtractJob& job);
    bool IsDone(TExtractJob& job);
    // The job's bytes are dropped and its next read fails; Wait still waits for its worker.
    void Abandon(TExtractJob& job);

    // The process's cores, at most MaxThreads, and no more than the number in LARKOT_THREADS.
    static unsigned DefaultThreads();
    static constexpr unsigned MaxThreads = 32;

private:
    friend class TJobSource;
    void Work();
    void Stop() noexcept;
    void DropPieces(TExtractJob& job); // with the lock held
    void EndJob(TExtractJob& job);     // with the lock held: done, its bytes dropped

    size_t FMaxInFlight;
    size_t FInFlight = 0;
    std::mutex FLock;
    std::condition_variable FWorkReady; // a job was queued, or the pool stops
    std::condition_variable FChanged;   // bytes were fed or taken, a job ended
    std::deque<std::shared_ptr<TExtractJob>> FQueue;
    std::vector<std::shared_ptr<TExtractJob>> FRunning; // taken by a worker, not yet done
    bool FStopping = false;
    std::vector<std::thread> FThreads;
};
