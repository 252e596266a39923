#include "storage/WorkbookStream.h"

#include <charconv>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "common/EngineError.h"
#include "storage/ContainerSectors.h"
#include "storage/OutputFile.h"
#include "storage/StgFile.h"
#include "ruvex.h"

namespace {

/// True when both strings are equal without regard to ASCII letter case.
bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

/// Copies the stream called name into out: the one of exactly that name, else one named so
/// but for letter case (container names do not depend on it, and some writers store
/// "WORKBOOK" or "WorkBook"). True when it came out whole.
bool CopyNamedStream(CStgFile& storage, COutputFile& out, const char* name) {
    if (storage.HasStream(name)) return storage.ExtractStream(name, out);
    return storage.ExtractStream(name, out, true);
}

/// Copies the workbook stream into out; true when one of its two names came out whole.
/// BIFF8's "Workbook" comes before BIFF5's "Book", which a workbook saved for both
/// versions holds beside it; a broken first stream is followed by the other, whose records
/// the scan then also reads. An object embedded in the workbook may hold a workbook stream
/// of its own, inside its storage: a stream at the top level wins whatever its name.
bool CopyWorkbookStream(CStgFile& storage, COutputFile& out) {
    const bool bookFirst = !storage.HasStream("Workbook", true, true) && storage.HasStream("Book", true, true);
    const char* first = bookFirst ? "Book" : "Workbook";
    const char* second = bookFirst ? "Workbook" : "Book";
    return CopyNamedStream(storage, out, first) || CopyNamedStream(storage, out, second);
}

constexpr std::string_view WORK_FILE_PREFIX = RUVEX_WORK_FILE_PREFIX;

/// Creates a new empty file, mode 0600, named "QZT", the process id, '-' and a unique
/// suffix in folder (a path ending in '/'), and opens out on it; returns its path, or ""
/// when that fails. The process id tells a later run whether the file's owner still lives.
/// The file is written through the descriptor that made it, never opened again by name.
std::string CreateWorkFile(const std::string& folder, COutputFile& out) {
    if (folder.empty()) return {};
    std::string pattern = folder + std::string(WORK_FILE_PREFIX) + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return {};
    out.Adopt(fd);
    return pattern;
}

/// The process that made the work file called name, or 0 when name is no work file's.
pid_t WorkFileOwner(std::string_view name) {
    if (!name.starts_with(WORK_FILE_PREFIX)) return 0;
    name.remove_prefix(WORK_FILE_PREFIX.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    const bool dash = end != name.data() + name.size() && *end == '-';
    return error == std::errc() && dash && pid > 0 ? pid : 0;
}

/// True when the file called name in folder is a work file of ours whose run has ended
/// without deleting it: its process no longer exists.
bool IsStaleWorkFile(int folder, const char* name) {
    const pid_t owner = WorkFileOwner(name);
    if (owner == 0 || owner == ::getpid()) return false;
    if (::kill(owner, 0) == 0 || errno != ESRCH) return false;
    struct stat st {};
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

/// Ends the run when a work file could not be written whole: scanning a cut copy would
/// pass for a repair while losing whatever the missing part held.
void ThrowOnWriteError(const COutputFile& out, const std::string& workFolder) {
    if (out.Error() != 0) throw CEngineException(WriteErrorText(out.Error(), workFolder));
}

/// Ends the run before a work file of needed bytes is written into a work folder that has
/// less space free, saying how much it needs: a copy that fills the folder would end it
/// later, after the time spent writing. Says nothing when the folder's space is unknown.
void RequireSpace(const std::string& workFolder, uint64_t needed) {
    struct statvfs fs {};
    if (::statvfs(workFolder.c_str(), &fs) != 0) return;
    const uint64_t available = uint64_t(fs.f_bavail) * fs.f_frsize;
    if (available >= needed) return;
    throw CEngineException("the work folder " + workFolder + " has " + std::to_string(available) +
                           " bytes free; the copy of the source to scan needs " + std::to_string(needed));
}

/// The file to scan in place of a workbook stream that did not come out whole: the
/// source without its container sectors, as a new work file, when it has any; else, or
/// when stop ends the survey or the copy, the source itself.
std::string RawScanFile(const std::string& source, const std::string& workFolder, const FileOpener& opener,
                        const StopRequested& stop) {
    // The survey and the copy each read all of the source: each is half of the work.
    const auto half = [&stop](double before) -> StopRequested {
        if (!stop) return {};
        return [&stop, before](double done) { return stop(before + done / 2); };
    };
    const ContainerSectorCount count = SurveyContainerSectors(source, opener, half(0));
    if (count.sectors <= 0) return source;
    RequireSpace(workFolder, count.dataBytes);
    COutputFile out;
    const std::string name = CreateWorkFile(workFolder, out);
    if (name.empty()) return source;
    const bool copied = CopyWithoutContainerSectors(source, out, opener, half(0.5)) >= 0;
    if (out.Close() && copied) return name;
    ::unlink(name.c_str());
    ThrowOnWriteError(out, workFolder);
    return source;
}

}  // namespace

std::string GetTempDirectory() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env != nullptr && *env != '\0') ? env : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir.size() < PATH_MAX ? dir : std::string();
}

bool ExtractWorkbookStream(const std::string& source, const std::string& workFolder, WorkFileList& list,
                           const FileOpener& opener, const StopRequested& stop) {
    list.clear();
    CStgFile storage(opener);
    if (!storage.Open(source)) return false;
    COutputFile out;
    const std::string name = CreateWorkFile(workFolder, out);
    if (name.empty()) return false;
    // Listed as soon as it exists, so that the list's owner deletes it even when running out
    // of memory ends the copy.
    list.push_back(name);
    const bool whole = CopyWorkbookStream(storage, out);
    if (!out.Close()) ThrowOnWriteError(out, workFolder);
    if (!whole) list.insert(list.begin(), RawScanFile(source, workFolder, opener, stop));
    storage.ClearTables();
    return true;
}

void DeleteWorkFiles(const WorkFileList& list, const std::string& source) {
    for (const std::string& path : list) {
        if (!SamePathIgnoringCase(path, source)) ::unlink(path.c_str());
    }
}

void RemoveStaleWorkFiles(const std::string& workFolder) {
    DIR* folder = ::opendir(workFolder.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder)) {
        if (IsStaleWorkFile(::dirfd(folder), entry->d_name)) ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

bool CWorkFiles::Extract(const FileOpener& opener, const StopRequested& stop) {
    Delete();
    // A run that was killed could not delete its work files, which can be as large as its
    // source: the next run takes them away.
    RemoveStaleWorkFiles(m_workFolder);
    return ExtractWorkbookStream(m_source, m_workFolder, m_list, opener, stop);
}

std::string CWorkFiles::CreateFile(COutputFile& out) {
    std::string path = CreateWorkFile(m_workFolder, out);
    if (!path.empty()) m_others.push_back(path);
    return path;
}

void CWorkFiles::ReplaceList(WorkFileList files) {
    m_others.insert(m_others.end(), m_list.begin(), m_list.end());
    m_list = std::move(files);
}

void CWorkFiles::Delete() {
    DeleteWorkFiles(m_list, m_source);
    DeleteWorkFiles(m_others, m_source);
    m_list.clear();
    m_others.clear();
}
