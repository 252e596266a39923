/*
 * Gathers the lines of a plain-text system report from uname, /proc files, the process environment
 * and statvfs. BuildSystemInfo appends the parts in a fixed order, each closed by the separator
 * line. MemoryLines, EnvironmentLines and DriveLines parse text handed to them, while the helpers
 * in the unnamed namespace do the reading.
 */
#include "SysInfo.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QVersionNumber>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include "StringTable.h"
#include "Version.h"

// The POSIX process environment, a null-terminated array of NAME=value strings, declared here by
// hand.
extern char** environ;

namespace {

/// Words in a variable's name that mark its value as secret.
const char* const SECRET_WORDS[] = {"PASSWORD", "PASS",   "SECRET",  "TOKEN",   "KEY",
                                    "CREDENTIAL", "AUTH", "COOKIE", "SESSION", "PRIVATE"};

/// n with the user's thousands separator.
QString Grouped(qint64 n) {
    // For example, 1234567 gives "1,234,567" under an English locale.
    return QLocale::system().toString(n);
}

/// Reads a text file of the system; empty when it cannot be read.
QString SystemFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void AddVersionLines(QStringList& list) {
    list << LoadStr(SID_VERSION_INFORMATION) << LoadStr(SID_FILE_VERSION).arg(VersionText(vkFileFull))
         << LoadStr(SID_PRODUCT_VERSION).arg(VersionText(vkProductFull));
}

void AddOperatingSystemLine(QStringList& list) {
    utsname system{};
    if (::uname(&system) != 0) {
        // When uname fails, the line keeps its shape, with an empty name and zero version parts.
        list << LoadStr(SID_OPERATING_SYSTEM).arg(QString(), QStringLiteral("0"), QStringLiteral("00"), QStringLiteral("0"));
        return;
    }
    list << OperatingSystemLine(QString::fromLocal8Bit(system.sysname), QString::fromLocal8Bit(system.release));
}

/// A folder line: the folder, or why it cannot be told.
QString FolderLine(TStringId line, const QString& folder, int errorCode) {
    // An empty folder becomes the cannot-get-information text with errorCode; each caller here
    // passes ENOENT.
    return LoadStr(line).arg(folder.isEmpty() ? LoadStr(SID_CANNOT_GET_INFORMATION).arg(errorCode) : folder);
}

void AddFolderLines(QStringList& list) {
    const char* home = std::getenv("HOME");
    // An unset HOME yields an empty folder and so the cannot-get line.
    list << FolderLine(SID_HOME_DIRECTORY, home == nullptr ? QString() : QString::fromLocal8Bit(home), ENOENT)
         << FolderLine(SID_PROGRAM_DIRECTORY, QCoreApplication::applicationDirPath(), ENOENT)
         << FolderLine(SID_TEMPORARY_DIRECTORY, QDir::tempPath(), ENOENT);
}

QStringList ProcessEnvironment() {
    QStringList entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries << QString::fromLocal8Bit(*entry);
    return entries;
}

/// Undoes the octal escapes (\040 for a blank) of a field of /proc/self/mounts.
QString MountField(QString field) {
    static const QRegularExpression OCTAL(QStringLiteral(R"(\\([0-7]{3}))"));
    QRegularExpressionMatch match;
    while ((match = OCTAL.match(field)).hasMatch())
        field.replace(match.capturedStart(), 4, QChar(match.captured(1).toInt(nullptr, 8)));
    return field;
}

/// Total and free bytes of the file system at path; nothing for one that holds no storage,
/// -1 and -1 when the system cannot tell.
std::optional<std::pair<qint64, qint64>> DiskSpace(const QString& path) {
    struct statvfs space {};
    // A failed statvfs gives -1 and -1, which are printed as sizes rather than dropped.
    if (::statvfs(QFile::encodeName(path).constData(), &space) != 0) return std::pair<qint64, qint64>(-1, -1);
    // Zero blocks marks a file system with no storage, which then gets the line without sizes.
    if (space.f_blocks == 0) return std::nullopt;
    // Each size is a count of fragments times the fragment size: 1000 blocks of 4096 bytes give
    // 4,096,000.
    return std::pair<qint64, qint64>(qint64(space.f_blocks * space.f_frsize), qint64(space.f_bavail * space.f_frsize));
}

}  // namespace

