// The systems browser on the toolkit: header bar with the "+" button, the
// grouped list with icons, the scroll bar and the filter field; the
// pointer and the keys on it, drag and drop, and the two menus it hosts.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "common/text.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/app/game_list/routines.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/app/preview_panel/browser_navigation.h"
#include "desktop/src/app/preview_panel/side_panel.h"
#include "desktop/src/app/preview_panel/system_actions.h"
#include "desktop/src/app/preview_panel/systems_browser.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/menu_frame.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/scrollbar.h"
#include "desktop/src/ui/widgets/small_widgets.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

// The browser's colour roles by the palette's slot names.
constexpr S kRowFill = S::panel_fill, kFocusedSelection = S::accent, kHoverFill = S::selection_fill,
            kName = S::text, kBullet = S::muted_text, kFocusedName = S::accent_text, kLine = S::outline,
            kHeaderFill = S::header_fill, kCategoryLabel = S::label_text, kArrow = S::collapse_arrow,
            kFilterFill = S::field_fill, kIndicator = S::panel_border, kBarFill = S::button_fill,
            kFocusedBullet = S::button_border, kPlusHover = S::accent, kBarText = S::text,
            kEmptyText = S::muted_text, kSelection = S::unfocused_selection_fill,
            kSelectionText = S::unfocused_selection_text;

// Headers and systems share this one height, so a scroll offset and a row number convert into each
// other by a single division or multiplication.
constexpr float kPitch = kSystemRowPitch;
// Values for app.focus_region: focus_by_press stores the first when the list takes the keyboard,
// filter_bar stores the second while its field is active and reads it to hand the field the focus.
constexpr int kFocusSystems = 7, kFocusFilter = 8;

ImVec2 vec(float x, float y) { return ImVec2(x, y); }
ImU32 col(S slot) { return to_imgui(context_palette()[slot]); }
ImU32 col(S slot, std::uint8_t alpha) { return to_imgui(translucent(context_palette()[slot], alpha)); }

// Ticks are kept as database paths, not as indices, so this is a linear search by path. The index
// is not checked here; the caller must pass a valid one.
bool ticked(const app::DesktopApp& app, std::size_t i) {
    const std::string path = app.systems[i].db_path.string();
    return std::any_of(app.selected_systems.begin(), app.selected_systems.end(),
                       [&](const std::string& p) { return app::same_db_path(p, path); });
}
// An index past the end is ignored and a path already in the list is not added twice, so
// overlapping ranges can be ticked one after another.
void tick(app::DesktopApp& app, std::size_t i) {
    if (i < app.systems.size() && !ticked(app, i)) app.selected_systems.push_back(app.systems[i].db_path.string());
}
// Removes each stored path that counts as the same database. Unlike tick, it does not check the
// index.
void untick(app::DesktopApp& app, std::size_t i) {
    const std::string path = app.systems[i].db_path.string();
    std::erase_if(app.selected_systems, [&](const std::string& p) { return app::same_db_path(p, path); });
}

// The selection step: the view of the system left is stored, the new one
// becomes current; an edited game is left through the one guard first.
void select_system(app::DesktopApp& app, std::size_t index) {
    if (index >= app.systems.size()) return;
    // The callback holds its own copy of the index and tests it again, so it does not rely on the
    // list having kept its length between the call and the moment it runs.
    app::leave_edited_game(app, [index](app::DesktopApp& a) {
        if (index >= a.systems.size()) return;
        // Must come before selected_system changes, since it is the system being left whose view
        // is stored.
        app::save_view_state(a);
        // Kept so that the highlight can go back. With nothing selected before, a failed opening
        // leaves nothing selected again.
        const std::optional<std::size_t> before = a.selected_system;
        a.selected_system = index;
        app::open_database_in_background(a, a.systems[index].db_path);
        // A database that could not be opened: the open one stays
        // highlighted over its own games.
        if (!app::same_db_path(a.current_db_path, a.systems[index].db_path.string())) a.selected_system = before;
    });
}

// Asks for a frame without delay; without a frame_gui the call does nothing.
void repaint(app::DesktopApp& app) {
    if (app.frame_gui) app.frame_gui->request_repaint(Millis(0));
}

std::string category_label(const std::vector<BrowserCategory>& cats, const std::string& key) {
    for (const auto& c : cats)
        if (c.key == key) return c.label;
    // A key with no matching category is shown as it is, so the header still gets a text.
    return key;
}

void grip(ImDrawList* dl, float right, float cy, ImU32 colour) {
    // Six dots in two columns, centred 10 and 6 left of the given right edge, with rows 3.5 apart
    // around cy.
    for (float dx : {10.0f, 6.0f})
        for (float dy : {-3.5f, 0.0f, 3.5f}) dl->AddCircleFilled(vec(right - dx, cy + dy), 1.3f, colour);
}

