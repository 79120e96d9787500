// TUnZipExtract.cpp -- the reader's extraction calls: each sets up its archive and options and
// runs one TExtraction (zip/extract) over the entries it takes; the same run in test mode is
// CheckArchive.
#include "zip/reader/TUnZip.h"

#include "zip/directory/TArchiveDirectory.h"
#include "zip/extract/TExtraction.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/reader/TOperationFrame.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/TZipHeaderInfo.h"

#include <algorithm>

namespace {

class TBufferSink : public TExtractSink
{
public:
    explicit TBufferSink(std::vector<uint8_t>& buffer) : FBuffer(buffer) {}
    void Write(const uint8_t* data, size_t count) override { FBuffer.insert(FBuffer.end(), data, data + count); }

private:
    std::vector<uint8_t>& FBuffer;
};

} // namespace

// What a run borrows from the reader: the open archive, the entries and the calling thread's
// message, cancel and pause handling.
class TUnZip::TRunHost : public TExtractionHost
{
public:
    explicit TRunHost(TUnZip& zip) : FZip(zip) {}
    TLFNFileStream& Archive() override { return *FZip.theZipFile; }
    int Count() const override { return FZip.Count(); }
    TZipHeaderInfo& EntryAt(int index) const override { return FZip.EntryAt(index); }
    std::unique_ptr<TZipHeaderInfo> NewEntry() const override { return FZip.CreateEntryRecord(); }
    void CheckCancelAndPause(bool pauseToo) override { FZip.CheckCancelAndPause(pauseToo); }
    int HandleMessage(int id, const std::string& text, const std::string& caption, int flags) override
    {
        return FZip.HandleMessage(id, text, caption, flags);
    }

private:
    TUnZip& FZip;
};

int TUnZip::UnZip() { return UnZipEntries(false); }

int TUnZip::UnZipSelected() { return UnZipEntries(true); }

int TUnZip::UnZipEntries(bool selection)
{
    TOperationFrame frame(*this);
    CancelOperation = false;
    TScopeExit close([&] {
        CloseArchive();
        CancelOperation = false;
    });
    ReadZip();
    OpenArchive(); // raises EIncompleteZip for an archive that ReadZip let pass without a directory
    return ExtractEntries(TExtractTarget::Files, selection, nullptr);
}

bool TUnZip::CheckArchive()
{
    const bool oldDoAll = FOptions.DoAll;
    FOptions.DoAll = true;
    TScopeExit restore([&] { FOptions.DoAll = oldDoAll; });
    return TestEntries(-1);
}

int TUnZip::TestEveryEntry()
{
    TOperationFrame frame(*this);
    TScopeExit restore([&] {
        CloseArchive();
        CancelOperation = false;
    });
    OpenArchive();
    FOptions.FilesList.clear();
    const bool oldDoAll = FOptions.DoAll;
    const bool oldRecreateDirs = FOptions.RecreateDirs;
    const std::string oldDestDir = FOptions.DestDir;
    FOptions.DoAll = true;
    FOptions.RecreateDirs = true;
    FOptions.DestDir.clear();
    TScopeExit putBack([&] {
        FOptions.DoAll = oldDoAll;
        FOptions.RecreateDirs = oldRecreateDirs;
        SetDestDir(oldDestDir);
    });
    return ExtractEntries(TExtractTarget::Test, false, std::make_unique<TNullSink>(), true);
}

bool TUnZip::CheckArchiveLayout()
{
    TOperationFrame frame(*this);
    TScopeExit close([&] {
        CloseArchive();
        CancelOperation = false;
    });
    OpenArchive();
    return Count() > 0 && !FDirectory->DirectoryFault() && CheckEntrySpans();
}

bool TUnZip::TestEntries(int index)
{
    const bool oldRecreateDirs = FOptions.RecreateDirs;
    const std::string oldDestDir = FOptions.DestDir;
    FOptions.RecreateDirs = true;
    FOptions.DestDir.clear();
    TScopeExit restore([&] {
        FOptions.RecreateDirs = oldRecreateDirs;
        SetDestDir(oldDestDir);
    });
    const int n = ExtractIntoMemory(TExtractTarget::Test, std::make_unique<TNullSink>(), index);
    if (index < 0) {
        return n > 0 && n >= Count();
    }
    return n == 1;
}

