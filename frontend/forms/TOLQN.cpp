/*
 * Passes a repair request to the engine and offers two small helpers, one for file sizes and one
 * for file-dialog filter extensions.
 */
#include "TOLQN.h"

#include <QFileInfo>
#include <QStringList>

int32_t CallRepairEngine(const QByteArray& source, uintptr_t reserved, uint32_t options,
                         const QByteArray& destination, HostCallback callback, void* context) {
    RuvexCallBlock block{source.constData(), reserved, options, destination.constData(), callback, context};
    // The block is scrambled in place before RepairWorkbook reads it.
    RuvexScrambleBlock(&block);
    return RepairWorkbook(&block);
}

qint64 GetFileSizeByName(const QString& path) {
    const QFileInfo info(path);
    // A missing file and an empty one both give 0.
    return info.exists() ? info.size() : 0;
}

QString GetFilterExt(const QString& filter, int n) {
    const QStringList entries = filter.split(QStringLiteral(";;"));
    if (n < 1 || n > entries.size()) return {};
    const QString& entry = entries[n - 1];
    const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
    const QString patterns = open < 0 ? entry : entry.mid(open + 1).chopped(entry.endsWith(QLatin1Char(')')) ? 1 : 0);
    const QString first = patterns.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
    // For example, "Books (*.xlsx *.xls);;All (*)" with n 1 gives "xlsx"; with n 2, "*" has no dot
    // and gives "".
    return dot < 0 ? QString() : first.mid(dot + 1);
}
