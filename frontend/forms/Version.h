#pragma once

#include <string>

#include <QString>

/// Which part of the program's version VersionText gives.
enum TVersionKind {
    vkFileMajorMinor,     ///< "1.4" of file version 1.4.0.1
    vkFileReleaseBuild,   ///< "0.1"
    vkFileFull,           ///< "1.4.0.1"
    vkProductMajorMinor,  ///< the same three for the product version
    vkProductReleaseBuild,
    vkProductFull,
};

/// Returns the text of a version number of the program in the form kind asks for.
QString VersionText(TVersionKind kind);

/// Returns what "celdrake --version" prints: the program's name and version, then its
/// copyright and licence.
std::string VersionNotice();
