/*
 * Builds an xlsx workbook in memory as a zip archive of deflated XML parts. Styles turns each look
 * into an index that cells carry as their style, and its XML has to be taken after the last look
 * was added. SheetWriter appends rows and cells to a text buffer, which it deflates piece by
 * piece, and finish hands the result over as a Part. assemble then writes the parts that describe
 * the workbook, adds the sheets and lays out the zip records. A sheet's first error stops its
 * further output and leaves finish without a result.
 */
#include "desktop/src/app/collection/xlsx_book.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/export_writers.h"

namespace vlm_desktop::app::xlsx {

namespace {

// Fast enough for XML this repetitive, and several times quicker than
// the default level.
constexpr int kDeflateLevel = 1;
// Text gathered before it goes to the deflater.
constexpr std::size_t kFlushBytes = 256 * 1024;

// The longest 64-bit value has 20 digits, so 24 bytes always hold it. No terminator is written;
// the end pointer marks the length.
void append_number(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Printable ASCII, tab, line feed and carriage return can stand in XML unchanged. Any other byte
// sends the whole text through markup_text first.
bool plain_byte(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r'; }

// A text markup_text leaves as it is, with "&" "<" ">" (and with
// `quotes` the double quote) escaped.
void append_escaped_clean(std::string& out, std::string_view text, bool quotes) {
    // Runs without special characters are copied whole: "a&b" appends "a", then the entity, then
    // the rest from index 2. The start of the next run must move past the replaced character, or
    // it would appear twice.
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* with = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' && quotes ? "&quot;" : nullptr;
        if (!with) continue;
        out.append(text.substr(from, i - from));
        out += with;
        from = i + 1;
    }
    out.append(text.substr(from));
}

// A text as markup may hold it, in one pass when it is plain ASCII.
void append_escaped(std::string& out, std::string_view text, bool quotes) {
    if (std::all_of(text.begin(), text.end(), plain_byte)) return append_escaped_clean(out, text, quotes);
    append_escaped_clean(out, markup_text(text), quotes);
}

// Characters, as a spreadsheet counts a cell's length (of a text that
// is valid UTF-8).
std::size_t character_count(std::string_view text) {
    // UTF-8 continuation bytes have 10 as their top bits and are skipped, so a two-byte letter
    // counts once.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The leading FF is full opacity. The mask drops anything above 24 bits, so the result always has
// eight hex digits: 0x1A2B3C gives FF1A2B3C.
std::string argb(std::uint32_t rgb) { return fmt::format("FF{:06X}", rgb & 0xFFFFFF); }

// Takes a zero-based column. There is no zero digit in these names, hence the minus one at each
// step: 25 gives Z, while 26 starts as 27, yields A, goes on with 1 and yields A again, for AA.
std::string column_name(std::uint32_t column) {
    std::string name;
    for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name;
}

// The width a spreadsheet stores for one given in characters: the
// characters of the default font's digit width, 7 pixels, and 5 pixels of
// padding, to 1/256 of a character.
double stored_width(double width) {
    constexpr double digit = 7, padding = 5;
    if (width <= 0) return 0;
    // Below one character the padding shrinks along with the width, and both formulas give 12
    // pixels at width 1. For a width of 10 it is 70 + 5 = 75 pixels; 75 / 7 * 256 is cut to 2742,
    // which is stored as 10.7109375.
    const double pixels = width < 1 ? static_cast<std::uint32_t>(width * (digit + padding) + 0.5)
                                    : static_cast<std::uint32_t>(width * digit + 0.5) + padding;
    return static_cast<std::uint32_t>(pixels / digit * 256.0) / 256.0;
}

// SheetWriter keeps this behind an untyped pointer, which is cast back wherever the stream is
// used. It lives on the heap because zlib's state refers back to its z_stream, which therefore
// must not move.
struct Deflater {
    z_stream z{};
};

// Returns the position of an equal item, or appends the item and returns its new position. Items
// are never removed or reordered here, so indexes already handed out stay right.
template <class T>
std::uint32_t index_of(std::vector<T>& list, T item) {
    const auto at = std::find(list.begin(), list.end(), item);
    if (at != list.end()) return static_cast<std::uint32_t>(at - list.begin());
    list.push_back(std::move(item));
    return static_cast<std::uint32_t>(list.size() - 1);
}

// Null means that no alignment was chosen, and the caller then leaves the attribute out.
const char* horizontal_name(Horizontal h) {
    switch (h) {
        case Horizontal::left: return "left";
        case Horizontal::center: return "center";
        case Horizontal::right: return "right";
        case Horizontal::none: break;
    }
    return nullptr;
}

const char* vertical_name(Vertical v) {
    switch (v) {
        case Vertical::top: return "top";
        case Vertical::center: return "center";
        case Vertical::bottom: return "bottom";
        case Vertical::none: break;
    }
    return nullptr;
}

// Deflates `text` into `out` (raw deflate, as zip stores it).
void deflate_into(z_stream& z, std::string_view text, std::string& out, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    do {
        // Keeps at least 64 KiB free for each step. An empty buffer grows to 256 KiB; with 200 KiB
        // of those used only 56 are free, so it doubles to 512. Growing may move the buffer, so
        // next_out is set again afterwards.
        if (out.size() - z.total_out < 64 * 1024) out.resize(std::max<std::size_t>(out.size() * 2, z.total_out + 256 * 1024));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out, UINT32_MAX));
        deflate(&z, flush);
    } while (z.avail_in > 0 || z.avail_out == 0);
}

// Zip fields are little-endian. Only the low 16 bits are written, so callers must keep lengths and
// counts within that range.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

// Builds each piece of the look as XML text and keeps equal pieces once. A piece the look leaves
// unset stays at index 0, for which xml() writes no apply attribute. Equal looks end up as equal
// entries and so share one index.
std::uint32_t Styles::add(const Look& look) {
    std::uint32_t font = 0;
    if (look.size > 0 || look.bold || look.italic || look.text) {
        std::string f = "<font>";
        if (look.bold) f += "<b/>";
        if (look.italic) f += "<i/>";
        // A look that sets only bold, italic or a color still needs a size in its font, and gets
        // 11.
        f += fmt::format("<sz val=\"{}\"/>", look.size > 0 ? look.size : 11.0);
        if (look.text) f += fmt::format("<color rgb=\"{}\"/>", argb(*look.text));
        f += "<name val=\"Calibri\"/><family val=\"2\"/></font>";
        font = index_of(fonts_, std::move(f));
    }
    std::uint32_t fill = 0;
    if (look.fill) {
        // A solid pattern is painted in its foreground color, so the look's fill goes there and
        // not into the background.
        fill = index_of(fills_, fmt::format("<fill><patternFill patternType=\"solid\"><fgColor rgb=\"{}\"/>"
                                            "<bgColor indexed=\"64\"/></patternFill></fill>",
                                            argb(*look.fill)));
    }
    std::uint32_t border = 0;
    if (look.border) {
        std::string b = "<border>";
        // The schema fixes this order of sides, with the diagonal last.
        for (const char* side : {"left", "right", "top", "bottom"})
            b += fmt::format("<{0} style=\"thin\"><color rgb=\"{1}\"/></{0}>", side, argb(*look.border));
        b += "<diagonal/></border>";
        border = index_of(borders_, std::move(b));
    }
    std::uint32_t number = 0;
    // Ids below 164 belong to the built-in formats. The third distinct format gets 166, and xml()
    // must number the list from the same base.
    if (!look.number.empty()) number = 164 + index_of(numbers_, std::string(look.number));
    return index_of(formats_, Entry{font, fill, border, number, look.horizontal, look.vertical, look.wrap});
}

// The schema fixes the order of the sections: number formats, fonts, fills, borders, then the cell
// formats that refer to them by position.
std::string Styles::xml() const {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!numbers_.empty()) {
        out += fmt::format("<numFmts count=\"{}\">", numbers_.size());
        for (std::size_t i = 0; i < numbers_.size(); ++i) {
            out += fmt::format("<numFmt numFmtId=\"{}\" formatCode=\"", 164 + i);
            // The format code stands inside an attribute, so double quotes in it must be escaped
            // as well.
            append_escaped(out, numbers_[i], true);
            out += "\"/>";
        }
        out += "</numFmts>";
    }
    auto list = [&](const char* tag, const std::vector<std::string>& items) {
        out += fmt::format("<{} count=\"{}\">", tag, items.size());
        for (const auto& item : items) out += item;
        out += fmt::format("</{}>", tag);
    };
    list("fonts", fonts_);
    list("fills", fills_);
    list("borders", borders_);
    out += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    out += fmt::format("<cellXfs count=\"{}\">", formats_.size());
    // An entry's position here is the number add() returned and the cells carry, so the entries
    // must be written in stored order.
    for (const Entry& e : formats_) {
        const bool aligned = e.horizontal != Horizontal::none || e.vertical != Vertical::none || e.wrap;
        out += fmt::format("<xf numFmtId=\"{}\" fontId=\"{}\" fillId=\"{}\" borderId=\"{}\" xfId=\"0\"", e.number, e.font,
                           e.fill, e.border);
        if (e.number) out += " applyNumberFormat=\"1\"";
        if (e.font) out += " applyFont=\"1\"";
        if (e.fill) out += " applyFill=\"1\"";
        if (e.border) out += " applyBorder=\"1\"";
        if (!aligned) {
            out += "/>";
            continue;
        }
        out += " applyAlignment=\"1\"><alignment";
        if (const char* h = horizontal_name(e.horizontal)) out += fmt::format(" horizontal=\"{}\"", h);
        if (const char* v = vertical_name(e.vertical)) out += fmt::format(" vertical=\"{}\"", v);
        if (e.wrap) out += " wrapText=\"1\"";
        out += "/></xf>";
    }
    out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
           "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    return out;
}

// Deflates a complete text in one go. The checksum and size are those of the text before
// compression, as the zip headers require.
Part make_part(std::string name, std::string_view text) {
    Part part{std::move(name), {}, 0, text.size()};
    z_stream z{};
    // Negative window bits select raw deflate without zlib's own header and trailer, which a zip
    // entry must not contain.
    deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    deflate_into(z, text, part.deflated, Z_FINISH);
    part.deflated.resize(z.total_out);
    deflateEnd(&z);
    part.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    return part;
}

// Writes everything that precedes the rows and leaves the sheet data open, which finish closes.
// The layout must already be known here, because the dimension, frozen rows and column widths come
// before the first row.
SheetWriter::SheetWriter(const SheetLayout& layout) : layout_(layout) {
    auto* d = new Deflater;
    deflateInit2(&d->z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    stream_ = d;
    // Flushing is checked only between rows, so the extra 64 KiB gives the last row room to run
    // past the threshold without a reallocation.
    xml_.reserve(kFlushBytes + 64 * 1024);
    xml_ +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    // Both last indexes are zero-based: column 6 and row 9 give A1:G10.
    xml_ += fmt::format("<dimension ref=\"A1:{}{}\"/>", column_name(layout_.last_column), layout_.last_row + 1);
    xml_ += layout_.selected ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                             : "<sheetViews><sheetView workbookViewId=\"0\">";
    if (layout_.frozen_rows > 0) {
        // With 3 frozen rows the lower pane starts at A4, the first row that scrolls.
        xml_ += fmt::format("<pane ySplit=\"{0}\" topLeftCell=\"A{1}\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                            "<selection pane=\"bottomLeft\"/>",
                            layout_.frozen_rows, layout_.frozen_rows + 1);
    }
    xml_ += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    if (!layout_.widths.empty()) {
        xml_ += "<cols>";
        for (std::size_t c = 0; c < layout_.widths.size(); ++c) {
            xml_ += fmt::format("<col min=\"{0}\" max=\"{0}\" width=\"{1}\" customWidth=\"1\"/>", c + 1,
                                stored_width(layout_.widths[c]));
        }
        xml_ += "</cols>";
    }
    xml_ += "<sheetData>";
}

// Releases the zlib state whether or not the sheet was finished, so a writer abandoned after an
// error leaks nothing.
SheetWriter::~SheetWriter() {
    auto* d = static_cast<Deflater*>(stream_);
    deflateEnd(&d->z);
    delete d;
}

void SheetWriter::fail(std::string_view why) {
    // Only the first reason is kept, since that is the one that stopped the output.
    if (!error_) error_ = std::string(why);
}

void SheetWriter::flush(bool last) {
    auto& z = static_cast<Deflater*>(stream_)->z;
    // Checksum and size have to be taken before the buffer is cleared. They cover the uncompressed
    // XML and run on across all flushes.
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(xml_.data()), xml_.size()));
    size_ += xml_.size();
    // Without a forced flush zlib may hold data back between calls and compress across the pieces;
    // only the last call ends the stream.
    deflate_into(z, xml_, out_, last ? Z_FINISH : Z_NO_FLUSH);
    xml_.clear();
}

