#include "writer/xls/XlsNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "biff/RecordIds.h"
#include "common/ByteOrder.h"
#include "storage/OutputFile.h"
#include "storage/StgFile.h"
#include "support/TestFiles.h"
#include "writer/xls/XlsWriter.h"

namespace {

// The drawing records' types the checks look for.
constexpr uint16_t ESC_DGG_CONTAINER = 0xF000, ESC_DG_CONTAINER = 0xF002, ESC_SP_CONTAINER = 0xF004,
                   ESC_DGG = 0xF006, ESC_DG = 0xF008, ESC_SP = 0xF00A, ESC_OPT = 0xF00B,
                   ESC_CLIENT_TEXTBOX = 0xF00D;
// A shape's group properties and their hidden flag; a NOTE's option for a comment always shown.
constexpr uint16_t GROUP_PROPERTIES = 0x03BF, NOTE_SHOWN = 0x0002;
constexpr uint32_t GROUP_HIDDEN = 0x0002;
constexpr uint16_t ESC_CONTAINER_VERSION = 0xF;

/// One blank cell at A1, so that the sheet has a row block before its comments.
class COneCell final : public CXlsCellCursor {
  public:
    bool Next(CXlsCellView& cell) override {
        cell = {};
        return !std::exchange(m_done, true);
    }

  private:
    bool m_done = false;
};

/// A sheet of one blank cell and the given comments.
class CCommentedSheet final : public CXlsSheetSource {
  public:
    CCommentedSheet(std::string name, std::vector<CCellComment> comments)
        : m_name(std::move(name)), m_comments(std::move(comments)) {}
    std::string_view Name() const override { return m_name; }
    std::unique_ptr<CXlsCellCursor> Cells() const override { return std::make_unique<COneCell>(); }
    size_t ArrayCount() const override { return 0; }
    CXlsArrayView Array(size_t) const override { return {}; }
    CXlsValue ArrayResult(size_t, uint16_t, uint16_t) const override { return {}; }
    CXlsSheetLayout Layout() const override {
        CXlsSheetLayout layout;
        layout.comments = m_comments;
        return layout;
    }