// The display list of the application's systems, filter and categories.
std::vector<DisplayEntry> app_display_list(const app::DesktopApp& app, const std::vector<BrowserCategory>& categories) {
    // The systems go in by pointer, and the filter, categories and collapsed keys decide what is
    // listed. filter_bar calls this a second time after an edit, so both lists come from the same
    // inputs.
    DisplayListInput in;
    in.systems = &app.systems;
    in.filter = app.systems_filter;
    in.show_categories = app.config.show_categories;
    in.categories = categories;
    in.collapsed = app.collapsed_categories;
    return build_display_list(in);
}

struct Layout {
    float left = 0, top = 0, width = 0;
    // Screen rectangles, set once in systems_browser: the bar stands to the right of the list, and
    // the filter runs under both.
    ImRect list, bar, filter;
    // Number of whole rows that fit in the list's height; the scroll limits are worked out from
    // it.
    std::size_t visible = 0;
};

// Working data for one call of systems_browser, built afresh each time. Three kinds of index meet
// here and must not be mixed: an index into app.systems, a position in entries (which gives the
// height on screen), and a position in rows (the keyboard cursor).
struct Frame {
    app::DesktopApp& app;
    const UiTexts& texts;
    const SidePanelTextures& textures;
    bool disabled;
    Layout l;
    std::vector<BrowserCategory> categories;
    // What is shown from top to bottom, headers included. Changes to the filter or to collapsed
    // categories during the frame do not alter it; they show in the next frame.
    std::vector<DisplayEntry> entries;
    // Indices into app.systems of the listed systems, without the headers.
    std::vector<std::size_t> rows;
};

// Takes a position in rows and turns it into a system, then into a display position for scrolling.
// With entries header, system 4, system 2 and rows {4, 2}, cursor 1 means system 2, which stands
// at display position 2.
void move_cursor_to(Frame& f, std::size_t cursor) {
    if (cursor >= f.rows.size()) return;
    const std::size_t system = f.rows[cursor];
    if (auto pos = display_position(f.entries, system))
        f.app.systems_scroll = scroll_row_into_view(f.app.systems_scroll, *pos, browser_page(f.l.list.GetHeight()));
    // Skipped when the cursor lands on the system already selected, so Home at the top does not
    // open the same database again.
    if (f.app.selected_system != system) select_system(f.app, system);
    repaint(f.app);
}

// ---- Keys, type-ahead, wheel.

bool keys_allowed(const Frame& f) {
    // The list takes keys only when no text field wants the input, no widget is held, and no modal
    // or launch lock is in the way. The test for empty rows also protects the indexing of f.rows
    // in browser_keys.
    const app::DesktopApp& app = f.app;
    return !f.disabled && app.systems_focused && !app.launch_lock && !ImGui::GetIO().WantTextInput &&
           ImGui::GetActiveID() == 0 && !f.rows.empty() && !app::is_modal_active(app);
}

// A configured name that cannot be parsed gives way to the fallback, so a bad setting still leaves
// the arrow key working.
std::string configured_key(const std::string& name, const char* fallback) {
    return parse_key_name(name) ? name : std::string(fallback);
}

void browser_keys(Frame& f) {
    app::DesktopApp& app = f.app;
    FrameInput* input = app.frame_input;
    // Done before the early return below, so the letters typed so far are dropped once the focus
    // is elsewhere and cannot join a later search.
    if (!app.systems_focused) app.system_type_ahead_text.clear();
    if (!input || !keys_allowed(f)) return;
    const std::size_t page = browser_page(f.l.list.GetHeight());
    const std::size_t cursor = browser_cursor(f.rows, app.selected_system);

    // The Shift combinations are consumed first, so that a Shift+End press is already gone from
    // the input when plain End is looked for further down.
    BrowserMoveKeys range;
    range.home = consume_shift_key(*input, "Home");
    range.end = consume_shift_key(*input, "End");
    range.page_up = consume_shift_key(*input, "PageUp");
    range.page_down = consume_shift_key(*input, "PageDown");
    // A range only adds ticks and scrolls its far end into view. The selected system stays as it
    // is, so it remains the anchor and no database is opened.
    if (auto target = browser_range_target(cursor, f.rows.size(), page, range)) {
        for (auto i : shift_range(f.rows, app.selected_system, f.rows[*target])) tick(app, i);
        if (auto pos = display_position(f.entries, f.rows[*target]))
            app.systems_scroll = scroll_row_into_view(app.systems_scroll, *pos, page);
        repaint(app);
    }

    BrowserMoveKeys moves;
    moves.up = consume_key(*input, configured_key(app.config.keys.up, "ArrowUp"));
    moves.down = consume_key(*input, configured_key(app.config.keys.down, "ArrowDown"));
    moves.page_up = consume_key(*input, "PageUp");
    moves.page_down = consume_key(*input, "PageDown");
    moves.home = consume_key(*input, "Home");
    moves.end = consume_key(*input, "End");
    if (auto target = browser_move_target(cursor, f.rows.size(), page, moves)) move_cursor_to(f, *target);

    std::vector<std::string> typed;
    for (const auto& e : input->events())
        if (e.kind == InputEvent::Kind::Text) typed.push_back(e.text);
    // Backspace is only looked at, not consumed; type_ahead_step gets it together with the typed
    // character and the time.
    const bool backspace = input->has_key_press("Backspace");
    const auto now = app::Clock::now();
    if (type_ahead_step(app.system_type_ahead_text, app.system_type_ahead_time, typed_character(typed), backspace,
                        now)) {
        // The match is a position among the listed rows, the same kind of index move_cursor_to
        // expects. Without a match the typed text is kept and the selection does not move.
        if (auto match = find_type_ahead_match(app.system_type_ahead_text, app.systems, f.rows))
            move_cursor_to(f, *match);
        repaint(app);
    }
}

