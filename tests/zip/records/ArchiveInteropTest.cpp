// ArchiveInteropTest.cpp -- archives assembled from these records and stored data, tested by
// Python's zipfile, Info-ZIP unzip and 7-Zip, and read back by the records.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/Files.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"
#include "zip/records/TEndCentral.h"
#include "zip/records/TSortedZip.h"

using testing_support::HaveProgram;

using testing_support::TTempDir;

namespace {

// Writes ZIP files with the record classes and has them judged from two sides. WriteArchive turns
// rows of this type into a file, ExpectPeersAccept lets three other programs test it, and
// ReadNames goes from the end record to the central directory and collects the names. The tests
// vary what strains the format: names in different encodings, the comment's length and the number
// of entries. Data are stored uncompressed throughout, so no compressor takes part.
struct TStoredFile
{
    // Ends with '/' when not empty, since the full name is directory and filename joined: "docs/"
    // and "empty.txt" read back as "docs/empty.txt".
    std::string directory;
    // Empty for a folder entry.
    std::string filename;
    std::string data;
};

// 5 March 2024, 10:20:30 local time; tm_mon counts from 0, so 2 is March. The even seconds fit the
// two-second steps of a DOS time.
time_t FixedLocalTime()
{
    struct tm local = {};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 10;
    local.tm_min = 20;
    local.tm_sec = 30;
    // -1 lets mktime find out whether daylight saving time applies, so the hour stays 10 in any
    // zone.
    local.tm_isdst = -1;
    return mktime(&local);
}

// Lays out an archive as the writer does: local header and data per file, the central
// directory in the same order, then the end record. Assembled in memory (the engine's archive
// stream is buffered too), then written to the file.
void WriteArchive(const std::string& path, const std::vector<TStoredFile>& files, const std::string& comment = "")
{
    platform::TMemoryStream out;
    TSortedZip directory(dupError); // ByNone: file order
    directory.SetCapacity(static_cast<int>(files.size()));
    const time_t when = FixedLocalTime();
    for (const TStoredFile& file : files) {
        auto entry = std::make_unique<TZipHeaderInfo>();
        entry->SetOEMConvert(oemFlexible);
        entry->set_directory(file.directory);
        entry->set_filename(file.filename);
        entry->set_compression_method(MethodStored);
        entry->SetDateTime(when);
        entry->set_crc32(static_cast<uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(file.data.data()), static_cast<uInt>(file.data.size()))));
        // Both sizes are the data's length because nothing is compressed. They and the CRC must be
        // set before SaveLocalToStream, as the local header precedes the data and is not revisited
        // here.
        entry->set_compressed_size(file.data.size());
        entry->set_uncompressed_size(file.data.size());
        entry->set_internal_file_attributes(0);
        entry->set_external_file_attributes(file.filename.empty() ? 0x10 : 0x20);
        entry->SaveLocalToStream(out);
        out.WriteBuffer(file.data.data(), file.data.size());
        // directory takes ownership and entry is null afterwards, so this has to be its last use
        // in the loop.
        directory.Add(std::move(entry));
    }
    TEndCentral end;
    // Taken after the last file's data and before the first central header. The directory's size
    // is later the distance from here, so it must be computed before the end record is written.
    end.set_offset_central(static_cast<uint64_t>(out.Position()));
    for (int i = 0; i < directory.Count(); ++i) {
        directory.Items(i)->SaveCentralToStream(out, nullptr);
    }
    end.set_num_entries(static_cast<uint64_t>(directory.Count()));
    end.set_num_entries_this_disk(static_cast<uint32_t>(directory.Count()));
    end.set_size_central(static_cast<uint64_t>(out.Position()) - end.offset_central());
    end.SetZipComment(comment);
    end.SaveToStream(out);
    platform::TFileStream file(path, platform::fmCreate);
    file.WriteBuffer(out.Data().data(), out.Data().size());
}

// The names as the records read them back.
std::vector<std::string> ReadNames(const std::string& path, TEndCentral& end)
{
    const std::string bytes = testing_support::ReadFile(path);
    platform::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(end.ReadFromStream(in));
    in.SetPosition(static_cast<int64_t>(end.offset_central()));
    std::vector<std::string> names;
    for (uint64_t i = 0; i < end.num_entries(); ++i) {
        TZipHeaderInfo entry;
        // The same mode WriteArchive sets, as the names are compared after the round trip.
        entry.SetOEMConvert(oemFlexible);
        if (!entry.ReadCentralFromStream(in)) {
            ADD_FAILURE() << "central header " << i;
            // After a failed header the position of the next one is unknown, so the names read so
            // far are returned.
            break;
        }
        // The header read leaves the stream in front of the extra field and the entry's comment.
        // Without this skip the next read would start inside them.
        in.Seek(entry.Cextra_field_length() + entry.file_comment_length(), platform::soCurrent);
        names.push_back(entry.FullName());
    }
    return names;
}

