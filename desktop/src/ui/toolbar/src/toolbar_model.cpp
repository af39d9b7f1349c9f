/*
 * Pure functions turn the toolbar's and dialogs' raw values, such as counts, times, widths and
 * ids, into texts, flags, sizes and choices. Nothing is remembered between calls: the caller
 * passes in the current slide position, stored time or selection and applies what comes back. Some
 * build on each other, as view_title does on count_text, while the result of audit_fraction suits
 * both audit_percent_text and audit_fill_width. That fraction may pass 1; only the bar's width is
 * capped.
 */
#include "desktop/src/ui/toolbar/toolbar_model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "desktop/src/texts/format.h"

namespace vlm_desktop::ui {

namespace {

std::string_view game_word(std::size_t n, const UiTexts& texts) {
    return n == 1 ? texts.game_word_one : texts.game_word_many;
}

}  // namespace

std::string count_text(std::size_t shown, std::size_t total, const UiTexts& texts) {
    if (shown == total) return fmt::format("{} {}", total, game_word(total, texts));
    return fmt::format("{} {} {}", shown, texts.count_of, total);
}

std::string view_title(std::string_view leading, bool global_view, std::size_t shown, std::size_t total,
                       const UiTexts& texts) {
    const std::string count =
        global_view ? fmt::format("{} {}", shown, game_word(shown, texts)) : count_text(shown, total, texts);
    return fmt::format("{} ({})", leading, count);
}

// Stepping starts from the clamped count: with limits 5 and 8, an input of 3 shows 5 and plus
// leads to 6. after_minus and after_plus are not clamped (4 at the lower end), so use them only
// while their button is enabled.
ColumnStepper column_stepper(std::size_t artwork_cols) {
    ColumnStepper s;
    s.shown = std::clamp(artwork_cols, kArtworkColsMin, kArtworkColsMax);
    s.minus_disabled = artwork_cols < kArtworkColsMin + 1;
    s.plus_disabled = artwork_cols >= kArtworkColsMax;
    s.after_minus = s.shown - 1;
    s.after_plus = s.shown + 1;
    return s;
}

std::span<const MenuEntry> main_menu_entries() {
    using A = MenuAction;
    using T = UiTexts;
    // Static storage keeps the returned span valid after the call.
    static constexpr MenuEntry kEntries[] = {
        {"🗄", &T::menu_new_database, "Ctrl+N", A::NewDatabase},
        {"🏷", &T::menu_manage_categories, "Ctrl+K", A::ManageCategories},
        {"📥", &T::menu_import_databases, "Ctrl+I", A::ImportDatabases, true},
        {"🕹", &T::menu_import_mame, "Ctrl+M", A::ImportMame, true},
        {"📂", &T::menu_import_rom_folder, "Ctrl+R", A::ImportRomFolder, true},
        {"🛠", &T::menu_repair_database, "Ctrl+B", A::RepairDatabase},
        {"🔍", &T::menu_scraper, "Ctrl+S", A::Scraper, false, true},
        {"⬇", &T::menu_download_center, "Ctrl+D", A::DownloadCenter},
        {"📊", &T::menu_statistics, "Ctrl+T", A::Statistics},
        {"⚙", &T::menu_preferences, "Ctrl+P", A::Preferences},
        {"🎮", &T::menu_controls, "Ctrl+J", A::Controls},
        {"ℹ", &T::menu_about, "F1", A::About, false, true},
    };
    return kEntries;
}

bool menu_entry_enabled(const MenuEntry& entry, bool import_running) {
    return !(entry.needs_idle_import && import_running);
}

// A negative delta counts as zero, so the menu never slides backwards.
float menu_slide(float t, bool open, double delta_seconds) {
    const float step = static_cast<float>(std::max(delta_seconds, 0.0) / kMenuSlideSeconds);
    return open ? std::min(1.0f, t + step) : std::max(0.0f, t - step);
}

// The order of the checks matters: a close click beats hovering, and hovering beats expiry.
SuccessBoxStep success_box_step(bool close_clicked, bool hovered, std::chrono::steady_clock::time_point stored,
                                std::chrono::steady_clock::time_point now) {
    using std::chrono::milliseconds;
    if (close_clicked) return {true, std::nullopt};
    if (hovered) return {false, kSuccessHoverRepaint};
    const auto elapsed = now > stored ? now - stored : std::chrono::steady_clock::duration::zero();
    if (elapsed >= kSuccessLifetime) return {true, std::nullopt};
    // Rounded up, so the repaint never comes before the box is due to go.
    return {false, std::chrono::ceil<milliseconds>(kSuccessLifetime - elapsed)};
}

// The smaller ratio decides: 100 x 200 in 800 x 600 has ratios 8 and 3, so it becomes 300 x 600
// with 250 free on each side.
FitRect fit_image_rect(float image_w, float image_h, float x, float y, float avail_w, float avail_h, bool stretch) {
    if (stretch) return {x, y, avail_w, avail_h};
    // fmin ignores a ratio that is not a number in favour of the other.
    const float s = std::fmin(avail_w / image_w, avail_h / image_h);
    const float w = image_w * s, h = image_h * s;
    return {x + (avail_w - w) * 0.5f, y + (avail_h - h) * 0.5f, w, h};
}

float audit_fraction(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
}

std::string audit_percent_text(float fraction) { return fmt::format("{:.0f}%", fraction * 100.0f); }

std::string audit_label(const UiTexts& texts, std::uint64_t done, std::uint64_t total) {
    const std::string d = std::to_string(done), t = std::to_string(total);
    return fill_placeholders(texts.game_of, {{"0", d}, {"1", t}});
}

// A negative or NaN fraction fails the comparison and gives an empty bar.
float audit_fill_width(float fraction, float bar_width) {
    return fraction > 0 ? std::min(fraction, 1.0f) * bar_width : 0.0f;
}

// Index 0 means no genre, so list positions shift by one: with ids 7, 3, 9 the choice 3 gives 2.
std::size_t genre_preselected(std::optional<std::int64_t> choice, std::span<const std::int64_t> genre_ids) {
    if (!choice) return 0;
    auto it = std::find(genre_ids.begin(), genre_ids.end(), *choice);
    return it == genre_ids.end() ? 0 : static_cast<std::size_t>(it - genre_ids.begin()) + 1;
}

bool genre_choice_changed(std::optional<std::int64_t> choice, std::optional<std::int64_t> current) {
    return choice && (!current || *current != *choice);
}

// Savings add up level by level. Without a date to drop, level 2 is the last even if the group
// still does not fit.
int toolbar_compaction(float room, float full, float side_art_saving, float views_saving, float date_saving) {
    if (full <= room) return 0;
    if (full - side_art_saving <= room) return 1;
    if (full - side_art_saving - views_saving <= room || date_saving <= 0) return 2;
    return 3;
}

// The result points into the caller's text and must not outlive it.
std::string_view toolbar_sign(std::string_view text) {
    const auto space = text.find(' ');
    return space == std::string_view::npos ? text : text.substr(0, space);
}

}  // namespace vlm_desktop::ui