// A press anywhere in the panel gives the list the keyboard.
void focus_by_press(Frame& f, const ImRect& panel) {
    app::DesktopApp& app = f.app;
    if (f.disabled || app::is_modal_active(app) || app.exit_dialog_open) return;
    bool pressed = false;
    // Left, right and middle button all count.
    for (int b = 0; b < 3; ++b) pressed |= ImGui::IsMouseClicked(b);
    const ImVec2 at = ImGui::GetIO().MousePos;
    if (!pressed || !panel.Contains(at)) return;
    // Inverts the row placement of draw_list. A press in the header bar can give a negative
    // number, hence the test for y >= 0 before the conversion to an unsigned type.
    const float y = std::floor((at.y - f.l.list.Min.y + app.systems_scroll) / kPitch);
    if (y >= 0 && static_cast<std::size_t>(y) < f.entries.size()) {
        const DisplayEntry& e = f.entries[static_cast<std::size_t>(y)];
        // A press on the row of the system already selected returns before the focus changes. The
        // Contains test is needed because a row scrolled out of the list can lie, by its number,
        // under the header bar or the filter.
        if (!e.is_header() && app.selected_system == e.system && f.l.list.Contains(at)) return;
    }
    app.systems_focused = true;
    // Cleared together with setting the other flag, so the two lists do not both claim the keys.
    app.games_focused = false;
    app.focus_region = kFocusSystems;
}

void wheel_and_clamp(Frame& f) {
    app::DesktopApp& app = f.app;
    ImGuiIO& io = ImGui::GetIO();
    if (!f.disabled && ImGui::IsMouseHoveringRect(f.l.list.Min, f.l.list.Max) && io.MouseWheel != 0) {
        app.systems_scroll -= io.MouseWheel * kWheelNotch;  // the delta in points
        // The wheel movement is used up here, so code running later in the same frame does not
        // scroll by it as well.
        io.MouseWheel = 0;
    }
    if (app.scroll_to_system) {
        // A request for one time only: it is dropped even when nothing is selected or the selected
        // system is not listed.
        app.scroll_to_system = false;
        if (app.selected_system)
            if (auto pos = display_position(f.entries, *app.selected_system)) {
                app.systems_scroll = scroll_row_into_view(app.systems_scroll, *pos, browser_page(f.l.list.GetHeight()));
                repaint(app);
            }
    }
    // Comes after the keys, the wheel and the request, so one clamp covers them all. It also pulls
    // the offset back when the list has become shorter since the last frame.
    app.systems_scroll = clamp_browser_scroll(app.systems_scroll, f.entries.size(), f.l.visible);
}

// ---- Rows.

void system_row_mouse(Frame& f, std::size_t index, bool hovered, bool clicked) {
    app::DesktopApp& app = f.app;
    const ImGuiIO& io = ImGui::GetIO();
    // A release that ends a running drag over a row is not treated as a click. This works because
    // drag_and_drop clears the flag only after the rows have been handled.
    if (clicked && !app.system_drag_active) {
        if (io.KeyCtrl || io.KeySuper) {
            if (ticked(app, index)) {
                untick(app, index);
            } else {
                tick(app, index);
                // The open system joins the set when another is ticked: with system 2 selected,
                // Ctrl and a click on 5 ticks both. Unticking removes only the row clicked.
                if (app.selected_system) tick(app, *app.selected_system);
            }
        } else if (io.KeyShift) {
            // The range runs over f.rows, so it follows what is listed. Without a selected system
            // there is no anchor, and only the clicked row is ticked.
            if (app.selected_system)
                for (auto i : shift_range(f.rows, app.selected_system, index)) tick(app, i);
            else
                tick(app, index);
        } else if (app.selected_system != index) {
            // Ticks go when a plain click selects another system; a plain click on the one already
            // selected leaves them alone.
            app.selected_systems.clear();
            select_system(app, index);
        }
    }
    // The row must already be selected, which the first click of the pair normally brings about. A
    // rename in progress is not replaced by a new one.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && app.selected_system == index &&
        !app.rename_system_target) {
        app.rename_system_target = app.systems[index].db_path.string();
        app.rename_system_buffer = app.systems[index].name;
        app.rename_system_error.clear();
    }
    if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right) && !app.detail_editing) {
        app.game_menu.reset();
        const Point at{io.MousePos.x, io.MousePos.y};
        // With nothing ticked the menu belongs to this row, which also becomes selected. With
        // ticks present the row joins them and the menu for several systems opens instead, leaving
        // the selection alone.
        if (app.selected_systems.empty()) {
            if (app.selected_system != index) select_system(app, index);
            app.system_menu = std::make_pair(index, at);
        } else {
            tick(app, index);
            app.system_menu.reset();
            app.selection_menu.reset();
            app.system_multi_menu = at;
        }
    }
}

