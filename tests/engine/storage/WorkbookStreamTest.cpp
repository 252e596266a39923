#include "storage/WorkbookStream.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

#include "support/CompoundFileBuilder.h"
#include "support/FakeSystemFile.h"
#include "support/TestFiles.h"

namespace {

TEST(WorkbookStream, PlainFileIsScannedRawBesideAnEmptyPartialCopy) {
    CScratchDir dir;
    const std::string source = dir.File("plain.xls");
    WriteBytes(source, {0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x10, 0x00});
    WorkFileList list;
    ASSERT_TRUE(ExtractWorkbookStream(source, dir.WorkFolder(), list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], source);
    EXPECT_EQ(list[1].rfind(dir.Path() + "/QZT", 0), 0u) << list[1];
    EXPECT_TRUE(ReadBytes(list[1]).empty());
    struct stat st {};
    ASSERT_EQ(::stat(list[1].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    DeleteWorkFiles(list, source);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain.xls"});
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 29 + seed);
    return v;
}

TEST(WorkbookStream, ContainerGivesTheWholeStreamAloneOrTheSourceBesideAPartialCopy) {
    const std::vector<uint8_t> workbook = Pattern(9000, 1), book = Pattern(700, 2);
    const struct {
        const char* what;
        bool hasWorkbook, hasBook, breakWorkbook;
        bool scanSource;
        std::vector<uint8_t> extract;
    } cases[] = {
        {"whole Workbook", true, true, false, false, workbook},
        {"Book only", false, true, false, false, book},
        {"broken Workbook, then Book", true, true, true, false,
         [&] {
             std::vector<uint8_t> v(workbook.begin(), workbook.begin() + 1024);
             v.insert(v.end(), book.begin(), book.end());
             return v;
         }()},
        {"broken Workbook only", true, false, true, true, {workbook.begin(), workbook.begin() + 1024}},
        {"neither stream", false, false, false, true, {}},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        CCompoundFileBuilder b;
        b.AddStream(u"Other", Pattern(5000, 3));
        const size_t wb = c.hasWorkbook ? b.AddStream(u"Workbook", workbook) : 0;
        if (c.hasBook) b.AddStream(u"Book", book);
        b.Build();
        // A loop after the second sector cuts the copy short.
        if (c.breakWorkbook) b.Fat(b.StreamChain(wb)[1], b.StreamChain(wb)[0]);
        const std::string source = dir.File("damaged.xls");
        WriteBytes(source, b.Bytes());
        const std::string before = FileFingerprint(source);
        WorkFileList list;
        ASSERT_TRUE(ExtractWorkbookStream(source, dir.WorkFolder(), list)) << c.what;
        ASSERT_EQ(list.size(), c.scanSource ? 2u : 1u) << c.what;
        if (c.scanSource) {
            // The source is scanned without its header, allocation table and directory.
            const std::vector<uint8_t> all = b.Bytes();
            std::vector<uint8_t> want;
            for (size_t at = 0; at < all.size(); at += 512) {
                const auto sector = uint32_t(at / 512) - 1;
                const auto& fat = b.FatSectors();
                const auto& dir = b.DirectorySectors();
                if (at == 0 || std::count(fat.begin(), fat.end(), sector) || std::count(dir.begin(), dir.end(), sector))
                    continue;
                want.insert(want.end(), all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(std::min(at + 512, all.size())));
            }
            EXPECT_EQ(ReadBytes(list.front()), want) << c.what;
        }
        EXPECT_EQ(ReadBytes(list.back()), c.extract) << c.what;
        EXPECT_EQ(FileFingerprint(source), before) << c.what;
        DeleteWorkFiles(list, source);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"damaged.xls"}) << c.what;
    }
}

