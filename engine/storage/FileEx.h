#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/SystemFile.h"

/// Read-only file reader for damaged media: it asks the system for a whole window or request
/// per call, tries a block that fails again sector by sector so that an unreadable sector
/// costs only its own bytes, delivered as zeros, and keeps two cache windows so that many
/// short reads with small backward moves stay in memory.
class CFileEx {
public:
    /// A reader with windows of windowSize bytes (0 means 64 KiB) that opens files through opener.
    explicit CFileEx(uint32_t windowSize = 0, FileOpener opener = OpenSystemFile);
    virtual ~CFileEx();
    CFileEx(const CFileEx&) = delete;
    CFileEx& operator=(const CFileEx&) = delete;

    enum SeekFrom { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

    /// Opens path for reading; empties both windows and sets the position to 0. False when
    /// the file cannot be opened.
    virtual bool Open(const std::string& path);
    /// Closes the file; reads then deliver nothing.
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& GetPath() const { return m_path; }

    /// Delivers up to count bytes from the position and advances past them; fewer than
    /// count only at the end of the file.
    uint32_t Read(void* buffer, uint32_t count) {
        if (const Window* w = WindowHolding(m_position); w && w->LeftFrom(m_position) >= count) {
            std::memcpy(buffer, w->data + (m_position - w->offset), count);
            m_position += count;
            return count;
        }
        return ReadThroughWindows(static_cast<uint8_t*>(buffer), count);
    }

    /// Moves the logical position (never the file): from the start, the current position
    /// or the end; any other origin leaves it. Returns the new position.
    uint64_t Seek(int64_t offset, int from);
    uint64_t GetPosition() const { return m_position; }
    /// The open file's length as the system reports it now (0 when closed).
    uint64_t GetLength() const;
    /// Where the zeros of a hole that pos stands in end (see CSystemFile::DataFrom); pos
    /// when it stands in data, the system cannot tell or the file is closed.
    uint64_t DataFrom(uint64_t pos) const { return m_file ? m_file->DataFrom(pos) : pos; }

private:
    struct Window {
        uint8_t* data = nullptr;
        uint64_t offset = 0;
        uint32_t valid = 0;
        // Unsigned wrap-around makes one comparison cover positions before the window too.
        bool Holds(uint64_t pos) const { return pos - offset < valid; }
        /// The bytes held from pos on, which the window holds.
        uint32_t LeftFrom(uint64_t pos) const { return valid - uint32_t(pos - offset); }
    };

    const Window* WindowHolding(uint64_t pos) const {
        if (m_windowA.Holds(pos)) return &m_windowA;
        if (m_windowB.Holds(pos)) return &m_windowB;
        return nullptr;
    }
    uint32_t ReadThroughWindows(uint8_t* out, uint32_t count);
    Window& ChooseWindowToRefill();
    uint32_t ReadBlock(uint8_t* out, uint32_t count, uint64_t position);
    void EmptyWindows();

    FileOpener m_opener;
    std::unique_ptr<CSystemFile> m_file;
    std::string m_path;
    uint32_t m_windowSize;
    std::vector<uint8_t> m_buffer;
    Window m_windowA;
    Window m_windowB;
    uint64_t m_position = 0;
};
