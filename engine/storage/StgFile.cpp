#include "storage/StgFile.h"

// Placeholder until the container reader lands: every file opens with an empty directory,
// so the raw file is scanned.

CStgFile::CStgFile(FileOpener opener) : CFileEx(4096, std::move(opener)) {}

bool CStgFile::Open(const std::string& path) {
    ClearTables();
    return CFileEx::Open(path);
}

bool CStgFile::ExtractStream(std::string_view, COutputFile&) { return false; }

void CStgFile::ClearTables() {
    m_fat.clear();
    m_miniFat.clear();
    m_miniStream.clear();
    m_directory.clear();
}
