// The play statistics window.
#include "desktop/src/app/windows/play_statistics.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <map>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::app {
namespace {

constexpr std::string_view kPlayStatisticsTarget = "vlm_desktop::app";
// Every played game of the system counts towards its sum and the total.
constexpr const char* kSumQuery = "SELECT COALESCE(SUM(play_minutes_total),0) FROM games WHERE play_minutes_total > 0";

// Orders pairs of name and minutes from most to least played. ranking depends on this order,
// because it takes the minutes of the first row as the full length of a bar.
template <class Entries>
void sort_by_minutes(Entries& entries) {
    // A stable sort keeps entries with equal minutes in the order they had before: games as they
    // were first seen, systems as they stand in the system list.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

// What the window holds below its body: the Close button with its space
// and the window's margin.
constexpr float kBelowBody = 56;

// Looks the colour up at the moment of the call, so the window follows whatever palette the
// context holds in this frame.
ImVec4 slot_colour(ui::PaletteSlot slot) { return ui::to_imgui_vec(ui::context_palette()[slot]); }

// Draws one ranked column: a heading, then for each row its rank, its shortened name, a bar and
// the play time. Rows must come sorted with the largest first, as sort_by_minutes leaves them. The
// whole column is one ImGui group, so the caller can put a second column beside it with SameLine.
// For empty rows the never text stands below the heading.
void ranking(const char* id, std::string_view heading, const std::vector<std::pair<std::string, std::uint32_t>>& rows,
             ui::PaletteSlot fill, std::string_view never, float width) {
    ImGui::BeginGroup();
    ImGui::PushID(id);
    ImGui::TextColored(slot_colour(ui::PaletteSlot::text), "%s", std::string(heading).c_str());
    ImGui::Dummy(ImVec2(0, 4));
    if (rows.empty()) ImGui::TextColored(slot_colour(ui::PaletteSlot::muted_text), "%s", std::string(never).c_str());
    // The divisor for the bar lengths. It falls back to 1 when there are no rows or the top row
    // has zero minutes, so the division below never has a zero divisor.
    const std::uint32_t largest = rows.empty() || rows.front().second == 0 ? 1 : rows.front().second;
    // The bars leave room for the widest time after them.
    float time_width = 0;
    // Measures the same strings that are drawn later, so the times fit to the right of the bars
    // without being cut.
    for (const auto& row : rows)
        time_width = std::max(time_width, ImGui::CalcTextSize(format_play_time(row.second, never).c_str()).x);
    // With a width of 300 and a widest time of 52, the bar gets 300 - 52 - 8 = 240 pixels. The
    // lower limit of 4 keeps the width positive in a very narrow window.
    const float w = std::max(width - time_width - 8.f, 4.f);
    static const ImVec4 kMedals[] = {ImVec4(1.f, 200 / 255.f, 40 / 255.f, 1), ImVec4(180 / 255.f, 190 / 255.f, 200 / 255.f, 1),
                                     ImVec4(180 / 255.f, 110 / 255.f, 60 / 255.f, 1)};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [name, minutes] = rows[i];
        // The first three ranks take the medal colours. The i < 3 test also keeps the index inside
        // the three-entry array.
        ImGui::TextColored(i < 3 ? kMedals[i] : slot_colour(ui::PaletteSlot::muted_text), "#%zu", i + 1);
        ImGui::SameLine();
        // Names of up to 20 characters stay whole; longer ones become 19 characters plus the
        // ellipsis, so 20 again. The name is passed as an argument to "%s", so a percent sign in
        // it is printed and not read as a format.
        ImGui::TextColored(slot_colour(ui::PaletteSlot::text), "%s",
                           ui::with_emoji_stand_ins(shorten_by_characters(name, 20, 19)).c_str());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // Draw list calls paint at absolute screen positions and do not move the layout cursor.
        // The Dummy after them reserves the space of the bar and its time.
        draw->AddRectFilled(at, ImVec2(at.x + w, at.y + 7), ui::to_imgui(ui::context_palette()[ui::PaletteSlot::outline]), 3);
        // The filled part is the row's share of the largest value: 150 of 600 minutes on a 240
        // pixel bar gives 60 pixels. At least 2 pixels are drawn, so a tiny share stays visible.
        const float filled = std::max(static_cast<float>(minutes) / static_cast<float>(largest) * w, 2.f);
        draw->AddRectFilled(at, ImVec2(at.x + filled, at.y + 7), ui::to_imgui(ui::context_palette()[fill]), 3);
        const std::string time = format_play_time(minutes, never);
        const float text_h = ImGui::GetTextLineHeight();
        // The bar is 7 pixels tall, so its middle lies at 3.5; taking off half the text height
        // centres the time on it.
        draw->AddText(ImVec2(at.x + w + 4, at.y + 3.5f - text_h / 2), ui::to_imgui(ui::context_palette()[ui::PaletteSlot::muted_text]),
                      time.c_str());
        ImGui::Dummy(ImVec2(width, 7));
        ImGui::Dummy(ImVec2(0, 3));
    }
    ImGui::PopID();
    ImGui::EndGroup();
}

}  // namespace

