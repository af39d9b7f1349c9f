/*
 * Turns figures and game rows into export text (CSV, HyperSpin XML and a systems menu) and holds
 * the helpers that the exports share: the selection order, the date and subtitle, the escaping and
 * the file names. The functions work only on their arguments and touch neither the database nor
 * the disk. Free text bound for markup first loses the characters that markup_allowed rejects and
 * is then escaped, both inside escape_markup, so callers should pass it raw.
 */
#include "desktop/src/app/collection/export_writers.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/game_list/routines.h"
#include "desktop/src/db/system_file_name.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::app {

// Names that differ only in ASCII case rank as equal, and the stable sort below then leaves them
// in the order they were selected.
bool system_name_less(std::string_view a, std::string_view b) {
    return vlm::text::ascii_lower(a) < vlm::text::ascii_lower(b);
}

std::vector<std::uint64_t> sort_export_selection(std::span<const std::string> names,
                                                 std::span<const std::uint64_t> selection) {
    std::vector<std::uint64_t> out(selection.begin(), selection.end());
    // An index beyond the names sorts as an empty name, so it comes out near the front instead of
    // being read out of bounds or dropped. The views point into names, so no strings are copied
    // for the lookup.
    auto key = [&](std::uint64_t i) { return i < names.size() ? std::string_view(names[i]) : std::string_view(); };
    std::stable_sort(out.begin(), out.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return system_name_less(key(a), key(b)); });
    return out;
}

std::string export_date_text(std::chrono::system_clock::time_point now) {
    const auto days = std::chrono::floor<std::chrono::days>(now);
    // The day is cut in UTC, with no local time zone applied, and a clock set before 1970 gives
    // 1970-01-01.
    const std::chrono::year_month_day ymd{days < std::chrono::sys_days{} ? std::chrono::sys_days{} : days};
    return fmt::format("{}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

std::string export_subtitle(const ui::UiTexts& texts, std::string_view date, std::size_t selected) {
    // The text for a single system is filled with the date alone; every other number, zero
    // included, uses the text with a count.
    if (selected == 1) return ui::fill_placeholders(texts.export_subtitle_one, {{"date", date}});
    const std::string count = std::to_string(selected);
    return ui::fill_placeholders(texts.export_subtitle_many, {{"date", date}, {"count", count}});
}

std::string collection_csv(const ui::UiTexts& t, std::span<const SystemExportFigures> systems) {
    // The UTF-8 byte order mark, by which spreadsheet programs such as Excel recognise the
    // encoding; without it accented names may show wrongly.
    std::string out = "\xEF\xBB\xBF";
    const std::string_view header[] = {t.export_header_system,     t.export_header_category, t.export_header_games,
                                       t.export_header_publishers, t.export_header_genres,   t.export_header_year_min,
                                       t.export_header_year_max};
    for (std::size_t i = 0; i < std::size(header); ++i) {
        if (i) out += ',';
        out += ui::csv_escape_field(header[i]);
    }
    out += '\n';
    for (const auto& s : systems) {
        // The seven fields must stay in the order of the header above. An absent year becomes an
        // empty field, so the columns don't shift.
        out += fmt::format("{},{},{},{},{},{},{}\n", ui::csv_escape_field(s.name), ui::csv_escape_field(s.category),
                           s.game_count, s.publisher_count, s.genre_count,
                           ui::csv_escape_field(s.first_year.value_or("")),
                           ui::csv_escape_field(s.last_year.value_or("")));
    }
    return out;
}

namespace {

bool markup_allowed(char32_t cp) {
    if (cp < 0x20) return cp == U'\t' || cp == U'\n' || cp == U'\r';
    if (cp >= 0x7F && cp <= 0x9F) return false;
    if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
    // Clearing the lowest bit catches the last two code points of every plane in one test: 0x1FFFF
    // and 0x1FFFE both give 0xFFFE and are refused, while 0xFFFD gives 0xFFFC and passes.
    return (cp & 0xFFFE) != 0xFFFE;
}

// A computed value written as it is, less what XML forbids.
std::string xml_clean(std::string_view text) { return markup_text(text); }

}  // namespace

// Refused characters are dropped without a substitute, so "a", a 0x01 byte and "b" come out as
// "ab".
std::string markup_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : vlm::utf8::to_u32(text))
        if (markup_allowed(cp)) vlm::utf8::append(out, cp);
    return out;
}

