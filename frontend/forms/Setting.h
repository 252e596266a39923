#pragma once

#include <QString>

/// The program's settings, kept between runs; each field is named after the value that stores it.
struct TSetting {
    bool OpenFixed = false;
    bool BlankCell = false;
    bool ArrayFormula = true;
    bool SharedFormula = false;
    QString TempDir;
    int BufSize = 512;
    int OpenFilterIndex = 1;
    int SaveFilterIndex = 1;
};