// Takes a zero-based row and closes the one before it. Text is appended as the calls come, so rows
// must be started in ascending order, and each row's cells must follow before the next row starts.
void SheetWriter::row(std::uint32_t row, double height) {
    if (failed()) return;
    if (row >= kMaxRows) return fail("Worksheet row or column index out of range.");
    if (in_row_) xml_ += "</row>";
    if (xml_.size() >= kFlushBytes) flush(false);
    // The row number is kept as text because every cell of the row repeats it in its reference.
    row_text_.clear();
    append_number(row_text_, std::uint64_t{row} + 1);
    // The attribute text is formatted again only when the height changes, which saves the work for
    // long runs of equal rows. It begins with the quote that closes the row number.
    if (height != height_) {
        height_ = height;
        height_text_ = fmt::format("\" ht=\"{}\" customHeight=\"1\">", height);
    }
    xml_ += "<row r=\"";
    xml_ += row_text_;
    xml_ += height_text_;
    in_row_ = true;
}

// Needs a row to have been started. Column 2 in zero-based row 3 becomes C4. The style attribute
// is left open, so the caller must append the style number and the closing quote.
void SheetWriter::cell_ref(std::uint32_t column) {
    xml_ += "<c r=\"";
    if (column < 26) {
        xml_ += static_cast<char>('A' + column);
    } else {
        xml_ += column_name(column);
    }
    xml_ += row_text_;
    xml_ += "\" s=\"";
}