  private:
    std::string m_name;
    std::vector<CCellComment> m_comments;
};

/// count comments down column B, each with its own text; every third is always shown.
std::vector<CCellComment> Comments(uint32_t count) {
    std::vector<CCellComment> comments;
    for (uint32_t i = 0; i < count; ++i) comments.push_back({i, 1, "note " + std::to_string(i), "Ann", i % 3 == 1});
    return comments;
}

/// One record of the workbook stream: its type and data.
struct Rec {
    uint16_t type = 0;
    std::span<const uint8_t> data;
};

/// The records of each substream, globals first, split at each BOF.
std::vector<std::vector<Rec>> Substreams(std::span<const uint8_t> stream) {
    std::vector<std::vector<Rec>> parts;
    for (size_t pos = 0; pos + 4 <= stream.size();) {
        const uint16_t type = LoadU16At(stream, pos), length = LoadU16At(stream, pos + 2);
        if (type == REC_BOF) parts.emplace_back();
        if (!parts.empty()) parts.back().push_back({type, stream.subspan(pos + 4, length)});
        pos += 4 + length;
    }
    return parts;
}

/// A written workbook stream and the records of its substreams, which view it.
struct WrittenBook {
    std::vector<uint8_t> stream;
    std::vector<std::vector<Rec>> parts;
};

/// Writes the sheets as a book and reads its stream back.
WrittenBook Write(CScratchDir& dir, const std::vector<CCommentedSheet>& sheets) {
    CXlsBook book;
    for (const CCommentedSheet& s : sheets) book.sheets.push_back(&s);
    EXPECT_EQ(WriteXlsFile(dir.File("book.xls"), book), XLS_OK);
    CStgFile stg;
    COutputFile out;
    EXPECT_TRUE(stg.Open(dir.File("book.xls")) && out.Open(dir.File("stream")));
    EXPECT_TRUE(stg.ExtractStream("Workbook", out) && out.Close());
    WrittenBook written;
    written.stream = ReadBytes(dir.File("stream"));
    written.parts = Substreams(written.stream);
    return written;
}

/// A drawing record: its type, instance and, for an atom, where its data starts.
struct Escher {
    uint16_t type = 0, instance = 0;
    size_t data = 0;
};

/// Walks the drawing records from `at` to `end`; false unless they fill it exactly, each
/// container by its children.
bool WalkEscher(std::span<const uint8_t> bytes, size_t at, size_t end, std::vector<Escher>& out) {
    while (at < end) {
        if (end - at < 8) return false;
        const uint16_t head = LoadU16At(bytes, at);
        const uint32_t length = LoadU32At(bytes, at + 4);
        if (length > end - at - 8) return false;
        out.push_back({LoadU16At(bytes, at + 2), uint16_t(head >> 4), at + 8});
        if ((head & 0xF) == ESC_CONTAINER_VERSION && !WalkEscher(bytes, at + 8, at + 8 + length, out))
            return false;
        at += 8 + length;
    }
    return true;
}

/// The drawing records of a record's data (MSODRAWINGGROUP) or of the joined data of several
/// (a sheet's MSODRAWING records): one container of the given type must span them all.
std::vector<Escher> Drawing(std::span<const uint8_t> bytes, uint16_t container) {
    std::vector<Escher> records;
    EXPECT_TRUE(WalkEscher(bytes, 0, bytes.size(), records)) << "container lengths do not add up";
    EXPECT_TRUE(!records.empty() && records[0].type == container && LoadU32At(bytes, 4) == bytes.size() - 8);
    return records;
}

size_t Count(const std::vector<Escher>& records, uint16_t type) {
    return size_t(std::ranges::count(records, type, &Escher::type));
}

/// What a sheet's drawing says of itself and what its records show.
struct SheetDrawing {
    uint16_t drawing = 0;
    uint32_t shapes = 0, lastShape = 0;
    std::vector<uint32_t> shapeIds;
};

/// Checks one sheet's drawing, objects, text boxes and notes against its comments; returns its drawing.
SheetDrawing CheckSheet(const std::vector<Rec>& recs, const std::vector<CCellComment>& comments) {
    std::vector<uint8_t> joined;
    std::vector<uint16_t> objects, noted;
    std::vector<std::pair<uint16_t, uint16_t>> cells;
    std::vector<uint16_t> order, noteOptions;
    for (const Rec& r : recs) {
        if (r.type == REC_MSODRAWING) joined.insert(joined.end(), r.data.begin(), r.data.end());
        if (r.type == REC_OBJ) objects.push_back(LoadU16At(r.data, 6));
        if (r.type == REC_NOTE) {
            cells.emplace_back(LoadU16At(r.data, 0), LoadU16At(r.data, 2));
            noted.push_back(LoadU16At(r.data, 6));
            noteOptions.push_back(LoadU16At(r.data, 4));
        }
        order.push_back(r.type);
    }
    SheetDrawing d;
    if (comments.empty()) {
        EXPECT_TRUE(joined.empty() && objects.empty() && cells.empty())
            << "a sheet without comments has no drawing";
        return d;
    }
    const std::vector<Escher> records = Drawing(joined, ESC_DG_CONTAINER);
    std::vector<bool> boxesHidden;  // by the hidden flag of each comment box's group properties
    for (const Escher& e : records) {
        for (size_t p = 0; e.type == ESC_OPT && p < e.instance; ++p) {
            if (LoadU16At(joined, e.data + 6 * p) == GROUP_PROPERTIES)
                boxesHidden.push_back((LoadU32At(joined, e.data + 6 * p + 2) & GROUP_HIDDEN) != 0);
        }
        if (e.type == ESC_SP) d.shapeIds.push_back(LoadU32At(joined, e.data));
        if (e.type != ESC_DG) continue;
        d.drawing = e.instance;
        d.shapes = LoadU32At(joined, e.data);
        d.lastShape = LoadU32At(joined, e.data + 4);
    }
    EXPECT_EQ(Count(records, ESC_SP_CONTAINER), comments.size() + 1);
    EXPECT_EQ(Count(records, ESC_CLIENT_TEXTBOX), comments.size());
    EXPECT_EQ(d.shapes, comments.size() + 1);
    EXPECT_EQ(d.lastShape, d.shapeIds.back());
    EXPECT_TRUE(std::ranges::adjacent_find(d.shapeIds, [](uint32_t a, uint32_t b) { return b != a + 1; }) ==
                d.shapeIds.end())
        << "shape ids follow one another";
    std::vector<uint16_t> ids(comments.size());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = uint16_t(i + 1);
    EXPECT_EQ(objects, ids);
    EXPECT_EQ(noted, ids);
    EXPECT_EQ(boxesHidden.size(), comments.size());
    for (size_t i = 0; i < std::min({cells.size(), boxesHidden.size(), comments.size()}); ++i) {
        EXPECT_EQ(cells[i], std::make_pair(uint16_t(comments[i].row), uint16_t(comments[i].column)));
        // A comment always shown says so in its note and its box alike.
        EXPECT_EQ(noteOptions[i], comments[i].shown ? NOTE_SHOWN : 0) << i;
        EXPECT_EQ(boxesHidden[i], !comments[i].shown) << i;
    }
    // The drawing follows the cells; the notes follow the drawing and come before the window.
    const auto at = [&](uint16_t type, bool last) {
        const auto found = last ? std::ranges::find(order.rbegin(), order.rend(), type).base() - 1
                                : std::ranges::find(order, type);
        return found - order.begin();
    };
    EXPECT_LT(at(REC_DBCELL, true), at(REC_MSODRAWING, false));
    EXPECT_LT(at(REC_TXO, true), at(REC_NOTE, false));
    EXPECT_LT(at(REC_NOTE, true), at(REC_WINDOW2, false));
    return d;
}

TEST(XlsNotes, DrawingContainersAndShapeIdClustersAddUp) {
    // The third sheet's 1,100 comments and group shape take two clusters of 1,024 ids.
    CScratchDir dir;
    const std::vector<std::vector<CCellComment>> comments = {Comments(3), {}, Comments(1100)};
    const std::vector<CCommentedSheet> sheets = {
        {"One", comments[0]}, {"None", comments[1]}, {"Many", comments[2]}};
    const WrittenBook written = Write(dir, sheets);
    const std::vector<std::vector<Rec>>& parts = written.parts;
    ASSERT_EQ(parts.size(), 4u);
    std::vector<SheetDrawing> drawings;
    for (size_t s = 0; s < sheets.size(); ++s) drawings.push_back(CheckSheet(parts[s + 1], comments[s]));

    const auto group = std::ranges::find(parts[0], REC_MSODRAWINGGROUP, &Rec::type);
    ASSERT_NE(group, parts[0].end());
    const std::span<const uint8_t> bytes = group->data;
    const std::vector<Escher> records = Drawing(bytes, ESC_DGG_CONTAINER);
    const auto dgg = std::ranges::find(records, ESC_DGG, &Escher::type);
    ASSERT_NE(dgg, records.end());
    const size_t at = dgg->data;
    const uint32_t pastShape = LoadU32At(bytes, at), clusterCount = LoadU32At(bytes, at + 4) - 1;
    EXPECT_EQ(LoadU32At(bytes, at + 8), 4u + 1101u);      // shapes saved
    EXPECT_EQ(LoadU32At(bytes, at + 12), 2u);             // drawings saved
    std::vector<std::pair<uint32_t, uint32_t>> clusters;  // drawing, ids used
    for (uint32_t c = 0; c < clusterCount; ++c)
        clusters.emplace_back(LoadU32At(bytes, at + 16 + 8 * c), LoadU32At(bytes, at + 20 + 8 * c));
    EXPECT_EQ(clusters, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 4}, {2, 1024}, {2, 77}}));
    // Every shape id lies in a cluster of its own drawing, below the first free id.
    std::map<uint32_t, uint32_t> used;
    for (const SheetDrawing& d : drawings) {
        for (const uint32_t id : d.shapeIds) {
            const uint32_t cluster = id / 1024;
            ASSERT_TRUE(cluster >= 1 && cluster <= clusters.size()) << id;
            EXPECT_EQ(clusters[cluster - 1].first, d.drawing) << id;
            EXPECT_LT(id, pastShape);
            ++used[cluster];
        }
    }
    for (const auto& [cluster, count] : used) EXPECT_EQ(clusters[cluster - 1].second, count) << cluster;
}

TEST(XlsNotes, ABookWithoutCommentsHasNoDrawing) {
    CScratchDir dir;
    const std::vector<CCommentedSheet> sheets = {{"Plain", {}}};
    // Comments beyond the grid of a .xls sheet are left out, and with them the drawing.
    const std::vector<CCommentedSheet> outside = {{"Far", {{65536, 0, "below", ""}, {0, 256, "right", ""}}}};
    for (const auto* book : {&sheets, &outside}) {
        const WrittenBook written = Write(dir, *book);
        for (const std::vector<Rec>& part : written.parts) {
            for (const uint16_t type : {REC_MSODRAWINGGROUP, REC_MSODRAWING, REC_OBJ, REC_TXO, REC_NOTE})
                EXPECT_EQ(std::ranges::count(part, type, &Rec::type), 0) << std::hex << type;
        }
    }
}

}  // namespace
