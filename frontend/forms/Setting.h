#pragma once

#include <QString>

/// The program's settings, kept between runs; each field is named after the value that stores
/// it, and its initial value is its default (the temporary folder's is DefaultTempDir).
struct TSetting {
    bool OpenFixed = false;
    bool BlankCell = false;
    bool ArrayFormula = true;
    bool SharedFormula = true;
    bool Formatting = true;
    QString TempDir;
    int BufSize = 512;
    int OpenFilterIndex = 1;
    int SaveFilterIndex = 1;
};

/// Returns the system's folder for temporary files, with a separator at its end.
QString DefaultTempDir();

/// Fills setting from the settings file (group Misc of celdrake/celdrake.conf in the user's
/// configuration folder); a missing value, or one that is not a number where a number is
/// stored, takes its default.
void LoadSetting(TSetting& setting);

/// Writes every value of setting into the settings file: booleans as "1" or "0", numbers as
/// numbers. Returns an empty text, or the message to show when the file cannot be written.
QString SaveSetting(const TSetting& setting);