// Gives the two largest useful units and drops the rest: 45 is "45m", 125 is "2h 5m", 1440 is "1d"
// and 1505 is "1d 1h", where the 5 minutes are left out. Zero minutes return the caller's own
// text.
std::string format_play_time(std::uint32_t m, std::string_view zero) {
    if (m == 0) return std::string(zero);
    if (m >= 1440) {
        // Hours left over after whole days: 1505 / 60 is 25, and 25 % 24 is 1.
        const std::uint32_t hours = (m / 60) % 24;
        return hours ? fmt::format("{}d {}h", m / 1440, hours) : fmt::format("{}d", m / 1440);
    }
    if (m >= 60) return fmt::format("{}h {}m", m / 60, m % 60);
    return fmt::format("{}m", m);
}

// Cuts UTF-8 text by characters and not by bytes, so a multi-byte character is never split. Text
// with at most limit characters comes back unchanged. keep must not exceed limit: the cut is
// reached with more than limit characters, which is what makes starts[keep] a valid index.
std::string shorten_by_characters(std::string_view text, std::size_t limit, std::size_t keep) {
    std::vector<std::size_t> starts;  // byte offset of each character
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx. Skipping them leaves the first byte
    // of each character, so "é", stored as two bytes, counts once.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= limit) return std::string(text);
    return std::string(text.substr(0, starts[keep])) + "…";
}

// Builds the rankings and the total by opening the database of one system after another,
// read-only. A system whose path is empty or not valid UTF-8, or whose database does not open, is
// skipped, and the others still count.
StatsCache compute_play_statistics(const std::vector<db::SystemListEntry>& systems) {
    StatsCache cache;
    std::vector<std::pair<std::string, std::uint32_t>> games;  // first-seen order, for stable ties
    // Maps a game name to its position in games. Positions stay right while the vector grows, but
    // the sort below makes them stale, so the map must not be used after it.
    std::map<std::string, std::size_t> index;
    for (const auto& system : systems) {
        const std::string path = system.db_path.string();
        if (path.empty() || !vlm::utf8::valid(path)) continue;
        auto db = db::open_system_db_read_only(path);
        if (!db) continue;
        for (const auto& [name, minutes] : db::read_top_played(*db)) {
            // A name already seen in another system adds its minutes to the existing entry. Played
            // 30 minutes on one system and 20 on another, the game appears once with 50.
            auto [it, added] = index.try_emplace(name, games.size());
            if (added) games.emplace_back(name, 0);
            games[it->second].second += minutes;
        }
        // The sum stays 0 if the query cannot be prepared, stepped or read. Such a system then
        // adds nothing to the total and is left out of the systems ranking.
        std::int64_t sum = 0;
        if (auto total = db->conn().prepare(kSumQuery)) {
            auto more = total->step();
            if (more && *more)
                if (auto value = total->i64(0); value && *value > 0) sum = *value;
        }
        const auto system_sum = static_cast<std::uint32_t>(std::min<std::int64_t>(sum, 0xFFFFFFFFll));
        if (system_sum) cache.top_systems.emplace_back(system.name, system_sum);
        // Adds in 64 bits and then clamps, so the total stops at the 32-bit maximum and does not
        // wrap round to a small number.
        cache.total_minutes = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{cache.total_minutes} + system_sum, 0xFFFFFFFFu));
    }
    sort_by_minutes(games);
    sort_by_minutes(cache.top_systems);
    cache.top_games = std::move(games);
    vlm::log::debug(kPlayStatisticsTarget, "[stats] cache calculado");
    return cache;
}

// Takes the front entry of recent_history as the newest, so the list has to be kept with the
// newest first.
std::string last_played_text(const DesktopApp& app, std::string_view never) {
    if (app.recent_history.empty()) return std::string(never);
    const auto& newest = app.recent_history.front();
    return fmt::format("{} — {}", newest.game_name, newest.system_name);
}

// Dropping the cache makes the next draw of the body compute it again, so play time gained since
// the last opening shows up.
void open_play_statistics(DesktopApp& app) {
    app.stats_cache.reset();
    app.show_statistics = true;
}

