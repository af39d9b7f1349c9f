#include "desktop/src/app/collection/export_xlsx.h"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/export_workers.h"
#include "desktop/src/app/collection/xlsx_book.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::app {

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr std::string_view kEmDash = "\xE2\x80\x94";
constexpr std::string_view kStar = "\xE2\x98\x85";

constexpr std::uint32_t kNavy = 0x1F3864;
constexpr std::uint32_t kBlue = 0x2E75B6;
constexpr std::uint32_t kGreyText = 0x555555;
constexpr std::uint32_t kZebraFirst = 0xE8EEF7;
constexpr std::uint32_t kZebraSecond = 0xFFFFFF;
constexpr std::uint32_t kCellBorder = 0xCCCCCC;
constexpr std::uint32_t kZeroText = 0xAAAAAA;
constexpr std::uint32_t kStarText = 0xC8A000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

using xlsx::Horizontal;
using xlsx::Look;
using xlsx::Vertical;

std::uint32_t zebra(std::uint64_t index) { return index % 2 == 0 ? kZebraFirst : kZebraSecond; }

// The data-cell formats of one zebra colour.
struct ZebraFormats {
    std::uint32_t text = 0;
    std::uint32_t year = 0;
    std::uint32_t count = 0;
    std::uint32_t zero_count = 0;
};

ZebraFormats zebra_formats(xlsx::Styles& styles, std::uint32_t fill) {
    const Look cell{.size = 10, .fill = fill, .border = kCellBorder, .vertical = Vertical::center};
    Look year = cell;
    year.horizontal = Horizontal::center;
    Look count = year;
    count.bold = true;
    count.text = kNavy;
    count.number = "#,##0";
    Look zero = year;
    zero.text = kZeroText;
    zero.number = "#,##0";
    return {styles.add(cell), styles.add(year), styles.add(count), styles.add(zero)};
}

// What one game sheet came to: no sheet, its part, or the refused step.
struct SheetOutcome {
    std::string system_name;
    std::uint64_t system_index = 0;
    std::variant<std::monostate, xlsx::Part, std::string> result;
};

}  // namespace

std::string xlsx_sheet_name(std::string_view system_name, std::uint64_t system_index) {
    std::u32string kept;
    for (char32_t c : vlm::utf8::to_u32(markup_text(system_name))) {
        if (c == U'[' || c == U']' || c == U':' || c == U'*' || c == U'?' || c == U'/' || c == U'\\') continue;
        if (kept.size() == 31) break;
        kept.push_back(c);
    }
    auto trimmed = [](char32_t c) { return is_white_space(c) || c == U'\''; };
    std::size_t begin = 0, end = kept.size();
    while (begin < end && trimmed(kept[begin])) ++begin;
    while (end > begin && trimmed(kept[end - 1])) --end;
    if (begin == end) return fmt::format("Sys{}", system_index);
    std::string out;
    for (std::size_t i = begin; i < end; ++i) vlm::utf8::append(out, kept[i]);
    return out;
}

std::string XlsxSheetNames::take(const std::string& name) {
    constexpr std::size_t kMaxLength = 31;
    std::string chosen = name;
    const std::u32string whole = vlm::utf8::to_u32(name);
    for (int n = 2; folded_.contains(vlm::text::unicode_lower(chosen)); ++n) {
        const std::string suffix = fmt::format(" ({})", n);
        std::u32string cut = whole.substr(0, kMaxLength - std::min(kMaxLength, suffix.size()));
        while (!cut.empty() && is_white_space(cut.back())) cut.pop_back();
        chosen.clear();
        for (char32_t c : cut) vlm::utf8::append(chosen, c);
        chosen += suffix;
    }
    folded_.insert(vlm::text::unicode_lower(chosen));
    return chosen;
}

std::string xlsx_system_subtitle(const ui::UiTexts& texts, std::string_view category, std::size_t games) {
    const std::string count = fmt::format("{} {}", games, texts.export_header_games);
    if (db::trim(category).empty()) return count;
    return fmt::format("{} {} {}", category, kEmDash, count);
}

