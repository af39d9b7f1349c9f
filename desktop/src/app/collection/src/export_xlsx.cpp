/*
 * Turns a summary of systems and their game lists into one workbook and returns the finished file
 * as bytes. The summary sheet is written first, then one sheet for each system with rows, while a
 * reader fetches the next system. Cells go in from top to bottom, because the library streams them
 * to a private temporary folder and cannot return to a row it has left. Library errors collect in
 * one keeper, so a run of cells is written without testing each, and the first error is reported
 * at the next check. Closing the workbook produces the file that is then read back.
 */
#include "desktop/src/app/collection/export_xlsx.h"

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "common/fs.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/export_workers.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::app {

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Spelled out as UTF-8 bytes, so the text does not depend on the encoding a compiler assumes for
// the source.
constexpr std::string_view kEmDash = "\xE2\x80\x94";
constexpr std::string_view kStar = "\xE2\x98\x85";

constexpr lxw_color_t kNavy = 0x1F3864;
constexpr lxw_color_t kBlue = 0x2E75B6;
constexpr lxw_color_t kGreyText = 0x555555;
constexpr lxw_color_t kZebraFirst = 0xE8EEF7;
constexpr lxw_color_t kZebraSecond = 0xFFFFFF;
constexpr lxw_color_t kCellBorder = 0xCCCCCC;
constexpr lxw_color_t kZeroText = 0xAAAAAA;
constexpr lxw_color_t kStarText = 0xC8A000;
constexpr lxw_color_t kWhite = 0xFFFFFF;

// One cell style as plain values, so a variant is made by copying a look and changing a field
// before any library object exists. A field left at its default is not passed to the library.
struct FormatLook {
    double size = 0;  // 0: the writer's default font
    bool bold = false, italic = false, wrap = false;
    // Optional rather than zero for "not set", because 0x000000 is a real colour, black.
    std::optional<lxw_color_t> text{}, fill{}, border{};
    std::uint8_t horizontal = LXW_ALIGN_NONE, vertical = LXW_ALIGN_NONE;
    const char* number = nullptr;
};

// The workbook owns the returned format and frees it when it closes, so callers must not free it
// or use it after the close. Each call adds another format to the workbook: make one per look, not
// one per cell.
lxw_format* make_format(lxw_workbook* book, const FormatLook& look) {
    lxw_format* f = workbook_add_format(book);
    if (look.size > 0) {
        format_set_font_name(f, "Calibri");
        format_set_font_size(f, look.size);
    }
    if (look.bold) format_set_bold(f);
    if (look.italic) format_set_italic(f);
    if (look.text) format_set_font_color(f, *look.text);
    if (look.fill) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, *look.fill);
    }
    if (look.border) {
        format_set_border(f, LXW_BORDER_THIN);
        format_set_border_color(f, *look.border);
    }
    // Both alignments go through the same setter, which tells them apart by value, so setting the
    // vertical one leaves the horizontal one as it was.
    if (look.horizontal != LXW_ALIGN_NONE) format_set_align(f, look.horizontal);
    if (look.vertical != LXW_ALIGN_NONE) format_set_align(f, look.vertical);
    if (look.number) format_set_num_format(f, look.number);
    if (look.wrap) format_set_text_wrap(f);
    return f;
}

// Has to agree with the order of `cells` in collection_xlsx: an even index gives kZebraFirst in
// both. Otherwise the star and number columns would be striped against the rest of their row.
lxw_color_t zebra(std::uint64_t index) { return index % 2 == 0 ? kZebraFirst : kZebraSecond; }

// The data-cell formats of one zebra colour.
struct ZebraFormats {
    lxw_format* text = nullptr;
    lxw_format* year = nullptr;
    lxw_format* count = nullptr;
    lxw_format* zero_count = nullptr;
};

// Each look builds on a simpler one: `year` centres `cell`, and `count` and `zero` both start from
// `year`. As `zero` does not start from `count`, a zero is grey and not bold.
ZebraFormats zebra_formats(lxw_workbook* book, lxw_color_t fill) {
    const FormatLook cell{.size = 10, .fill = fill, .border = kCellBorder, .vertical = LXW_ALIGN_VERTICAL_CENTER};
    FormatLook year = cell;
    year.horizontal = LXW_ALIGN_CENTER;
    FormatLook count = year;
    count.bold = true;
    count.text = kNavy;
    count.number = "#,##0";
    FormatLook zero = year;
    zero.text = kZeroText;
    zero.number = "#,##0";
    return {make_format(book, cell), make_format(book, year), make_format(book, count), make_format(book, zero)};
}

