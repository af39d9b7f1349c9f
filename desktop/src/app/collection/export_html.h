#pragma once
// The collection's HTML page: a pure writer from the systems' figures and
// game rows to one self-contained page (no scripts, no outside files).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app/collection/export_writers.h"
#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/db/games.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

// "&" "<" ">" and the double quote escaped, in that order; nothing else.
std::string html_escape(std::string_view text);

// "sys-{position}-{slug}": letters and digits kept (ASCII capitals
// lowered), every other character "-".
std::string html_anchor_id(std::uint64_t position, std::string_view name);

// The page in pieces, for a writer that reads one system at a time: the
// part up to the summary table's end (the systems' figures and their
// anchor ids in order; `subtitle` is export_subtitle's text), each section
// of a system with games, and the end.
std::string html_page_top(const ui::UiTexts& texts, std::string_view subtitle,
                          std::span<const SystemExportFigures> figures, std::span<const std::string> ids);
void append_html_section(std::string& out, const ui::UiTexts& texts, std::string_view id,
                         const SystemExportFigures& figures, const db::GameListRows& rows);
inline constexpr std::string_view kHtmlPageEnd = "</body></html>\n";

}  // namespace vlm_desktop::app