void paint_system_row(Frame& f, std::size_t index, const ImRect& r, bool hovered, bool draggable) {
    app::DesktopApp& app = f.app;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool focus = app.systems_focused;
    const bool selected = app.selected_system == index;
    // holds_alternative has to be tested before std::get, which throws when the drag carries a
    // category key.
    const bool dragged = app.system_drag_active && app.system_drag && std::holds_alternative<std::size_t>(*app.system_drag) &&
                         std::get<std::size_t>(*app.system_drag) == index;
    // The first matching state decides the fill: dragged, then selected, then ticked, then
    // hovered. A row both selected and ticked therefore looks selected.
    ImU32 fill = col(kRowFill);
    if (dragged)
        fill = col(kFocusedSelection, 160);
    else if (selected)
        fill = col(focus ? kFocusedSelection : kSelection);
    else if (ticked(app, index))
        fill = col(kFocusedSelection, 100);
    else if (hovered)
        fill = col(kHoverFill);
    dl->AddRectFilled(r.Min, r.Max, fill);
    dl->AddLine(vec(r.Min.x + 4, r.Max.y - 0.5f), vec(r.Max.x - 4, r.Max.y - 0.5f), col(kLine), 0.5f);
    const float cy = (r.Min.y + r.Max.y) / 2;
    const auto& system = app.systems[index];

    // The lookup goes by system name; the loader builds the icon's path and has the texture made,
    // and the release function is handed over with it for the cache's use.
    const SystemIcon& icon = cached_system_icon(
        app.system_icon_cache, app.system_icon_lru, app.system_icon_cache_limit, system.name,
        [&] {
            return load_system_icon(system_icon_path(app.config.rl_path, app.program_dir.empty()
                                                                             ? std::nullopt
                                                                             : std::optional(app.program_dir),
                                                     system.name),
                                    f.textures.make_icon);
        },
        f.textures.release);
    if (icon.state == SystemIcon::State::texture) {
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(icon.texture)), vec(r.Min.x + 8, cy - 7),
                     vec(r.Min.x + 22, cy + 7));
    } else {
        const S bullet = selected ? (focus ? kFocusedBullet : kSelectionText) : kBullet;
        paint_text(dl, vec(r.Min.x + 8, cy), TextAnchor::left, 14, "\xE2\x80\xA2", context_palette()[bullet]);
    }
    Rgba name = context_palette()[selected ? (focus ? kFocusedName : kSelectionText) : kName];
    // An audit result overrides the name's colour even on a selected row: green for true, red for
    // false. A system without a result keeps its normal colour.
    if (auto audit = app.audit_system_status.find(system.db_path); audit != app.audit_system_status.end())
        name = audit->second ? Rgba{80, 200, 100, 255} : Rgba{220, 70, 70, 255};
    // Keeps a long name inside its row; the clip is intersected with the list's own, so partly
    // scrolled rows stay cut at the edge.
    dl->PushClipRect(r.Min, r.Max, true);
    paint_text(dl, vec(r.Min.x + 26, cy), TextAnchor::left, 11, with_emoji_stand_ins(system.name).c_str(), name);
    dl->PopClipRect();
    if (draggable && (hovered || dragged)) grip(dl, r.Max.x, cy, col(kBullet, 160));
}

void paint_header(Frame& f, const std::string& key, const ImRect& r, bool highlighted) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.Min, r.Max, highlighted ? col(kFocusedSelection) : col(kHeaderFill));
    dl->AddLine(vec(r.Min.x, r.Max.y - 0.5f), vec(r.Max.x, r.Max.y - 0.5f), col(kLine), 0.5f);
    const float cy = (r.Min.y + r.Max.y) / 2;
    const bool collapsed = f.app.collapsed_categories.contains(key);
    paint_text(dl, vec(r.Min.x + 6, cy), TextAnchor::left, 9, collapsed ? "\xE2\x96\xB6" : "\xE2\x96\xBC",
               context_palette()[kArrow]);
    paint_text(dl, vec(r.Min.x + 19, cy), TextAnchor::left, 10.5f,
               with_emoji_stand_ins(category_label(f.categories, key)).c_str(),
               context_palette()[highlighted ? kFocusedName : kCategoryLabel]);
    // Shown under the same condition as draw_list uses to begin a header drag, so the handle
    // appears only where it works.
    if (f.app.systems_filter.empty()) grip(dl, r.Max.x, cy, col(kCategoryLabel, 80));
}

// A press on a row or header that may become a drag.
void start_drag(app::DesktopApp& app, std::variant<std::size_t, std::string> what) {
    // Only notes what was pressed. The drag stays inactive until drag_and_drop sees enough
    // movement, so a press without movement remains an ordinary click.
    app.system_drag = std::move(what);
    app.system_drag_active = false;
}