// The first refused step ends the workbook; `ok` keeps going otherwise.
class Steps {
public:
    // Tells whether the whole run is still good, not just this step: after one failure it returns
    // false even for a step that succeeded. The first error text is kept and later ones are
    // dropped.
    bool ok(lxw_error e) {
        if (e != LXW_NO_ERROR && !error_) error_ = lxw_strerror(e);
        return !error_;
    }
    bool failed() const { return error_.has_value(); }
    // Call this only once failed() is true or ok() has returned false; before that the optional is
    // empty and reading it is undefined.
    const std::string& error() const { return *error_; }

private:
    std::optional<std::string> error_;
};

// A byte markup_text keeps as it is on its own: printable ASCII, tab,
// line feed and carriage return.
bool plain_markup_byte(char c) {
    // The bytes of a multi-byte UTF-8 character are 0x80 or above, so a single accented letter
    // sends the whole text through markup_text. So do DEL (0x7F) and the remaining control bytes.
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
}

// Frees the workbook on the early returns of collection_xlsx. The result of the close is dropped,
// because by then another error or a stop is already being reported.
struct BookCloser {
    void operator()(lxw_workbook* b) const {
        if (b) workbook_close(b);
    }
};

}  // namespace

// Drops the characters Excel forbids in a sheet name, cuts to its limit of 31 and then trims the
// ends, in that order, so a space left last by the cut goes too. "'Amiga: 500 '" becomes "Amiga
// 500"; "[?]" with index 7 has nothing left and becomes "Sys7". The result may repeat an earlier
// name; XlsxSheetNames::take settles that.
std::string xlsx_sheet_name(std::string_view system_name, std::uint64_t system_index) {
    std::u32string kept;
    for (char32_t c : vlm::utf8::to_u32(markup_text(system_name))) {
        if (c == U'[' || c == U']' || c == U':' || c == U'*' || c == U'?' || c == U'/' || c == U'\\') continue;
        // Tested after the forbidden characters are skipped, so those use up none of the 31
        // places.
        if (kept.size() == 31) break;
        kept.push_back(c);
    }
    // Excel refuses an apostrophe at either end of a sheet name but accepts one inside, so "Tom's"
    // stays whole.
    auto trimmed = [](char32_t c) { return is_white_space(c) || c == U'\''; };
    std::size_t begin = 0, end = kept.size();
    while (begin < end && trimmed(kept[begin])) ++begin;
    while (end > begin && trimmed(kept[end - 1])) --end;
    if (begin == end) return fmt::format("Sys{}", system_index);
    std::string out;
    for (std::size_t i = begin; i < end; ++i) vlm::utf8::append(out, kept[i]);
    return out;
}

// Compares names in lower case, because Excel takes "Amiga" and "AMIGA" for the same sheet. If
// "AMIGA" is in use, "Amiga" comes back as "Amiga (2)", then "(3)" and so on until one is free.
std::string XlsxSheetNames::take(const std::string& name) {
    constexpr std::size_t kMaxLength = 31;
    std::string chosen = name;
    const std::u32string whole = vlm::utf8::to_u32(name);
    for (int n = 2; folded_.contains(vlm::text::unicode_lower(chosen)); ++n) {
        const std::string suffix = fmt::format(" ({})", n);
        // Cut from the whole name on each turn, so suffixes do not pile up. " (2)" leaves 27 of
        // the 31 places and " (10)" leaves 26; the suffix is ASCII, so its bytes count as
        // characters.
        std::u32string cut = whole.substr(0, kMaxLength - std::min(kMaxLength, suffix.size()));
        while (!cut.empty() && is_white_space(cut.back())) cut.pop_back();
        chosen.clear();
        for (char32_t c : cut) vlm::utf8::append(chosen, c);
        chosen += suffix;
    }
    // The name is recorded with its suffix, so a system that is really called "Amiga (2)" and
    // comes later gets "Amiga (2) (2)".
    folded_.insert(vlm::text::unicode_lower(chosen));
    return chosen;
}

// The trim only decides whether the category is blank; the category itself is printed as given.
// With the label "Games", "Console" and 12 give "Console — 12 Games", and a blank category gives
// "12 Games".
std::string xlsx_system_subtitle(const ui::UiTexts& texts, std::string_view category, std::size_t games) {
    const std::string count = fmt::format("{} {}", games, texts.export_header_games);
    if (db::trim(category).empty()) return count;
    return fmt::format("{} {} {}", category, kEmDash, count);
}

