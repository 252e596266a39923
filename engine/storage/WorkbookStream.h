#pragma once

#include <string>
#include <utility>
#include <vector>

#include "storage/ContainerSectors.h"
#include "storage/SystemFile.h"

class COutputFile;

/// The files a scan reads: [extracted stream] when the workbook stream came out whole,
/// [source, partial extract] when it did not, empty when nothing could be produced. In the
/// second form a copy of the source without its container sectors stands in for the
/// source when it has such sectors.
using WorkFileList = std::vector<std::string>;

/// The folder for a run's work files with its trailing '/': $TMPDIR, else /tmp; "" when that
/// does not name a usable path. The .xlsx writer keeps its temporary files there too.
std::string GetTempDirectory();

/// Copies the "Workbook" (else "Book") stream of source into a new work file in workFolder
/// (a path ending in '/') and fills list as above. Returns whether the list is not empty.
/// Throws CEngineException, saying why, when a work file cannot be written whole (a full
/// work folder) or the work folder has too little space for the copy without container
/// sectors; the files made so far are in list for its owner to delete. A stop request
/// during that copy, which reads the whole source, leaves the source to scan instead.
bool ExtractWorkbookStream(const std::string& source, const std::string& workFolder, WorkFileList& list,
                           const FileOpener& opener = OpenSystemFile, const StopRequested& stop = {});

/// Deletes every work file of list except an entry naming the source (compared without
/// regard to letter case), so the source is never deleted. A missing file is no error.
void DeleteWorkFiles(const WorkFileList& list, const std::string& source);

/// Deletes the work files in workFolder that runs which no longer exist left behind (a run
/// that was killed): regular files of this user named "QZT", a process id that is not
/// running and '-'. Others' files and those of living runs stay.
void RemoveStaleWorkFiles(const std::string& workFolder);

/// The work files of one run, in its work folder (a path ending in '/'), deleted when it ends
/// however it ends; the source is never among what it deletes.
class CWorkFiles {
public:
    CWorkFiles(std::string source, std::string workFolder)
        : m_source(std::move(source)), m_workFolder(std::move(workFolder)) {}
    ~CWorkFiles() { Delete(); }
    CWorkFiles(const CWorkFiles&) = delete;
    CWorkFiles& operator=(const CWorkFiles&) = delete;

    /// Extracts the source's workbook stream into work files (see ExtractWorkbookStream);
    /// returns whether there is anything to scan.
    bool Extract(const FileOpener& opener = OpenSystemFile, const StopRequested& stop = {});
    /// The files to scan.
    const WorkFileList& List() const { return m_list; }
    /// The folder the work files are made in, ending in '/'.
    const std::string& Folder() const { return m_workFolder; }
    /// Makes a new empty work file, opened for writing in out, that is deleted with the
    /// others; returns its path, or "" when none can be made.
    std::string CreateFile(COutputFile& out);
    /// Puts files in the place of the list to scan; the work files of the old list are
    /// still deleted with the others.
    void ReplaceList(WorkFileList files);
    /// Deletes the work files now, so that their disk space is free before the save; the
    /// list is empty afterwards.
    void Delete();

private:
    std::string m_source;
    std::string m_workFolder;
    WorkFileList m_list;
    WorkFileList m_others;  // work files made besides the list, or taken out of it
};