void draw_list(Frame& f) {
    app::DesktopApp& app = f.app;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    const ImRect& list = f.l.list;
    dl->AddRectFilled(list.Min, list.Max, col(kRowFill));
    dl->PushClipRect(list.Min, list.Max, true);
    const bool filter_empty = app.systems_filter.empty();
    // Limited to zero before the conversion, since a negative float has no defined value as an
    // unsigned integer.
    const std::size_t first = static_cast<std::size_t>(std::max(0.0f, std::floor(app.systems_scroll / kPitch)));
    // Exclusive end, one row beyond the whole ones to allow for a row cut by the edge. With 10
    // whole rows and first at 3, rows 3 to 13 are drawn if the list is that long.
    const std::size_t last = std::min(f.entries.size(), first + f.l.visible + 1);
    const bool dragging_system = app.system_drag_active && app.system_drag &&
                                 std::holds_alternative<std::size_t>(*app.system_drag);
    ImGui::PushID("sys_rows");
    for (std::size_t i = first; i < last; ++i) {
        const float top = list.Min.y + kPitch * static_cast<float>(i) - app.systems_scroll;
        const ImRect r(vec(list.Min.x, top), vec(list.Max.x, top + kPitch));
        if (r.Max.y <= list.Min.y || r.Min.y >= list.Max.y) continue;
        const DisplayEntry& e = f.entries[i];
        // Headers take their id from the key and systems from their index, not from the position
        // on screen, so scrolling during a press does not pass the press to another row.
        const ImGuiID id = e.is_header() ? window->GetID(("sys_cat_hdr_" + *e.header).c_str())
                                         : window->GetID(static_cast<int>(e.system));
        // Only the part inside the list takes the pointer.
        ImRect hit = r;
        hit.ClipWith(list);
        ImGui::ItemAdd(hit, id);
        bool hovered = false, held = false;
        const bool clicked = !f.disabled && ImGui::ButtonBehavior(hit, id, &hovered, &held);
        // True on the frame the button goes down, whereas clicked comes on release. The drag is
        // thus prepared first, and by the time of the click it is known whether it became active.
        const bool press_here = !f.disabled && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        if (e.is_header()) {
            if (press_here && filter_empty) start_drag(app, *e.header);
            if (clicked && !app.system_drag_active) {
                // erase returns how many keys it removed; zero means the category was open, so it
                // is collapsed by inserting it. The change is stored at once, and the list takes
                // its new shape in the next frame.
                if (!app.collapsed_categories.erase(*e.header)) app.collapsed_categories.insert(*e.header);
                app::save_collapsed_categories(app.program_dir, app.collapsed_categories);
                app.systems_scroll = 0;
            }
            const float centre = (r.Min.y + r.Max.y) / 2;
            // A header lights up while a dragged system is less than one row height from its
            // centre, above or below. That takes the place of the insertion line, which
            // drag_and_drop leaves out near headers.
            paint_header(f, *e.header, r, dragging_system && std::abs(app.system_drag_y - centre) < kPitch);
        } else {
            // No drag begins while a filter is set or on the row being renamed; such a row shows
            // no grip either.
            const bool draggable = filter_empty && !(app.rename_system_target &&
                                                     app::same_db_path(*app.rename_system_target,
                                                                       app.systems[e.system].db_path.string()));
            if (press_here && draggable) start_drag(app, e.system);
            // Runs before the painting, so the row can already show the ticks or selection this
            // click brought about.
            if (!f.disabled) system_row_mouse(f, e.system, hovered, clicked);
            paint_system_row(f, e.system, r, hovered && !f.disabled, draggable);
        }
    }
    ImGui::PopID();
    dl->PopClipRect();
}