// `summary` and `game_sheet` share their positions: p means the same system in both. The reader
// runs `game_sheet` ahead of the writing, so it must cope with running while this function writes
// and calls `stop`. An empty `stop` means the export cannot be stopped. On success the string
// holds the file's bytes, not its path.
vlm::Result<std::string> collection_xlsx(
    const ui::UiTexts& texts, std::string_view subtitle, std::span<const std::optional<SystemExportFigures>> summary,
    const std::function<std::optional<XlsxGameSheet>(std::size_t position)>& game_sheet,
    const std::function<bool()>& stop) {
    // Inside the process's own folder: a workbook still being closed when
    // the program leaves (its close cannot be cut short) goes with that
    // folder at the exit, or at the next start after a kill.
    const auto process_folder = vlm::process_temp_dir();
    auto folder = process_folder ? vlm::TempDir::create_in(*process_folder, "xlsx") : vlm::TempDir::create("velmora-xlsx");
    if (!folder) return std::unexpected(folder.error());
    const std::string file = (folder->path() / "collection.xlsx").string();

    // Rows are written in order, so each sheet streams to the private
    // folder instead of being held whole in memory.
    const std::string scratch = folder->path().string();
    // The fields not set below stay zero, which the library takes as its defaults.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(scratch.c_str());
    // Declared after `folder` so that it is destroyed first: on an early return the workbook
    // closes its files before their folder goes.
    std::unique_ptr<lxw_workbook, BookCloser> book(workbook_new_opt(file.c_str(), &options));
    if (!book) return vlm::fail(fmt::format("could not create the workbook in {}", folder->path().string()));
    lxw_workbook* wb = book.get();
    Steps steps;

    lxw_format* title = make_format(wb, {.size = 16, .bold = true, .text = kNavy});
    lxw_format* sub = make_format(wb, {.size = 10, .italic = true, .text = kGreyText});
    const FormatLook header_look{.size = 11,
                                 .bold = true,
                                 .text = kWhite,
                                 .fill = kNavy,
                                 .border = kBlue,
                                 .horizontal = LXW_ALIGN_CENTER,
                                 .vertical = LXW_ALIGN_VERTICAL_CENTER};
    FormatLook summary_header_look = header_look;
    summary_header_look.wrap = true;
    lxw_format* summary_header = make_format(wb, summary_header_look);
    lxw_format* total_label = make_format(wb, {.size = 10,
                                               .bold = true,
                                               .text = kWhite,
                                               .fill = kBlue,
                                               .border = kBlue,
                                               .horizontal = LXW_ALIGN_RIGHT,
                                               .vertical = LXW_ALIGN_VERTICAL_CENTER});
    lxw_format* total_number = make_format(wb, {.size = 10,
                                                .bold = true,
                                                .text = kWhite,
                                                .fill = kBlue,
                                                .border = kBlue,
                                                .horizontal = LXW_ALIGN_CENTER,
                                                .vertical = LXW_ALIGN_VERTICAL_CENTER,
                                                .number = "#,##0"});
    lxw_format* total_blank = make_format(wb, {.fill = kBlue, .border = kBlue});
    const std::array<ZebraFormats, 2> cells{zebra_formats(wb, kZebraFirst), zebra_formats(wb, kZebraSecond)};
    auto cells_for = [&](std::uint64_t index) -> const ZebraFormats& { return cells[index % 2]; };

    XlsxSheetNames names;
    // A null result comes with an error in `steps`, so callers may read steps.error() straight
    // away. A failed add gives no code of its own and is therefore recorded as out of memory.
    auto add_sheet = [&](const std::string& wanted) -> lxw_worksheet* {
        const std::string name = names.take(wanted);
        if (!steps.ok(workbook_validate_sheet_name(wb, name.c_str()))) return nullptr;
        lxw_worksheet* sheet = workbook_add_worksheet(wb, name.c_str());
        if (!sheet) steps.ok(LXW_ERROR_MEMORY_MALLOC_FAILED);
        return sheet;
    };
    // The writer takes C strings: each text goes through one buffer kept
    // for the whole workbook, cleaned only when it holds more than
    // printable ASCII, so a plain cell costs no allocation.
    std::string cell_text;
    auto text = [&](lxw_worksheet* s, lxw_row_t r, lxw_col_t c, std::string_view value, lxw_format* f) {
        if (std::all_of(value.begin(), value.end(), plain_markup_byte)) {
            cell_text.assign(value);
        } else {
            cell_text = markup_text(value);
        }
        // A text the library refuses, such as one above Excel's 32,767 characters for a cell, ends
        // the whole export and not just that cell.
        return steps.ok(worksheet_write_string(s, r, c, cell_text.c_str(), f));
    };
    auto number = [&](lxw_worksheet* s, lxw_row_t r, lxw_col_t c, std::uint64_t value, lxw_format* f) {
        // Excel stores numbers as doubles, which hold whole numbers exactly up to 2^53.
        return steps.ok(worksheet_write_number(s, r, c, static_cast<double>(value), f));
    };
    auto merged = [&](lxw_worksheet* s, lxw_row_t r, lxw_col_t last, std::string_view value, lxw_format* f) {
        return steps.ok(worksheet_merge_range(s, r, 0, r, last, markup_text(value).c_str(), f));
    };
    // Row heights are cosmetic: a refused one is ignored.
    auto height = [](lxw_worksheet* s, lxw_row_t r, double h) { worksheet_set_row(s, r, h, nullptr); };
    // May be called after the rows: widths are kept apart from the streamed rows and go into the
    // sheet when the workbook is closed.
    auto widths = [](lxw_worksheet* s, std::initializer_list<double> w) {
        lxw_col_t c = 0;
        for (double v : w) {
            worksheet_set_column(s, c, c, v, nullptr);
            ++c;
        }
    };
    // The header row's filter and the frozen rows above the data; set
    // before the data rows, as a streamed sheet cannot go back up.
    auto finish_table = [&](lxw_worksheet* s) {
        // Rows 0 to 3 hold the two titles, a gap and the header. Data starts at row 4, hence the 4
        // + p and 4 + i below; change them together.
        worksheet_freeze_panes(s, 4, 0);
        return steps.ok(worksheet_autofilter(s, 3, 0, 3, 6));
    };

    // The summary sheet.
    lxw_worksheet* sheet = add_sheet(std::string(texts.export_systems));
    if (!sheet) return vlm::fail(steps.error());
    height(sheet, 0, 28);
    merged(sheet, 0, 6, texts.export_title, title);
    height(sheet, 1, 16);
    merged(sheet, 1, 6, subtitle, sub);
    height(sheet, 2, 8);
    height(sheet, 3, 24);
    const std::array<std::string_view, 7> headers{
        texts.export_header_system,     texts.export_header_category, texts.export_header_games,
        texts.export_header_publishers, texts.export_header_genres,   texts.export_header_year_min,
        texts.export_header_year_max};
    for (lxw_col_t c = 0; c < headers.size(); ++c) text(sheet, 3, c, headers[c], summary_header);
    finish_table(sheet);
    std::uint64_t total_games = 0, total_publishers = 0, total_genres = 0;
    // The position sets both the row and the stripe, so one without figures leaves its row empty
    // instead of moving the others up.
    for (std::size_t p = 0; p < summary.size() && !steps.failed(); ++p) {
        if (!summary[p]) continue;
        const SystemExportFigures& s = *summary[p];
        const ZebraFormats& f = cells_for(p);
        const auto row = static_cast<lxw_row_t>(4 + p);
        height(sheet, row, 18);
        text(sheet, row, 0, s.name, f.text);
        text(sheet, row, 1, s.category, f.text);
        number(sheet, row, 2, s.game_count, s.game_count ? f.count : f.zero_count);
        number(sheet, row, 3, s.publisher_count, s.publisher_count ? f.count : f.zero_count);
        number(sheet, row, 4, s.genre_count, s.genre_count ? f.count : f.zero_count);
        text(sheet, row, 5, s.first_year.value_or(std::string(kEmDash)), f.year);
        text(sheet, row, 6, s.last_year.value_or(std::string(kEmDash)), f.year);
        // Plain sums over the systems: a publisher or genre counted in two of them counts twice in
        // the total.
        total_games += s.game_count;
        total_publishers += s.publisher_count;
        total_genres += s.genre_count;
    }
    // With 3 positions the systems take rows 4 to 6 and the total row 7, which Excel shows as row
    // 8.
    const auto total_row = static_cast<lxw_row_t>(4 + summary.size());
    height(sheet, total_row, 20);
    text(sheet, total_row, 0, "TOTAL", total_label);
    text(sheet, total_row, 1, "", total_blank);
    number(sheet, total_row, 2, total_games, total_number);
    number(sheet, total_row, 3, total_publishers, total_number);
    number(sheet, total_row, 4, total_genres, total_number);
    text(sheet, total_row, 5, "", total_blank);
    text(sheet, total_row, 6, "", total_blank);
    widths(sheet, {28, 18, 10, 12, 10, 9, 9});
    // Checked before the reader starts, so no games are read for a workbook that has already
    // failed.
    if (steps.failed()) return vlm::fail(steps.error());

    // One sheet per system with games.
    lxw_format* game_header = make_format(wb, header_look);
    const FormatLook star_look{.size = 11,
                               .text = kStarText,
                               .border = kCellBorder,
                               .horizontal = LXW_ALIGN_CENTER,
                               .vertical = LXW_ALIGN_VERTICAL_CENTER};
    const FormatLook number_look{
        .size = 10, .border = kCellBorder, .horizontal = LXW_ALIGN_CENTER, .vertical = LXW_ALIGN_VERTICAL_CENTER};
    std::array<lxw_format*, 2> star{}, game_number{};
    for (std::size_t z = 0; z < 2; ++z) {
        FormatLook s = star_look, n = number_look;
        s.fill = n.fill = zebra(z);
        star[z] = make_format(wb, s);
        game_number[z] = make_format(wb, n);
    }
    const std::array<std::string_view, 7> game_headers{
        "#",
        texts.export_header_fav,
        texts.export_header_name,
        texts.export_header_publisher,
        texts.export_header_genre,
        texts.export_header_year,
        texts.export_header_filename};
    // The next system is read while this one's sheet is written.
    OrderedWorkers<std::optional<XlsxGameSheet>> reader(
        summary.size(), 1, game_sheet, [](const char*) -> std::optional<XlsxGameSheet> { return std::nullopt; });
    // A stop request is looked at between sheets and every few thousand
    // rows; the private folder goes with what was written.
    constexpr std::size_t kRowsBetweenStopChecks = 4096;
    const auto stopped = [&] { return stop && stop(); };
    for (std::size_t p = 0; p < summary.size(); ++p) {
        if (stopped()) return vlm::fail("the export was stopped");
        std::optional<XlsxGameSheet> system = reader.take(p);
        // A nullopt, whether from `game_sheet` or from the reader's fallback, skips the sheet
        // without failing the export. The system keeps its line in the summary.
        if (!system || system->rows.empty()) continue;
        // Cleaned before it is made unique: "A/B" and "AB" both clean to "AB", and only then can
        // the second become "AB (2)".
        lxw_worksheet* games = add_sheet(xlsx_sheet_name(system->system_name, system->system_index));
        if (!games) return vlm::fail(steps.error());
        height(games, 0, 24);
        merged(games, 0, 5, fmt::format("{} {} {}", texts.export_title, kEmDash, system->system_name), title);
        height(games, 1, 16);
        merged(games, 1, 5, xlsx_system_subtitle(texts, system->category, system->rows.size()), sub);
        height(games, 2, 6);
        height(games, 3, 22);
        for (lxw_col_t c = 0; c < game_headers.size(); ++c) text(games, 3, c, game_headers[c], game_header);
        finish_table(games);
        // Excel has 1,048,576 rows and four lie above the data, so 1,048,572 games fit. The
        // library refuses the next row, which ends the export with an error.
        for (std::size_t i = 0; i < system->rows.size() && !steps.failed(); ++i) {
            // Also true at row 0, so a stop asked for while `take` was waiting is seen before the
            // first row, then again at 4096, 8192 and so on.
            if (i % kRowsBetweenStopChecks == 0 && stopped()) return vlm::fail("the export was stopped");
            const db::GameListRowView g = system->rows.view(i);
            const ZebraFormats& f = cells_for(i);
            const auto row = static_cast<lxw_row_t>(4 + i);
            height(games, row, 16);
            number(games, row, 0, i + 1, game_number[i % 2]);
            text(games, row, 1, g.is_fav ? kStar : "", star[i % 2]);
            text(games, row, 2, g.name, f.text);
            text(games, row, 3, g.publisher.value_or(""), f.text);
            text(games, row, 4, g.genre.value_or(""), f.text);
            text(games, row, 5, g.year.value_or(""), f.year);
            text(games, row, 6, g.filename.value_or(""), f.text);
        }
        widths(games, {5, 4, 32, 20, 16, 6, 22});
        if (steps.failed()) return vlm::fail(steps.error());
    }

    const std::string title_text(texts.export_title);
    lxw_doc_properties properties{};
    properties.title = const_cast<char*>(title_text.c_str());
    properties.author = const_cast<char*>("Velmora");
    if (!steps.ok(workbook_set_properties(wb, &properties))) return vlm::fail(steps.error());
    // Released first, because workbook_close frees the workbook even when it fails and the closer
    // would free it again. After this `wb`, the sheets and the formats are dangling, and the file
    // is ready to read.
    if (!steps.ok(workbook_close(book.release()))) return vlm::fail(steps.error());
    auto bytes = vlm::read_file(file);
    if (!bytes) return std::unexpected(bytes.error());
    return std::move(*bytes);
}

}  // namespace vlm_desktop::app
