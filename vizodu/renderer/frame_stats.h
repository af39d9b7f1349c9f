#pragma once
// What the application and frame presentation tell each other about a
// frame, and the frame-time history the debug overlay draws.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace vlm_renderer {

// The debug overlay's words in the program's language (Spanish unless the
// application says otherwise). `assets` holds two "{}": loaded, pending.
struct OverlayTexts {
    std::string_view system = "Sistema", game = "Juego", item = "Ítem", filters = "Filtros", gpu = "GPU",
                     sprites = "Sprites", assets_label = "Assets", transition = "Transición",
                     wheel_entry = "Entrada wheel", hide_hint = "F1 para ocultar", favourites = "[F] Favs",
                     no_clones = "[C] Sin clones", no_adult = "[A] Sin adultos",
                     assets = "{} cargados, {} pendientes", done = "(completada)", animating = "(animando)";
};

// The per-frame record the application fills and frame presentation reads
// (transition kind and progress, frame time) and writes (draw calls).
struct FrameStats {
    std::string system;
    std::string game;
    std::string gpu;
    uint32_t wheel_entry = 0;
    bool wheel_entry_animating = false;
    uint64_t assets_loaded = 0;
    uint64_t assets_pending = 0;
    uint64_t item_index = 0;
    uint64_t item_count = 0;
    uint32_t transition_kind = 0;
    float transition_progress = 1.0f;
    float frame_ms = 0.0f;
    uint32_t draw_calls = 0;
    bool filter_favorites = false;
    bool filter_hide_clones = false;
    bool filter_hide_adult = false;
    OverlayTexts texts;
};

// Frame-time statistics kept while the debug overlay is hidden too.
struct FrameTimeStats {
    static constexpr size_t kHistory = 120;
    uint32_t frames_this_second = 0;
    float fps = 0.0f;
    uint64_t last_measure_ms = 0;
    std::deque<float> history;
    void record(float frame_ms, uint64_t now_ms);
};

}  // namespace vlm_renderer
