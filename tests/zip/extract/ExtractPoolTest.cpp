// ExtractPoolTest.cpp -- the extraction workers at their limits: the bound on the bytes in flight,
// a pool destroyed while a worker waits for bytes, and threads that cannot be had. The thread
// sanitizer step runs these.
#include "zip/extract/TExtractPool.h"
#include "zip/records/ZipExceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Long enough for a feed that is let through to be seen; a feed that must wait is never let
// through by the time alone.
constexpr auto Settle = 100ms;

std::vector<uint8_t> Piece(size_t size) { return std::vector<uint8_t>(size, 0x5a); }

// Reads what it is fed until the input ends; answers the bytes read.
size_t ReadAll(TExtractSource& source)
{
    uint8_t buffer[512];
    size_t total = 0;
    while (const size_t n = source.Read(buffer, sizeof buffer)) {
        total += n;
    }
    return total;
}

// A job that takes no byte until it is let go, and a second feed that must wait for it: the
// bytes in flight never pass the bound while the worker holds back.
TEST(ExtractPool, AFeedWaitsWhileTheBoundIsFull)
{
    for (const bool abandon : {false, true}) {
        SCOPED_TRACE(abandon ? "abandoned" : "read");
        TExtractPool pool(1, 1000);
        auto job = std::make_shared<TExtractJob>();
        std::promise<void> letGo;
        std::shared_future<void> go = letGo.get_future().share();
        std::atomic<size_t> read{0};
        job->Work = [&, go](TExtractRun&, TExtractSource& source) {
            go.wait();
            read = ReadAll(source);
        };
        pool.Submit(job);
        ASSERT_TRUE(pool.Feed(*job, Piece(600))); // the first piece always goes
        std::atomic<bool> secondFed{false};
        std::atomic<bool> secondTaken{false};
        std::thread feeder([&] {
            secondTaken = pool.Feed(*job, Piece(600));
            secondFed = true;
        });
        std::this_thread::sleep_for(Settle);
        EXPECT_FALSE(secondFed) << "1200 bytes in flight against a bound of 1000";
        if (abandon) {
            pool.Abandon(*job);
        }
        letGo.set_value();
        feeder.join();
        EXPECT_EQ(secondTaken.load(), !abandon);
        pool.EndInput(*job);
        pool.Wait(*job);
        if (abandon) {
            EXPECT_TRUE(job->Failure);
        } else {
            EXPECT_FALSE(job->Failure);
            EXPECT_EQ(read.load(), 1200u);
        }
    }
}

// The pool goes while its worker waits in a read and a second job waits in the queue: the read
// fails with the cancel's exception, the queued job never runs, and the destructor returns.
TEST(ExtractPool, DestructionAbandonsTheJobInARead)
{
    auto reading = std::make_shared<TExtractJob>();
    auto queued = std::make_shared<TExtractJob>();
    std::promise<void> inRead;
    std::atomic<bool> queuedRan{false};
    reading->Work = [&](TExtractRun&, TExtractSource& source) {
        inRead.set_value();
        ReadAll(source);
    };
    queued->Work = [&](TExtractRun&, TExtractSource&) { queuedRan = true; };
    {
        TExtractPool pool(1, 1 << 20);
        pool.Submit(reading);
        pool.Submit(queued);
        inRead.get_future().wait();
        ASSERT_TRUE(pool.Feed(*reading, Piece(100))); // read, and then the worker waits for more
    }
    ASSERT_TRUE(reading->Failure);
    EXPECT_THROW(std::rethrow_exception(reading->Failure), EZipException);
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(queued->Failure);
}

// A thread factory that fails on its n-th call: the pool is not made, and every thread it had
// started has ended by then (joined; nothing is left running, nothing terminates the process).
TEST(ExtractPool, AThreadThatCannotStartStopsTheOnesStarted)
{
    constexpr unsigned Threads = 4;
    for (unsigned failing = 1; failing <= Threads; ++failing) {
        SCOPED_TRACE(failing);
        std::atomic<unsigned> calls{0};
        std::atomic<unsigned> ended{0};
        const TThreadStarter start = [&](std::function<void()> work) {
            if (++calls == failing) {
                throw std::system_error(EAGAIN, std::generic_category(), "no thread");
            }
            return std::thread([&ended, work = std::move(work)] {
                work();
                ++ended;
            });
        };
        EXPECT_THROW(TExtractPool(Threads, 1 << 20, start), std::system_error);
        EXPECT_EQ(calls.load(), failing);
        EXPECT_EQ(ended.load(), failing - 1);
    }
    // And the factory that never fails gives the pool all of them.
    unsigned made = 0;
    {
        TExtractPool pool(Threads, 1 << 20, [&](std::function<void()> work) {
            ++made;
            return std::thread(std::move(work));
        });
        EXPECT_EQ(pool.Threads(), Threads);
    }
    EXPECT_EQ(made, Threads);
}

} // namespace
