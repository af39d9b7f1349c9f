/*
 * Paints the push, tab and compact icon buttons, and supplies the item, text and font-size helpers
 * that the other widget code builds on. Colour choices are made by functions that take a kind, a
 * palette and flags as arguments; the drawing functions reserve an item, ask for its look and
 * paint it. push_button follows one of two routes, picked by the context theme: the toolkit's own
 * button, or a rectangle painted by hand. On the painted route allocate_item has to run first,
 * because the look depends on the hover and press state it returns.
 */
#include "desktop/src/ui/widgets/push_buttons.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

// Clamps before the cast, because converting a double outside the target's range to an integer
// type is undefined behaviour.
std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

using S = PaletteSlot;

// The three slots are looked up in whichever palette is in use, while `pressed_text` is a fixed
// colour that stays the same in every theme.
struct KindTable {
    S fill, border, text;
    Rgba pressed_text;
};

// Danger, success and action share the `success_text` slot, so a palette change there recolours
// the label of all three. The return after the switch gives a value outside the enumerators the
// same entry as primary.
KindTable kind_table(PushButtonKind kind) {
    switch (kind) {
        case PushButtonKind::danger: return {S::danger, S::danger_border, S::success_text, {255, 200, 200, 255}};
        case PushButtonKind::success: return {S::save_fill, S::save_border, S::success_text, {200, 255, 200, 255}};
        case PushButtonKind::primary: return {S::button_fill, S::button_border, S::text, {160, 200, 255, 255}};
        case PushButtonKind::action:
            return {S::success_fill, S::success_border, S::success_text, {180, 220, 255, 255}};
    }
    return {S::button_fill, S::button_border, S::text, {160, 200, 255, 255}};
}

// The painted route honours a false `enabled` just for these kinds; danger and success go on
// sensing clicks and keep their normal look.
bool has_enabled_flag(PushButtonKind kind) { return kind == PushButtonKind::primary || kind == PushButtonKind::action; }

// Measures at an explicit size, whatever the window's font scale is. The FLT_MAX width and zero
// wrap width mean the text is not wrapped.
ImVec2 text_size(float size, const char* text, const char* end) {
    ImFont* font = ImGui::GetFont();
    return font->CalcTextSizeA(size, FLT_MAX, 0, text, end);
}

// The standard toolkit button for the classic style: the label at
// `font_size` in `text`, `fill` in every state, a 1-point `border`, at
// least `min_size` and growing with the label.
WidgetResponse classic_button(const char* label, ImVec2 min_size, Rgba fill, Rgba border, Rgba text, bool enabled,
                              float font_size) {
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(border));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    if (!enabled) ImGui::BeginDisabled();
    WidgetResponse r;
    {
        // The label is measured and the button submitted under the same font scale, so the
        // computed size fits the text that is drawn.
        ScopedFontSize font(font_size);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        // The last argument leaves out anything after "##", so an id suffix does not widen the
        // button.
        const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
        // With a minimum width of 80, a label 90 wide and padding 4, the width is max(80, 90 + 8)
        // = 98; a label 40 wide stays at 80.
        const ImVec2 size(std::max(min_size.x, label_size.x + 2 * pad.x), std::max(min_size.y, label_size.y + 2 * pad.y));
        r.clicked = ImGui::Button(label, size);
    }
    // The item queries refer to the last submitted item, so nothing may be submitted between the
    // button and these reads. Without the flag a disabled button would report no hover.
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    r.pressed = enabled && ImGui::IsItemActive();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    if (!enabled) {
        ImGui::EndDisabled();
        r.clicked = false;
    }
    // These counts must match the one style variable and five colours pushed above, or the style
    // leaks into later widgets.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    return r;
}

WidgetResponse push_button(PushButtonKind kind, const char* text, float width, bool enabled) {
    const ThemePalette& palette = context_palette();
    if (classic_widget_style()) {
        const PushButtonColours c = push_button_colours(kind, palette);
        return classic_button(text, ImVec2(width, kClassicButtonMinHeight), c.fill, c.border, c.text, enabled, 12);
    }
    // For danger and success this is true whatever `enabled` says, and the same value goes into
    // the state below, so input and look agree.
    const bool sense_clicks = enabled || !has_enabled_flag(kind);
    bool visible = false;
    WidgetResponse r = allocate_item(text, ImVec2(width, kPushButtonHeight), sense_clicks, visible);
    // A clipped button has already taken its layout space, so leaving here skips only the painting
    // and the cursor change.
    if (!visible) return r;
    ButtonState state;
    state.enabled = sense_clicks;
    state.hovered = r.hovered;
    state.pressed = r.pressed;
    const PushButtonLook look = push_button_look(kind, palette, state);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Keeps a label wider than the button from running over its neighbours; `true` intersects with
    // the clip rectangle already in force.
    list->PushClipRect(r.min, r.max, true);
    list->AddRectFilled(r.min, r.max, to_imgui(look.fill), 5);
    // The gloss covers the top 42 percent, for example 12.6 points of a 30-point button. It goes
    // over the fill but under the border and label, which stay unchanged.
    if (look.gloss)
        list->AddRectFilled(r.min, ImVec2(r.max.x, r.min.y + 0.42f * r.height()), to_imgui(*look.gloss), 5,
                            ImDrawFlags_RoundCornersTop);
    list->AddRect(r.min, r.max, to_imgui(look.border), 5, 0, 1);
    paint_text(list, ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2), TextAnchor::centre, 12, text,
               look.text);
    list->PopClipRect();
    if (look.hand_cursor) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r;
}

}  // namespace

