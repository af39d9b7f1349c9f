/*
 * Keeps one theme and palette per toolkit context, turns stored colours into the toolkit's, and
 * draws a premultiplied rectangle and a soft shadow. The theme calls share one locked map keyed by
 * the current context, so the right context must be current when they are made. With nothing
 * stored, the theme reads as absent and the palette as theme 0's.
 */
#include "desktop/src/ui/widgets/widgets.h"

#include <map>
#include <mutex>

#include <epoxy/gl.h>

namespace vlm_desktop::ui {

namespace {

struct StoredTheme {
    std::uint8_t theme = 0;
    ThemePalette palette;
};

std::mutex store_mutex;
std::map<const ImGuiContext*, StoredTheme>& store() {
    static std::map<const ImGuiContext*, StoredTheme> s;
    return s;
}

}  // namespace

namespace {
// Source factor one: the colour already carries its alpha, and multiplying by it again would
// darken the shape.
void premultiplied_blending(const ImDrawList*, const ImDrawCmd*) {
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
}  // namespace

void add_premultiplied_rect_filled(ImDrawList* list, ImVec2 min, ImVec2 max, Rgba colour, float rounding) {
    // The back end's own state comes back with the reset after the shape.
    list->AddCallback(premultiplied_blending, nullptr);
    list->AddRectFilled(min, max, IM_COL32(colour.r, colour.g, colour.b, colour.a), rounding);
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

ImU32 to_imgui(Rgba stored) {
    const Rgba c = straight_alpha(stored);
    return IM_COL32(c.r, c.g, c.b, c.a);
}

ImVec4 to_imgui_vec(Rgba stored) {
    const Rgba c = straight_alpha(stored);
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

void store_context_theme(std::uint8_t theme, const ThemePalette& palette) {
    std::lock_guard lock(store_mutex);
    store()[ImGui::GetCurrentContext()] = StoredTheme{theme, palette};
}

std::optional<std::uint8_t> context_theme() {
    std::lock_guard lock(store_mutex);
    auto it = store().find(ImGui::GetCurrentContext());
    if (it == store().end()) return std::nullopt;
    return it->second.theme;
}

// The reference outlives the lock: map entries stay put when others come, but a later store for
// this context overwrites the palette and forgetting the context ends it.
const ThemePalette& context_palette() {
    std::lock_guard lock(store_mutex);
    auto it = store().find(ImGui::GetCurrentContext());
    return it == store().end() ? theme_palette(0) : it->second.palette;
}

// Call it before the context is destroyed: the key is its address, which a later context could get
// again.
void forget_context_theme() {
    std::lock_guard lock(store_mutex);
    store().erase(ImGui::GetCurrentContext());
}

void draw_shadow(ImDrawList* list, ImVec2 min, ImVec2 max, float spread, std::uint8_t alpha) {
    // Layers growing outwards, each fainter, offset a little downwards.
    constexpr int kLayers = 6;
    for (int i = kLayers; i >= 1; --i) {
        const float grow = spread * static_cast<float>(i) / kLayers;
        // Integer steps: alpha 70 gives 10 * 1 / 6 + 1 = 2 for the outermost layer and 10 * 6 / 6
        // + 1 = 11 for the innermost.
        const auto a = static_cast<std::uint8_t>(alpha / (kLayers + 1) * (kLayers + 1 - i) / kLayers + 1);
        list->AddRectFilled(ImVec2(min.x - grow, min.y - grow + 3), ImVec2(max.x + grow, max.y + grow + 3),
                            IM_COL32(0, 0, 0, a), grow);
    }
}

}  // namespace vlm_desktop::ui
