/*
 * Loads and saves TSetting through QSettings in INI format under the user's scope, with every key
 * in group Misc; each load or save opens its own TSettingsFile, so nothing is held between calls.
 */
#include "Setting.h"

#include <QDir>
#include <QSettings>

#include "StringTable.h"

namespace {

/// The settings file, opened at its group.
class TSettingsFile {
  public:
    TSettingsFile() : FStore(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("celdrake"),
                             QStringLiteral("celdrake")) {
        // All keys below are read and written inside this group.
        FStore.beginGroup(QStringLiteral("Misc"));
    }

    /// Returns the number stored under name; fallback when there is none or it is no number.
    int ReadInteger(const char* name, int fallback) const {
        bool isNumber = false;
        // Reading through toString and then toInt makes a missing key, or text such as "abc", give
        // fallback.
        const int value = FStore.value(QLatin1String(name)).toString().toInt(&isNumber);
        return isNumber ? value : fallback;
    }
    // Any nonzero integer reads as true; a stored "true" is not an integer and so gives fallback,
    // which is why WriteBool stores "1" or "0".
    bool ReadBool(const char* name, bool fallback) const { return ReadInteger(name, fallback ? 1 : 0) != 0; }
    QString ReadString(const char* name, const QString& fallback) const {
        // fallback applies only to a missing key; a key stored as empty text stays empty.
        return FStore.value(QLatin1String(name), fallback).toString();
    }
    void WriteBool(const char* name, bool value) {
        FStore.setValue(QLatin1String(name), value ? QStringLiteral("1") : QStringLiteral("0"));
    }
    void Write(const char* name, const QVariant& value) { FStore.setValue(QLatin1String(name), value); }

    /// Writes the file; returns whether it was written.
    bool Flush() {
        FStore.sync();
        // sync writes pending changes, and status then reports any access or format error.
        return FStore.status() == QSettings::NoError;
    }
    QString FileName() const { return FStore.fileName(); }

  private:
    QSettings FStore;
};

}  // namespace

QString DefaultTempDir() {
    const QString folder = QDir::tempPath();
    // For example, "/tmp" becomes "/tmp/".
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void LoadSetting(TSetting& setting) {
    // A default-built TSetting supplies each fallback; its TempDir is empty, so DefaultTempDir
    // stands in for that one.
    const TSetting defaults;
    const TSettingsFile file;
    setting.OpenFixed = file.ReadBool("OpenFixed", defaults.OpenFixed);
    setting.BlankCell = file.ReadBool("BlankCell", defaults.BlankCell);
    setting.ArrayFormula = file.ReadBool("ArrayFormula", defaults.ArrayFormula);
    setting.SharedFormula = file.ReadBool("SharedFormula", defaults.SharedFormula);
    setting.Formatting = file.ReadBool("Formatting", defaults.Formatting);
    setting.TempDir = file.ReadString("TempDir", DefaultTempDir());
    setting.BufSize = file.ReadInteger("BufSize", defaults.BufSize);
    setting.OpenFilterIndex = file.ReadInteger("OpenFilterIndex", defaults.OpenFilterIndex);
    setting.SaveFilterIndex = file.ReadInteger("SaveFilterIndex", defaults.SaveFilterIndex);
}

QString SaveSetting(const TSetting& setting) {
    TSettingsFile file;
    file.WriteBool("OpenFixed", setting.OpenFixed);
    file.WriteBool("BlankCell", setting.BlankCell);
    file.WriteBool("ArrayFormula", setting.ArrayFormula);
    file.WriteBool("SharedFormula", setting.SharedFormula);
    file.WriteBool("Formatting", setting.Formatting);
    file.Write("TempDir", setting.TempDir);
    file.Write("BufSize", setting.BufSize);
    file.Write("OpenFilterIndex", setting.OpenFilterIndex);
    file.Write("SaveFilterIndex", setting.SaveFilterIndex);
    // Empty on success, otherwise the message naming the file that could not be written.
    return file.Flush() ? QString() : LoadStr(SID_SETTINGS_NOT_SAVED).arg(file.FileName());
}
