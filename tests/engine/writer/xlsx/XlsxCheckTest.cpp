/*
 * Checks that FirstIncompleteXlsxPart names the first zip part whose XML is not one complete
 * document, and returns an empty string when all are whole. Each case writes a fresh zip into a
 * scratch directory with a content types part, a binary image and the worksheet under test. Only
 * the worksheet differs between cases. A file that cannot be opened as a zip is reported as its
 * directory.
 */
#include "writer/xlsx/XlsxCheck.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "support/TestFiles.h"

namespace {

/// Writes a zip file holding the given parts, each deflated, as libxlsxwriter stores them.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts) {
    // On a failed ASSERT this void helper returns early, and later parts are not written.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : parts) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, text.data(), unsigned(text.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string SHEET = DECLARATION +
                          "<worksheet xmlns=\"x\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                          "</sheetData></worksheet>";

// A '>' inside an attribute value or a comment must not end a tag. The part must hold one root,
// closed in order. The cut cases lose the root's end, the rest of a tag, or the 40 bytes from
// offset 90 to 130.
TEST(XlsxCheck, FindsThePartThatDidNotComeOutWhole) {
    const struct {
        const char* what;
        std::string part;
        bool whole;
    } cases[] = {
        {"a whole part", SHEET, true},
        {"trailing white space", SHEET + "\n", true},
        {"a comment and an attribute holding '>'", DECLARATION + "<a b=\"1>2\"><!-- x > y --><c/></a>", true},
        {"an empty element as the root", DECLARATION + "<Types/>", true},
        {"empty, as a temporary file that could not be written", "", false},
        {"only the declaration", DECLARATION, false},
        {"cut before the root closes", SHEET.substr(0, SHEET.size() - 12), false},
        {"cut inside a tag", SHEET.substr(0, SHEET.find("<v>") + 2), false},
        {"a block lost in the middle", SHEET.substr(0, 90) + SHEET.substr(130), false},
        {"an end tag that closes another element", DECLARATION + "<a><b></a></b>", false},
        {"two roots", DECLARATION + "<a/><a/>", false},
    };
    for (const auto& c : cases) {
        CScratchDir dir;
        const std::string path = dir.File("book.xlsx");
        WriteZip(path, {{"[Content_Types].xml", DECLARATION + "<Types/>"},
                        {"xl/media/image1.png", "\x89PNG not XML"},
                        {"xl/worksheets/sheet1.xml", c.part}});
        EXPECT_EQ(FirstIncompleteXlsxPart(path), c.whole ? "" : "xl/worksheets/sheet1.xml") << c.what;
    }
}

TEST(XlsxCheck, AFileThatIsNoZipIsNotWhole) {
    CScratchDir dir;
    // Six bytes that begin like a zip entry but have no directory, and a missing path, both get
    // the same answer.
    WriteBytes(dir.File("cut.xlsx"), {'P', 'K', 3, 4, 0, 0});
    EXPECT_EQ(FirstIncompleteXlsxPart(dir.File("cut.xlsx")), "[the zip directory]");
    EXPECT_EQ(FirstIncompleteXlsxPart(dir.File("missing.xlsx")), "[the zip directory]");
}

}  // namespace
