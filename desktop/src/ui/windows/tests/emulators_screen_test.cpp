// The Emulators window drawn by OpenGL under Xvfb: a card of each featured
// style, list rows in every state, the batch footer while it runs (its
// fill in the running green) and once complete (the pulsing green), left
// in the build folder's "screens" for a look.
#include <gtest/gtest.h>

#include <filesystem>

#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "common/fs.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/emulators_body.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "platform/frame_capture.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using updater::EmuEntry;
using EmulatorsScreenKind = DownloadState::Kind;

// Draws the window's body through ImGui into a hidden OpenGL window and judges the result by
// reading the pixels back. The fixture builds SDL, the GL context, ImGui and the frame wrapper in
// that order and takes them down in reverse; without a display or OpenGL 3.3 the test is skipped.
// The fake jobs start without error and send no result, so the test writes the catalogue, download
// states and queue straight into the shared state. Each frame() call draws that state once, and
// save() and count() then look at the last frame drawn.
constexpr int kWidth = 1280, kHeight = 800;

struct EmulatorsScreen : ::testing::Test {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* context = nullptr;
    std::optional<ImGuiFrameGui> gui;
    vlm::TempDir dir = std::move(*vlm::TempDir::create("emu-screen"));
    EmulatorsWindowState state;
    std::vector<vlm::Sender<updater::DownloadResult>> held;  // jobs that never answer
    bool show = true, cancel_queue = false;

    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        // SDL reads these attributes when the window and the context are created, so they have to
        // be set before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("emulators", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        // A failed window creation leaves gl null too, so one check covers both failures.
        gl = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!gl) GTEST_SKIP() << "no OpenGL 3.3: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file ImGui neither loads nor saves window positions, so an earlier run can't
        // change the picture.
        io.IniFilename = nullptr;
        // The first candidate that exists and loads wins. If none does, ImGui falls back to its
        // built-in font and the test still draws.
        for (auto candidate : ui_font_candidates()) {
            const std::string path(candidate);
            if (fs::exists(path) && io.Fonts->AddFontFromFileTTF(path.c_str(), 15.4f, nullptr, ui_glyph_ranges().data()))
                break;
        }
        ImGui_ImplOpenGL3_Init("#version 330 core");
        gui.emplace(window);
        state.jobs.fetch_catalogue = [](vlm::Sender<updater::CatalogueResult>) -> vlm::Status { return {}; };
        state.jobs.fetch_logo = [](std::string, vlm::Sender<updater::LogoBytes>) -> vlm::Status { return {}; };
        state.jobs.download = [this](updater::EmulatorDownloadRequest r) -> vlm::Status {
            // Keeping the sender leaves the download unanswered, so its entry stays in the running
            // state until the test changes it.
            held.push_back(std::move(r.result_sender));
            return {};
        };
    }
    // GoogleTest calls this even after a skip in SetUp, hence the null checks. The ImGui renderer
    // frees its GL objects here, so it must go while both the ImGui context and the GL context
    // still exist.
    void TearDown() override {
        gui.reset();
        if (context) {
            forget_context_theme();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context);
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Runs one whole frame: input is observed before the frame begins, the body runs inside the
    // hosted window, and the draw data is fetched after end_frame, since ImGui has it ready only
    // once the frame is rendered. No buffer swap follows, so the pixels stay readable.
    void frame(FrameInput input = {}) {
        gui->observe(input);
        gui->begin_frame(input);
        gui->store_theme(0, theme_palette(0));
        HostedWindow w;
        w.id = "emulators";
        w.title = emulators_window_title(ui_texts(1));
        w.box_width = kEmulatorsInnerWidth + 2 * kEmulatorsMargin;
        w.box_height = kEmulatorsInnerHeight + 2 * kEmulatorsMargin + 26;
        w.size = SizeRule::Fixed;
        w.wide_margin = true;
        EmulatorsBodyEnv env;
        env.program_folder = dir.path();
        env.gui = &*gui;
        env.input = &input;
        gui->host_window(w, [&] { emulators_window_body(state, show, cancel_queue, ui_texts(1), env); });
        gui->end_frame(1.0 / 60);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.05f, 0.05f, 0.08f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
    }
    std::vector<std::uint8_t> pixels() const {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // OpenGL returns the bottom row first, while the PNG expects the top row first.
        vlm::platform::flip_rows(px, kWidth, kHeight, 4);
        return px;
    }
    void save(const std::string& name) const {
        auto px = pixels();
        // Blending leaves partial alpha in the frame buffer; forcing it to 255 keeps the picture
        // from looking see-through in a viewer.
        for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        const auto folder = fs::path(VLM_BINARY_DIR) / "screens";
        fs::create_directories(folder);
        ASSERT_TRUE(vlm::platform::write_png_rgba(folder / ("emulators_" + name + ".png"), kWidth, kHeight, px));
    }
    // Pixels whose colour passes `match`.
    template <class Match>
    std::size_t count(Match match) const {
        const auto px = pixels();
        std::size_t n = 0;
        for (std::size_t i = 0; i + 3 < px.size(); i += 4) n += match(px[i], px[i + 1], px[i + 2]) ? 1 : 0;
        return n;
    }
};

