/*
 * Runs whole repairs of encrypted workbooks through RepairFromBlock. A CHostRecorder serves as the
 * host callback: it answers the password query and keeps every message. Workbooks are built by
 * hand, taken from a corpus, or damaged on purpose inside a compound file. Each output is read
 * back by an external Python script, and its non-blank cells are compared as sets of dumped lines.
 * The checks cover the returned result, which messages arrive and in what order, the log lines,
 * and which files remain in the folder.
 */
#include "entry/RepairRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "support/CompoundFileBuilder.h"
#include "support/EncryptedWorkbook.h"
#include "support/HostRecorder.h"
#include "support/TestFiles.h"

namespace {

constexpr uintptr_t OPTIONS = OPT_ARRAY_FORMULAS | OPT_SHARED_FORMULAS;

int32_t Repair(const std::string& source, const std::string& destination, CHostRecorder& host) {
    // The block carries the source, a zero, the options, the destination, and the recorder's
    // static callback with the recorder itself as context. RuvexScrambleBlock is applied to the
    // block before RepairFromBlock reads it.
    RuvexCallBlock block{source.c_str(), 0, OPTIONS, destination.c_str(), &CHostRecorder::Callback, &host};
    RuvexScrambleBlock(&block);
    return RepairFromBlock(&block);
}

/// The lines of a tool's dump that name cells with content, sorted; "error: ..." when the
/// tool refused the file.
std::set<std::string> CellLines(const std::string& command) {
    int rc = -1;
    // The exit code is not looked at. A refusal is caught by the "error" line instead, so a
    // refused file gives a set that no expected cells can match.
    const std::string out = RunCommand(command, rc);
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // A cell line starts with '['. Blank cells are dropped so that only cells with content are
        // compared.
        if (line.starts_with("[") && line.find("\"blank\"") == std::string::npos) lines.insert(line);
        if (line.starts_with("error")) lines.insert(line);
    }
    return lines;
}

std::set<std::string> OurCells(const std::string& path) {
    // The written file is read by the external script, not by the repair code's own parser.
    return CellLines(std::string(CELDRAKE_PYTHON3) + " '" + CELDRAKE_TEST_TOOLS + "/xlrd_dump.py' '" + path +
                     "'");
}

bool LogSays(const CHostRecorder& host, const std::string& line) {
    // A line counts only as the whole text of a MSG_LOG_LINE message; a part of a message does not
    // match.
    return std::any_of(host.messages.begin(), host.messages.end(),
                       [&](const HostMessage& m) { return m.code == MSG_LOG_LINE && m.text == line; });
}

/// A BIFF5 workbook encrypted with XOR obfuscation for "password", in a compound file's
/// "Book" stream: one sheet named "Data" holding a number and a text.
ByteList XorBiff5Workbook() {
    // These are the BOF fields of the globals. The sheet's BOF below differs only in its second
    // field.
    const ByteList bof = Join(U16(0x0500), U16(0x0005), U16(0x1000), U16(1996));
    Biff globals;
    globals.Rec(0x0809, bof).Rec(0x002F, XorFilePassData()).Rec(0x00E1).Rec(0x0042, U16(1252));
    // Taken before the BOUNDSHEET is added, so this is the offset of that record's 4-byte header.
    // The sheet offset sits in the first data field, 4 bytes further on.
    const uint32_t boundSheet = globals.Size();
    const ByteList sheetRecord = Join(U8(0), U8(0), U8(4), "Data");
    globals.Rec(0x0085, U32(0), sheetRecord).Rec(0x000A);
    Biff sheet;
    sheet.Rec(0x0809, Join(U16(0x0500), U16(0x0010), U16(0x1000), U16(1996)))
        .Rec(0x0203, U16(1), U16(2), U16(15), F64(42.25))
        .Rec(0x0204, U16(3), U16(0), U16(15), U16(11), "hidden text")
        .Rec(0x000A);
    ByteList stream = Join(globals.Bytes(), sheet.Bytes());
    const uint32_t sheetStart = uint32_t(globals.Bytes().size());
    // The sheet's offset is known only once the globals are complete, so the U32(0) written
    // earlier is overwritten here. This happens before encryption, so the encrypted stream carries
    // the correct offset.
    std::copy_n(U32(sheetStart).begin(), 4, stream.begin() + boundSheet + 4);
    CCompoundFileBuilder file;
    file.AddStream(u"Book", EncryptStream(stream, *ParseFilePass(XorFilePassData()), "password"));
    return file.Build().Bytes();
}

