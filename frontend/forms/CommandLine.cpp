#include "CommandLine.h"

namespace {

/// Returns whether arg is the switch of letter, in either case: "-O", "-o", "/O" or "/o".
bool IsSwitchOf(const QString& arg, QChar letter) {
    return IsSwitch(arg) && arg.size() == 2 && arg[1].toUpper() == letter;
}

}  // namespace

bool IsSwitch(const QString& arg) {
    if (arg.startsWith(QLatin1Char('-'))) return true;
    // On Windows every "/" argument is a switch; here "/" starts an absolute path.
    return arg.compare(QStringLiteral("/O"), Qt::CaseInsensitive) == 0 ||
           arg.compare(QStringLiteral("/E"), Qt::CaseInsensitive) == 0;
}

TCommandLine ParseCommandLine(const QStringList& args) {
    TCommandLine line;
    for (const QString& arg : args) {
        if (IsSwitchOf(arg, QLatin1Char('O'))) line.openFixed = true;
        else if (IsSwitchOf(arg, QLatin1Char('E'))) line.exitAfter = true;
        else if (!IsSwitch(arg) && line.file.isEmpty()) line.file = arg;
    }
    return line;
}