void play_statistics_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    // Runs on the first draw after the reset and inside the draw call, so that frame waits for the
    // databases. Later frames reuse the cache.
    if (!app.stats_cache) app.stats_cache = compute_play_statistics(app.systems);
    const StatsCache& stats = *app.stats_cache;
    const ImVec4 white = slot_colour(ui::PaletteSlot::accent_text);

    // Everything above the Close button scrolls once it is taller than the
    // screen leaves room for (the lists hold every game played). Its height
    // is what it held on the last frame, up to that room.
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const float room = std::max(screen->WorkPos.y + screen->WorkSize.y - ImGui::GetCursorScreenPos().y - kBelowBody, 120.0f);
    // The ID and the state storage belong to the current ImGui window. The height is therefore
    // read before BeginChild and written after EndChild, both times in the outer window.
    const ImGuiID body_id = ImGui::GetID("##statistics_body_height");
    const float last_height = ImGui::GetStateStorage()->GetFloat(body_id, 0);
    // On the first frame no height is stored, so the child takes the whole room. With a stored
    // height of 300 and room for 500 it takes 300; with 900 it takes 500 and scrolls.
    ImGui::BeginChild("##statistics_body", ImVec2(0, std::min(last_height > 0 ? last_height : room, room)), false);

    // The header card.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, slot_colour(ui::PaletteSlot::accent));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Three text lines plus 10 pixels of padding above and below. A child without a border ignores
    // the window padding unless the flag asks for it. The style values must be pushed before this
    // call, as BeginChild reads them.
    ImGui::BeginChild("##summary", ImVec2(0, line * 3 + 20), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // Four rising bars form a small chart icon. They share a baseline 28 pixels down and start
        // 8 pixels apart; the Dummy below reserves their space in the layout.
        const float heights[] = {10, 16, 22, 28};
        for (int i = 0; i < 4; ++i)
            draw->AddRectFilled(ImVec2(at.x + 8.f * i, at.y + 28 - heights[i]), ImVec2(at.x + 8.f * i + 5, at.y + 28),
                                ImGui::ColorConvertFloat4ToU32(white), 1);
        ImGui::Dummy(ImVec2(28, 28));
        ImGui::SameLine(0, 8);
        ImGui::BeginGroup();
        ImGui::TextColored(white, "%s", std::string(texts.total_played).c_str());
        ImGui::TextColored(white, "%s", format_play_time(stats.total_minutes, texts.never).c_str());
        ImGui::EndGroup();
        ImGui::SameLine(0, 24);
        ImGui::BeginGroup();
        std::uint64_t total_games = 0;
        for (const auto& [path, count] : app.system_game_counts) total_games += count;
        ImGui::TextColored(white, "%s", std::string(texts.total_games).c_str());
        ImGui::TextColored(white, "%llu %s", static_cast<unsigned long long>(total_games),
                           std::string(total_games == 1 ? texts.game_word_one : texts.game_word_many).c_str());
        ImGui::TextColored(white, "%zu %s", app.systems.size(),
                           std::string(app.systems.size() == 1 ? texts.systems_header_one : texts.systems_header_many).c_str());
        ImGui::EndGroup();
        ImGui::SameLine(0, 24);
        ImGui::BeginGroup();
        ImGui::TextColored(white, "%s", std::string(texts.last_played).c_str());
        ImGui::TextColored(white, "%s", ui::with_emoji_stand_ins(shorten_by_characters(last_played_text(app, texts.never), 36, 35)).c_str());
        ImGui::EndGroup();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 10));

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Both columns share the width left after one gap: 608 pixels with a gap of 8 gives 300 each.
    const float column = (ImGui::GetContentRegionAvail().x - spacing) / 2;
    ranking("games", texts.most_played_games, stats.top_games, ui::PaletteSlot::progress_fill, texts.never, column);
    ImGui::SameLine(0, spacing);
    ranking("systems", texts.most_played_systems, stats.top_systems, ui::PaletteSlot::save_fill, texts.never, column);

    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextColored(slot_colour(ui::PaletteSlot::text), "%s", std::string(texts.recent_history).c_str());
    ImGui::Dummy(ImVec2(0, 4));
    if (app.recent_history.empty()) {
        ImGui::TextColored(slot_colour(ui::PaletteSlot::muted_text), "%s", std::string(texts.never).c_str());
    } else {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 1));
        if (ImGui::BeginTable("##history", 2, ImGuiTableFlags_RowBg)) {
            // At most ten entries are listed, and fewer if the history is shorter.
            const std::size_t shown = std::min<std::size_t>(app.recent_history.size(), 10);
            for (std::size_t i = 0; i < shown; ++i) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextColored(slot_colour(ui::PaletteSlot::text), "%s",
                                   ui::with_emoji_stand_ins(app.recent_history[i].game_name).c_str());
                ImGui::TableNextColumn();
                ImGui::TextColored(slot_colour(ui::PaletteSlot::muted_text), "%s",
                                   ui::with_emoji_stand_ins(app.recent_history[i].system_name).c_str());
            }
            // EndTable may be called only when BeginTable returned true, whereas the style value
            // is popped in either case.
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    // Read while the child is still current. The cursor position counts from the top of the
    // content, scrolled or not, so this is the full height and not just the visible part.
    const float body_height = ImGui::GetCursorPosY();
    ImGui::EndChild();
    ImGui::GetStateStorage()->SetFloat(body_id, body_height);
    ImGui::Dummy(ImVec2(0, 10));
    // Starts the 80 pixel button 80 pixels before the right content edge, which aligns it to the
    // right.
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 80);
    if (ui::primary_button(std::string(texts.close).c_str(), 80).clicked) open = false;
}

}  // namespace vlm_desktop::app
