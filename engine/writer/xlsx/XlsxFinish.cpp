/*
 * Builds the final .xlsx by copying the library's zip file entry by entry into target and adding
 * what the library did not write. Each worksheet part is read whole, split around its sheetData
 * and written again, with the cells of its CXlsxSheetData between head and tail. The workbook part
 * gets the 1904 mark and the very hidden sheets, the styles part gets the default font when the
 * workbook is formatted, and the shared strings part is written wholly from content.strings. Other
 * entries are copied still compressed. CheckRead and Written share the ZipCopy and throw
 * CEngineException, with different messages for reading the source and writing the target.
 */
#include "writer/xlsx/XlsxFinish.h"

#include <unzip.h>
#include <zip.h>
#include <array>
#include <cerrno>
#include <charconv>
#include <memory>

#include "common/EngineError.h"
#include "storage/OutputFile.h"
#include "writer/model/Workbook.h"
#include "writer/xlsx/XlsxSheetData.h"

namespace {

struct UnzipClose {
    void operator()(void* file) const { unzClose(file); }
};
struct ZipClose {
    void operator()(void* file) const { zipClose(file, nullptr); }
};
using UnzipPtr = std::unique_ptr<void, UnzipClose>;
using ZipPtr = std::unique_ptr<void, ZipClose>;

constexpr size_t COPY_CHUNK = 1 << 16;

/// The file being copied and the one being written, with their names for the errors.
struct ZipCopy {
    void* in;
    void* out;
    const std::string& source;
    const std::string& target;
};

/// Throws unless a step that reads the source went well.
void CheckRead(bool ok, const ZipCopy& copy, const std::string& part) {
    if (!ok) throw CEngineException("cannot read back " + part + " of " + copy.source);
}

/// Runs a step that writes the target, and throws when it fails: with the system's reason
/// and the target's folder when there is one (a full disk), else naming the part.
template <class Step>
void Written(const ZipCopy& copy, const std::string& part, Step step) {
    // errno is cleared first, so a nonzero value afterwards came from this step; a failure with
    // errno still 0 is reported by part name.
    errno = 0;
    if (step() == ZIP_OK) return;
    const int error = errno;
    if (error != 0) throw CEngineException(WriteErrorText(error, copy.target));
    throw CEngineException("cannot write " + part + " of " + copy.target);
}

/// The index of the worksheet a part holds, from its name as libxlsxwriter gives it, or -1.
int SheetIndex(std::string_view name) {
    // For example xl/worksheets/sheet3.xml gives 2, while sheet0.xml or sheet3a.xml give -1.
    constexpr std::string_view PREFIX = "xl/worksheets/sheet";
    constexpr std::string_view SUFFIX = ".xml";
    if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return -1;
    int number = 0;
    const char* first = name.data() + PREFIX.size();
    const char* last = name.data() + name.size() - SUFFIX.size();
    const auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last && number > 0 ? number - 1 : -1;
}

zip_fileinfo EntryInfo(const unz_file_info64& info) {
    zip_fileinfo entry{};
    entry.dosDate = info.dosDate;
    entry.internal_fa = info.internal_fa;
    entry.external_fa = info.external_fa;
    return entry;
}

/// Copies the current part as it is stored, without inflating it.
void CopyRaw(const ZipCopy& copy, const std::string& name, const unz_file_info64& info) {
    int method = 0, level = 0;
    // With raw set to 1 the stored bytes are copied under the same method and level and closed
    // with the source's size and CRC, since nothing is inflated that would let them be computed
    // again.
    CheckRead(unzOpenCurrentFile2(copy.in, &method, &level, 1) == UNZ_OK, copy, name);
    const zip_fileinfo entry = EntryInfo(info);
    Written(copy, name, [&] {
        return zipOpenNewFileInZip2_64(copy.out, name.c_str(), &entry, nullptr, 0, nullptr, 0, nullptr, method, level,
                                       1, info.uncompressed_size >= 0xFFFFFFFF);
    });
    std::array<char, COPY_CHUNK> buffer{};
    for (int read; (read = unzReadCurrentFile(copy.in, buffer.data(), buffer.size())) != 0;) {
        CheckRead(read > 0, copy, name);
        Written(copy, name, [&] { return zipWriteInFileInZip(copy.out, buffer.data(), unsigned(read)); });
    }
    CheckRead(unzCloseCurrentFile(copy.in) == UNZ_OK, copy, name);
    Written(copy, name, [&] { return zipCloseFileInZipRaw64(copy.out, info.uncompressed_size, info.crc); });
}

/// The current part inflated, checked against its checksum; the library's parts are small.
std::string ReadPart(const ZipCopy& copy, const std::string& name) {
    // The whole part ends up in one string. A negative read or a failed close stops the copy with
    // a read error naming the part.
    CheckRead(unzOpenCurrentFile(copy.in) == UNZ_OK, copy, name);
    std::string part;
    std::array<char, COPY_CHUNK> buffer{};
    for (int read; (read = unzReadCurrentFile(copy.in, buffer.data(), buffer.size())) != 0;) {
        CheckRead(read > 0, copy, name);
        part.append(buffer.data(), size_t(read));
    }
    CheckRead(unzCloseCurrentFile(copy.in) == UNZ_OK, copy, name);
    return part;
}

/// Writes a new part deflated at level, its bytes given by write(append), where append takes
/// each piece; sizeBound says whether it needs zip64's sizes.
template <class Write>
void WritePart(const ZipCopy& copy, const std::string& name, const unz_file_info64& info, int level,
               uint64_t sizeBound, Write write) {
    // zip64 sizes are chosen when the entry opens, before any byte is written, so sizeBound must
    // be at least the part's final size. Each piece goes to the zip as it comes, so the cells
    // never have to be held as one string.
    const zip_fileinfo entry = EntryInfo(info);
    Written(copy, name, [&] {
        return zipOpenNewFileInZip64(copy.out, name.c_str(), &entry, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     level, sizeBound >= 0xFFFFFFFF);
    });
    write([&](std::string_view piece) {
        Written(copy, name, [&] { return zipWriteInFileInZip(copy.out, piece.data(), unsigned(piece.size())); });
    });
    Written(copy, name, [&] { return zipCloseFileInZip(copy.out); });
}

/// Writes the current part, a worksheet, with its cells and default column width.
void WriteSheet(const ZipCopy& copy, const std::string& name, const unz_file_info64& info,
                const CXlsxSheetData& sheet, const CSheetDefaults& defaults, int level) {
    // A part without a usable dimension and sheetData makes the save throw. The size bound adds
    // the whole old part to the head and the sheet's own bound, so it covers the tail as well.
    const std::string part = ReadPart(copy, name);
    const std::optional<XlsxSheetPart> split = SplitXlsxSheetPart(part, sheet.Dimension());
    if (!split) throw CEngineException("cannot put the cells into " + name + " of " + copy.target);
    const std::string head = MarkXlsxSheetFormat(split->head, defaults);
    WritePart(copy, name, info, level, head.size() + part.size() + sheet.SizeBound(),
              [&](const CXlsxSheetData::Sink& append) {
        append(head);
        sheet.Write(append);
        append(split->tail);
    });
}

/// Writes the current part, the workbook's, with the marks the library cannot write.
void WriteWorkbookPart(const ZipCopy& copy, const std::string& name, const unz_file_info64& info,
                       const CWorkbook& workbook, int level) {
    // One flag per worksheet in workbook order, which MarkXlsxWorkbook pairs with the sheet
    // elements in the order they appear.
    std::vector<bool> veryHidden;
    for (size_t i = 0; i < workbook.WorksheetCount(); ++i)
        veryHidden.push_back(workbook.SheetAt(i).Visibility() == SHEET_VERY_HIDDEN);
    const std::string part = MarkXlsxWorkbook(ReadPart(copy, name), workbook.Date1904(), veryHidden);
    WritePart(copy, name, info, level, part.size(), [&](const CXlsxSheetData::Sink& append) { append(part); });
}

void WriteStylesPart(const ZipCopy& copy, const std::string& name, const unz_file_info64& info,
                     const CWorkbook& workbook, int level) {
    const std::string part = MarkXlsxStyles(ReadPart(copy, name), workbook.DefaultFont());
    WritePart(copy, name, info, level, part.size(), [&](const CXlsxSheetData::Sink& append) { append(part); });
}

/// text as it may stand in an attribute's value.
std::string AttributeText(std::string_view text) {
    std::string out;
    // Made safe first, then escaped for a double-quoted attribute, so a name like A&"B becomes
    // A&amp;&quot;B.
    for (const char c : XlsxSafeText(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace

std::string MarkXlsxStyles(std::string xml, const CCellFont& font) {
    constexpr std::string_view FONTS = "<fonts", FONT = "<font>", FONT_END = "</font>";
    // Replaces the first plain <font> element after <fonts with one built from font; if any of the
    // three searches fails, xml comes back unchanged.
    const size_t fonts = xml.find(FONTS);
    const size_t first = fonts == std::string::npos ? fonts : xml.find(FONT, fonts);
    const size_t end = first == std::string::npos ? first : xml.find(FONT_END, first);
    if (end == std::string::npos) return xml;
    std::array<char, 16> size{};
    // The size is height divided by 20, so a height of 220 gives sz val="11" and 230 gives "11.5".
    const auto [sizeEnd, error] = std::to_chars(size.begin(), size.end(), font.height / 20.0);
    std::string own = "<font>";
    if (font.Bold()) own += "<b/>";
    if (font.italic) own += "<i/>";
    if (font.strikeout) own += "<strike/>";
    own += "<sz val=\"" + std::string(size.begin(), sizeEnd) + "\"/>";
    own += "<color theme=\"1\"/><name val=\"" + AttributeText(font.name) + "\"/><family val=\"2\"/></font>";
    xml.replace(first, end + FONT_END.size() - first, own);
    return xml;
}

std::string MarkXlsxWorkbook(std::string xml, bool date1904, const std::vector<bool>& veryHidden) {
    // The date1904 attribute goes right after the first "<workbookPr".
    constexpr std::string_view PROPERTIES = "<workbookPr", SHEET = "<sheet ", HIDDEN = "state=\"hidden\"";
    if (const size_t at = xml.find(PROPERTIES); date1904 && at != std::string::npos)
        xml.insert(at + PROPERTIES.size(), " date1904=\"1\"");
    size_t at = 0;
    // Each flag is paired with the next "<sheet " in order; the trailing space keeps "<sheets>"
    // from matching. A very hidden sheet whose tag holds state="hidden" before its ">" gets
    // state="veryHidden" instead. When find returns npos it never compares below end, so a tag
    // without that state stays as it is. Scanning stops once sheet elements run out.
    for (const bool very : veryHidden) {
        if ((at = xml.find(SHEET, at)) == std::string::npos) break;
        const size_t end = xml.find('>', at);
        const size_t state = xml.find(HIDDEN, at);
        if (very && state < end) xml.replace(state, HIDDEN.size(), "state=\"veryHidden\"");
        at += SHEET.size();
    }
    return xml;
}

std::string MarkXlsxSheetFormat(std::string head, const CSheetDefaults& defaults) {
    constexpr std::string_view FORMAT = "<sheetFormatPr";
    const size_t at = head.find(FORMAT);
    if (at == std::string::npos) return head;
    std::string widths;
    // A zero leaves its attribute out. baseColWidth takes the count as it is; defaultColWidth is
    // standardWidth divided by 256, so 2560 gives "10" and 2432 gives "9.5".
    if (defaults.columnCharacters != 0)
        widths += " baseColWidth=\"" + std::to_string(defaults.columnCharacters) + "\"";
    if (defaults.standardWidth != 0) {
        std::array<char, 24> width{};
        const auto [end, error] = std::to_chars(width.begin(), width.end(), defaults.standardWidth / 256.0);
        widths += " defaultColWidth=\"" + std::string(width.begin(), end) + "\"";
    }
    head.insert(at + FORMAT.size(), widths);
    return head;
}

// Head runs from the start up to just before <sheetData, with the old dimension's attributes
// replaced by ref set to dimension. The text from the old element's "/>" on is kept, so <dimension
// ref="A1"/> becomes <dimension ref="A1:C9"/>. Tail starts after sheetData ends, whether it is
// written <sheetData/> or with an end tag; the sheetData element itself is in neither part.
std::optional<XlsxSheetPart> SplitXlsxSheetPart(std::string_view xml, std::string_view dimension) {
    constexpr std::string_view DIMENSION = "<dimension ", DATA = "<sheetData", EMPTY = "<sheetData/>",
                               DATA_END = "</sheetData>";
    const size_t dimensionAt = xml.find(DIMENSION);
    const size_t dataAt = xml.find(DATA);
    if (dimensionAt == std::string_view::npos || dataAt == std::string_view::npos || dataAt < dimensionAt)
        return std::nullopt;
    const size_t dimensionEnd = xml.find("/>", dimensionAt);
    size_t dataEnd = xml.substr(dataAt).starts_with(EMPTY) ? dataAt + EMPTY.size() : xml.find(DATA_END, dataAt);
    // nullopt also when the dimension element's "/>" lies past sheetData, or sheetData never
    // closes.
    if (dimensionEnd > dataAt || dataEnd == std::string_view::npos) return std::nullopt;
    if (!xml.substr(dataAt).starts_with(EMPTY)) dataEnd += DATA_END.size();
    XlsxSheetPart part;
    part.head.append(xml.substr(0, dimensionAt)).append("<dimension ref=\"").append(dimension).append("\"");
    part.head.append(xml.substr(dimensionEnd, dataAt - dimensionEnd));
    part.tail = xml.substr(dataEnd);
    return part;
}

void FinishXlsxFile(const std::string& source, const std::string& target, const XlsxContent& content, int level) {
    const UnzipPtr in(unzOpen64(source.c_str()));
    if (!in) throw CEngineException("cannot read back " + source);
    // errno is cleared so that a failed open is reported with the system's reason whenever one was
    // set.
    errno = 0;
    ZipPtr out(zipOpen64(target.c_str(), APPEND_STATUS_CREATE));
    if (!out) throw CEngineException(errno != 0 ? WriteErrorText(errno, target) : "cannot write " + target);
    const ZipCopy copy{in.get(), out.get(), source, target};
    int status = unzGoToFirstFile(in.get());
    for (; status == UNZ_OK; status = unzGoToNextFile(in.get())) {
        unz_file_info64 info{};
        std::array<char, 256> name{};
        CheckRead(unzGetCurrentFileInfo64(in.get(), &info, name.data(), name.size(), nullptr, 0, nullptr, 0) ==
                      UNZ_OK,
                  copy, "[the zip directory]");
        const int sheet = SheetIndex(name.data());
        // Sheet parts past content.sheets are copied raw, as are the styles when the workbook is
        // not formatted. The shared strings part is written from content.strings without reading
        // the library's copy.
        if (sheet >= 0 && size_t(sheet) < content.sheets.size())
            WriteSheet(copy, name.data(), info, content.sheets[size_t(sheet)],
                       content.workbook.SheetAt(size_t(sheet)).Defaults(), level);
        else if (std::string_view(name.data()) == "xl/workbook.xml")
            WriteWorkbookPart(copy, name.data(), info, content.workbook, level);
        else if (std::string_view(name.data()) == "xl/styles.xml" && content.workbook.IsFormatted())
            WriteStylesPart(copy, name.data(), info, content.workbook, level);
        else if (std::string_view(name.data()) == "xl/sharedStrings.xml")
            WritePart(copy, name.data(), info, level, content.strings.SizeBound(),
                      [&](const CXlsxSheetData::Sink& append) { content.strings.Write(append); });
        else
            CopyRaw(copy, name.data(), info);
    }
    CheckRead(status == UNZ_END_OF_LIST_OF_FILE, copy, "[the zip directory]");
    // zipClose runs on the released handle so ZipClose does not close it again; a failure here,
    // where the zip's directory is written, still counts as a write error.
    Written(copy, "[the zip directory]", [&] { return zipClose(out.release(), nullptr); });
}