void SheetWriter::text(std::uint32_t column, std::string_view value, std::uint32_t style) {
    if (failed()) return;
    // Declared outside the branch because the view is pointed at it and is read until the end of
    // the method.
    std::string cleaned;
    if (!std::all_of(value.begin(), value.end(), plain_byte)) {
        cleaned = markup_text(value);
        value = cleaned;
    }
    // Tested after cleaning, so a text left with nothing still gives a styled cell. It also guards
    // front() and back() below, which need at least one character.
    if (value.empty()) return blank(column, style);
    // A text never has more characters than bytes, so the count is made only for long ones. 40,000
    // bytes of two-byte letters are 20,000 characters and pass.
    if (value.size() > kMaxText && character_count(value) > kMaxText)
        return fail("String exceeds Excel's limit of 32,767 characters.");
    cell_ref(column);
    append_number(xml_, style);
    // XML readers may drop spaces at either end of a text unless it is marked as preserved. The
    // string is stored in the cell itself, so the workbook needs no shared string table.
    xml_ += xml_space(value.front()) || xml_space(value.back()) ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                                : "\" t=\"inlineStr\"><is><t>";
    append_escaped_clean(xml_, value, false);
    xml_ += "</t></is></c>";
}

// No type is given on the cell, and the format then takes its value as a number.
void SheetWriter::number(std::uint32_t column, std::uint64_t value, std::uint32_t style) {
    if (failed()) return;
    cell_ref(column);
    append_number(xml_, style);
    xml_ += "\"><v>";
    append_number(xml_, value);
    xml_ += "</v></c>";
}

