#pragma once
// The "Play Statistics" window: play time over every system, the most
// played games and systems, and the newest plays. The figures are read
// once per opening from each system's database (read-only) and kept in
// `DesktopApp::stats_cache` until the window closes.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/db/system_scan.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

struct DesktopApp;

struct StatsCache {
    std::vector<std::pair<std::string, std::uint32_t>> top_games;    // most played first
    std::vector<std::pair<std::string, std::uint32_t>> top_systems;  // systems with minutes, most played first
    std::uint32_t total_minutes = 0;
    bool operator==(const StatsCache&) const = default;
};

// "59m", "1h 0m", "1d", "1d 1h"; `zero` for no minutes.
std::string format_play_time(std::uint32_t minutes, std::string_view zero);

// The first `keep` characters and "…" when the text has more than `limit`
// characters (counted as Unicode scalar values); else the text.
std::string shorten_by_characters(std::string_view text, std::size_t limit, std::size_t keep);

// Each system's 20 most played games, merged by exact game name; each
// system's sum and the total count every played game. A database that is missing or cannot be read is left out; none is
// created or written.
StatsCache compute_play_statistics(const std::vector<db::SystemListEntry>& systems);

// "<game> — <system>" of the newest play, or `never`.
std::string last_played_text(const DesktopApp& app, std::string_view never);

// The main menu's entry and the shortcut: the figures are read afresh.
void open_play_statistics(DesktopApp& app);

// The window's content; `open` goes false when "Close" is clicked. The
// figures are computed on the first frame after an opening.
void play_statistics_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);

}  // namespace vlm_desktop::app
