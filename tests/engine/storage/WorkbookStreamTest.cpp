#include "storage/WorkbookStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestFiles.h"

namespace {

TEST(WorkbookStream, PlainFileIsScannedRawBesideAnEmptyPartialCopy) {
    CScratchDir dir;
    const std::string source = dir.File("plain.xls");
    WriteBytes(source, {0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x10, 0x00});
    WorkFileList list;
    ASSERT_TRUE(ExtractWorkbookStream(source, list));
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

TEST(WorkbookStream, UnopenableSourceGivesNoWorkFiles) {
    CScratchDir dir;
    for (const std::string& source : {dir.File("missing.xls"), dir.Path()}) {
        WorkFileList list{"stale"};
        EXPECT_FALSE(ExtractWorkbookStream(source, list)) << source;
        EXPECT_TRUE(list.empty());
    }
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(WorkbookStream, NoTemporaryDirectoryGivesNoWorkFiles) {
    CScratchDir dir;
    WriteBytes(dir.File("a.xls"), {1, 2, 3, 4});
    ::setenv("TMPDIR", dir.File("does-not-exist").c_str(), 1);
    WorkFileList list;
    EXPECT_FALSE(ExtractWorkbookStream(dir.File("a.xls"), list));
    EXPECT_TRUE(list.empty());
}

TEST(WorkbookStream, DeletingWorkFilesSparesTheSourceWhateverItsLetterCase) {
    CScratchDir dir;
    const std::string source = dir.File("Book.XLS");
    WriteBytes(source, {1});
    WriteBytes(dir.File("QZTwork"), {2});
    DeleteWorkFiles({dir.File("book.xls"), dir.File("QZTwork"), dir.File("QZTgone")}, source);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Book.XLS"});
}

TEST(WorkbookStream, TempDirectoryEndsWithSeparator) {
    CScratchDir dir;
    EXPECT_EQ(GetTempDirectory(), dir.Path() + "/");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(GetTempDirectory(), "/tmp/");
}

}  // namespace
