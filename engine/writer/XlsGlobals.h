#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "writer/XlsStream.h"
#include "writer/XlsWriter.h"

/// The shared string table: every distinct cell text once, numbered in order of first use.
/// It refers to the texts of the workbook it was filled from, which must outlive it.
class CXlsSharedStrings {
  public:
    /// Counts one more use of text, numbering it if it is new.
    void Add(std::string_view text);
    /// The number of a text given to Add.
    uint32_t IndexOf(std::string_view text) const { return m_slots[Slot(text)] - 1; }
    /// The distinct texts in number order.
    const std::vector<std::string_view>& Texts() const { return m_texts; }
    /// How many cells refer to the table.
    uint32_t Uses() const { return m_nUses; }

  private:
    size_t Slot(std::string_view text) const;
    void Grow();

    std::vector<std::string_view> m_texts;
    // An open-addressing hash table of text numbers plus one (zero for a free slot), at most
    // half full: four bytes a slot where a node-based map would take some fifty a text.
    std::vector<uint32_t> m_slots = std::vector<uint32_t>(1024, 0);
    uint32_t m_nUses = 0;
};

/// Writes the workbook globals, from BOF to EOF, with the given shared strings. Returns the
/// stream positions of the BOUNDSHEET fields that must receive each sheet's BOF position.
std::vector<size_t> WriteGlobals(CXlsStream& stream, const CXlsBook& book, const CXlsSharedStrings& strings);

/// A fixed record whose data is a short list of 16-bit values.
struct WordRecord {
    uint16_t type;
    uint8_t count;
    std::array<uint16_t, 10> words;
};

/// Writes the records of a table of fixed records, in order.
void PutWordRecords(CXlsStream& stream, std::span<const WordRecord> records);

/// Writes a record made only of 16-bit values.
void PutWordRecord(CXlsStream& stream, uint16_t type, std::span<const uint16_t> words);

/// Writes the BOF record that opens a substream of the given type (BOF_GLOBALS, BOF_WORKSHEET).
void PutBof(CXlsStream& stream, uint16_t substream);