TEST(WorkbookStream, AStopDuringTheCopyWithoutContainerSectorsLeavesTheSourceToScan) {
    // A container without a workbook stream: its source is copied without its own sectors,
    // a walk over all of it. Without the stop check a disk image keeps the run busy for
    // minutes after Ctrl-C.
    CCompoundFileBuilder b;
    b.AddStream(u"Other", Pattern(6 << 20, 3));
    b.Build();
    // Both walks poll once a mebibyte.
    const size_t mebibytes = b.Bytes().size() >> 20;
    const struct {
        const char* what;
        size_t stopAfter;  // polls answered "go on"
        bool copied;
    } cases[] = {
        {"no stop", SIZE_MAX, true},
        {"stop while counting the sectors", 3, false},
        {"stop while copying", mebibytes + 2, false},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::string source = dir.File("damaged.xls");
        WriteBytes(source, b.Bytes());
        size_t polls = 0;
        CWorkFiles files(source, dir.WorkFolder());
        ASSERT_TRUE(files.Extract(OpenSystemFile, [&](double) { return ++polls > c.stopAfter; })) << c.what;
        ASSERT_EQ(files.List().size(), 2u) << c.what;
        EXPECT_EQ(files.List().front() != source, c.copied) << c.what;
        EXPECT_EQ(dir.Entries().size(), c.copied ? 3u : 2u) << c.what << ": a copy cut short is deleted";
        if (c.stopAfter != SIZE_MAX) {
            EXPECT_EQ(polls, c.stopAfter + 1) << c.what << ": the walk ends at once";
        }
    }
}

TEST(WorkbookStream, TheContainersOwnStreamWinsOverOneInAnEmbeddedObject) {
    // An embedded object's storage may hold a workbook of its own; only the stream at the
    // top level is this workbook's, whether it is called Workbook or Book.
    const std::vector<uint8_t> own = Pattern(6000, 1), embedded = Pattern(5000, 2);
    const struct {
        const char* what;
        std::u16string ownName, embeddedName;
    } cases[] = {
        {"Book beside an embedded Workbook", u"Book", u"Workbook"},
        {"Workbook beside an embedded Workbook", u"Workbook", u"Workbook"},
        {"Workbook beside an embedded Book", u"Workbook", u"Book"},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        CCompoundFileBuilder b;
        // Entries 1 to 3 hang under the root in one sibling list; the storage then takes the
        // embedded stream as its child.
        const size_t storage = b.AddStorage(u"MBD00002B54");
        const size_t inner = b.AddStream(c.embeddedName, embedded);
        const size_t outer = b.AddStream(c.ownName, own);
        b.Build();
        b.DirU32(storage, 72, uint32_t(outer)).DirU32(storage, 76, uint32_t(inner));
        b.DirU32(inner, 72, CCompoundFileBuilder::FREESECT);
        const std::string source = dir.File("book.xls");
        WriteBytes(source, b.Bytes());
        WorkFileList list;
        ASSERT_TRUE(ExtractWorkbookStream(source, dir.WorkFolder(), list)) << c.what;
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(ReadBytes(list[0]), own) << c.what;
        DeleteWorkFiles(list, source);
    }
}