// A dump line reads [row, column, type, value]: the number was put at row 1, column 2, and the
// text at row 3, column 0.
const std::set<std::string> XOR_BIFF5_CELLS = {"[1, 2, \"number\", 42.25]",
                                               "[3, 0, \"text\", \"hidden text\"]"};

}  // namespace

TEST(EncryptedRun, HandBuiltBiff5XorWorkbookIsDecryptedAndRepaired) {
    CScratchDir dir;
    WriteBytes(dir.File("in.xls"), XorBiff5Workbook());
    CHostRecorder host;
    host.password = "password";
    EXPECT_EQ(Repair(dir.File("in.xls"), dir.File("out.xls"), host), 1);
    EXPECT_EQ(OurCells(dir.File("out.xls")), XOR_BIFF5_CELLS);
    const std::vector<int32_t> codes = host.Codes();
    const auto encrypted = std::find(codes.begin(), codes.end(), MSG_ENCRYPTED);
    ASSERT_NE(encrypted, codes.end());
    // Being told the workbook is encrypted must come before the first cell is written.
    EXPECT_LT(encrypted - codes.begin(),
              std::find(codes.begin(), codes.end(), MSG_CELL_WRITTEN) - codes.begin());
    EXPECT_EQ(host.Count(MSG_QUERY_PASSWORD), 1u);
    EXPECT_TRUE(LogSays(host, "The workbook is encrypted (XOR obfuscation)."));
    EXPECT_TRUE(LogSays(host, "The repaired workbook is saved without a password."));
    for (const HostMessage& m : host.messages) EXPECT_EQ(m.text.find("password\0", 0, 9), std::string::npos);
    // Only the source and the output remain; no decrypted intermediate file is left behind.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.xls", "out.xls"}));
}

TEST(EncryptedRun, WrongOrMissingPasswordRecoversNothingAndSaysWhy) {
    const struct {
        const char* name;
        std::optional<std::string> password;
    } CASES[] = {{"wrong", "Password"}, {"none from the host", std::nullopt}, {"empty", ""}};
    for (const auto& c : CASES) {
        CScratchDir dir;
        WriteBytes(dir.File("in.xls"), XorBiff5Workbook());
        CHostRecorder host;
        // std::nullopt makes the recorder give no answer, and "" gives an empty one; both must be
        // treated like a wrong password.
        host.password = c.password;
        EXPECT_EQ(Repair(dir.File("in.xls"), dir.File("out.xls"), host), 0) << c.name;
        EXPECT_EQ(host.Count(MSG_WRONG_PASSWORD), 1u) << c.name;
        EXPECT_EQ(host.Count(MSG_CELL_WRITTEN), 0u) << c.name;
        EXPECT_EQ(host.Count(MSG_QUERY_PASSWORD), 1u) << c.name;
        EXPECT_TRUE(LogSays(host, "The workbook is encrypted and the password is wrong.")) << c.name;
        // No output and no work file: only the source is left.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.xls"}) << c.name;
    }
}

