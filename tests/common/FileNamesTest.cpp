/*
 * Checks two path helpers against one table of paths. Each path's expected fixed name and stripped
 * name share a row, and the path is printed when either check fails.
 */
#include "FileNames.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, FixedFileNameKeepsFolderAndExtension) {
    // Only a dot after the last slash starts an extension, so "/v1.2/book" keeps its dot. Only the
    // last dot counts, so "book.tar.xls" loses just ".xls". A name that is all extension, like
    // ".hidden", leaves an empty stem in front of "_fixed".
    const struct { const char* path; const char* fixed; const char* stripped; } cases[] = {
        {"/data/book.xls", "/data/book_fixed.xls", "/data/book"},
        {"/v1.2/book", "/v1.2/book_fixed", "/v1.2/book"},
        {"book.tar.xls", "book.tar_fixed.xls", "book.tar"},
        {"book", "book_fixed", "book"},
        {"/data/.hidden", "/data/_fixed.hidden", "/data/"},
        {"dir.d/", "dir.d/_fixed", "dir.d/"},
        {"", "_fixed", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFixedFileName(c.path), c.fixed) << c.path;
        EXPECT_EQ(StripFileExt(c.path), c.stripped) << c.path;
    }
}

}  // namespace
