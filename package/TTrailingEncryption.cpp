// TTrailingEncryption.cpp -- the encrypting thread that follows a writer.
#include "package/TTrailingEncryption.h"

#include "package/CipherTexts.h"
#include "package/TCipherPass.h"
#include "platform/Files.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <new>
#include <system_error>

namespace {

// The thread wakes when this many settled bytes wait for it (or for the end, or to stop).
constexpr uint64_t WakeBytes = 1 << 20;
// How long Finish waits between two reports to its caller.
constexpr auto ReportInterval = std::chrono::milliseconds(10);

} // namespace

TTrailingEncryption::TTrailingEncryption(std::unique_ptr<TCipherPass> pass)
    : FPass(std::move(pass)), FThread([this] { Run(); })
{
}

TTrailingEncryption::~TTrailingEncryption() { Stop(); }

const std::string& TTrailingEncryption::ErrorText() const { return FPass->ErrorText(); }

int TTrailingEncryption::OutputHandle() const { return FPass->OutputHandle(); }

void TTrailingEncryption::Settle(uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        if (bytes <= FSettled) {
            return;
        }
        FSettled = bytes;
        if (FSettled - FTaken.load() < WakeBytes) {
            return;
        }
    }
    FWake.notify_one();
}

void TTrailingEncryption::Stop()
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        FStop = true;
    }
    FWake.notify_one();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TTrailingEncryption::Run()
{
    try {
        Follow();
    } catch (const std::bad_alloc&) {
        FPass->Fail(cipher_texts::CipherFailed(true, FPass->Source(), platform::ErrnoText(ENOMEM)));
    } catch (const std::system_error& error) {
        FPass->Fail(cipher_texts::CipherFailed(true, FPass->Source(), platform::ErrnoText(error.code().value())));
    } catch (...) {
        FPass->Fail(cipher_texts::CipherFailed(true, FPass->Source(), platform::ErrnoText(EIO)));
    }
    {
        std::lock_guard<std::mutex> hold(FLock);
        FThreadDone = true;
    }
    FFinished.notify_one();
}

void TTrailingEncryption::Follow()
{
    bool opened = false;
    for (;;) {
        uint64_t settled = 0;
        bool complete = false;
        {
            std::unique_lock<std::mutex> hold(FLock);
            FWake.wait(hold, [&] { return FStop || FComplete || FSettled - FTaken.load() >= WakeBytes; });
            settled = FSettled;
            complete = FComplete;
        }
        if (FStop || (!opened && !FPass->OpenSource())) {
            return;
        }
        opened = true;
        if (!TakeSettled(settled)) {
            return;
        }
        if (complete) {
            // The rest, up to the end of the file as the writer left it.
            while (!FPass->AtEnd() && !FStop && StepCounted(std::numeric_limits<uint64_t>::max())) {
            }
            return;
        }
    }
}

bool TTrailingEncryption::StepCounted(uint64_t limit)
{
    FTaken += FPass->Step(limit);
    return !FPass->Failed();
}

bool TTrailingEncryption::TakeSettled(uint64_t settled)
{
    while (FTaken < settled && !FStop) {
        if (!StepCounted(settled - FTaken)) {
            return false;
        }
        if (FPass->AtEnd() && FTaken < settled) {
            // Settled bytes are in the file; a file that ends before them was cut by someone else.
            FPass->Fail(cipher_texts::CannotRead(FPass->Source(), EIO));
            return false;
        }
    }
    return !FStop;
}

bool TTrailingEncryption::Finish(const std::function<bool(uint64_t bytes)>& between,
                                 const std::function<std::string()>& sealed)
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        FComplete = true;
    }
    FWake.notify_one();
    // The caller hears at every interval, also when no byte was taken (a slow disk holds the
    // thread): its window stays answering, and a cancel is seen.
    uint64_t reported = 0;
    auto report = [&] {
        const uint64_t taken = FTaken.load();
        const bool go = !between || between(taken - reported);
        reported = taken;
        return go;
    };
    for (;;) {
        bool done = false;
        {
            std::unique_lock<std::mutex> hold(FLock);
            done = FFinished.wait_for(hold, ReportInterval, [&] { return FThreadDone; });
        }
        if (!report()) {
            Stop();
            return false;
        }
        if (done) {
            break;
        }
    }
    FThread.join();
    // A cancel that the last report's window messages brought still keeps the package out of its
    // place.
    if (between && !between(0)) {
        return false;
    }
    if (!FPass->Seal()) {
        return false;
    }
    if (sealed) {
        const std::string failure = sealed();
        if (!failure.empty()) {
            FPass->Fail(failure);
            return false;
        }
    }
    return FPass->Commit();
}
