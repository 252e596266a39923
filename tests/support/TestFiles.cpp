/*
 * Helpers for tests that deal with files on disk and outside processes. CScratchDir makes a unique
 * directory and, if asked, points TMPDIR at it while it lives; its destructor restores TMPDIR and
 * deletes the tree. The other functions write files whole or as sparse files with holes, read them
 * back, fingerprint them, format and generate bytes, list the corpus and run shell commands to
 * capture their output.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

CScratchDir::CScratchDir(bool becomeTmpDir) : m_becameTmpDir(becomeTmpDir) {
    std::string pattern = (fs::temp_directory_path() / "celdrake-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer it is given, so pattern ends up holding the new
    // directory's path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    if (m_becameTmpDir) {
        // The previous TMPDIR, or the fact that there was none, is saved so that the destructor
        // can restore it or unset it.
        if (const char* old = std::getenv("TMPDIR")) {
            m_hadTmpDir = true;
            m_oldTmpDir = old;
        }
        ::setenv("TMPDIR", m_path.c_str(), 1);
    }
}

CScratchDir::~CScratchDir() {
    if (m_becameTmpDir) {
        if (m_hadTmpDir) ::setenv("TMPDIR", m_oldTmpDir.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    std::error_code ec;
    // Owner permissions are added to the root and then to each entry before the iterator descends
    // into it. Files or folders that a test made read-only or unsearchable can then still be
    // removed. The error_code overloads keep the destructor from throwing.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(m_path, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::vector<std::string> CScratchDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // gtest's ASSERT macros return only from this function on failure, so the caller keeps running
    // after the test is marked failed.
    ASSERT_TRUE(out.good()) << path;
}

void WriteSparse(const std::string& path, uint64_t length, const std::vector<SparsePiece>& pieces) {
    // O_CLOEXEC keeps this descriptor out of processes started by exec, such as the one RunCommand
    // opens.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    // ftruncate sets the full length without writing anything, and each piece is then written at
    // its offset. After the first failure, the && stops any further writes.
    bool ok = ::ftruncate(fd, off_t(length)) == 0;
    for (const SparsePiece& piece : pieces)
        ok = ok && ::pwrite(fd, piece.bytes.data(), piece.bytes.size(), off_t(piece.offset)) == ssize_t(piece.bytes.size());
    // close comes first in the expression, so the descriptor is closed even when a write has
    // already failed.
    ok = ::close(fd) == 0 && ok;
    ASSERT_TRUE(ok) << path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link still counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string FileFingerprint(const std::string& path) {
    uint64_t hash = 1469598103934665603ull;
    // Each byte is XORed in and the result multiplied, as in FNV-1a. The size and the nanosecond
    // modification time are then appended, giving "hash/size/sec.nsec".
    for (uint8_t b : ReadBytes(path)) hash = (hash ^ b) * 1099511628211ull;
    struct stat st {};
    ::stat(path.c_str(), &st);
    return std::to_string(hash) + "/" + std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

std::string Hex(std::span<const uint8_t> bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        char text[4];
        // Four characters hold two hex digits, a space and the NUL. The last space is dropped
        // below, so {0x0A, 0x1B} gives "0A 1B".
        std::snprintf(text, sizeof text, "%02X ", b);
        out += text;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    // Seed 0 becomes state 1 rather than 0, which xorshift would keep at zero for ever. Each step
    // shifts by 13, 17 and 5 and takes 8 bits from bit 11 up.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 11);
    }
    return out;
}

std::string CorpusDir() { return CELDRAKE_CORPUS_DIR; }

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    // With the error_code overload, a missing corpus folder gives an empty list rather than an
    // exception.
    for (const auto& e : fs::recursive_directory_iterator(CorpusDir(), ec)) {
        if (e.is_regular_file() && e.path().extension() == ".xls")
            files.push_back(fs::relative(e.path(), CorpusDir()).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string RunCommand(const std::string& command, int& exitCode) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        exitCode = -1;
        return output;
    }
    std::array<char, 65536> chunk{};
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    // exitCode is -1 when popen fails or the command did not exit normally, for example when a
    // signal killed it.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}
