// The detail band drawn by OpenGL under Xvfb: every tab in view and in
// edit mode, and the side-art columns of a maximised window, written to
// the build folder's "screens" for a look, with pixel probes of the card
// and of a side-art picture.
#include <algorithm>
#include <cfloat>
#include <filesystem>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/app/game/side_art.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/frame/theme.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;

// Draws the real panel through OpenGL and judges it by the pixels read back. SetUp opens the
// window, loads a font and fills `app` with one selected record. A test then changes `app` or
// `maximised`, calls draw(), and probes the result with gl.at() or stores it with gl.save(). The
// probe points come from detail_band_layout at origin 0, 0 and the window's width, so the panel
// has to be drawn from that same corner.
struct DetailBandOnScreen : ::testing::Test {
    ui::GlTestWindow gl;
    DesktopApp app;
    DetailPanelEnv env;
    std::optional<SideArtTextures> textures;
    db::testing::TempDir dir;
    bool maximised = false;

    void SetUp() override {
        // A skip returns before `textures` is filled. TearDown still runs after it, and resetting
        // an empty optional does nothing.
        if (auto why = gl.open(1100, 220); !why.empty()) GTEST_SKIP() << why;
        ImGuiIO& io = ImGui::GetIO();
        // The first candidate that exists on this machine is loaded. With none of them, ImGui
        // falls back to its built-in font and the tests still draw.
        for (auto candidate : ui::ui_font_candidates()) {
            const std::string path(candidate);
            if (fs::exists(path)) {
                io.Fonts->AddFontFromFileTTF(path.c_str(), 18, nullptr, ui::ui_glyph_ranges().data());
                break;
            }
        }
        textures.emplace(gl_texture_maker());
        env.side_art = &*textures;
        // The flag is read at each call, so a test can switch between a normal and a maximised
        // window from one draw() to the next.
        env.window_maximised = [this] { return maximised; };
        app.config.language = config::UiLanguage::English;
        app.program_dir = dir.path();
        app.config.media_path = (dir.path() / "Media").string();
        app.systems = {{"Arcade", "Arcade.sqlite", std::nullopt}};
        db::GameDetail d;
        d.id = 7;
        d.name = "Zaxxon";
        d.filename = "zaxxon";
        d.rl_name = "zaxxon";
        d.year = "1982";
        d.developer = "Sega";
        d.genre = "Shooter";
        d.players_from = 1, d.players_to = 2;
        d.control = 0;
        d.v_playable = 1;
        d.v_length = 1, d.v_length_type = 2;
        d.comment = "Isometric shooter.";
        d.rating = 4;
        d.times_played = 3;
        d.musician = "Unknown";
        d.is_fav = true;
        app.detail = d;
        // Matches the id of the record above, so selection and shown record agree.
        app.selected_game = 7;
        app.notes_buffer = "A note.";
    }
    void TearDown() override {
        // Textures go first: deleting them needs the GL context that gl.close() ends.
        textures.reset();
        gl.close();
    }
    void draw() {
        for (int i = 0; i < 3; ++i) {  // windows settle their sizes in the first frames
            // The pointer is kept outside the window so that no hover colour gets into the probed
            // pixels.
            ImGui::GetIO().MousePos = ImVec2(-100, -100);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(static_cast<float>(gl.width), static_cast<float>(gl.height)));
            // Begin reads the padding, so it is pushed before it. With zero padding the band
            // starts at 0, 0, where the tests compute their layout.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("band", nullptr, ImGuiWindowFlags_NoDecoration);
            game_detail_panel(app, ui::ui_texts(1), env);
            ImGui::End();
            ImGui::PopStyleVar();
            ImGui::Render();
            gl.render();
            // Counted once per drawn frame, so one draw() moves it on by three.
            ++app.frame_number;
        }
    }
};

TEST_F(DetailBandOnScreen, EveryTabInViewAndEditMode) {
    fs::create_directories(fs::path(VLM_BINARY_DIR) / "screens");
    const ui::Rgba card = ui::theme_palette(0)[ui::PaletteSlot::card_fill];
    const BandLayout l = detail_band_layout(0, 0, 1100);
    for (int tab = 0; tab < 5; ++tab) {
        for (bool editing : {false, true}) {
            app.detail_tab = static_cast<std::uint8_t>(tab);
            if (editing) {
                // Needs a record in `app`, which the fixture supplies. A refusal ends the test
                // here, before a view picture can be saved under an edit name.
                ASSERT_TRUE(begin_edit_by_key(app));
            }
            draw();
            // Five tabs in two modes give ten pictures, from detail_tab0_view.png to
            // detail_tab4_edit.png.
            gl.save(fmt::format("screens/detail_tab{}_{}.png", tab, editing ? "edit" : "view"));
            // The card's fill just above its bottom edge, right of the body.
            EXPECT_EQ(gl.at(static_cast<int>(l.card.right) - 4, static_cast<int>(l.card.bottom) - 4),
                      (ui::GlPixel{card.r, card.g, card.b}))
                << "tab " << tab << (editing ? " edit" : " view");
            // Leaves the editor, so the next tab's first pass is drawn in view mode again.
            cancel_edit(app);
        }
    }
}

