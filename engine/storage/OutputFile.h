#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// Why a write into folderOrFile failed, in words: "no space left on device in /tmp" for
/// ENOSPC in that folder (the folder of a file path, the path itself when it ends in '/').
std::string WriteErrorText(int error, const std::string& folderOrFile);

/// A file opened for writing (created or truncated, mode 0600), written through a buffer.
/// The destructor flushes and closes; write errors are remembered, never thrown.
class COutputFile {
  public:
    COutputFile() = default;
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    /// Creates or truncates path for writing. False when it cannot be opened; a symbolic
    /// link at path is not followed.
    bool Open(const std::string& path);
    /// Opens the existing file at path to write over it from its start, keeping its length
    /// where nothing is written: a work file decrypted in place. False when it cannot be
    /// opened; a symbolic link at path is not followed.
    bool OpenToOverwrite(const std::string& path);
    /// Writes from now on to fd, a file just created and opened for writing, and owns it.
    void Adopt(int fd);
    /// Appends bytes at the current position. False once any write has failed.
    bool Write(std::span<const uint8_t> bytes);
    /// Appends count zero bytes as a hole: seeks past them, so that a file system that
    /// keeps holes stores none of them. False once any write has failed.
    bool WriteHole(uint64_t count);
    /// Overwrites bytes at offset, which must lie within what was written; the position
    /// stays. False once any write has failed.
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    /// Bytes written so far.
    uint64_t GetPosition() const { return m_position; }
    /// Flushes and closes; false when any write failed.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    /// The system's error number of the first open, write or close that failed; 0 when none did.
    int Error() const { return m_error; }

  private:
    bool Flush();
    bool WriteAll(std::span<const uint8_t> bytes);
    void Fail(int error);

    int m_fd = -1;
    bool m_failed = false;
    int m_error = 0;
    uint64_t m_position = 0;
    bool m_endsInHole = false;  // the file must still be extended to m_position
    std::vector<uint8_t> m_pending;
};
