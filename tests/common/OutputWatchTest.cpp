#include "OutputWatch.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace {

/// What happens at the output path during a run.
enum class RunDoes { Nothing, Writes, Replaces, Deletes };

void Act(RunDoes act, const std::string& path) {
    switch (act) {
        case RunDoes::Nothing: break;
        case RunDoes::Writes: WriteBytes(path, {1, 2, 3, 4}); break;
        case RunDoes::Replaces:
            // As the engine does: the old file goes first, and the new one may get its inode.
            ::unlink(path.c_str());
            WriteBytes(path, {9});
            break;
        case RunDoes::Deletes: ::unlink(path.c_str()); break;
    }
}

TEST(OutputWatch, TellsWhatTheRunWroteFromWhatWasThere) {
    const struct {
        const char* what;
        bool existedBefore;
        RunDoes act;
        bool written;
    } cases[] = {
        {"nothing before, nothing written", false, RunDoes::Nothing, false},
        {"a new file", false, RunDoes::Writes, true},
        {"an old file kept as it was", true, RunDoes::Nothing, false},
        {"an old file replaced", true, RunDoes::Replaces, true},
        {"an old file deleted", true, RunDoes::Deletes, false},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::string out = dir.File("out.xls");
        if (c.existedBefore) WriteBytes(out, {7});
        const COutputWatch watch(out);
        Act(c.act, out);
        EXPECT_EQ(watch.WrittenByRun(), c.written) << c.what;
        // A file the run did not write is never removed: it may be the user's own, or the source.
        const bool stoodBefore = FileExists(out);
        EXPECT_EQ(watch.RemoveWrittenFile(), c.written) << c.what;
        EXPECT_EQ(FileExists(out), stoodBefore && !c.written) << c.what;
    }
}

TEST(OutputWatch, SavedNeedsResultNoErrorAndTheFile) {
    const struct {
        int32_t result;
        bool errorReported;
        bool fileWritten;
        bool saved;
    } cases[] = {
        {1, false, true, true},
        {0, false, true, false},   // the empty workbook of a run that recovered nothing
        {1, true, true, false},    // an exception ended the run
        {1, false, false, false},  // the engine counted its cells, then the save failed
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::string out = dir.File("out.xls");
        const COutputWatch watch(out);
        if (c.fileWritten) WriteBytes(out, {1});
        EXPECT_EQ(watch.Saved(c.result, c.errorReported), c.saved)
            << c.result << " " << c.errorReported << " " << c.fileWritten;
    }
}

TEST(OutputFolderError, NamesWhatKeepsANewFileOut) {
    CScratchDir dir;
    WriteBytes(dir.File("file"), {1});
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("new.xls"), 0},
        {dir.File("file"), 0},  // an existing file may be replaced
        {dir.File("folder"), EISDIR},
        {dir.File("none/new.xls"), ENOENT},
        {dir.File("file/new.xls"), ENOTDIR},
    };
    for (const auto& c : cases) EXPECT_EQ(OutputFolderError(c.path), c.error) << c.path;
}

}  // namespace
