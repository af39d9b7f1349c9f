#pragma once
// The collection exports' writers: pure functions from figures and rows to
// the bytes of a file (CSV table, HyperSpin game list, RocketLauncherUI's
// Systems.xml), with the shared order of systems, date and subtitle.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/db/games.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

// The figures of one exported system.
struct SystemExportFigures {
    std::string name;
    std::string category;
    std::uint64_t game_count = 0;
    std::uint64_t publisher_count = 0;
    std::uint64_t genre_count = 0;
    std::optional<std::string> first_year;
    std::optional<std::string> last_year;
};

// Names compared after ASCII lower-casing only, byte by byte, a prefix first.
bool system_name_less(std::string_view a, std::string_view b);

// The selection in export order: stable by system_name_less over the names
// of `names` (an index past its end has the empty name).
std::vector<std::uint64_t> sort_export_selection(std::span<const std::string> names,
                                                 std::span<const std::uint64_t> selection);

// The UTC date "2026-03-07" of a moment (before 1970: 1970-01-01).
std::string export_date_text(std::chrono::system_clock::time_point now);

// "Generated on {date}  ·  {count} systems selected", or the one-system form.
std::string export_subtitle(const ui::UiTexts& texts, std::string_view date, std::size_t selected);

// The CSV table: byte-order mark, header line, one line per system; LF ends.
std::string collection_csv(const ui::UiTexts& texts, std::span<const SystemExportFigures> systems);

// "&" "<" ">" '"' "'" escaped (in that order, each once), after
// markup_text, so every document written with it is well-formed.
std::string escape_xml_text(std::string_view text);

// The shared escaping: with `xml`, as escape_xml_text; without, only
// "&" "<" ">" and the double quote (the HTML page's rule). Both first
// apply markup_text.
std::string escape_markup(std::string_view text, bool xml);

// A text as every markup writer (XML, the XLSX parts, HTML) may hold it:
// each byte that starts no well-formed UTF-8 character becomes U+FFFD, and
// the characters these formats forbid or warn against are dropped (control
// characters but tab, LF and CR, U+007F..U+009F, and the noncharacters
// such as U+FFFE).
std::string markup_text(std::string_view text);

// A game list in HyperSpin's layout (menu, game, its thirteen children).
std::string hyperspin_game_xml(std::span<const db::ExportGameRow> rows);
// The same list in pieces, for a writer that streams it: the head, each
// game's element appended in turn, then the tail.
inline constexpr std::string_view kHyperspinXmlHead = "<?xml version=\"1.0\"?>\n<menu>\n";
inline constexpr std::string_view kHyperspinXmlTail = "</menu>\n";
void append_hyperspin_game(std::string& out, const db::ExportGameRow& row);

// RocketLauncherUI's Systems.xml for the names in order.
std::string rlui_systems_xml(std::span<const std::string> system_names);

// The HyperSpin export's file names for the systems in export order:
// "<stem>.xml", where two systems with one stem keep apart as
// "<stem> (2).xml", "<stem> (3).xml"; nothing for a name that gives no
// safe file name.
std::vector<std::optional<std::string>> hyperspin_file_names(std::span<const std::string> system_names);

}  // namespace vlm_desktop::app