// The cell carries a style but no value, so that fills and borders also show where there is
// nothing to display.
void SheetWriter::blank(std::uint32_t column, std::uint32_t style) {
    if (failed()) return;
    cell_ref(column);
    append_number(xml_, style);
    xml_ += "\"/>";
}

// Fills the row from column 0 to last_column, so that the border and fill cover the full width.
// The merge itself is not made here; it has to be listed in the layout's merges, which finish
// writes.
void SheetWriter::merged(std::uint32_t last_column, std::string_view value, std::uint32_t style) {
    text(0, value, style);
    for (std::uint32_t c = 1; c <= last_column; ++c) blank(c, style);
}

// Gives nothing once the sheet has failed. The compressed data is moved into the result, so this
// has to be the last call on a writer.
std::optional<Part> SheetWriter::finish(std::string name) {
    if (failed()) return std::nullopt;
    if (in_row_) xml_ += "</row>";
    xml_ += "</sheetData>";
    // The schema wants the filter after the sheet data and before the merged cells, with the page
    // margins behind them.
    if (!layout_.autofilter.empty()) xml_ += fmt::format("<autoFilter ref=\"{}\"/>", layout_.autofilter);
    if (!layout_.merges.empty()) {
        xml_ += fmt::format("<mergeCells count=\"{}\">", layout_.merges.size());
        for (const auto& m : layout_.merges) xml_ += fmt::format("<mergeCell ref=\"{}\"/>", m);
        xml_ += "</mergeCells>";
    }
    xml_ += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
            "</worksheet>";
    flush(true);
    // The stream's total is the true length; the rest of the buffer is spare room and must not end
    // up in the archive.
    out_.resize(static_cast<Deflater*>(stream_)->z.total_out);
    out_.shrink_to_fit();
    return Part{std::move(name), std::move(out_), crc_, size_};
}