TEST(WorkbookStream, RootWhoseNameLengthDoesNotFitItsNameStillHoldsTheSmallStreams) {
    // Seen in a real file: the root is named "R" with a length field of 2.
    CScratchDir dir;
    const std::vector<uint8_t> workbook = Pattern(3000, 4);
    CCompoundFileBuilder b;
    b.AddStream(u"Workbook", workbook);
    b.Build().DirName(0, u"R", 2);
    const std::string source = dir.File("book.xls");
    WriteBytes(source, b.Bytes());
    WorkFileList list;
    ASSERT_TRUE(ExtractWorkbookStream(source, dir.WorkFolder(), list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(ReadBytes(list[0]), workbook);
    DeleteWorkFiles(list, source);
}

TEST(WorkbookStream, UnreadableSectorInTheWorkbookStreamReadsAsZeros) {
    CScratchDir dir;
    const std::vector<uint8_t> workbook = Pattern(20000, 5);
    CCompoundFileBuilder b;
    const size_t wb = b.AddStream(u"Workbook", workbook);
    b.Build();
    const uint32_t bad = b.StreamChain(wb)[20];
    CFakeDisk disk;
    disk.files.push_back({"source.xls", {b.Bytes(), 512, {b.SectorOffset(bad) / 512}}});
    WorkFileList list;
    ASSERT_TRUE(ExtractWorkbookStream("source.xls", dir.WorkFolder(), list, disk.Opener()));
    ASSERT_EQ(list.size(), 1u);
    std::vector<uint8_t> want = workbook;
    std::fill_n(want.begin() + 20 * 512, 512, 0);
    EXPECT_EQ(ReadBytes(list[0]), want);
    DeleteWorkFiles(list, "source.xls");
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(WorkbookStream, StreamNamesInOtherLetterCasesAreTakenWhenNoExactNameExists) {
    // Container names do not depend on letter case and some writers store "WORKBOOK";
    // without this such files were scanned raw and their shared strings broke.
    // whole: the stream named name is taken; else the other one.
    const struct { std::u16string name; std::u16string other; bool whole; } cases[] = {
        {u"WORKBOOK", u"", true},
        {u"book", u"", true},
        {u"WorkBook", u"Workbook", false},  // the exact name wins
        {u"WorkBook", u"Book", true},       // BIFF8's stream beside BIFF5's, whatever its case
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::vector<uint8_t> stream = Pattern(9000, 7);
        CCompoundFileBuilder b;
        b.AddStream(c.name, stream);
        if (!c.other.empty()) b.AddStream(c.other, Pattern(6000, 8));
        b.Build();
        const std::string source = dir.File("source.xls");
        WriteBytes(source, b.Bytes());
        WorkFileList list;
        ASSERT_TRUE(ExtractWorkbookStream(source, dir.WorkFolder(), list));
        if (c.whole) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(ReadBytes(list[0]), stream);
        } else {
            EXPECT_EQ(list.size(), 1u);
            EXPECT_EQ(ReadBytes(list[0]), Pattern(6000, 8));
        }
        DeleteWorkFiles(list, source);
    }
}

TEST(WorkbookStream, UnopenableSourceGivesNoWorkFiles) {
    CScratchDir dir;
    for (const std::string& source : {dir.File("missing.xls"), dir.Path()}) {
        WorkFileList list{"stale"};
        EXPECT_FALSE(ExtractWorkbookStream(source, dir.WorkFolder(), list)) << source;
        EXPECT_TRUE(list.empty());
    }
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(WorkbookStream, NoUsableWorkFolderGivesNoWorkFiles) {
    CScratchDir dir;
    WriteBytes(dir.File("a.xls"), {1, 2, 3, 4});
    for (const std::string& folder : {dir.File("does-not-exist") + "/", std::string()}) {
        WorkFileList list;
        EXPECT_FALSE(ExtractWorkbookStream(dir.File("a.xls"), folder, list)) << folder;
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.xls"});
}

/// The id of a process that has just ended.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(WorkbookStream, StaleWorkFilesOfEndedRunsGoWhenARunStarts) {
    CScratchDir dir;
    const std::string ended = std::to_string(EndedProcess());
    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        // Without the clean-up a killed run's work file, as large as its source, stayed for good.
        {"QZT" + ended + "-a1b2c3", false},
        {"QZT1-a1b2c3", true},  // its run still lives
        {"QZT" + std::to_string(::getpid()) + "-a1b2c3", true},
        {"QZTa1b2c3", true},  // not named by a run that gives its process
        {"QZT" + ended + "a1b2c3", true},
        {"book.xls", true},
    };
    for (const auto& c : cases) WriteBytes(dir.File(c.name), {1});
    ::symlink("book.xls", dir.File("QZT" + ended + "-link").c_str());  // not a file of a run
    CWorkFiles files(dir.File("book.xls"), dir.WorkFolder());
    ASSERT_TRUE(files.Extract());
    for (const auto& c : cases) EXPECT_EQ(FileExists(dir.File(c.name)), c.stays) << c.name;
    EXPECT_TRUE(FileExists(dir.File("QZT" + ended + "-link")));
}

TEST(WorkbookStream, DeletingWorkFilesSparesTheSourceWhateverItsLetterCase) {
    CScratchDir dir;
    const std::string source = dir.File("Book.XLS");
    WriteBytes(source, {1});
    WriteBytes(dir.File("QZTwork"), {2});
    DeleteWorkFiles({dir.File("book.xls"), dir.File("QZTwork"), dir.File("QZTgone")}, source);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Book.XLS"});
}

TEST(WorkbookStream, WorkFilesGoWhenTheirOwnerEndsButNeverTheSource) {
    CScratchDir dir;
    const std::string source = dir.File("Book.xls");
    WriteBytes(source, {1});
    {
        CWorkFiles files(source, dir.WorkFolder());
        ASSERT_TRUE(files.Extract());
        ASSERT_EQ(files.List().size(), 2u);  // the raw source and an empty partial copy
        EXPECT_EQ(dir.Entries().size(), 2u);
        files.Delete();
        EXPECT_TRUE(files.List().empty());
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Book.xls"});
        ASSERT_TRUE(files.Extract());
        ASSERT_TRUE(files.Extract());  // extracting again replaces the earlier work file
        EXPECT_EQ(dir.Entries().size(), 2u);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Book.xls"});
}

/// A file whose reads throw once the given number of them has been served.
class CThrowingFile final : public CSystemFile {
public:
    CThrowingFile(std::unique_ptr<CSystemFile> file, int& readsLeft, std::function<void()> thrower)
        : m_file(std::move(file)), m_readsLeft(readsLeft), m_thrower(std::move(thrower)) {}
    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        if (m_readsLeft-- == 0) m_thrower();
        return m_file->ReadAt(offset, out);
    }
    uint64_t Length() override { return m_file->Length(); }

private:
    std::unique_ptr<CSystemFile> m_file;
    int& m_readsLeft;
    std::function<void()> m_thrower;
};

// An exception in the middle of the stream copy: damage the reader trips over ends the copy,
// which then counts as partial; running out of memory is no damage and goes on to the run,
// and the work file made for the copy still goes with its owner.
TEST(WorkbookStream, OnlyRunningOutOfMemoryInTheCopyLeavesTheExtraction) {
    const struct {
        const char* what;
        std::function<void()> thrower;
        bool passedOn;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, true},
        {"other exception", [] { throw std::runtime_error("bad sector"); }, false},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        CCompoundFileBuilder b;
        b.AddStream(u"Workbook", Pattern(20000, 4));
        b.Build();
        const std::string source = dir.File("source.xls");
        WriteBytes(source, b.Bytes());
        int readsLeft = 1 << 30;
        const FileOpener opener = [&](const std::string& path) -> std::unique_ptr<CSystemFile> {
            return std::make_unique<CThrowingFile>(OpenSystemFile(path), readsLeft, c.thrower);
        };
        {
            CWorkFiles files(source, dir.WorkFolder());
            ASSERT_TRUE(files.Extract(opener));
        }
        // The last read of a whole extraction is one of the copy's.
        readsLeft = (1 << 30) - readsLeft - 1;
        {
            CWorkFiles files(source, dir.WorkFolder());
            if (c.passedOn) {
                EXPECT_THROW(files.Extract(opener), std::bad_alloc) << c.what;
            } else {
                ASSERT_TRUE(files.Extract(opener)) << c.what;
                EXPECT_EQ(files.List().size(), 2u) << c.what;  // the source beside the partial copy
            }
        }
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"source.xls"}) << c.what;
    }
}

}  // namespace