QString OperatingSystemLine(const QString& name, const QString& release) {
    // Parsing stops at the first non-numeric part, and missing parts count as 0, so "5" gives
    // 5.00.0.
    const QVersionNumber version = QVersionNumber::fromString(release);
    return LoadStr(SID_OPERATING_SYSTEM)
        .arg(name)
        .arg(version.majorVersion())
        .arg(version.minorVersion(), 2, 10, QLatin1Char('0'))
        .arg(version.microVersion());
}

QStringList MemoryLines(const QString& meminfo) {
    QHash<QString, qint64> kib;
    static const QRegularExpression FIELD(QStringLiteral(R"(^(\w+):\s+(\d+))"), QRegularExpression::MultilineOption);
    for (auto it = FIELD.globalMatch(meminfo); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Each line that starts "Name:  value" maps Name to its number, taken as kB; the unit text
        // itself is not read.
        kib.insert(match.captured(1), match.captured(2).toLongLong());
    }
    // A field absent from the text counts as 0.
    const auto bytes = [&kib](const char* name) { return kib.value(QLatin1String(name)) * 1024; };
    const qint64 total = bytes("MemTotal"), available = bytes("MemAvailable");
    // The percentage in use comes from integer division and is 0 when MemTotal is missing: 16 GiB
    // total with 4 GiB available gives 75.
    const qint64 inUse = total > 0 ? (total - available) * 100 / total : 0;
    // Clamped at 0 for when Committed_AS exceeds CommitLimit.
    const qint64 commitFree = std::max<qint64>(0, bytes("CommitLimit") - bytes("Committed_AS"));
    return {LoadStr(SID_MEMORY_STATUS),
            LoadStr(SID_MEMORY_IN_USE).arg(inUse),
            LoadStr(SID_TOTAL_PHYSICAL).arg(Grouped(total)),
            LoadStr(SID_FREE_PHYSICAL).arg(Grouped(available)),
            LoadStr(SID_TOTAL_SWAP).arg(Grouped(bytes("SwapTotal"))),
            LoadStr(SID_FREE_SWAP).arg(Grouped(bytes("SwapFree"))),
            LoadStr(SID_TOTAL_VIRTUAL).arg(Grouped(bytes("CommitLimit"))),
            LoadStr(SID_FREE_VIRTUAL).arg(Grouped(commitFree))};
}

bool IsSecretName(const QString& name) {
    // The match is a case-insensitive substring test, so ssh_auth_sock matches AUTH and KEYBOARD
    // matches KEY.
    const QString upper = name.toUpper();
    return std::any_of(std::begin(SECRET_WORDS), std::end(SECRET_WORDS),
                       [&upper](const char* word) { return upper.contains(QLatin1String(word)); });
}

QStringList EnvironmentLines(const QStringList& environment) {
    QStringList lines;
    for (const QString& entry : environment) {
        // The name is the text before the first '='; an entry without one is taken whole.
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        lines << (IsSecretName(name) ? LoadStr(SID_REDACTED_VALUE).arg(name) : entry);
    }
    return lines;
}

QStringList DriveLines(const QString& mounts) {
    QStringList lines;
    for (const QString& mount : mounts.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = mount.split(QLatin1Char(' '));
        // The fields are device, mount point and type; a line with fewer fields is skipped.
        if (fields.size() < 3) continue;
        const QString point = MountField(fields[1]), type = MountField(fields[2]);
        const auto space = DiskSpace(point);
        lines << (space ? LoadStr(SID_DRIVE_WITH_SIZES).arg(point, type, Grouped(space->first), Grouped(space->second))
                        : LoadStr(SID_DRIVE).arg(point, type));
    }
    return lines;
}

void BuildSystemInfo(QStringList& list) {
    const QString separator = LoadStr(SID_SEPARATOR);
    AddVersionLines(list);
    list << separator;
    AddOperatingSystemLine(list);
    list << separator;
    AddFolderLines(list);
    list << separator;
    list << MemoryLines(SystemFile("/proc/meminfo")) << separator;
    list << LoadStr(SID_ENVIRONMENT_INFORMATION) << EnvironmentLines(ProcessEnvironment()) << separator;
    list << LoadStr(SID_DRIVE_INFORMATION) << DriveLines(SystemFile("/proc/self/mounts"));
    list << separator << LoadStr(SID_END_OF_SYSTEM_INFORMATION) << separator;
}
