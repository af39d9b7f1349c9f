#pragma once
// The collection workbook: a summary sheet with one row per system and a
// TOTAL row, then one sheet per system that has games. Built with
// libxlsxwriter in a private temporary folder and returned as bytes; the
// first step the writer refuses ends the export with the writer's error
// text, and no partial workbook is ever returned.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "desktop/src/app/collection/export_writers.h"
#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

// One system's game sheet: its name, its index in the system list (for
// the "Sys<n>" fallback name), its category and all its games in name order.
struct XlsxGameSheet {
    std::string system_name;
    std::uint64_t system_index = 0;
    std::string category;
    db::GameListRows rows;
};

// A sheet name from a system name: "[", "]", ":", "*", "?", "/" and "\"
// dropped, the first 31 characters kept, white space and apostrophes
// (which may not open or close a sheet name) trimmed at both ends;
// "Sys<index>" when nothing is left.
std::string xlsx_sheet_name(std::string_view system_name, std::uint64_t system_index);

// The second line of a system's sheet: "<category> — <n> Games", or
// "<n> Games" for a system without a category.
std::string xlsx_system_subtitle(const ui::UiTexts& texts, std::string_view category, std::size_t games);

// The workbook's sheet names so far, compared as the spreadsheet does,
// without case. `take` gives `name` itself when it is free, else the name
// cut to leave room for " (2)", " (3)" … within 31 characters, and keeps
// what it gave.
class XlsxSheetNames {
public:
    std::string take(const std::string& name);

private:
    std::set<std::string> folded_;
};

// The workbook. `summary` has one entry per position of the sorted
// selection (nothing for an index outside the system list, whose row stays
// empty). `game_sheet` is asked once per position, in order, after the
// summary is written, and gives that position's sheet or nothing (no
// games, no usable database). It is asked on a thread of its own, one
// position ahead of the sheet being written, so the next system is read
// while this one is written: at most two systems' rows are held at a time.
// The error is the writer's own text. `stop`, when given and true, ends
// the workbook early (between sheets or rows) with an error.
vlm::Result<std::string> collection_xlsx(
    const ui::UiTexts& texts, std::string_view subtitle, std::span<const std::optional<SystemExportFigures>> summary,
    const std::function<std::optional<XlsxGameSheet>(std::size_t position)>& game_sheet,
    const std::function<bool()>& stop = {});

}  // namespace vlm_desktop::app