// Going byte by byte is enough here, because the escaped characters are ASCII and never occur
// inside a multi-byte UTF-8 sequence. Text must pass through only once: a second time would turn
// &amp; into &amp;amp;.
std::string escape_markup(std::string_view raw, bool xml) {
    const std::string text = markup_text(raw);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'':
                // XML gets the named entity; HTML keeps the plain character.
                out += xml ? "&apos;" : "'";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string escape_xml_text(std::string_view text) { return escape_markup(text, true); }

void append_hyperspin_game(std::string& out, const db::ExportGameRow& r) {
    out += "  <game name=\"";
    // The title stands in when there is no ROM name, so the name attribute is empty only if both
    // are.
    out += escape_xml_text(r.rom_name.empty() ? r.title : r.rom_name);
    out += "\" index=\"\" image=\"\">\n";
    out += fmt::format("    <description>{}</description>\n", escape_xml_text(r.title));
    out += fmt::format("    <cloneof>{}</cloneof>\n", escape_xml_text(r.clone_of.value_or("")));
    out += "    <crc></crc>\n";
    out += fmt::format("    <manufacturer>{}</manufacturer>\n", escape_xml_text(r.manufacturer));
    out += fmt::format("    <year>{}</year>\n", escape_xml_text(r.year));
    out += fmt::format("    <genre>{}</genre>\n", escape_xml_text(r.genre));
    out += "    <rating></rating>\n";
    out += fmt::format("    <players>{}</players>\n", xml_clean(r.players));
    out += fmt::format("    <ctrltype>{}</ctrltype>\n", xml_clean(r.control_name));
    out += fmt::format("    <buttons>{}</buttons>\n", xml_clean(r.buttons));
    out += fmt::format("    <score>{}</score>\n", xml_clean(r.score));
    out += "    <enabled>Yes</enabled>\n  </game>\n";
}

std::string hyperspin_game_xml(std::span<const db::ExportGameRow> rows) {
    std::string out;
    // A rough guess at the size that only saves reallocations; longer entries still fit.
    out.reserve(64 + 256 * rows.size());
    out += kHyperspinXmlHead;
    for (const auto& r : rows) append_hyperspin_game(out, r);
    out += kHyperspinXmlTail;
    return out;
}

std::string rlui_systems_xml(std::span<const std::string> system_names) {
    std::string out;
    out.reserve(64 + 64 * system_names.size());
    out += "<?xml version=\"1.0\"?>\n<menu>\n";
    for (const auto& name : system_names) out += fmt::format("  <system name=\"{}\"/>\n", escape_xml_text(name));
    out += "</menu>\n";
    return out;
}

// Returns one entry per name at the same position, empty where no file stem can be made, so
// callers can match names and files by index.
std::vector<std::optional<std::string>> hyperspin_file_names(std::span<const std::string> system_names) {
    std::vector<std::optional<std::string>> out;
    std::set<std::string> taken;
    for (const auto& name : system_names) {
        auto stem = db::system_file_stem(name);
        if (!stem) {
            out.emplace_back();
            continue;
        }
        std::string file = *stem + ".xml";
        // Three systems with the stem Arcade get Arcade.xml, Arcade (2).xml and Arcade (3).xml.
        // Each candidate is checked against the names given so far, so a system really called
        // "Arcade (2)" that came earlier is stepped over too.
        for (int n = 2; taken.contains(file); ++n) file = fmt::format("{} ({}).xml", *stem, n);
        taken.insert(file);
        out.emplace_back(std::move(file));
    }
    return out;
}

}  // namespace vlm_desktop::app
