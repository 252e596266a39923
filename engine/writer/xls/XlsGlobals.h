#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "writer/model/TextIndex.h"
#include "writer/xls/XlsNotes.h"
#include "writer/xls/XlsSource.h"
#include "writer/xls/XlsStream.h"
#include "writer/xls/XlsWriter.h"

/// The shared string table: every distinct cell text once, numbered in order of first use.
/// It refers to the texts of the workbook it was filled from, which must outlive it.
class CXlsSharedStrings {
  public:
    /// Counts one more use of text, numbering it if it is new. A text the source numbered
    /// (textId, see CXlsValue) is known by its number alone and never hashed; a text given
    /// both with and without a number gets two entries, which readers take alike.
    void Add(std::string_view text, uint32_t textId = CXlsValue::NO_TEXT_ID);
    /// The number of a text given to Add, with the same textId.
    uint32_t IndexOf(std::string_view text, uint32_t textId = CXlsValue::NO_TEXT_ID) const;
    /// The texts in number order.
    const std::vector<std::string_view>& Texts() const { return m_texts; }
    /// How many cells refer to the table.
    uint32_t Uses() const { return m_nUses; }

  private:
    /// Gives text the next number.
    uint32_t Append(std::string_view text);

    std::vector<std::string_view> m_texts;
    // The table's number plus one of each source number met so far; 0 for one not met.
    std::vector<uint32_t> m_bySourceId;
    // Texts without a source number, and the table's number of each in the index's order.
    CTextIndex m_unnumbered;
    std::vector<uint32_t> m_unnumberedNumbers;
    uint32_t m_nUses = 0;
};

/// Writes the workbook globals, from BOF to EOF, with the given shared strings and the
/// drawings of the sheets' comments. Returns the stream positions of the BOUNDSHEET fields
/// that must receive each sheet's BOF position.
std::vector<size_t> WriteGlobals(CXlsStream& stream, const CXlsBook& book, const CXlsSharedStrings& strings,
                                 std::span<const CXlsNoteDrawing> drawings);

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
