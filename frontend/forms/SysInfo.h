#pragma once

#include <QString>
#include <QStringList>

/// Appends the report on the program and the machine that a saved log may begin with:
/// versions, operating system, folders, memory, environment and mounted file systems, each
/// part closed by the separator line.
void BuildSystemInfo(QStringList& list);

/// The operating-system line from the kernel's name and release ("6.1.0-18-amd64" gives
/// name 6.01.0): the minor version has at least two digits.
QString OperatingSystemLine(const QString& name, const QString& release);

/// The memory lines from the text of /proc/meminfo.
QStringList MemoryLines(const QString& meminfo);

/// Returns whether an environment variable's name suggests a secret (a password, token, key,
/// credential, cookie, session or the like), whose value a log sent to support must not carry.
bool IsSecretName(const QString& name);

/// The environment lines for NAME=value entries, secrets written as NAME=<redacted>.
QStringList EnvironmentLines(const QStringList& environment);

/// The file-system lines for the text of /proc/self/mounts: each mount point with its type,
/// and with its total and free bytes where it holds storage.
QStringList DriveLines(const QString& mounts);
