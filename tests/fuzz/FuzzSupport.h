#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "storage/SystemFile.h"

// Helpers shared by the fuzz targets. Every target also links FuzzSupport.cpp, which
// turns any exception other than the engine's own into a crash the fuzzer reports.

/// Serves the given bytes under every path, like a file of that content on a disk with
/// 512-byte sectors. The bytes must outlive the files opened.
FileOpener MemoryOpener(std::span<const uint8_t> bytes);

/// A fresh private directory under $TMPDIR (or /tmp), removed with everything in it when
/// the process ends normally.
const std::string& ScratchDirectory();