// While a drag runs: its activation, the ghost and the drop indicator; the
// drop on release.
void drag_and_drop(Frame& f) {
    app::DesktopApp& app = f.app;
    if (!app.system_drag) return;
    const ImGuiIO& io = ImGui::GetIO();
    FrameInput* input = app.frame_input;
    // Cancels without dropping. The key press is not consumed here, so menus sees the same Escape
    // later in the frame.
    if ((input && input->has_key_press("Escape")) || f.disabled) {
        app.system_drag.reset();
        app.system_drag_active = false;
        return;
    }
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // Measured on the movement since the last frame, not since the press: a step of (2, 1) has
        // length 2.24 and starts the drag, while (1, 1) with 1.41 does not. Once set, the flag
        // stays until the drag ends.
        if (std::hypot(io.MouseDelta.x, io.MouseDelta.y) > 2) app.system_drag_active = true;
        // With no valid pointer position the last good height is kept.
        if (ImGui::IsMousePosValid()) app.system_drag_y = io.MousePos.y;
    }
    const ImRect& list = f.l.list;
    // Computed once for both the indicator and the drop. It is used as a gap between entries: t -
    // 1 lies above it and t below, hence the checks at both ends further down.
    const std::size_t t = drop_target(app.system_drag_y, list.Min.y, app.systems_scroll, f.entries.size());
    if (app.system_drag_active) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->PushClipRect(list.Min, list.Max, true);
        const float y = app.system_drag_y;
        const ImVec2 gmin(list.Min.x + 2, y - 11), gmax(list.Max.x - 2, y + 9);
        const bool is_system = std::holds_alternative<std::size_t>(*app.system_drag);
        std::optional<std::size_t> p;
        if (is_system) {
            const std::size_t s = std::get<std::size_t>(*app.system_drag);
            dl->AddRectFilled(gmin, gmax, col(kIndicator, 45), 3);
            dl->AddRect(gmin, gmax, col(kIndicator, 140), 3, 0, 1);
            // The dragged index is tested each frame, in case the list has become shorter during
            // the drag.
            if (s < app.systems.size())
                paint_text(dl, vec(list.Min.x + 26, y - 1), TextAnchor::left, 11,
                           with_emoji_stand_ins(app.systems[s].name).c_str(),
                           translucent(context_palette()[kName], 180));
            const bool header_near = (t > 0 && f.entries[t - 1].is_header()) ||
                                     (t < f.entries.size() && f.entries[t].is_header());
            if (!header_near) p = t;
        } else {
            const std::string& key = std::get<std::string>(*app.system_drag);
            dl->AddRectFilled(gmin, gmax, col(kHeaderFill, 200), 3);
            dl->AddRect(gmin, gmax, col(kIndicator), 3, 0, 1.5f);
            paint_text(dl, vec(list.Min.x + 19, y - 1), TextAnchor::left, 10.5f,
                       with_emoji_stand_ins(category_label(f.categories, key)).c_str(),
                       translucent(context_palette()[kCategoryLabel], 220));
            // A category goes before the next header of another category, or to the end. With
            // headers A at 0, B at 3 and C at 6 in 8 entries, dragging A with t = 1 puts the line
            // at 3, and t = 7 puts it at 8.
            p = f.entries.size();
            for (std::size_t i = t; i < f.entries.size(); ++i)
                if (f.entries[i].is_header() && *f.entries[i].header != key) {
                    p = i;
                    break;
                }
        }
        if (p) {
            // A gap scrolled out of view is drawn on the nearest edge of the list.
            const float line_y = std::clamp(list.Min.y + kPitch * static_cast<float>(*p) - app.systems_scroll,
                                            list.Min.y, list.Max.y);
            dl->AddLine(vec(list.Min.x + 2, line_y), vec(list.Max.x - 2, line_y), col(kIndicator), 2);
            dl->AddCircleFilled(vec(list.Min.x + 4, line_y), 3.5f, col(kIndicator));
        }
        dl->PopClipRect();
        if (app.frame_gui) app.frame_gui->request_repaint(Millis(0));
    }
    // The drag goes on only while the button is down. Testing the held state as well as the
    // release ends the drag even if the release itself was not seen.
    if (!ImGui::IsMouseReleased(ImGuiMouseButton_Left) && ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
    if (app.system_drag_active) {
        if (std::holds_alternative<std::size_t>(*app.system_drag))
            apply_system_drop(app, std::get<std::size_t>(*app.system_drag), t, f.entries);
        else
            apply_category_drop(app, std::get<std::string>(*app.system_drag), t, f.entries, f.categories);
    }
    // Reset only after the drop, because the category key passed to it is a reference into
    // system_drag.
    app.system_drag.reset();
    app.system_drag_active = false;
}

// ---- Header bar, filter, menus.

void header_bar(Frame& f, float left, float top, float width) {
    app::DesktopApp& app = f.app;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(vec(left, top), vec(left + width, top + 24), col(kBarFill));
    paint_text(dl, vec(left + width / 2, top + 12), TextAnchor::centre, 12.5f,
               systems_header_text(app.systems.size(), f.texts).c_str(), context_palette()[kBarText]);
    // An 18 by 18 square, 4 from the right edge and 3 from the top of the 24 high bar.
    const ImRect plus(vec(left + width - 22, top + 3), vec(left + width - 4, top + 21));
    const ImGuiID id = window->GetID("##new_database_plus");
    ImGui::ItemAdd(plus, id);
    bool hovered = false, held = false;
    const bool clicked = !f.disabled && ImGui::ButtonBehavior(plus, id, &hovered, &held);
    if (hovered && !f.disabled) {
        dl->AddRectFilled(plus.Min, plus.Max, col(kPlusHover), 3);
        dl->AddRect(plus.Min, plus.Max, col(kIndicator), 3, 0, 1);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    } else {
        add_premultiplied_rect_filled(dl, plus.Min, plus.Max, kSystemsPlusFill, 3);
        dl->AddRect(plus.Min, plus.Max, to_imgui(Rgba{133, 133, 133, 60}), 3, 0, 1);
    }
    const bool lit = hovered && !f.disabled;
    paint_text(dl, vec((plus.Min.x + plus.Max.x) / 2, (plus.Min.y + plus.Max.y) / 2), TextAnchor::centre, 14, "+",
               context_palette()[lit ? kFocusedName : kBarText]);
    // The window opens with empty fields, a marker to recentre it and a flag for its first focus.
    // The flag sits in the current window's state storage under an id made from that window's id
    // stack.
    if (clicked) {
        app.show_new_database = true;
        app.new_db_name.clear();
        app.new_db_category.clear();
        if (app.frame_gui) app.frame_gui->set_recentre_marker("new_database");
        ImGui::GetStateStorage()->SetBool(ImGui::GetID("##new_db_focus_once"), true);
    }
}