EmuEntry item(std::string name, std::string systems, std::string note = {}) {
    EmuEntry e;
    e.name = std::move(name);
    e.systems = {std::move(systems)};
    e.url = "https://example.org/" + e.name + ".zip";
    e.filename = e.name + ".zip";
    if (!note.empty()) e.notes = {{"en", std::move(note)}};
    return e;
}

TEST_F(EmulatorsScreen, CardsRowsInEveryStateAndTheFooter) {
    std::vector<EmuEntry> cat = {
        item("RetroArch", "Multi-system", "The one front end for every core."),
        item("MAME", "Arcade", "Arcade machines."),
        item("Dolphin", "GameCube"),
        item("PCSX2", "PlayStation 2"),
        item("Snes9x", "SNES"),
        item("PPSSPP", "PSP"),
        item("Mesen", "NES", "Accurate NES emulation."),
        item("DuckStation", "PlayStation"),
        item("Cemu", "Wii U"),
        item("Xenia", "Xbox 360"),
    };
    // Levels 1 and 2 give one card of each featured style; the other entries keep no level and
    // appear as rows.
    cat[0].featured_level = 1;
    cat[1].featured_level = 2;
    cat[2].version = "5.0";
    cat[2].homepage = "https://dolphin-emu.org";
    // With no download address but a homepage, this row offers the website instead of a download.
    cat[9].url.clear();
    cat[9].homepage = "https://xenia.jp";
    // The opening steps come before the state is filled in, because a reset clears the catalogue,
    // the selection and the download states.
    reset_emulators_window(state);
    catalogue_step(state);
    // Assigned directly, the catalogue skips the sort done on arrival, so the indexes below are
    // positions in cat as written above.
    state.catalogue = cat;
    state.catalogue_state = {CatalogueState::Kind::Loaded, {}};
    fs::create_directories(updater::emulator_install_folder(dir.path(), cat[4]));  // Snes9x installed
    for (CatalogueIndex i : {2, 3, 5}) start_emulator_download(state, i, cat[i], dir.path());  // three run
    // 1,572,864 of 12,582,912 bytes is one eighth, which matches the 0.125 fraction.
    state.progress->report(5, 0.125f, 1'572'864, 12'582'912);
    state.download_states[6] = {EmulatorsScreenKind::Done, {}, false};                          // Mesen, unverified
    state.download_states[7] = {EmulatorsScreenKind::Failed, "HTTP status code 404 Not Found"};  // DuckStation
    state.queue = {8};                                                           // Cemu
    state.selection = {2, 3};
    state.batch_active = true;

    for (int i = 0; i < 4; ++i) frame();
    save("catalogue");
    // The footer's fill while the batch runs.
    EXPECT_GT(count([](int r, int g, int b) { return r == 60 && g == 170 && b == 100; }), 8u * 20u);
    EXPECT_TRUE(show);
    EXPECT_EQ(state.queue, (std::deque<CatalogueIndex>{8}));  // three run: Cemu waits
    FrameInput end;
    push_key(end, "End", true);
    // The key goes into one frame; the frames after it have empty input, so End is not pressed
    // again.
    frame(std::move(end));
    for (int i = 0; i < 2; ++i) frame();
    save("catalogue_end");

    // The batch completes: the fill pulses in its darker green and Close is offered.
    state.queue.clear();
    // With these three done, index 6 done, index 7 failed and the queue empty, nothing runs or
    // waits, which is what turns the footer to its completed form.
    for (CatalogueIndex i : {2, 3, 5}) state.download_states[i] = {EmulatorsScreenKind::Done, {}, true};
    held.clear();
    for (int i = 0; i < 3; ++i) frame();
    save("completed");
    EXPECT_EQ(count([](int r, int g, int b) { return r == 60 && g == 170 && b == 100; }), 0u);
    // The pulse changes the green channel, so a range from 100 to 170 is accepted while red and
    // blue must match exactly.
    EXPECT_GT(count([](int r, int g, int b) { return r == 30 && b == 60 && g >= 100 && g <= 170; }), 200u);

    // The Others tab and the failure view.
    state.tab_others = true;
    // No entry sets a tab or a destination folder, so this tab's list is empty; the frame checks
    // that it draws at all.
    frame();
    state.catalogue_state = {CatalogueState::Kind::Failed, "boom"};
    for (int i = 0; i < 2; ++i) frame();
    save("failed");
}

}  // namespace
}  // namespace vlm_desktop::ui
