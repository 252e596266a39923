#include "Version.h"

#include <QVersionNumber>

#include "Licence.h"

namespace {

/// The four numbers of the program's version: the release's three from the build, then 0.
QString FourPartVersion() {
    const QVersionNumber release = QVersionNumber::fromString(QStringLiteral(CELDRAKE_VERSION));
    return QStringLiteral("%1.%2.%3.%4")
        .arg(release.majorVersion())
        .arg(release.minorVersion())
        .arg(release.microVersion())
        .arg(release.segmentCount() > 3 ? release.segmentAt(3) : 0);
}

}  // namespace

QString VersionText(TVersionKind kind) {
    // File and product carry the same version here: one number set in the build.
    const QStringList parts = FourPartVersion().split(QLatin1Char('.'));
    switch (kind % 3) {
        case vkFileMajorMinor: return parts[0] + QLatin1Char('.') + parts[1];
        case vkFileReleaseBuild: return parts[2] + QLatin1Char('.') + parts[3];
        default: return parts.join(QLatin1Char('.'));
    }
}

std::string VersionNotice() {
    return "celdrake " CELDRAKE_VERSION "\n" + LicenceNotice();
}
