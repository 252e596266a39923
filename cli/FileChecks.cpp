#include "FileChecks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileNames.h"
#include "OutputWatch.h"
#include "StagingFile.h"

namespace {

/// "PATH: No such file or directory", the form every command-line tool uses.
std::string SystemError(const std::string& path, int error) { return path + ": " + std::strerror(error); }

/// Why source cannot be repaired, or "" when it can be read. Only regular files are
/// opened: opening a device or a pipe can have effects of its own.
std::string SourceProblem(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return SystemError(source, errno);
    if (S_ISDIR(st.st_mode)) return SystemError(source, EISDIR);
    if (!S_ISREG(st.st_mode)) return source + ": not a regular file";
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemError(source, errno);
    ::close(fd);
    return {};
}

/// Why output cannot be written, or "" when its folder takes a new file.
std::string OutputProblem(const std::string& output) {
    const int error = OutputFolderError(output);
    return error == 0 ? std::string() : SystemError(output, error);
}

/// Why an existing output stops the run, or "" when there is none or it may be replaced.
std::string ExistingOutputProblem(const std::string& source, const std::string& output, bool force) {
    struct stat out {};
    if (::lstat(output.c_str(), &out) != 0) return {};
    if (IsSameExistingFile(source, output)) return source + ": the output would replace the source";
    // A device or a pipe would be replaced by a plain file (as root, -o /dev/null would
    // replace /dev/null). A link to a regular file is replaced, its target left as it is.
    if (::stat(output.c_str(), &out) == 0 && !S_ISREG(out.st_mode)) return output + ": not a regular file";
    if (!force) return output + ": already exists (use --force to overwrite it, or --skip-existing to leave it)";
    return {};
}

bool IsExistingNonFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

CPlannedFile PlanFile(const std::string& source, const CCliOptions& options) {
    CPlannedFile file;
    file.source = source;
    file.output = options.output.empty() ? GetFixedFileName(source) : options.output;
    // A restarted batch passes over what is done without even opening the source.
    if (options.skipExisting && IsExistingNonFolder(file.output)) {
        file.action = PlanAction::Skip;
        return file;
    }
    std::string problem = SourceProblem(file.source);
    if (problem.empty()) problem = OutputProblem(file.output);
    if (problem.empty()) problem = ExistingOutputProblem(file.source, file.output, options.force);
    if (!problem.empty()) {
        file.action = PlanAction::Refuse;
        file.refusal = std::move(problem);
    }
    return file;
}
