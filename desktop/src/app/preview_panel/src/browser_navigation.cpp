/*
 * Works out cursor places, scroll offsets, menu corners and icon paths from values handed in, and
 * keeps no state of its own. Two numberings run side by side: a system's index in the full systems
 * list, and a place among the listed rows or the display entries. The rows from listed_systems
 * feed the cursor, Shift range and type-ahead functions, whose results must be read in the right
 * numbering. Only type_ahead_step changes its arguments, the prefix and its time, so the caller
 * keeps both from frame to frame.
 */
#include "desktop/src/app/preview_panel/browser_navigation.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/app/game_list/routines.h"

namespace vlm_desktop::ui {

// The place in the result is a cursor position; the value stored there is the system index.
std::vector<std::size_t> listed_systems(const std::vector<DisplayEntry>& entries) {
    std::vector<std::size_t> rows;
    for (const auto& e : entries)
        if (!e.is_header()) rows.push_back(e.system);
    return rows;
}

// Headers count here, so the result suits scrolling and not the cursor: with header, system 4,
// system 7 displayed, system 7 is at display position 2 but at row 1 of listed_systems.
std::optional<std::size_t> display_position(const std::vector<DisplayEntry>& entries, std::size_t system) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].is_header() && entries[i].system == system) return i;
    return std::nullopt;
}

std::size_t browser_cursor(const std::vector<std::size_t>& rows, std::optional<std::size_t> selected) {
    if (!selected) return 0;
    auto it = std::find(rows.begin(), rows.end(), *selected);
    return it == rows.end() ? 0 : static_cast<std::size_t>(it - rows.begin());
}

std::size_t browser_whole_rows(float height) {
    // Written as a negated test so that NaN gives 0 too and never reaches the conversion to an
    // integer.
    if (!(height > 0)) return 0;
    return static_cast<std::size_t>(std::floor(height / kSystemRowPitch));
}

// The minimum of 1 keeps the page keys moving in a list lower than one row.
std::size_t browser_page(float height) { return std::max<std::size_t>(browser_whole_rows(height), 1); }

float scroll_row_into_view(float scroll, std::size_t row, std::size_t page) {
    page = std::max<std::size_t>(page, 1);
    const std::size_t first = scroll > 0 ? static_cast<std::size_t>(std::floor(scroll / kSystemRowPitch)) : 0;
    if (row < first) return static_cast<float>(row) * kSystemRowPitch;
    // With a page of 5 and row 10 at the top, rows 10 to 14 leave the offset alone; row 15 gives
    // 15 - 5 + 1 = 11 as the new top row, so it becomes the last of the page. The test also means
    // row >= page, so the subtraction cannot wrap.
    if (row > first + page - 1) return static_cast<float>(row - page + 1) * kSystemRowPitch;
    return scroll;
}

float clamp_browser_scroll(float scroll, std::size_t entries, std::size_t visible) {
    // Comparing first keeps the unsigned subtraction from wrapping when all entries fit; the
    // offset is then held at 0.
    const float max_offset = entries > visible ? static_cast<float>(entries - visible) * kSystemRowPitch : 0;
    if (!(scroll > 0)) return 0;
    return std::min(scroll, max_offset);
}

std::optional<std::size_t> browser_move_target(std::size_t cursor, std::size_t count, std::size_t page,
                                               const BrowserMoveKeys& k) {
    // Must come before count - 1, which would wrap to a huge value for an empty list.
    if (count == 0) return std::nullopt;
    const std::size_t last = count - 1;
    std::optional<std::size_t> target;
    if (k.up) target = cursor > 0 ? cursor - 1 : 0;
    if (k.down) target = std::min(cursor + 1, last);
    // Compared before subtracting, since the values are unsigned: with a page of 5, cursor 8 goes
    // to 3 and cursor 3 goes to 0.
    if (k.page_up) target = cursor > page ? cursor - page : 0;
    if (k.page_down) target = std::min(cursor + page, last);
    if (k.home) target = 0;
    if (k.end) target = last;
    return target;
}

std::optional<std::size_t> browser_range_target(std::size_t cursor, std::size_t count, std::size_t page,
                                                const BrowserMoveKeys& k) {
    BrowserMoveKeys range = k;
    // With these two cleared, Shift with only an arrow key yields no target.
    range.up = range.down = false;
    return browser_move_target(cursor, count, page, range);
}

