#pragma once

#include <QString>
#include <QStringList>

/// What the program's arguments ask for at start.
struct TCommandLine {
    QString file;            ///< the workbook to repair at once; empty when none is named
    bool openFixed = false;  ///< "O" switch: open the fixed file when the repair is done
    bool exitAfter = false;  ///< "E" switch: end the program after that repair
};

/// Returns whether arg is a switch: anything beginning with "-", and exactly "/O" or "/E" in
/// either case. Any other argument beginning with "/" is an absolute path.
bool IsSwitch(const QString& arg);

/// Reads the arguments (without the program name): the first one that is not a switch is the
/// file; a switch counts when all of it after its first character is its letter.
TCommandLine ParseCommandLine(const QStringList& args);
