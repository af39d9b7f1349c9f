#pragma once
// The workbook writer under the collection export: Office Open XML parts
// written as text and deflated while they are written, then put into one
// zip archive in memory. A worksheet is written row by row, top to
// bottom, and holds only its compressed bytes, so a long sheet costs its
// compressed size; sheets are independent and may be written on several
// threads at once. Texts are stored in the cells themselves, so no table
// of shared strings has to be built before the sheets.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::app::xlsx {

enum class Horizontal : std::uint8_t { none, left, center, right };
enum class Vertical : std::uint8_t { none, top, center, bottom };

// A cell format. A size of 0 keeps the workbook's default font (Calibri
// 11); colours are RGB.
struct Look {
    double size = 0;
    bool bold = false, italic = false, wrap = false;
    std::optional<std::uint32_t> text{}, fill{}, border{};
    Horizontal horizontal = Horizontal::none;
    Vertical vertical = Vertical::none;
    std::string_view number{};  // a number format such as "#,##0"; empty: General
};

// The formats of a workbook, each look once.
class Styles {
public:
    // The format's number in the cells' `s` attribute; 0 is the default.
    std::uint32_t add(const Look& look);
    std::string xml() const;

private:
    struct Entry {
        std::uint32_t font, fill, border, number;
        Horizontal horizontal;
        Vertical vertical;
        bool wrap;
        bool operator==(const Entry&) const = default;
    };
    std::vector<std::string> fonts_{"<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"};
    std::vector<std::string> fills_{"<fill><patternFill patternType=\"none\"/></fill>",
                                    "<fill><patternFill patternType=\"gray125\"/></fill>"};
    std::vector<std::string> borders_{"<border><left/><right/><top/><bottom/><diagonal/></border>"};
    std::vector<std::string> numbers_;
    std::vector<Entry> formats_{Entry{0, 0, 0, 0, Horizontal::none, Vertical::none, false}};
};

// A part of the archive, deflated, with what the zip directory records.
struct Part {
    std::string name;
    std::string deflated;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

// `text` deflated as one part.
Part make_part(std::string name, std::string_view text);

// What a worksheet shows besides its cells: the cells it spans (for its
// dimension), the rows frozen at the top, the column widths in
// characters from column A, the autofilter and merged ranges ("A4:G4").
struct SheetLayout {
    std::uint32_t last_row = 0;  // from 0
    std::uint32_t last_column = 0;
    std::uint32_t frozen_rows = 0;
    std::vector<double> widths{};
    std::string autofilter{};
    std::vector<std::string> merges{};
    bool selected = false;  // the sheet the workbook opens on
};

// One worksheet. Rows are given in increasing order and cells left to
// right within a row. The first refused step (a text past a cell's
// 32,767 characters, a row past the sheet's last) is kept as the error and
// every later step is ignored.
class SheetWriter {
public:
    static constexpr std::uint32_t kMaxRows = 1048576;
    static constexpr std::size_t kMaxText = 32767;

    explicit SheetWriter(const SheetLayout& layout);
    ~SheetWriter();
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // Starts row `row` (from 0) with its height in points.
    void row(std::uint32_t row, double height);
    // The cells of the current row. An empty text is a blank cell with
    // its format, as spreadsheets store an empty cell that has a look.
    void text(std::uint32_t column, std::string_view value, std::uint32_t style);
    void number(std::uint32_t column, std::uint64_t value, std::uint32_t style);
    void blank(std::uint32_t column, std::uint32_t style);
    // A text in the first column of a merged range and blank cells with
    // the same format up to `last_column`.
    void merged(std::uint32_t last_column, std::string_view value, std::uint32_t style);

    bool failed() const { return error_.has_value(); }
    const std::string& error() const { return *error_; }
    // The sheet's part, named `name`; nothing after a refused step.
    std::optional<Part> finish(std::string name);

private:
    void fail(std::string_view why);
    void cell_ref(std::uint32_t column);
    void flush(bool last);

    SheetLayout layout_;
    std::string xml_;
    std::string out_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    void* stream_ = nullptr;  // the deflater
    std::string row_text_;    // the current row number as text
    double height_ = -1;      // the last row's height, and its attributes
    std::string height_text_;
    bool in_row_ = false;
    std::optional<std::string> error_;
};

// The error of a sheet name a spreadsheet refuses, given the names the
// workbook already holds (compared without case); nothing when it serves.
std::optional<std::string> refused_sheet_name(std::string_view name, std::span<const std::string> taken);

// The parts of a workbook around its sheets.
struct BookParts {
    std::vector<std::string> sheet_names;      // in order; the sheets are sheet1.xml, sheet2.xml …
    std::vector<std::string> autofilters;      // per sheet: its range, or empty
    std::string title, author;
    std::string created;                       // "2025-03-07T18:00:00Z"
    std::string styles;                        // Styles::xml()
};

// The whole archive: the fixed parts, then the sheets in order. Fails
// (nothing) when a part is too large for a zip file without its 64-bit
// extension.
std::optional<std::string> assemble(const BookParts& book, std::vector<Part>& sheets);

}  // namespace vlm_desktop::app::xlsx
