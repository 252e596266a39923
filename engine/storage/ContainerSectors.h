#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "storage/OutputFile.h"
#include "storage/SystemFile.h"

// When the compound file's tables are too damaged to give the workbook stream, the file
// itself is scanned. Its workbook stream then lies in sector order but broken up by the
// container's own sectors: a sector of the allocation table every 128 sectors, directory
// sectors. A record that spans such a sector, above all a shared-string table and its
// CONTINUE records, cannot be read across it. These sectors are easy to tell apart from
// record data, and taking them out gives back the stream's bytes in one piece.

/// Asked during long work whether the host wants the run to stop, with the share of the
/// work done so far (0 to 1) for its progress; true ends the work.
using StopRequested = std::function<bool(double done)>;

/// Bytes per container sector assumed when scanning a file whose header is gone.
constexpr uint32_t CONTAINER_SECTOR_SIZE = 512;

/// True when a 512-byte block reads as part of an allocation table (FAT, mini FAT or
/// DIFAT) of a file of at most sectorCount sectors: every entry, but for a damaged few, a
/// sector number below it or one of the special values, and the entries not all the same.
bool IsAllocationTableSector(std::span<const uint8_t> block, uint32_t sectorCount);

/// True when a 512-byte block reads as four directory entries of which at least one is in
/// use: each unused (all zero) or with a fitting name length, a known type and colour.
bool IsDirectorySector(std::span<const uint8_t> block);

/// Copies source into out without its header, allocation table and directory sectors, reading
/// in blocks that deliver unreadable sectors as zeros; sectors of zeros become holes of out,
/// and holes of a sparse source are passed without reading them. Returns the number of
/// sectors left out, or -1 when the source cannot be read, out cannot be written or stop
/// (asked each mebibyte) ended the copy.
int64_t CopyWithoutContainerSectors(const std::string& source, COutputFile& out, const FileOpener& opener,
                                    const StopRequested& stop = {});

/// What CopyWithoutContainerSectors would do: the sectors it leaves out (-1 when the source
/// cannot be read) and the bytes it writes other than holes, the disk space the copy needs.
/// A stop request (asked each mebibyte) ends the survey as if the source could not be read.
struct ContainerSectorCount {
    int64_t sectors = -1;
    uint64_t dataBytes = 0;
};
ContainerSectorCount SurveyContainerSectors(const std::string& source, const FileOpener& opener,
                                            const StopRequested& stop = {});

/// The number of sectors CopyWithoutContainerSectors would leave out; -1 when the source
/// cannot be read.
int64_t CountContainerSectors(const std::string& source, const FileOpener& opener);