void filter_bar(Frame& f) {
    app::DesktopApp& app = f.app;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImRect& r = f.l.filter;
    dl->AddRectFilled(r.Min, r.Max, col(kFilterFill));
    dl->AddLine(r.Min, vec(r.Max.x, r.Min.y), col(kLine), 1);
    // Centres the field: the 11 is the font size and the 4 is twice the vertical padding of 2, so
    // a bar 22 high leaves 3.5 above it.
    ImGui::SetCursorScreenPos(vec(r.Min.x + 4, r.Min.y + (r.GetHeight() - 11 - 4) / 2));
    ScopedFontSize size(11);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, vec(4, 2));
    // Kept at 1 or more, since the toolkit gives zero and negative widths meanings of their own.
    ImGui::SetNextItemWidth(std::max(r.GetWidth() - 8, 1.0f));
    if (f.disabled) ImGui::BeginDisabled(true);
    // The focus call applies to the next widget, so it has to stand directly before the text
    // field.
    if (focus_wanted_anew("##systems_filter_focus",
                          app.focus_region == kFocusFilter && !app::is_modal_active(app) && !f.disabled))
        ImGui::SetKeyboardFocusHere();
    const std::string hint = with_emoji_stand_ins(f.texts.filter_systems_hint);
    const bool changed = ui::text_field_with_hint("##systems_filter", hint.c_str(), &app.systems_filter);
    if (ImGui::IsItemActive()) app.focus_region = kFocusFilter;
    if (f.disabled) ImGui::EndDisabled();
    ImGui::PopStyleVar();
    if (!changed) return;
    app.systems_scroll = 0;
    // f.entries was built before this edit, so the list is worked out again with the new filter. A
    // selected system that is still listed stays selected.
    const std::vector<std::size_t> now_listed = listed_systems(app_display_list(app, f.categories));
    if (app.selected_system && std::find(now_listed.begin(), now_listed.end(), *app.selected_system) != now_listed.end())
        return;
    // Otherwise the first system, in the order of app.systems, whose lower-case name contains the
    // text is selected: "me" finds "Games". An empty filter matches the first system; with no
    // match the selection stays.
    const std::string wanted = vlm::text::unicode_lower(app.systems_filter);
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (vlm::text::unicode_lower(app.systems[i].name).find(wanted) != std::string::npos) {
            select_system(app, i);
            return;
        }
}

// A menu's frame at `at`, over everything; false when it closes itself.
bool menu_host(const char* id, Point at, float width, float reach_w, float reach_h, float clamp_h,
               const std::function<void()>& body) {
    // clamp_h is the height used to keep the menu on the screen. reach_w and reach_h bound the
    // area in which a left press does not close it, measured from the adjusted origin and not from
    // `at`.
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const Point o = menu_origin_inside(at, width, clamp_h, ScreenRect{0, 0, screen.x, screen.y});
    bool close = false;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        !(mouse.x >= o.x && mouse.x < o.x + reach_w && mouse.y >= o.y && mouse.y < o.y + reach_h))
        close = true;
    // The body is drawn even in the frame that closes the menu, so a choice can still come out of
    // it; callers look at the choice before the return value.
    popup_menu_frame(id, vec(o.x, o.y), width, 4, 3, [&] {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        body();
    });
    return !close;
}

