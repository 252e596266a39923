#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "ruvex.h"

/// Fills the call block with the six values in their order, scrambles it with the key byte
/// shared with the engine and repairs through RepairWorkbook; returns its result unchanged.
/// The two paths must stay unchanged until the call returns.
int32_t CallRepairEngine(const QByteArray& source, uintptr_t reserved, uint32_t options,
                         const QByteArray& destination, HostCallback callback, void* context);

/// Returns the size of the file at path in bytes; 0 when there is no such file.
qint64 GetFileSizeByName(const QString& path);

/// Returns the extension, without its dot, of the first pattern of the n-th (1-based) entry of a
/// file-dialog filter ("Name (*.a *.b);;Other (*)"); "" when the filter has fewer entries or
/// the pattern has no extension, "*" for a pattern such as "*.*".
QString GetFilterExt(const QString& filter, int n);
