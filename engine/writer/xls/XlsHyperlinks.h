#pragma once

#include <cstdint>
#include <vector>

#include "biff/CellNotes.h"

/// The data of the HLINK record of link: its cells, then its description, the moniker of
/// its web address or file, and its place. Empty when the record would outgrow the format's
/// record size.
std::vector<uint8_t> HyperlinkRecordData(const CHyperlink& link);
