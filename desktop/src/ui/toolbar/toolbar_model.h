#pragma once
// The main window's toolbar and small dialogs as plain values: the list
// title with its count, the artwork column stepper, the main menu's
// entries, the success box's lifetime, the fitted image rectangle, the
// audit window's numbers and the Assign genre dialog's preselection. The
// panels draw from these; nothing here touches the GUI toolkit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::ui {

// ---- Title of the view-and-genre list.

// "120 games", "1 game", or "3 of 120" when the list shows fewer games
// than the database holds.
std::string count_text(std::size_t shown, std::size_t total, const UiTexts& texts);

// The list button's title: the view's leading text and, in parentheses,
// the count text, or for the views over every system (`global_view`) the
// shown number with its game word.
std::string view_title(std::string_view leading, bool global_view, std::size_t shown, std::size_t total,
                       const UiTexts& texts);

// ---- Artwork column stepper.
inline constexpr std::size_t kArtworkColsMin = 5, kArtworkColsMax = 8;

struct ColumnStepper {
    std::size_t shown = kArtworkColsMin;  // the stored count held to 5..8
    bool minus_disabled = false, plus_disabled = false;
    std::size_t after_minus = 0, after_plus = 0;  // the count a click stores
    bool operator==(const ColumnStepper&) const = default;
};
ColumnStepper column_stepper(std::size_t artwork_cols);

// ---- Main menu.
enum class MenuAction : std::uint8_t {
    NewDatabase, ManageCategories, ImportDatabases, ImportMame, ImportRomFolder, RepairDatabase,
    Scraper, DownloadCenter, Statistics, Preferences, Controls, About,
};

struct MenuEntry {
    std::string_view icon;
    std::string_view UiTexts::*label;
    std::string_view shortcut;
    MenuAction action;
    bool needs_idle_import = false;  // disabled while an import runs
    bool separator_before = false;
};

// The entries in menu order.
std::span<const MenuEntry> main_menu_entries();
bool menu_entry_enabled(const MenuEntry& entry, bool import_running);

// The popup's geometry: its width, the height used before the first
// measurement, and the slide time.
inline constexpr float kMenuPopupWidth = 265, kMenuDefaultHeight = 379;
inline constexpr double kMenuSlideSeconds = 0.15;

// The slide position after `delta` seconds, moving toward 1 while open
// and toward 0 while closed.
float menu_slide(float t, bool open, double delta_seconds);

// ---- Success box.
inline constexpr std::chrono::milliseconds kSuccessLifetime{5000};
inline constexpr std::chrono::milliseconds kSuccessHoverRepaint{200};

struct SuccessBoxStep {
    bool clear = false;                                // the message goes
    std::optional<std::chrono::milliseconds> repaint;  // draw again by then
    bool operator==(const SuccessBoxStep&) const = default;
};
// One frame of the success box: "[x]" clears it; the pointer over it
// holds it; otherwise it goes once 5 s have passed since `stored` (a
// stored time later than now counts as none passed), and until then asks
// for a repaint when the rest has passed.
SuccessBoxStep success_box_step(bool close_clicked, bool hovered, std::chrono::steady_clock::time_point stored,
                                std::chrono::steady_clock::time_point now);

// ---- The toolbar's right-hand group in a narrow window.
// How far the right-hand toggles give way when the group, `full` wide,
// does not fit the `room` left of the hamburger: 0 every toggle with its
// text, 1 the side-art toggles as their signs alone (saving
// `side_art_saving`), 2 the quick views too (saving `views_saving` more),
// 3 the kiosk clock without its date as well.
int toolbar_compaction(float room, float full, float side_art_saving, float views_saving, float date_saving = 0);
// A toggle's text as its sign alone: what comes before its first space
// (the whole text when it has none).
std::string_view toolbar_sign(std::string_view text);

// ---- Images fitted into a panel.
struct FitRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FitRect&) const = default;
};
// Where an image of `image_w` x `image_h` pixels is drawn in the free space
// at (`x`, `y`) of `avail_w` x `avail_h`: the whole space when stretched,
// else scaled by the smaller ratio (up or down, a ratio that is not a
// number ignored) and centred. Not snapped to whole pixels.
FitRect fit_image_rect(float image_w, float image_h, float x, float y, float avail_w, float avail_h, bool stretch);

// ---- Audit progress.
// done / total, 0 when total is 0.
float audit_fraction(std::uint64_t done, std::uint64_t total);
// The bar's percentage: the fraction times 100 without decimals and "%".
std::string audit_percent_text(float fraction);
// "Game {0} of {1}" filled in.
std::string audit_label(const UiTexts& texts, std::uint64_t done, std::uint64_t total);
// The bar's filled width: the fraction held to 0..1 of the bar.
float audit_fill_width(float fraction, float bar_width);

// ---- Assign genre dialog.
// The picker's item of the choice: 0 ("— No genre —") when there is no
// choice or its id is not listed, else 1 + its position in `genre_ids`.
std::size_t genre_preselected(std::optional<std::int64_t> choice, std::span<const std::int64_t> genre_ids);
// The right-hand button reads "Save" (true) or "Close" (false).
bool genre_choice_changed(std::optional<std::int64_t> choice, std::optional<std::int64_t> current);

}  // namespace vlm_desktop::ui
