#pragma once

#include <string>
#include <vector>

#include "storage/SystemFile.h"

/// The files a scan reads: [extracted stream] when the workbook stream came out whole,
/// [source, partial extract] when it did not, empty when nothing could be produced. In the
/// second form a copy of the source without its container sectors stands in for the
/// source when it has such sectors.
using WorkFileList = std::vector<std::string>;

/// Copies the "Workbook" (else "Book") stream of source into a new temporary file and fills
/// list as above. Returns whether the list is not empty.
bool ExtractWorkbookStream(const std::string& source, WorkFileList& list, const FileOpener& opener = OpenSystemFile);

/// The system temporary directory with its trailing '/': $TMPDIR, else /tmp; "" when that
/// does not name a usable path.
std::string GetTempDirectory();

/// Creates a new empty file, mode 0600, named "QZT" plus a unique suffix in the temporary
/// directory; returns its path, or "" when that fails.
std::string MakeTempFileName();

/// Deletes every work file of list except an entry naming the source (compared without
/// regard to letter case), so the source is never deleted. A missing file is no error.
void DeleteWorkFiles(const WorkFileList& list, const std::string& source);