// The Classic theme's tabs are toolkit buttons with wide frame margins:
// each is as wide as its label and those margins, so "Personal" is whole.
TEST_F(DetailBandOnScreen, ClassicTabsShowTheirWholeLabels) {
    fs::create_directories(fs::path(VLM_BINARY_DIR) / "screens");
    app.config.theme = config::UiTheme::Classic;
    const auto theme = static_cast<std::uint8_t>(app.config.theme);
    ImGuiStyle& style = ImGui::GetStyle();
    // `style` is a reference to the live ImGui style, which the theme overwrites; this is a real
    // copy for putting it back at the end.
    const ImGuiStyle kept = style;
    apply_theme_visuals(style, app.config.theme);
    ui::store_context_theme(theme, ui::theme_palette(theme));
    app.detail_tab = 2;
    draw();
    gl.save("screens/detail_tabs_classic.png");
    // The selected tab's frame: its longest run along a row of the strip.
    const ui::Rgba frame = ui::theme_palette(theme)[ui::PaletteSlot::progress_fill];
    int widest = 0;
    const BandLayout l = detail_band_layout(0, 0, 1100);
    for (int y = static_cast<int>(l.strip.top); y < static_cast<int>(l.strip.bottom); ++y)
        for (int x = 0, run = 0; x < gl.width; ++x) {
            // The run restarts at each row and at each pixel of another colour: two frame pixels,
            // a gap and one more count 1, 2, 0, 1, so the widest is 2. Glyphs break the run, but a
            // row above or below the text crosses the whole frame.
            run = gl.at(x, y) == ui::GlPixel{frame.r, frame.g, frame.b} ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    // FLT_MAX and 0 mean no width limit and no wrapping, so this is the full length of the label
    // on one line.
    const float label = ImGui::GetFont()->CalcTextSizeA(11.5f, FLT_MAX, 0, "\u2605 Personal").x;
    // The padding is the theme's, as `style` is live. Two pixels are allowed for the edges: a
    // label of 60 with a padding of 8 needs a run of at least 74.
    EXPECT_GE(widest, label + 2 * style.FramePadding.x - 2) << "the label is cut";
    ui::forget_context_theme();
    style = kept;
}

TEST_F(DetailBandOnScreen, SideArtColumnsInAMaximisedWindow) {
    // The file's stem equals the record's filename and rl_name, both "zaxxon".
    const fs::path art = dir.path() / "Media" / "Arcade" / "Images" / "Artwork1" / "zaxxon.png";
    fs::create_directories(art.parent_path());
    std::vector<std::uint8_t> green(64 * 64 * 4);
    // Four bytes a pixel, RGBA. Red and blue stay at zero, which gives the opaque 0, 200, 0 that
    // the probes look for.
    for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = 200, green[i + 3] = 255;
    ASSERT_TRUE(vlm::platform::write_png_rgba(art, 64, 64, green));
    const BandLayout l = detail_band_layout(0, 0, 1100);
    // The open system names the media folder.
    const fs::path system = dir.path() / "Databases" / "Arcade.sqlite";
    fs::create_directories(system.parent_path());
    ASSERT_TRUE(db::open_system_db(system.string()));
    // Copied before the database is loaded and put back afterwards with its selection, so the
    // panel shows this record whatever loading leaves in `app`.
    const db::GameDetail shown = *app.detail;
    load_database(app, system);
    ASSERT_TRUE(app.db);
    app.detail = shown;
    app.selected_game = shown.id;

    // The same scene without the maximised flag comes first; it shows that the green found later
    // is due to the flag.
    draw();
    const int mid_y = static_cast<int>((kHeaderHeight + kBandHeight) / 2);
    EXPECT_NE(gl.at(static_cast<int>(l.margin / 2), mid_y), (ui::GlPixel{0, 200, 0})) << "not maximised: no art";

    maximised = true;
    draw();
    gl.save("screens/detail_side_art.png");
    // The picture is one flat colour, so scaling it to the column does not change the value at the
    // middle of the margin.
    EXPECT_EQ(gl.at(static_cast<int>(l.margin / 2), mid_y), (ui::GlPixel{0, 200, 0}));
    // The right column has no picture: the placeholder's frame, not green.
    EXPECT_NE(gl.at(static_cast<int>(1100 - l.margin / 2), mid_y), (ui::GlPixel{0, 200, 0}));
}

}  // namespace
}  // namespace vlm_desktop::app