// The corpus's encrypted workbooks with their published passwords, each compared cell for
// cell with what msoffcrypto-tool's decryption gives xlrd. XOR files, which that tool
// cannot decrypt, are compared with the cells their authors put in.
TEST(EncryptedRun, CorpusWorkbooksMatchAnIndependentDecryption) {
    const struct {
        const char* file;
        const char* password;  // what the host answers; the default one is tried first
        const char* method;
        bool hostAsked;
        std::set<std::string> knownCells;  // for XOR; empty: compare with msoffcrypto-tool
    } CASES[] = {
        {"parseexcel/pers-encrypted-def-pass-qwertyuiop.xls", "QwErTyUiOp", "rc4", true},
        {"parseexcel/pers-encrypted-rc4-pass-11.xls", "11", "rc4-cryptoapi", true},
        {"sheetjs/password_2002_128_enhanced.xls", "password", "rc4-cryptoapi", true},
        {"tika/testexcel_protected_passtika.xls", "tika", "rc4", true},
        {"exceldatareader/testexcel_2040.xls", "unused", "rc4", false},
        {"exceldatareader/test_git_issue_242_xor_pwd_password.xls",
         "password",
         "xor",
         true,
         {"[0, 0, \"text\", \"Password: password\"]"}},
        {"sheetjs/biff5-password_2002_40_xor.xls",
         "password",
         "xor",
         true,
         {"[0, 0, \"number\", 1]", "[1, 0, \"number\", 2]", "[1, 1, \"number\", 10]", "[2, 0, \"number\", 3]",
          "[3, 0, \"number\", 4]"}},
    };
    for (const auto& c : CASES) {
        const std::string source = CorpusDir() + "/" + c.file;
        // GTEST_SKIP returns from the whole test, so the cases before the first missing file still
        // report their results.
        if (!FileExists(source)) GTEST_SKIP() << "no corpus at " << CorpusDir();
        CScratchDir dir;
        CHostRecorder host;
        host.password = c.password;
        EXPECT_EQ(Repair(source, dir.File("out.xls"), host), 1) << c.file;
        // The exceldatareader RC4 file opens with the default password, so the host is never asked
        // for one.
        EXPECT_EQ(host.Count(MSG_QUERY_PASSWORD), c.hostAsked ? 1u : 0u) << c.file;
        const auto encrypted = std::find_if(host.messages.begin(), host.messages.end(),
                                            [](const HostMessage& m) { return m.code == MSG_ENCRYPTED; });
        ASSERT_NE(encrypted, host.messages.end()) << c.file;
        EXPECT_EQ(encrypted->text, c.method) << c.file;
        // When the host was not asked, the reference decryption is given VelvetSweatshop, the
        // default password that opened the file.
        const std::set<std::string> want =
            !c.knownCells.empty() ? c.knownCells
                                  : CellLines(std::string(CELDRAKE_PYTHON3) + " '" + CELDRAKE_TEST_TOOLS +
                                              "/decrypted_dump.py' '" + source + "' '" +
                                              (c.hostAsked ? c.password : "VelvetSweatshop") + "'");
        // An empty reference would pass against an output with no cells, hiding a failed
        // decryption.
        ASSERT_FALSE(want.empty()) << c.file;
        EXPECT_EQ(OurCells(dir.File("out.xls")), want) << c.file;
    }
}

/// A BIFF8 workbook of one sheet whose column A holds rows 0.25, 1.25, ... encrypted with
/// RC4 for "password1"; cellAt is where each NUMBER record starts in the stream.
ByteList Rc4Workbook(uint16_t rows, std::vector<uint32_t>& cellAt) {
    Biff b;
    b.Rec(0x0809, Join(U16(0x0600), U16(0x0005), Fill(12, 0)))
        .Rec(0x002F, Rc4FilePassData())
        .Rec(0x0042, U16(1252));
    const uint32_t boundSheet = b.Size();
    b.Rec(0x0085, U32(0), U8(0), U8(0), U8(2), U8(0), "S1").Rec(0x000A);
    const uint32_t sheetStart = b.Size();
    b.Rec(0x0809, Join(U16(0x0600), U16(0x0010), Fill(12, 0)));
    for (uint16_t row = 0; row < rows; ++row) {
        // The offset is taken before each NUMBER record is written. That record is 4 header bytes
        // plus 14 data bytes: the 18 used in the hit test below.
        cellAt.push_back(b.Size());
        b.Rec(0x0203, U16(row), U16(0), U16(15), F64(row + 0.25));
    }
    b.Rec(0x000A);
    ByteList stream = b.Bytes();
    // Same offset patch as in the BIFF5 workbook, done before encryption.
    std::copy_n(U32(sheetStart).begin(), 4, stream.begin() + boundSheet + 4);
    return EncryptStream(stream, *ParseFilePass(Rc4FilePassData()), "password1");
}

