#pragma once
// Special art: up to three extra pictures (a, b, c) of a system's screen
// that loop through a wait, an entrance, a stay and an exit, configured in
// the system's Settings.ini.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vlm_theme {

struct SpecialArtDef {
    float x = 512.0f;
    float y = 720.0f;
    float in = 0.4f;
    float out = 0.4f;
    float length = 2.0f;
    float delay = 0.0f;
    uint8_t type = 5;   // fade
    uint8_t start = 2;  // bottom
    bool active = true;

    bool operator==(const SpecialArtDef&) const = default;
};

enum class SpecialArtPhase : uint8_t { Delay = 0, In = 1, Active = 2, Out = 3 };

struct SpecialArtState {
    SpecialArtPhase phase = SpecialArtPhase::Delay;
    float timer = 0;  // delay left; progress in In and Out; seconds shown in Active
    SpecialArtDef def;
    float screen_w = 1920.0f, screen_h = 1080.0f;

    // The state an item starts in when a system's settings are read.
    static SpecialArtState start(const SpecialArtDef& def, float screen_w, float screen_h);
};

struct SpecialArtTransform {
    float x = 0, y = 0, w = 0, h = 0;  // unscaled rectangle, screen pixels
    float alpha = 0;
    float rotation = 0;
    float scale_x = 1, scale_y = 1;
};

// Items a, b, c of a Settings.ini text; what is not understood is ignored.
std::array<SpecialArtDef, 3> parse_special_art(std::string_view ini);

// One frame of an active item's loop: at most one phase change.
void advance_special_art(SpecialArtState& state, float dt);

// Where the item is drawn this frame; nothing while it waits.
std::optional<SpecialArtTransform> special_art_transform(const SpecialArtState& state, float natural_w,
                                                         float natural_h);

}  // namespace vlm_theme