vlm::Result<std::string> collection_xlsx(
    const ui::UiTexts& texts, std::string_view subtitle, std::span<const std::optional<SystemExportFigures>> summary,
    const std::function<std::optional<XlsxGameSheet>(std::size_t position)>& game_sheet,
    std::chrono::system_clock::time_point created) {
    xlsx::Styles styles;
    const std::uint32_t title = styles.add({.size = 16, .bold = true, .text = kNavy});
    const std::uint32_t sub = styles.add({.size = 10, .italic = true, .text = kGreyText});
    const Look header_look{.size = 11,
                           .bold = true,
                           .text = kWhite,
                           .fill = kNavy,
                           .border = kBlue,
                           .horizontal = Horizontal::center,
                           .vertical = Vertical::center};
    Look summary_header_look = header_look;
    summary_header_look.wrap = true;
    const std::uint32_t summary_header = styles.add(summary_header_look);
    const std::array<ZebraFormats, 2> cells{zebra_formats(styles, kZebraFirst), zebra_formats(styles, kZebraSecond)};
    const std::uint32_t total_label = styles.add({.size = 10,
                                                  .bold = true,
                                                  .text = kWhite,
                                                  .fill = kBlue,
                                                  .border = kBlue,
                                                  .horizontal = Horizontal::right,
                                                  .vertical = Vertical::center});
    const std::uint32_t total_number = styles.add({.size = 10,
                                                   .bold = true,
                                                   .text = kWhite,
                                                   .fill = kBlue,
                                                   .border = kBlue,
                                                   .horizontal = Horizontal::center,
                                                   .vertical = Vertical::center,
                                                   .number = "#,##0"});
    const std::uint32_t total_blank = styles.add({.fill = kBlue, .border = kBlue});
    const std::uint32_t game_header = styles.add(header_look);
    const Look star_look{.size = 11,
                         .text = kStarText,
                         .border = kCellBorder,
                         .horizontal = Horizontal::center,
                         .vertical = Vertical::center};
    const Look number_look{
        .size = 10, .border = kCellBorder, .horizontal = Horizontal::center, .vertical = Vertical::center};
    std::array<std::uint32_t, 2> star{}, game_number{};
    for (std::size_t z = 0; z < 2; ++z) {
        Look s = star_look, n = number_look;
        s.fill = n.fill = zebra(z);
        star[z] = styles.add(s);
        game_number[z] = styles.add(n);
    }

    XlsxSheetNames names;
    std::vector<std::string> sheet_names;
    std::vector<xlsx::Part> sheets;
    // The next sheet's name, or the writer's refusal of it.
    auto name_sheet = [&](const std::string& wanted) -> std::optional<std::string> {
        const std::string name = names.take(wanted);
        if (auto refused = xlsx::refused_sheet_name(name, sheet_names)) return refused;
        sheet_names.push_back(name);
        return std::nullopt;
    };
    auto part_name = [&] { return fmt::format("xl/worksheets/sheet{}.xml", sheet_names.size()); };

    // The summary sheet. Rows outside the system list stay empty.
    if (auto refused = name_sheet(std::string(texts.export_systems))) return vlm::fail(*refused);
    {
        xlsx::SheetLayout layout{.last_row = static_cast<std::uint32_t>(4 + summary.size()),
                                 .last_column = 6,
                                 .frozen_rows = 4,
                                 .widths = {28, 18, 10, 12, 10, 9, 9},
                                 .autofilter = "A4:G4",
                                 .merges = {"A1:G1", "A2:G2"},
                                 .selected = true};
        xlsx::SheetWriter sheet(layout);
        sheet.row(0, 28);
        sheet.merged(6, texts.export_title, title);
        sheet.row(1, 16);
        sheet.merged(6, subtitle, sub);
        sheet.row(2, 8);
        sheet.row(3, 24);
        const std::array<std::string_view, 7> headers{
            texts.export_header_system,     texts.export_header_category, texts.export_header_games,
            texts.export_header_publishers, texts.export_header_genres,   texts.export_header_year_min,
            texts.export_header_year_max};
        for (std::uint32_t c = 0; c < headers.size(); ++c) sheet.text(c, headers[c], summary_header);
        std::uint64_t total_games = 0, total_publishers = 0, total_genres = 0;
        for (std::size_t p = 0; p < summary.size() && !sheet.failed(); ++p) {
            if (!summary[p]) continue;
            const SystemExportFigures& s = *summary[p];
            const ZebraFormats& f = cells[p % 2];
            sheet.row(static_cast<std::uint32_t>(4 + p), 18);
            sheet.text(0, s.name, f.text);
            sheet.text(1, s.category, f.text);
            sheet.number(2, s.game_count, s.game_count ? f.count : f.zero_count);
            sheet.number(3, s.publisher_count, s.publisher_count ? f.count : f.zero_count);
            sheet.number(4, s.genre_count, s.genre_count ? f.count : f.zero_count);
            sheet.text(5, s.first_year.value_or(std::string(kEmDash)), f.year);
            sheet.text(6, s.last_year.value_or(std::string(kEmDash)), f.year);
            total_games += s.game_count;
            total_publishers += s.publisher_count;
            total_genres += s.genre_count;
        }
        sheet.row(static_cast<std::uint32_t>(4 + summary.size()), 20);
        sheet.text(0, "TOTAL", total_label);
        sheet.blank(1, total_blank);
        sheet.number(2, total_games, total_number);
        sheet.number(3, total_publishers, total_number);
        sheet.number(4, total_genres, total_number);
        sheet.blank(5, total_blank);
        sheet.blank(6, total_blank);
        auto part = sheet.finish(part_name());
        if (!part) return vlm::fail(sheet.error());
        sheets.push_back(std::move(*part));
    }

    // One sheet per system with games, written apart from its name, which
    // depends on the sheets before it.
    const std::array<std::string_view, 7> game_headers{
        "#",
        texts.export_header_fav,
        texts.export_header_name,
        texts.export_header_publisher,
        texts.export_header_genre,
        texts.export_header_year,
        texts.export_header_filename};
    auto write_game_sheet = [&](std::size_t position) -> SheetOutcome {
        std::optional<XlsxGameSheet> system = game_sheet(position);
        if (!system || system->rows.empty()) return {};
        SheetOutcome out{system->system_name, system->system_index, {}};
        const db::GameListRows& rows = system->rows;
        xlsx::SheetLayout layout{.last_row = static_cast<std::uint32_t>(std::min<std::size_t>(3 + rows.size(), UINT32_MAX)),
                                 .last_column = 6,
                                 .frozen_rows = 4,
                                 .widths = {5, 4, 32, 20, 16, 6, 22},
                                 .autofilter = "A4:G4",
                                 .merges = {"A1:F1", "A2:F2"}};
        xlsx::SheetWriter sheet(layout);
        sheet.row(0, 24);
        sheet.merged(5, fmt::format("{} {} {}", texts.export_title, kEmDash, system->system_name), title);
        sheet.row(1, 16);
        sheet.merged(5, xlsx_system_subtitle(texts, system->category, rows.size()), sub);
        sheet.row(2, 6);
        sheet.row(3, 22);
        for (std::uint32_t c = 0; c < game_headers.size(); ++c) sheet.text(c, game_headers[c], game_header);
        for (std::size_t i = 0; i < rows.size() && !sheet.failed(); ++i) {
            const db::GameListRowView g = rows.view(i);
            const ZebraFormats& f = cells[i % 2];
            sheet.row(static_cast<std::uint32_t>(std::min<std::size_t>(4 + i, UINT32_MAX)), 16);
            sheet.number(0, i + 1, game_number[i % 2]);
            sheet.text(1, g.is_fav ? kStar : "", star[i % 2]);
            sheet.text(2, g.name, f.text);
            sheet.text(3, g.publisher.value_or(""), f.text);
            sheet.text(4, g.genre.value_or(""), f.text);
            sheet.text(5, g.year.value_or(""), f.year);
            sheet.text(6, g.filename.value_or(""), f.text);
        }
        if (auto part = sheet.finish({})) {
            out.result = std::move(*part);
        } else {
            out.result = sheet.error();
        }
        return out;
    };
    {
        OrderedWorkers<SheetOutcome> workers(summary.size(), export_thread_count(), write_game_sheet,
                                             [](const char* what) { return SheetOutcome{{}, 0, std::string(what)}; });
        for (std::size_t p = 0; p < summary.size(); ++p) {
            SheetOutcome outcome = workers.take(p);
            if (std::holds_alternative<std::monostate>(outcome.result)) continue;
            if (auto refused = name_sheet(xlsx_sheet_name(outcome.system_name, outcome.system_index)))
                return vlm::fail(*refused);
            if (auto* error = std::get_if<std::string>(&outcome.result)) return vlm::fail(*error);
            auto& part = std::get<xlsx::Part>(outcome.result);
            part.name = part_name();
            sheets.push_back(std::move(part));
        }
    }

    xlsx::BookParts book;
    book.sheet_names = sheet_names;
    book.autofilters.assign(sheet_names.size(), "A4:G4");
    book.title = std::string(texts.export_title);
    book.author = "Velmora";
    book.created = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::floor<std::chrono::seconds>(created));
    book.styles = styles.xml();
    auto bytes = xlsx::assemble(book, sheets);
    if (!bytes) return vlm::fail("the workbook is larger than a zip file can hold");
    return std::move(*bytes);
}

}  // namespace vlm_desktop::app