// A damaged encrypted workbook: every cell outside the damage comes back with its value,
// none with garbage. With the container's tables gone, the raw scan finds where each
// sector stands in the stream from the cells it holds.
TEST(EncryptedRun, DamagedRc4WorkbookKeepsEveryCellOutsideTheDamage) {
    enum Damage { ZERO_STREAM_SECTOR, ZERO_DIRECTORY, ZERO_HEADER_AND_FAT };
    const struct {
        const char* name;
        Damage damage;
    } CASES[] = {{"a sector of the stream zeroed", ZERO_STREAM_SECTOR},
                 {"the directory zeroed: raw scan", ZERO_DIRECTORY},
                 {"the header and the FAT zeroed: raw scan", ZERO_HEADER_AND_FAT}};
    constexpr uint16_t ROWS = 600;
    // This is index 8 of the stream's sector chain. With the 512-byte sectors the hit test
    // assumes, it covers stream bytes 4096 to 4608.
    constexpr uint32_t ZEROED_SECTOR = 8;  // of the stream
    for (const auto& c : CASES) {
        std::vector<uint32_t> cellAt;
        CCompoundFileBuilder file;
        const size_t entry = file.AddStream(u"Workbook", Rc4Workbook(ROWS, cellAt));
        file.Build();
        // Zeroes one whole sector of the built file in place.
        const auto zero = [&file](uint32_t sector) { std::ranges::fill(file.Sector(sector), 0); };
        // Only a data sector is hit here, so the container's tables stay intact and can still
        // locate every other sector.
        if (c.damage == ZERO_STREAM_SECTOR) zero(file.StreamChain(entry)[ZEROED_SECTOR]);
        if (c.damage == ZERO_DIRECTORY) std::ranges::for_each(file.DirectorySectors(), zero);
        if (c.damage == ZERO_HEADER_AND_FAT) {
            std::ranges::for_each(file.FatSectors(), zero);
            file.HeaderBytes(0, Fill(512, 0));
        }
        CScratchDir dir;
        WriteBytes(dir.File("in.xls"), file.Bytes());
        CHostRecorder host;
        host.password = "password1";
        EXPECT_EQ(Repair(dir.File("in.xls"), dir.File("out.xls"), host), 1) << c.name;
        std::set<std::string> want;
        for (uint16_t row = 0; row < ROWS; ++row) {
            const uint32_t from = ZEROED_SECTOR * 512, to = from + 512;
            // A cell is lost when its 18 bytes overlap [4096, 4608): a record at 4090 ends at 4108
            // and counts as hit. For the two table-damage cases every cell is expected.
            const bool hit = c.damage == ZERO_STREAM_SECTOR && cellAt[row] + 18 > from && cellAt[row] < to;
            if (!hit)
                want.insert("[" + std::to_string(row) + ", 0, \"number\", " + std::to_string(row) + ".25]");
        }
        const std::set<std::string> got = OurCells(dir.File("out.xls"));
        std::set<std::string> missing, garbage;
        // Missing cells and extra cells are collected separately, so a result with garbage cannot
        // hide behind full coverage, nor the reverse.
        std::ranges::set_difference(want, got, std::inserter(missing, missing.end()));
        std::ranges::set_difference(got, want, std::inserter(garbage, garbage.end()));
        // gtest evaluates the streamed message only on failure, so *missing.begin() is read only
        // when the set is not empty.
        EXPECT_TRUE(missing.empty()) << c.name << ": " << missing.size() << " cells missing, first "
                                     << *missing.begin();
        EXPECT_TRUE(garbage.empty()) << c.name << ": " << garbage.size()
                                     << " cells not in the workbook, first " << *garbage.begin();
    }
}