void menus(Frame& f) {
    app::DesktopApp& app = f.app;
    const bool escape = app.frame_input && app.frame_input->has_key_press("Escape");
    // The menu remembers an index, which may lie past the end if the list has become shorter since
    // it was opened.
    if (app.system_menu && app.system_menu->first >= app.systems.size()) app.system_menu.reset();
    if (app.system_menu) {
        if (escape) {
            app.system_menu.reset();
        } else {
            const std::size_t index = app.system_menu->first;
            const float m = ImGui::GetFont()->CalcTextSizeA(12.5f, FLT_MAX, 0, "M").x;
            // Wide enough for the longest label as the font draws it, up to
            // the width's upper bound.
            float longest = 0;
            for (const auto& row : system_menu_rows()) {
                const std::string label = with_emoji_stand_ins(f.texts.*row.label);
                longest = std::max(longest, ImGui::GetFont()->CalcTextSizeA(12.5f, FLT_MAX, 0, label.c_str()).x);
            }
            // The label's width plus 56 is limited to 300: 200 gives 256, while 260 gives 316 and
            // is cut to 300. A larger result from system_menu_width still wins.
            const float w = std::max(system_menu_width(f.texts, m), std::min(longest + 30 + 20 + 6, 300.0f));
            std::optional<SystemAction> chosen;
            const bool keep = menu_host("##system_menu", app.system_menu->second, w, w + 10, 395, 385,
                                        [&] { chosen = draw_system_actions_menu(app, f.texts, w); });
            // The action runs outside the menu's frame: it may block on a
            // native dialog.
            if (chosen)
                run_system_action(app, index, *chosen, current_dialog_frame());
            else if (!keep)
                app.system_menu.reset();
        }
    }
    if (app.system_multi_menu) {
        if (escape) {
            app.system_multi_menu.reset();
        } else {
            const std::size_t n = selected_system_indices(app).size();
            std::optional<SelectedSystemsAction> chosen;
            // The reach is 10 more than the menu's width and clamping height, so a press just past
            // the right or lower edge does not close it.
            const bool keep = menu_host("##system_multi_menu", *app.system_multi_menu, 240, 250, 307, 297,
                                        [&] { chosen = draw_selected_systems_menu(f.texts, n, 240); });
            if (chosen)
                run_selected_systems_action(app, *chosen, current_dialog_frame());
            else if (!keep)
                app.system_multi_menu.reset();
        }
    }
    // The same Escape that closes a menu also drops the ticks.
    if (escape && !app.selected_systems.empty()) app.selected_systems.clear();
}

}  // namespace

void systems_browser(app::DesktopApp& app, const UiTexts& texts, const SidePanelTextures& textures, bool disabled) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float W = std::max(avail.x, 0.0f);
    Frame f{app, texts, textures, disabled, {}, {}, {}, {}};
    header_bar(f, origin.x, origin.y, W);
    const float body_top = origin.y + 24;
    // With no systems there is no list, filter, key handling or menu. The header bar is drawn
    // before this, so the "+" button still works.
    if (app.systems.empty()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        paint_text(dl, vec(origin.x + W / 2, body_top + 20), TextAnchor::centre, 10.5f,
                   with_emoji_stand_ins(texts.no_databases_found).c_str(), context_palette()[kEmptyText]);
        ImGui::SetCursorScreenPos(vec(origin.x, body_top + 40));
        ImGui::Dummy(vec(W, 0));
        return;
    }
    const float H = std::max(avail.y - 24, 0.0f);
    // Heights are taken off in turn and held at zero or more: 400 available leaves 376 under the
    // header bar and 354 for the list above the 22 high filter.
    const float Hl = std::max(H - 22, 0.0f);
    f.l.list = ImRect(vec(origin.x, body_top), vec(origin.x + std::max(W - 12, 0.0f), body_top + Hl));
    f.l.bar = ImRect(vec(f.l.list.Max.x, body_top), vec(origin.x + W, body_top + Hl));
    f.l.filter = ImRect(vec(origin.x, body_top + Hl), vec(origin.x + W, body_top + Hl + 22));
    f.l.visible = browser_whole_rows(Hl);

    // Each step feeds the next: the sorted categories shape the entries, and the entries give the
    // rows. All of them must be ready before the input handling below.
    f.categories = browser_categories(texts, app.config.custom_categories);
    sort_browser_categories(f.categories, app.config.categories_order);
    f.entries = app_display_list(app, f.categories);
    f.rows = listed_systems(f.entries);

    // The order matters: the press gives focus before the keys ask for it, the offset is clamped
    // before rows are placed by it, and the drag is finished only after the rows have seen whether
    // it was active.
    focus_by_press(f, ImRect(origin, vec(origin.x + W, f.l.filter.Max.y)));
    browser_keys(f);
    wheel_and_clamp(f);
    draw_list(f);
    drag_and_drop(f);

    // The scroll bar, or its column filled when there is nothing to scroll.
    const std::size_t n = f.entries.size();
    if (n > f.l.visible) {
        // The furthest offset puts the last whole row at the bottom: 20 entries with 12 visible
        // can scroll by 8 rows. The list is already drawn, so a moved bar shows its effect in the
        // next frame.
        const float max_offset = static_cast<float>(n - f.l.visible) * kPitch;
        if (themed_scrollbar("##systems_scroll", BarRect{f.l.bar.Min.x, f.l.bar.Min.y, f.l.bar.Max.x, f.l.bar.Max.y},
                             app.systems_scroll, max_offset, Hl, static_cast<float>(n) * kPitch, 1.0f, !disabled))
            app.systems_scroll = std::clamp(app.systems_scroll, 0.0f, max_offset);
    } else {
        ImGui::GetWindowDrawList()->AddRectFilled(f.l.bar.Min, f.l.bar.Max, col(kLine));
    }
    filter_bar(f);
    // Comes last, so an action that changes the systems does so when nothing further reads this
    // frame's entries and rows.
    menus(f);
    // The parts above were placed by absolute positions, so the cursor is set to the bottom and an
    // empty item tells the toolkit how much room the panel took.
    ImGui::SetCursorScreenPos(vec(origin.x, f.l.filter.Max.y));
    ImGui::Dummy(vec(W, 0));
}

}  // namespace vlm_desktop::ui
