#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// A fresh private directory that is removed with everything in it at destruction. It also
/// becomes $TMPDIR while it lives, so the engine's work files land inside it.
class CScratchDir {
public:
    explicit CScratchDir(bool becomeTmpDir = true);
    ~CScratchDir();
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    /// path/name
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    /// path/, the form in which the engine takes its work folder.
    std::string WorkFolder() const { return m_path + "/"; }
    /// Names of the entries in the directory, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
    std::string m_oldTmpDir;
    bool m_hadTmpDir = false;
    bool m_becameTmpDir;
};

/// Writes bytes to path, replacing it. Fails the current test on error.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
/// Bytes to place at an offset of a sparse file.
struct SparsePiece {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};
/// Makes path a file of length bytes, zeros but for the pieces: the zeros are holes, so a
/// file of gigabytes costs no disk. Fails the current test on error.
void WriteSparse(const std::string& path, uint64_t length, const std::vector<SparsePiece>& pieces);
/// The whole file, or an empty vector when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
/// A 64-bit FNV-1a checksum of the file's bytes and its modification time, for "unchanged" checks.
std::string FileFingerprint(const std::string& path);
/// Bytes as "0A 1B" text, for readable failure messages.
std::string Hex(std::span<const uint8_t> bytes);
/// Deterministic pseudo-random bytes.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);
/// Files of the real-workbook corpus (relative paths under the corpus folder), sorted.
std::vector<std::string> CorpusFiles();
/// The corpus folder.
std::string CorpusDir();
/// Runs a command and returns its standard output; sets exitCode.
std::string RunCommand(const std::string& command, int& exitCode);