// Takes the same item path as push_button but has no pressed or disabled look and no classic
// variant. `selected` only picks the palette slots: a selected tab still reports clicks, and the
// caller keeps track of which tab is selected.
WidgetResponse tab_button(const char* text, float width, bool selected) {
    const ThemePalette& palette = context_palette();
    bool visible = false;
    WidgetResponse r = allocate_item(text, ImVec2(width, kPushButtonHeight), true, visible);
    if (!visible) return r;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(r.min, r.max, to_imgui(palette[selected ? S::card_fill : S::button_fill]), 4,
                        ImDrawFlags_RoundCornersTop);
    list->AddRect(r.min, r.max, to_imgui(palette[selected ? S::progress_fill : S::button_border]), 4,
                  ImDrawFlags_RoundCornersTop, 1);
    list->PushClipRect(r.min, r.max, true);
    paint_text(list, ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2), TextAnchor::centre, 12, text,
               palette[selected ? S::text : S::muted_text]);
    list->PopClipRect();
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r;
}

// Scales each channel by 1.15, drops the fraction and caps at 255: 90 gives 103.5 and so 103, 240
// gives 276 and so 255. Alpha is not scaled but set to opaque.
Rgba brighten(Rgba c) {
    return {clamp_byte(std::trunc(c.r * 1.15)), clamp_byte(std::trunc(c.g * 1.15)),
            clamp_byte(std::trunc(c.b * 1.15)), 255};
}

// Scales alpha as well, unlike brighten, so a dimmed colour also becomes more transparent. Adding
// 0.5 before truncating rounds to nearest: 102 at 0.45 gives 45.9, then 46.4, then 46.
Rgba dim(Rgba c, float f) {
    auto one = [f](std::uint8_t x) { return clamp_byte(std::trunc(x * static_cast<double>(f) + 0.5)); };
    return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

Rgba gloss(bool hovered) { return translucent({255, 255, 255, 255}, hovered ? 22 : 12); }

// The resting colours. The classic button uses them as they are and push_button_look starts from
// them, so both routes take a kind's colours from the same slots.
PushButtonColours push_button_colours(PushButtonKind kind, const ThemePalette& palette) {
    const KindTable t = kind_table(kind);
    return {palette[t.fill], palette[t.border], palette[t.text]};
}

// Starts from the resting colours and overrides fill, gloss, border and text in turn; whatever no
// branch touches keeps its palette value. A false `enabled` in the state has no effect for danger
// and success.
PushButtonLook push_button_look(PushButtonKind kind, const ThemePalette& palette, ButtonState s) {
    const KindTable t = kind_table(kind);
    const PushButtonColours base = push_button_colours(kind, palette);
    const bool enabled = s.enabled || !has_enabled_flag(kind);
    PushButtonLook look{base.fill, base.border, base.text, std::nullopt, false};

    // Pressed is tested before hovered because a button being held is normally hovered too, and
    // the pressed fill has to win.
    switch (kind) {
        case PushButtonKind::danger:
        case PushButtonKind::success:
            look.fill = s.pressed ? base.border : s.hovered ? brighten(base.fill) : base.fill;
            break;
        case PushButtonKind::primary:
            if (!enabled)
                look.fill = dim(base.fill, 0.45f);
            else if (s.pressed)
                look.fill = {18, 70, 145, 255};
            else if (s.hovered)
                look.fill = {42, 62, 90, 255};
            break;
        case PushButtonKind::action:
            if (!enabled)
                look.fill = palette[S::disabled_fill];
            else if (s.pressed)
                look.fill = base.border;
            else if (s.hovered)
                look.fill = brighten(base.fill);
            break;
    }

    // When this is skipped the gloss stays empty and push_button paints no overlay, so a pressed
    // or disabled button looks flat.
    if (!s.pressed && enabled) look.gloss = gloss(s.hovered);

    // The border follows hover, not press: a primary button still held after the mouse has left it
    // goes back to its palette border.
    if (kind == PushButtonKind::primary) {
        if (!enabled)
            look.border = dim(base.border, 0.4f);
        else if (s.hovered)
            look.border = palette[S::progress_fill];
    } else if (kind == PushButtonKind::action && !enabled) {
        look.border = palette[S::disabled_border];
    }

    if (!enabled)
        look.text = kind == PushButtonKind::primary ? dim(base.text, 0.35f) : palette[S::disabled_text];
    else if (s.pressed)
        look.text = t.pressed_text;

    look.hand_cursor = s.hovered && enabled;
    return look;
}

// A missing theme and theme 0 both mean the painted style; any other value selects the classic
// one.
bool classic_widget_style() {
    const auto theme = context_theme();
    return theme && *theme != 0;
}

// Takes no `enabled` argument, as success_button does not either; both pass true, which keeps them
// active on the classic route, where the flag is applied for every kind.
WidgetResponse danger_button(const char* text, float width) {
    return push_button(PushButtonKind::danger, text, width, true);
}
WidgetResponse success_button(const char* text, float width) {
    return push_button(PushButtonKind::success, text, width, true);
}
WidgetResponse primary_button(const char* text, float width, bool enabled) {
    return push_button(PushButtonKind::primary, text, width, enabled);
}
WidgetResponse action_button(const char* text, float width, bool enabled) {
    return push_button(PushButtonKind::action, text, width, enabled);
}

// Disabled wins over hovered, so a disabled button shows neither the hover fill nor the hand
// cursor.
CompactButtonLook compact_button_look(const ThemePalette& palette, bool disabled, bool hovered) {
    if (disabled) return {palette[S::disabled_fill], palette[S::disabled_border], palette[S::disabled_text], false};
    return {hovered ? palette[S::compact_fill_hover] : palette[S::compact_fill], palette[S::compact_border],
            palette[S::compact_text], hovered};
}

bool compact_icon_button(const char* text, bool disabled, const ThemePalette& palette) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // The toolkit's button, invisible: it senses the click (also while
    // disabled, which then reports nothing) and gives the rectangle.
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, 0);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // The button's own id is a fixed string, so the icon text has to tell neighbours apart. Two
    // buttons with the same text in one id scope would share an id; the caller must push its own
    // around them.
    ImGui::PushID(text);
    const bool clicked = ImGui::Button("##compact", ImVec2(22, 24));
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    // Popping styles and ids submits no item, so the queries still refer to the invisible button.
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const CompactButtonLook look = compact_button_look(palette, disabled, hovered);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, max, to_imgui(look.fill), 3);
    list->AddRect(min, max, to_imgui(look.border), 3, 0, 1);
    paint_text(list, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), TextAnchor::centre, 13, text, look.text);
    if (look.hand_cursor) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked && !disabled;
}

