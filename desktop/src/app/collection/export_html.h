#pragma once
// The collection's HTML page: a pure writer from the systems' figures and
// game rows to one self-contained page (no scripts, no outside files).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app/collection/export_writers.h"
#include "desktop/src/db/games.h"
#include "desktop/src/ui/texts/ui_texts.h"

namespace vlm_desktop::app {

// One system of the page: its figures, its place in the sorted selection
// (skipped indices counted) and all its games in name order.
struct HtmlExportSystem {
    SystemExportFigures figures;
    std::uint64_t position = 0;
    std::vector<db::GameListRow> rows;
};

// "&" "<" ">" and the double quote escaped, in that order; nothing else.
std::string html_escape(std::string_view text);

// "sys-{position}-{slug}": letters and digits kept (ASCII capitals
// lowered), every other character "-".
std::string html_anchor_id(std::uint64_t position, std::string_view name);

// The page. `subtitle` is export_subtitle's text.
std::string collection_html(const ui::UiTexts& texts, std::string_view subtitle,
                            std::span<const HtmlExportSystem> systems);

}  // namespace vlm_desktop::app