// Returns the reason for a refusal, or nothing when the name can be used. The length is counted in
// code points, not bytes.
std::optional<std::string> refused_sheet_name(std::string_view name, std::span<const std::string> taken) {
    if (vlm::utf8::to_u32(name).size() > 31) return "Worksheet name exceeds Excel's limit of 31 characters.";
    if (name.find_first_of("[]:*?/\\") != std::string_view::npos)
        return "Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'";
    if (!name.empty() && (name.front() == '\'' || name.back() == '\''))
        return "Worksheet name cannot start or end with an apostrophe.";
    // Names are compared without case, so "Games" is refused when "GAMES" is taken.
    const std::string folded = vlm::text::unicode_lower(name);
    for (const auto& t : taken)
        if (vlm::text::unicode_lower(t) == folded) return "Worksheet name is already in use.";
    return std::nullopt;
}

// The sheets must be in the order of the book's sheet names, and the i-th must carry the part name
// xl/worksheets/sheet{i+1}.xml, because the content types and relationships point there. The
// sheets are moved from, so the caller cannot use them again. Gives nothing when the archive would
// outgrow the plain zip format's 32-bit sizes or 16-bit part count.
std::optional<std::string> assemble(const BookParts& book, std::vector<Part>& sheets) {
    const std::size_t n = book.sheet_names.size();
    std::vector<Part> parts;
    // Escapes quotes too, so one helper serves both attributes and element text.
    auto escaped = [](std::string_view text) {
        std::string out;
        append_escaped(out, text, true);
        return out;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

    std::string types = head +
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/docProps/app.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
                        "<Override PartName=\"/docProps/core.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                        "<Override PartName=\"/xl/styles.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (std::size_t i = 0; i < n; ++i) {
        types += fmt::format("<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
                             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
                             i + 1);
    }
    types += "</Types>";
    parts.push_back(make_part("[Content_Types].xml", types));

    parts.push_back(make_part(
        "_rels/.rels",
        head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"xl/workbook.xml\"/>"
               "<Relationship Id=\"rId2\" "
               "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
               "Target=\"docProps/core.xml\"/>"
               "<Relationship Id=\"rId3\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
               "Target=\"docProps/app.xml\"/></Relationships>"));

    std::string app = head +
                      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
                      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
                      "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
                      "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr>"
                      "</vt:variant><vt:variant><vt:i4>" +
                      std::to_string(n) + "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts>" +
                      fmt::format("<vt:vector size=\"{}\" baseType=\"lpstr\">", n);
    for (const auto& name : book.sheet_names) app += "<vt:lpstr>" + escaped(name) + "</vt:lpstr>";
    app += "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false</LinksUpToDate>"
           "<SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion>"
           "</Properties>";
    parts.push_back(make_part("docProps/app.xml", app));

    // The title and author are escaped, but the creation time goes in as it stands and must
    // already be in W3CDTF form. It is used for both created and modified.
    parts.push_back(make_part(
        "docProps/core.xml",
        head + "<cp:coreProperties "
               "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
               "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
            "<dc:title>" + escaped(book.title) + "</dc:title><dc:creator>" + escaped(book.author) +
            "</dc:creator><cp:lastModifiedBy>" + escaped(book.author) +
            "</cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">" + book.created +
            "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + book.created +
            "</dcterms:modified></cp:coreProperties>"));

    std::string workbook = head +
                           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                           "<fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
                           "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" "
                           "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>";
    // The relationship ids must match those written into workbook.xml.rels below. With 3 sheets
    // they are rId1 to rId3, and the styles take rId4.
    for (std::size_t i = 0; i < n; ++i) {
        workbook += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", escaped(book.sheet_names[i]), i + 1,
                                i + 1);
    }
    workbook += "</sheets>";
    // The filters' names, in the order of their sheets' names without
    // case, as spreadsheets keep them.
    std::vector<std::size_t> by_name;
    // Sorts indexes instead of names, because each filter still needs its sheet's place in the
    // workbook. Sheets beyond the end of the filter list have none.
    for (std::size_t i = 0; i < n && i < book.autofilters.size(); ++i) by_name.push_back(i);
    std::vector<std::string> folded;
    for (const auto& name : book.sheet_names) folded.push_back(vlm::text::unicode_lower(name));
    std::stable_sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
    std::string names;
    for (std::size_t i : by_name) {
        const std::string& range = book.autofilters[i];
        if (range.empty()) continue;
        // A name of letters alone stands as it is; any other is quoted, so
        // that none reads as a cell or a number.
        const std::string& sheet = book.sheet_names[i];
        const bool bare = !sheet.empty() && std::all_of(sheet.begin(), sheet.end(), [](char c) {
            return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.';
        });
        std::string quoted = bare ? "" : "'";
        // An apostrophe inside a quoted name is doubled, so Kid's becomes 'Kid''s'.
        for (char c : sheet) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        if (!bare) quoted += "'";
        std::string absolute;  // "A4:G4" as "$A$4:$G$4"
        for (std::size_t k = 0; k < range.size(); ++k) {
            const bool starts_column = k == 0 || range[k - 1] == ':';
            // A row starts at the first digit after a non-digit, so later digits get no sign:
            // AB12:C3 becomes $AB$12:$C$3.
            const bool starts_row = k > 0 && std::isdigit(static_cast<unsigned char>(range[k])) &&
                                    !std::isdigit(static_cast<unsigned char>(range[k - 1]));
            if (starts_column || starts_row) absolute += '$';
            absolute += range[k];
        }
        // localSheetId is the zero-based place in the workbook, unlike the sheetId above, which
        // counts from 1.
        names += fmt::format("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"{}\" hidden=\"1\">", i);
        names += escaped(quoted + "!" + absolute) + "</definedName>";
    }
    if (!names.empty()) workbook += "<definedNames>" + names + "</definedNames>";
    workbook += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    parts.push_back(make_part("xl/workbook.xml", workbook));

    std::string rels = head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < n; ++i) {
        rels += fmt::format("<Relationship Id=\"rId{0}\" "
                            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                            "Target=\"worksheets/sheet{0}.xml\"/>",
                            i + 1);
    }
    rels += fmt::format("<Relationship Id=\"rId{}\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                        "Target=\"styles.xml\"/></Relationships>",
                        n + 1);
    parts.push_back(make_part("xl/_rels/workbook.xml.rels", rels));
    parts.push_back(make_part("xl/styles.xml", book.styles));
    for (auto& sheet : sheets) parts.push_back(std::move(sheet));

    // The archive: each part's local header and data, then the directory.
    // Every part is stored deflated, dated 1980-01-01 00:00 as zip's
    // earliest date, so one workbook always gives the same bytes.
    constexpr std::uint32_t kDosDate = (0 << 9) | (1 << 5) | 1, kDosTime = 0;
    // The exact final size: 22 bytes for the end record, and for each part a 30-byte local header,
    // a 46-byte directory entry, its name twice and its data. A 13-letter name with 200 bytes of
    // data takes 302. Checking the total up front also keeps every offset within 32 bits.
    std::size_t total = 22;
    for (const auto& p : parts) total += 30 + 46 + 2 * p.name.size() + p.deflated.size();
    if (total > UINT32_MAX || parts.size() > 0xFFFF) return std::nullopt;
    std::string zip;
    zip.reserve(total);
    std::vector<std::uint32_t> offsets;
    for (auto& p : parts) {
        // Needs its own check, since a very large text can deflate to a size that passes the
        // total.
        if (p.size > UINT32_MAX) return std::nullopt;
        offsets.push_back(static_cast<std::uint32_t>(zip.size()));
        put32(zip, 0x04034b50);
        put16(zip, 20);  // version needed
        put16(zip, 0x0800);  // names in UTF-8
        put16(zip, 8);  // deflated
        put16(zip, kDosTime);
        put16(zip, kDosDate);
        put32(zip, p.crc);
        put32(zip, static_cast<std::uint32_t>(p.deflated.size()));
        put32(zip, static_cast<std::uint32_t>(p.size));
        put16(zip, static_cast<std::uint32_t>(p.name.size()));
        put16(zip, 0);
        zip += p.name;
        zip += p.deflated;
        // Frees each part's memory as soon as it is copied, so that the archive and all the parts
        // are not held in full together. Swapping releases the storage, which clear() would keep.
        std::string().swap(p.deflated);
    }
    const auto directory = static_cast<std::uint32_t>(zip.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        // The data was freed above, so its length is worked out from the offsets: 243 - 0 - 30 -
        // 13 gives 200 for a first part with a 13-letter name. The last part ends where the
        // directory begins.
        const std::uint32_t packed = (i + 1 < parts.size() ? offsets[i + 1] : directory) - offsets[i] - 30 -
                                     static_cast<std::uint32_t>(p.name.size());
        put32(zip, 0x02014b50);
        put16(zip, 20);  // made by
        put16(zip, 20);
        put16(zip, 0x0800);
        put16(zip, 8);
        put16(zip, kDosTime);
        put16(zip, kDosDate);
        put32(zip, p.crc);
        put32(zip, packed);
        put32(zip, static_cast<std::uint32_t>(p.size));
        put16(zip, static_cast<std::uint32_t>(p.name.size()));
        put16(zip, 0);  // extra
        put16(zip, 0);  // comment
        put16(zip, 0);  // disk
        put16(zip, 0);  // internal attributes
        put32(zip, 0);  // external attributes
        // Leads a reader from the directory entry back to the part's local header.
        put32(zip, offsets[i]);
        zip += p.name;
    }
    // Has to be measured before the end record is appended, which is not part of the directory.
    const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same in a
    // single file.
    put16(zip, static_cast<std::uint32_t>(parts.size()));
    put16(zip, static_cast<std::uint32_t>(parts.size()));
    put32(zip, directory_size);
    put32(zip, directory);
    put16(zip, 0);
    return zip;
}

}  // namespace vlm_desktop::app::xlsx