// `target` is a system index, not a cursor position. With rows 7, 2, 4, 9, selected 5 and target
// 2, the bounds are 2 and 5 and the result is 2, 4, 5; the 5 comes from the last insert although
// it is not listed.
std::set<std::size_t> shift_range(const std::vector<std::size_t>& rows, std::optional<std::size_t> selected,
                                  std::size_t target) {
    const std::size_t from = selected.value_or(0);
    const std::size_t lo = std::min(from, target), hi = std::max(from, target);
    std::set<std::size_t> out;
    for (auto i : rows)
        if (i >= lo && i <= hi) out.insert(i);
    if (selected) out.insert(*selected);
    return out;
}

std::optional<std::string> typed_character(const std::vector<std::string>& texts) {
    std::optional<std::string> last;
    for (const auto& t : texts) {
        auto cp = vlm::utf8::decode(t);
        if (!cp) continue;
        if (cp->value < 32 || (cp->value >= 127 && cp->value <= 159)) continue;
        // Keeps all bytes of the first character, so an accented letter stays whole.
        last = t.substr(0, cp->length);
    }
    return last;
}

bool type_ahead_step(std::string& text, std::optional<std::chrono::steady_clock::time_point>& time,
                     const std::optional<std::string>& typed, bool backspace,
                     std::chrono::steady_clock::time_point now) {
    // A pause of exactly 800 ms still continues the prefix; no recorded time counts as a pause.
    const bool paused = !time || now - *time > kTypeAheadPause;
    if (typed) {
        if (paused) text.clear();
        text += *typed;
        time = now;
        return true;
    }
    if (backspace && !text.empty()) {
        // Back by one character, not one byte.
        std::size_t cut = text.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        // For "né", three bytes long, the cut starts at 2, steps back over the continuation byte
        // to 1, and leaves "n".
        text.erase(cut);
        time = now;
        // An emptied prefix asks for no lookup, because every name starts with an empty string and
        // the first row would match.
        return !text.empty();
    }
    if (paused) text.clear();
    return false;
}

std::optional<std::size_t> find_type_ahead_match(std::string_view prefix,
                                                 const std::vector<db::SystemListEntry>& systems,
                                                 const std::vector<std::size_t>& rows) {
    const std::string wanted = vlm::text::unicode_lower(prefix);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // An index past the end of the systems list is passed over instead of being read out of
        // bounds.
        if (rows[i] >= systems.size()) continue;
        if (vlm::text::unicode_lower(systems[rows[i]].name).starts_with(wanted)) return i;
    }
    return std::nullopt;
}

Point menu_origin_inside(Point at, float width, float height, const ScreenRect& screen) {
    Point p = at;
    // The left edge is applied last and so wins when the menu is wider than the screen. On a
    // screen from 0 to 800, a 200 wide menu asked for at 700 moves to 596.
    p.x = std::max(screen.left, std::min(p.x, screen.right - 4 - width));
    p.y = std::max(screen.top, std::min(p.y, screen.bottom - 4 - height));
    return p;
}

float system_menu_width(const UiTexts& t, float m_advance) {
    std::size_t longest = 0;
    for (std::string_view label : {t.configure_system_entry, t.rename_system, t.export_list_csv, t.export_list_excel,
                                   t.export_list_html, t.export_hyperspin_xml, t.genres, t.delete_database,
                                   t.audit_system})
        longest = std::max(longest, vlm::utf8::to_u32(label).size());
    // Length is counted in characters, not bytes. With 30 characters and an advance of 10 this is
    // 216 + 48 = 264, inside the limits.
    const float w = m_advance * static_cast<float>(longest) * 0.72f + 20 + 28;
    return std::clamp(w, 180.0f, 300.0f);
}

std::filesystem::path system_icon_path(std::string_view rl_path, const std::optional<std::filesystem::path>& exe_folder,
                                       std::string_view name) {
    const std::filesystem::path resolved = config::exe_dir(rl_path, exe_folder);
    std::filesystem::path base = resolved.has_parent_path() ? resolved.parent_path() : exe_folder.value_or("");
    for (std::string_view step : {"RocketLauncherUI", "Media", "Icons"}) {
        base = find_file_ignore_case(base, step);
        if (base.empty()) return {};
    }
    // The extension is appended as text, so a name with a dot in it keeps everything after the
    // dot.
    return find_file_ignore_case(base, std::string(name) + ".png");
}

}  // namespace vlm_desktop::ui