// entries counts files and folders together, as the central directory does. Exit codes alone are
// not enough: Python's zipfile names a corrupted member in its output and still finishes with
// "Done testing", so the text is searched as well.
void ExpectPeersAccept(const std::string& path, size_t entries)
{
    const auto python = testing_support::Run({"python3", "-m", "zipfile", "-t", path});
    EXPECT_EQ(python.ExitCode, 0) << python.Error;
    EXPECT_NE(python.Output.find("Done testing"), std::string::npos) << python.Output << python.Error;
    EXPECT_EQ(python.Output.find("corrupted"), std::string::npos) << python.Output;
    const auto unzip = testing_support::Run({"unzip", "-tq", path});
    EXPECT_EQ(unzip.ExitCode, 0) << unzip.Output << unzip.Error;
    const auto sevenZip = testing_support::Run({"7zz", "t", path});
    EXPECT_EQ(sevenZip.ExitCode, 0) << sevenZip.Output << sevenZip.Error;
    EXPECT_NE(sevenZip.Output.find("Everything is Ok"), std::string::npos) << sevenZip.Output;
    // 7-Zip counts folders apart from files
    const auto folders = sevenZip.Output.find("Folders: ");
    // 9 is the length of "Folders: ". The line is absent when there are no folders, which counts
    // as 0. For PlainFiles the sum is 4 files + 1 folder = 5.
    const size_t folderCount = folders == std::string::npos ? 0 : std::stoul(sevenZip.Output.substr(folders + 9));
    const auto filesAt = sevenZip.Output.find("Files: ");
    // Must stop here when the label is missing, since npos + 7 would wrap round to a small, wrong
    // position.
    ASSERT_NE(filesAt, std::string::npos) << sevenZip.Output;
    EXPECT_EQ(std::stoul(sevenZip.Output.substr(filesAt + 7)) + folderCount, entries) << sevenZip.Output;
}

// The order matters: PlainArchive expects the names back in just this sequence.
const std::vector<TStoredFile> PlainFiles = {
    {"", "report.pdf", "%PDF-1.4 not really"},
    {"", "\xC3\xA6\xC3\xB8\xC3\xA5.txt", "norsk"},                // æøå, stored in CP850
    {"", "\xD0\x96\xD1\x83\xD0\xBA.txt", "outside windows-1252"}, // stored in UTF-8
    {"docs/", "", ""},                                            // a folder entry
    {"docs/", "empty.txt", ""},
};

} // namespace

// Skips its tests unless the three programs are installed. Each test gets a fixture of its own,
// and so its own FDir.
class PeerArchives : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* program : {"python3", "unzip", "7zz"}) {
            if (!HaveProgram(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
    }
    TTempDir FDir;
};

TEST_F(PeerArchives, PlainArchive)
{
    const std::string path = FDir / "plain.zip";
    WriteArchive(path, PlainFiles);
    ExpectPeersAccept(path, PlainFiles.size());

    // Python decodes a flagged name as UTF-8: the name outside windows-1252 arrives intact
    const auto names = testing_support::Run({"python3", "-c",
                                             "import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist():"
                                             " print(i.flag_bits & 0x800, i.filename)",
                                             path});
    // 2048 is 0x800, the UTF-8 name flag. The plain ASCII name on the next check must come with
    // the flag clear.
    EXPECT_NE(names.Output.find("2048 \xD0\x96\xD1\x83\xD0\xBA.txt"), std::string::npos) << names.Output;
    EXPECT_NE(names.Output.find("0 report.pdf"), std::string::npos) << names.Output;

    TEndCentral end;
    EXPECT_EQ(ReadNames(path, end),
              (std::vector<std::string>{"report.pdf", "\xC3\xA6\xC3\xB8\xC3\xA5.txt", "\xD0\x96\xD1\x83\xD0\xBA.txt",
                                        "docs/", "docs/empty.txt"}));
    EXPECT_EQ(end.Zip64EndOfCentral(), nullptr);
}

// 0xFFFF bytes is the most that the end record's 16-bit comment length can state. The comment must
// then begin exactly 65535 bytes before the end of the file.
TEST_F(PeerArchives, LongestComment)
{
    const std::string path = FDir / "comment.zip";
    const std::string comment = testing_support::RandomBytes(0xFFFF, 7);
    WriteArchive(path, PlainFiles, comment);
    ExpectPeersAccept(path, PlainFiles.size());
    const auto python = testing_support::Run(
        {"python3", "-c", "import sys,zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).comment))", path});
    EXPECT_EQ(python.Output, "65535\n");

    TEndCentral end;
    EXPECT_EQ(ReadNames(path, end).size(), PlainFiles.size());
    EXPECT_EQ(end.ZipCommentPos(), platform::FileSize(path) - 0xFFFF);
}

// 65535 is the smallest count that needs ZIP64, because 0xFFFF in the 16-bit field means "see the
// ZIP64 record"; 65534 would still fit.
TEST_F(PeerArchives, Zip64EndRecordFor65535Entries)
{
    std::vector<TStoredFile> files;
    files.reserve(65535);
    for (int i = 0; i < 65535; ++i) {
        // Only each thousandth file has content, 66 in all, which keeps the archive small.
        files.push_back({"", "f" + std::to_string(i) + ".txt", i % 1000 == 0 ? std::to_string(i) : ""});
    }
    const std::string path = FDir / "many.zip";
    WriteArchive(path, files);
    ExpectPeersAccept(path, files.size());

    TEndCentral end;
    const std::vector<std::string> names = ReadNames(path, end);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_EQ(names.size(), 65535u);
    EXPECT_EQ(names.back(), "f65534.txt");
    ASSERT_NE(end.Zip64EndOfCentral(), nullptr);
    EXPECT_EQ(end.Record().num_entries, 0xFFFFu);
    EXPECT_EQ(end.Record().num_entries_this_disk, 0xFFFFu);
}