bool TUnZip::FileIsOK(int index)
{
    TZipHeaderInfo& entry = EntryAt(index);
    if (entry.FileIsOK() == 0) {
        entry.SetFileIsOK(2); // under test
        const bool oldDoAll = FOptions.DoAll;
        FOptions.DoAll = false;
        TScopeExit restore([&] { FOptions.DoAll = oldDoAll; });
        if (TestEntries(index)) {
            EntryAt(index).SetFileIsOK(1);
        }
    }
    return EntryAt(index).FileIsOK() == 1;
}

void TUnZip::ResetFileIsOK(int index) { EntryAt(index).SetFileIsOK(0); }

int TUnZip::UnZipToBufferByIndex(std::vector<uint8_t>& buffer, int index)
{
    return ExtractIntoMemory(TExtractTarget::Memory, std::make_unique<TBufferSink>(buffer), index);
}

int TUnZip::ExtractIntoMemory(TExtractTarget target, std::unique_ptr<TExtractSink> sink, int index)
{
    TOperationFrame frame(*this);
    TScopeExit restore([&] {
        CloseArchive();
        CancelOperation = false;
    });
    OpenArchive();
    FOptions.FilesList.clear();
    // One entry is tested alone: the user's selection is put aside and given back afterwards, so that
    // neither the other selected entries nor NumSelected are touched.
    std::vector<bool> userSelection;
    const TZipEntryView& view = Directory().View();
    if (index >= 0) {
        EntryAt(index); // the index error
        for (int i = 0; i < view.Count(); ++i) {
            userSelection.push_back(view.Items(i)->Selected());
            view.Items(i)->SetSelected(i == index);
        }
        AnySelectedAnywhere();
    }
    TScopeExit putBack([&] {
        for (int i = 0; i < view.Count() && i < static_cast<int>(userSelection.size()); ++i) {
            view.Items(i)->SetSelected(userSelection[static_cast<size_t>(i)]);
        }
        if (!userSelection.empty()) {
            AnySelectedAnywhere();
        }
    });
    // An archive whose entries overlap each other or the central directory is a zip bomb (or damaged),
    // and one whose directory the end record does not describe, or whose local headers are not where
    // the directory says, has lost entries; one whose local header names another entry than its
    // central header is damaged: the whole test fails before anything is decoded.
    if (target == TExtractTarget::Test && index < 0 && (Directory().DirectoryFault() || !CheckEntrySpans())) {
        return 0;
    }
    return ExtractEntries(target, !FOptions.DoAll, std::move(sink));
}

int TUnZip::ExtractEntries(TExtractTarget target, bool selection, std::unique_ptr<TExtractSink> sink, bool noteFailures)
{
    TOperationFrame frame(*this, omUnZip);
    CancelOperation = false;
    frame.KeepArchiveOpen();
    FSkipped.clear();
    FFoundDamage = false;
    TRunHost host(*this);
    TExtraction run(host, {OnNameTaken, OnEntryStart, OnFilePlaced, OnProgress}, FOptions, target, selection,
                    std::move(sink));
    run.SetNoteFailures(noteFailures);
    TScopeExit restore([&] {
        FSkipped = run.TakeSkipped();
        FFoundDamage = run.Damaged();
        FOptions.FilesList.clear();
    });
    // A selection run looks only where selected entries can be, and narrows that to where they are left.
    const bool selectionOnly = selection && !FOptions.DoAll;
    const int from = selectionOnly ? std::max(FSelectedFrom, 0) : 0;
    const int to = selectionOnly ? std::min(FSelectedTo, Count() - 1) : Count() - 1;
    const TExtraction::TChoice choice = run.Choose(from, to, FLastPassPump);
    if (selectionOnly) {
        FSelectedFrom = choice.StillSelectedFrom;
        FSelectedTo = choice.StillSelectedTo;
    }
    return choice.Chosen > 0 ? run.Extract(from, to) : 0;
}
