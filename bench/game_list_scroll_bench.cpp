// The desktop's three-column text list over 45,000 games (VLM_BENCH_GAMES
// sets another size), scrolled one column per frame by the wheel from the
// top to the end (until the top row stops moving; a list longer than 3,000
// frames of scrolling is scrolled for 3,000), drawn by OpenGL at
// 1280 x 720. Prints the CPU time per frame (mean and 99th percentile)
// against the 16.7 ms of 60 frames per second, and ends with the RESULT
// lines of bench_figures.h. VLM_BENCH_SCRIPT=devanagari names the games in
// Devanagari, drawn shaped through the desktop's font atlas and its shaper
// (every frame brings a column of names not drawn before).
//   xvfb-run -a -s "-screen 0 1280x720x24" build/bench/bench_game_list_scroll
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/windows/font_atlas.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

using namespace vlm_desktop;

namespace {

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main() {
    constexpr int kWidth = 1280, kHeight = 720;
    const std::size_t kGames = static_cast<std::size_t>(vlm_bench::bench_games(45000));
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no display: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        std::fprintf(stderr, "no OpenGL 3.3: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(0);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplOpenGL3_Init("#version 330 core");
    const char* script = std::getenv("VLM_BENCH_SCRIPT");
    const bool devanagari = script && std::string_view(script) == "devanagari";
    ui::AtlasGlyphs glyphs;
    std::optional<ui::UiFontAtlas> atlas;
    if (devanagari) {
        atlas.emplace(11 * 1.4f, ui::ui_font_candidates(), ui::ui_fallback_font_candidates());
        glyphs.note("\u0915\u094D\u0930\u093F\u0915\u0947\u091F \u091A\u0948\u0902\u092A\u093F\u092F\u0928");
        atlas->build(glyphs);
        ui::set_drawn_text_shaper(atlas->shaper());
    }
    {
        ui::ImGuiFrameGui gui(window);
        app::DesktopApp app;
        app.game_list.reserve(kGames);
        for (std::size_t i = 0; i < kGames; ++i) {
            db::GameListRow row;
            row.id = static_cast<std::int64_t>(i + 1);
            row.name = devanagari ? "\u0915\u094D\u0930\u093F\u0915\u0947\u091F \u091A\u0948\u0902\u092A\u093F\u092F\u0928 " + std::to_string(i)
                                  : "Galaxy Raiders Championship Edition " + std::to_string(i);
            row.is_fav = i % 11 == 0;
            app.game_list.push_back(std::move(row));
        }
        app.selected_game = 5;
        for (std::int64_t id = 100; id < 20000; id += 3) app.selected_ids.insert(id);
        app.games_focused = true;
        app.focus_region = 4;  // the list has the keyboard, not the search field
        app.systems.push_back({"Galaxy", "Galaxy.sqlite", std::nullopt});

        std::vector<double> frame_ms, build_ms;
        const float list_w = 1200, list_h = 650;
        const std::size_t rows = ui::text_list_geometry(list_w, list_h).rows;
        // The list's own area is smaller than the window (the search row
        // sits above it), so its columns are shorter than `rows`: scroll
        // until the top row stops moving, which is the end of the list.
        const std::size_t whole_scroll = 4 * (kGames / rows) + 2;
        const std::size_t frame_limit = std::min<std::size_t>(whole_scroll, 3000);
        std::size_t still_frames = 0, previous_top = 0;
        bool reached_end = false;
        for (std::size_t f = 0; f < frame_limit; ++f) {
            const double start = thread_cpu_ms();
            ui::FrameInput input;
            push_pointer_move(input, 600, 360);
            if (f > 1) push_wheel(input, 0, -1);
            gui.observe(input);
            gui.begin_frame(input);
            gui.store_theme(0, ui::theme_palette(0));
            app.frame_input = &input;
            ImGui::SetNextWindowPos(ImVec2(40, 40));
            ImGui::SetNextWindowSize(ImVec2(list_w, list_h));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::game_list_view(app, ui::ui_texts(1));
            ImGui::End();
            ImGui::PopStyleVar();
            app.frame_input = nullptr;
            gui.end_frame(1.0 / 60);
            if (f > 1) build_ms.push_back(thread_cpu_ms() - start);
            glViewport(0, 0, kWidth, kHeight);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            SDL_GL_SwapWindow(window);
            // The desktop builds its atlas again between frames when names
            // brought new glyphs.
            if (atlas) atlas->rebuild_if_grown(glyphs, true);
            if (f > 1) frame_ms.push_back(thread_cpu_ms() - start);
            if (f > 1) {
                still_frames = app.game_list_top_row == previous_top ? still_frames + 1 : 0;
                previous_top = app.game_list_top_row;
                if (still_frames == 2) {
                    reached_end = true;
                    break;
                }
            }
        }
        double judged_mean = 0, judged_p99 = 0;
        auto report = [&](const char* what, std::vector<double>& ms, bool judged) {
            std::sort(ms.begin(), ms.end());
            const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
            const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
            std::printf("%s: mean %.3f ms, 99th percentile %.3f ms%s\n", what, mean, p99,
                        !judged ? "" : p99 <= 16.7 && mean <= 16.7 ? " (budget 16.7 ms: within)" : " (budget 16.7 ms: OVER)");
            if (judged) judged_mean = mean, judged_p99 = p99;
        };
        // The wheel stops only at the last top row that shows the last game.
        std::printf("game list scroll: %zu games, %zu frames, last top row %zu (%s)\n", kGames, frame_ms.size(),
                    app.game_list_top_row,
                    reached_end                   ? "the end of the list"
                    : frame_limit < whole_scroll ? "3,000 frames of scrolling"
                                                  : "NOT the end: the frame limit came first");
        report("CPU time per frame, the program's frame (input, list, toolkit)", build_ms, true);
        report("the same with the GL draw and present (llvmpipe draws on the CPU)", frame_ms, false);
        const std::string prefix = devanagari ? "game_list_scroll_devanagari" : "game_list_scroll";
        vlm_bench::print_result(prefix + "_frame_cpu_mean", judged_mean, "ms", 16.7);
        vlm_bench::print_result(prefix + "_frame_cpu_p99", judged_p99, "ms", 16.7);
    }
    ui::set_drawn_text_shaper(nullptr);
    atlas.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
