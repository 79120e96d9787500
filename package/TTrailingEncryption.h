// TTrailingEncryption.h -- a file encrypted on a thread of its own while it is still being written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TCipherPass;

// The writer settles the source as it goes: its first bytes are final and in the file. The thread
// encrypts what is settled, piece by piece, so that when the writer is done only the end of the
// file is left. Finish then waits for the rest and completes the pass on the calling thread. The
// thread only reads the source and writes the pass's work file; every text, question and answer
// stays with the caller.
class TTrailingEncryption
{
public:
    // The pass's destination and cipher are ready; the thread opens the source when the first
    // bytes are settled (or at Finish). Raises std::system_error when no thread can be had.
    explicit TTrailingEncryption(std::unique_ptr<TCipherPass> pass);
    // Stops the thread; a pass not completed leaves its destination as it was.
    ~TTrailingEncryption();
    TTrailingEncryption(const TTrailingEncryption&) = delete;
    TTrailingEncryption& operator=(const TTrailingEncryption&) = delete;

    // The source's first `bytes` are final and in the file. Any thread.
    void Settle(uint64_t bytes);
    // The source is complete. Until the thread has taken all of it, `between` hears every few
    // milliseconds of the source bytes encrypted since it last heard (also none); when it answers false the
    // pass stops (false, and no error text). True when the destination is in its place; false,
    // with ErrorText, after a failure.
    // `sealed` is asked once the destination's last byte is written and before it takes its name:
    // a text fails the pass with that text, and the destination stays as it was.
    bool Finish(const std::function<bool(uint64_t bytes)>& between,
                const std::function<std::string()>& sealed = nullptr);
    const std::string& ErrorText() const;
    // The source bytes encrypted so far: their ciphertext is in the work file, up to the last whole
    // block. Any thread.
    uint64_t Taken() const { return FTaken.load(); }
    // The work file, open for reading; -1 when there is none.
    int OutputHandle() const;

private:
    // The thread: what Follow throws fails the pass with its reason, and Finish hears of it.
    void Run();
    void Follow();
    // Encrypts the settled bytes up to `settled`; false when the pass failed or is stopped.
    bool TakeSettled(uint64_t settled);
    // One piece of at most `limit` bytes, counted in FTaken; false when the pass failed.
    bool StepCounted(uint64_t limit);
    void Stop();

    std::unique_ptr<TCipherPass> FPass; // the thread's until it is joined
    std::mutex FLock;
    std::condition_variable FWake;     // for the thread: more settled, the end, or stop
    std::condition_variable FFinished; // for Finish: the thread is done
    uint64_t FSettled = 0;
    bool FComplete = false;
    bool FThreadDone = false;
    std::atomic<bool> FStop{false};
    std::atomic<uint64_t> FTaken{0}; // source bytes encrypted; only the thread adds to it
    std::thread FThread;             // last: it starts when the rest is ready
};