// Sets the window's font scale so that text comes out at `size`. The current size already includes
// the old scale, hence the ratio: with scale 1 and a 13-point font, asking for 11 sets 11 / 13.
// The guard avoids dividing by zero and then leaves the scale alone.
ScopedFontSize::ScopedFontSize(float size) : old_(ImGui::GetCurrentWindow()->FontWindowScale) {
    const float current = ImGui::GetFontSize();
    if (current > 0) ImGui::SetWindowFontScale(old_ * size / current);
}

// The scale is set on whichever window is current, so the object must end in the window it was
// made in, and nested ones in reverse order.
ScopedFontSize::~ScopedFontSize() { ImGui::SetWindowFontScale(old_); }

// Reserves `size` at the cursor and reports the mouse state. `visible` tells the caller whether to
// paint; it is false when the window skips items or the rectangle is clipped.
WidgetResponse allocate_item(const char* id, ImVec2 size, bool clickable, bool& visible) {
    WidgetResponse r;
    visible = false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return r;
    const ImGuiID gid = window->GetID(id);
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
    // Advances the layout even if the item turns out to be clipped, so the content keeps its
    // height while it scrolls.
    ImGui::ItemSize(size);
    r.min = bb.Min;
    r.max = bb.Max;
    // The rectangle is filled in before this exit, so a caller can still use the position of a
    // clipped item, as toolbar_button does to scroll to it.
    if (!ImGui::ItemAdd(bb, gid)) return r;
    visible = true;
    if (clickable) {
        bool hovered = false, held = false;
        r.clicked = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
        r.hovered = hovered;
        r.pressed = held;
    } else {
        // Without click sensing the item can be hovered but never becomes active, and `clicked`
        // and `pressed` keep their defaults.
        r.hovered = ImGui::ItemHoverable(bb, gid);
    }
    return r;
}

// `at.y` is the vertical middle of the text for every anchor; the anchor only decides which part
// of the text lies at `at.x`.
void paint_text(ImDrawList* list, ImVec2 at, TextAnchor anchor, float size, const char* text, Rgba colour) {
    // Stops at "##", so a label that carries an id suffix can be passed unchanged.
    const char* end = ImGui::FindRenderedTextEnd(text);
    const ImVec2 extent = text_size(size, text, end);
    float x = at.x;
    if (anchor == TextAnchor::centre) x -= extent.x / 2;
    if (anchor == TextAnchor::right) x -= extent.x;
    // Rounds down to whole coordinates, since glyphs at fractional positions look blurred:
    // centring text 33 wide at 100 gives 83.5, drawn at 83.
    list->AddText(ImGui::GetFont(), size, ImVec2(std::floor(x), std::floor(at.y - extent.y / 2)), to_imgui(colour),
                  text, end);
}

}  // namespace vlm_desktop::ui
