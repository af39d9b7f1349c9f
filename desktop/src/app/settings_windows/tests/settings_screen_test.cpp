// Preferences and the per-system configuration window drawn by OpenGL in a
// real window (under Xvfb), in Dark and Catppuccin Latte. Each picture is
// written beside the build for a look; the checks read its pixels: the
// window centred (its title strip where the centring puts it) and the
// selected tab in its theme's colours.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "common/fs.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/frame/theme.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/app/settings_windows/settings_windows.h"
#include "desktop/src/texts/format.h"
#include "platform/testing/display_fake.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::ui {
namespace {

using app::DesktopApp;

// Gives each test a GL window, an ImGui front end and a fresh DesktopApp. A test sets state on
// `app`, calls frames() to draw one hosted window, then checks `drawn` and `pixels`, which both
// describe the last picture.
struct SettingsScreen : ::testing::Test {
    GlTestWindow gl;
    std::optional<ImGuiFrameGui> gui;
    int width = 1280, height = 1024;
    // RGBA bytes, top row first once frames() has flipped them, so the coordinates of `drawn`
    // index them directly.
    std::vector<std::uint8_t> pixels;
    // Three displays side by side: L starts at -1280 and is 1280 wide, so it ends where P begins,
    // and R starts at 1920 where P ends. `app` holds a raw pointer to this member, which is
    // declared earlier and so is destroyed later.
    vlm::platform::FakeDisplayControl displays{{
        {"P", {1920, 1080, 0}, 0, 0, true},
        {"L", {1280, 1024, 0}, -1280, 0, false},
        {"R", {1024, 768, 0}, 1920, 0, false},
    }};
    db::testing::TempDir dir;
    DesktopApp app;
    ScreenRect drawn;

    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is not run; TearDown still is, with
        // `gui` empty.
        if (auto why = gl.open(width, height); !why.empty()) GTEST_SKIP() << why;
        for (auto candidate : ui_font_candidates()) {
            const std::string path(candidate);
            // Opened once as a probe, because ImGui asserts on a font file it cannot load. The
            // first candidate that opens is used; if none does, no font is added here.
            if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                std::fclose(f);
                ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), 11 * 1.4f, nullptr, ui_glyph_ranges().data());
                break;
            }
        }
        gui.emplace(gl.window);
        // Points the program's folder at the temporary directory, so paths built from it stay out
        // of a real installation.
        app.program_dir = dir.path();
        app.config.language = config::UiLanguage::English;
        app.services.displays = &displays;
    }
    void TearDown() override {
        // The front end was built on gl.window, so it has to go before the window is closed.
        gui.reset();
        gl.close();
    }

    // Draws hosted window `id` with the program's table entry and body for
    // a few frames; keeps the last picture and writes it as `png`.
    void frames(std::string_view id, const char* png, int count = 4) {
        const UiTexts& texts = ui_texts(static_cast<std::int64_t>(app.config.language));
        const auto theme = static_cast<std::uint8_t>(app.config.theme);
        ImGuiStyle& style = ImGui::GetStyle();
        // Starts from ImGui's default style on each call, so that nothing set for the previous
        // theme leaks into this picture.
        style = ImGuiStyle();
        app::apply_theme_visuals(style, app.config.theme);
        const app::HostedEntry* entry = nullptr;
        for (const auto& e : app::hosted_windows())
            if (e.window.id == id) entry = &e;
        // A failed ASSERT only leaves frames(), not the test that called it; the caller would then
        // go on with the previous `drawn` and `pixels`.
        ASSERT_NE(entry, nullptr);
        auto bodies = settings_window_bodies([this] { return SettingsEnv{&*gui, nullptr, {}}; });
        for (auto& b : controls_window_bodies([this] { return SettingsEnv{&*gui, nullptr, {}}; }))
            bodies.push_back(std::move(b));
        // Looked up only after the push_backs above: they may reallocate the vector and would
        // leave an earlier pointer dangling.
        const app::WindowBody* body = nullptr;
        for (const auto& [name, b] : bodies)
            if (name == id) body = &b;
        ASSERT_NE(body, nullptr);
        for (int i = 0; i < count; ++i) {
            // An empty input each round: no mouse or keys reach the window, so what is drawn
            // depends on the state in `app` alone.
            FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(theme, theme_palette(theme));
            if (entry->before_draw) entry->before_draw(app, *gui);
            // A copy, so the titles set below do not alter the table's entry. Where an entry has
            // both, title_text replaces the fixed title.
            HostedWindow w = entry->window;
            if (entry->title) w.title = std::string(texts.*(entry->title));
            if (entry->title_text) w.title = entry->title_text(app, texts);
            // A local that is dropped after the round. A body that closes itself does not stop the
            // loop, and the window is drawn whether or not its show flag is set.
            bool open = true;
            drawn = gui->host_window(w, [&] { (*body)(app, texts, open); }).rect;
            gui->end_frame(1.0 / 60);
            gl.render();
        }
        // One byte per channel: 1280 x 1024 x 4 is 5,242,880 bytes. glReadPixels writes through
        // the bare pointer, so the room has to be there first.
        pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // OpenGL delivers the bottom row first; after the flip, y = 0 is the top, as in `drawn`.
        vlm::platform::flip_rows(pixels, width, height, 4);
        gl.save(png);
    }
    // There is no bounds check, so x and y have to lie inside the picture. At (640, 10) the offset
    // is (10 * 1280 + 640) * 4 = 53760. Alpha is reported as 255 whatever was read.
    Rgba at(int x, int y) const {
        const auto* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], 255};
    }
    // Each of red, green and blue has to be within the tolerance by itself; alpha is ignored.
    static bool near(Rgba a, Rgba b, int tolerance = 6) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }
    // Pixels of colour `c` in the rows [top, bottom).
    int count_colour(Rgba c, int top, int bottom) const {
        int n = 0;
        // Rows are clamped to the picture, so a band that sticks out is cut and an inverted one
        // counts 0. The tolerance of 2 is tighter than near()'s default, which keeps similar
        // shades apart.
        for (int y = std::max(0, top); y < std::min(height, bottom); ++y)
            for (int x = 0; x < width; ++x) n += near(at(x, y), c, 2);
        return n;
    }
    // Reads the live style, which frames() sets for the theme, so it gives the expected colour
    // only after the window was drawn. Channels are rounded: 0.5 becomes 128.
    Rgba title_colour() const {
        const ImVec4 c = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
        auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
        return {byte(c.x), byte(c.y), byte(c.z), 255};
    }
};

TEST_F(SettingsScreen, EveryTabCentredWithItsTabColoursInDarkAndLatte) {
    app.show_settings = true;
    for (auto theme : {config::UiTheme::Dark, config::UiTheme::CatppuccinLatte}) {
        app.config.theme = theme;
        const SettingsTabColours colours = settings_tab_colours(static_cast<std::uint8_t>(theme));
        for (std::uint8_t tab = 0; tab < 4; ++tab) {
            app.settings_tab = tab;
            const std::string png = "settings_" + std::string(config::enum_name(theme)) + "_tab" +
                                    std::to_string(tab) + ".png";
            frames("settings", png.c_str());
            // Adds the picture's name to failures from here to the end of the round, since the
            // checks are the same for all eight pictures.
            SCOPED_TRACE(png);
            // Centred: 771 wide, its top-left corner where the centring puts it.
            EXPECT_NEAR(drawn.left, (width - 771) / 2.0, 1.0);
            // Equal margins on both sides: with a left edge of 254.5 and 771 px of width, the
            // right edge is 1025.5 and the sum is 1280. With the check above, this also pins the
            // width.
            EXPECT_NEAR(drawn.left + drawn.right, width, 2.0);
            EXPECT_TRUE(near(at(width / 2, static_cast<int>(drawn.top) + 4), title_colour()))
                << "title strip at the window's top";
            // The selected tab's fill and outline under the title strip.
            const int tabs_top = static_cast<int>(drawn.top) + 20, tabs_bottom = tabs_top + 50;
            // The counts are lower bounds over a 50 px band, since text and smoothed edges take
            // some of each colour's pixels.
            EXPECT_GT(count_colour(colours.outline_selected, tabs_top, tabs_bottom), 40);
            EXPECT_GT(count_colour(colours.fill_selected, tabs_top, tabs_bottom), 200);
            EXPECT_GT(count_colour(colours.fill_other, tabs_top, tabs_bottom), 600);
        }
        // show_settings is not set again for the second theme; frames() does not look at it.
        app::settings_close(app);
    }
}

// On the light themes' pages the check boxes' labels are drawn in the
// page's text colour, not in the light header-label colour that vanished
// on them: the label column of the General page holds pixels that stand
// out from the page by 4.5 : 1.
TEST_F(SettingsScreen, CheckBoxLabelsReadOnTheLightThemes) {
    // Relative luminance as WCAG defines it: sRGB channels are made linear, then weighted. Black
    // gives 0 and white gives 1.
    auto light = [](Rgba c) {
        auto channel = [](std::uint8_t v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    app.show_settings = true;
    app.settings_tab = 0;
    for (auto theme : {config::UiTheme::Classic, config::UiTheme::CatppuccinLatte}) {
        app.config.theme = theme;
        const double page = light(theme_palette(static_cast<std::uint8_t>(theme))[PaletteSlot::card_fill]);
        const std::string png = "settings_" + std::string(config::enum_name(theme)) + "_labels.png";
        frames("settings", png.c_str());
        SCOPED_TRACE(png);
        // "Show preview" to "Check for updates on startup", right of the boxes.
        const int left = static_cast<int>(drawn.left) + 170, right = static_cast<int>(drawn.left) + 300;
        int readable = 0;
        // Counts only pixels darker than the page. On a pure white page the ratio 1.05 / (l +
        // 0.05) reaches 4.5 when l is about 0.183 or less.
        for (int y = static_cast<int>(drawn.top) + 200; y < static_cast<int>(drawn.top) + 540; ++y)
            for (int x = left; x < right; ++x) readable += (page + 0.05) / (light(at(x, y)) + 0.05) >= 4.5;
        // The area scanned is 130 x 340 = 44,200 pixels, so 300 asks for thin strokes of text, not
        // a filled block.
        EXPECT_GT(readable, 300) << "dark label pixels on the light page";
    }
    app::settings_close(app);
}

TEST_F(SettingsScreen, SystemConfigCentredByItsRealSize) {
    const auto databases = dir.path() / "Databases";
    std::filesystem::create_directories(databases);
    // Creates a real database file, so that the scan below, which is given the parent folder, has
    // one system to find.
    ASSERT_TRUE(db::open_system_db((databases / "Arcade.sqlite").string()));
    app.systems = db::scan_system_databases(dir.path());
    ASSERT_EQ(app.systems.size(), 1u);
    // Sets the target from the list's first entry. Without a target, system_config_body draws
    // nothing and asks to be closed.
    app::open_system_config(app, 0);
    frames("system_config", "system_config_dark.png", 3);
    const float height_drawn = drawn.height();
    EXPECT_NEAR(drawn.left, (width - 460) / 2.0, 1.0);
    // The height follows from the contents, so the expected top comes from the rectangle itself: a
    // height of 700 would put it at 162.
    EXPECT_NEAR(drawn.top, (height - height_drawn) / 2.0, 2.0) << "centred by the size it took";
    EXPECT_TRUE(near(at(width / 2, static_cast<int>(drawn.top) + 4), title_colour()));
    EXPECT_TRUE(app.show_system_config);
}

TEST_F(SettingsScreen, ControlsPagesShowDuplicatesAndLitInputs) {
    // The colours of theme 0, while app.config.theme keeps its default throughout; the two have to
    // be the same theme for the counts to mean anything.
    const auto& palette = theme_palette(0);
    app.show_controls = true;
    // Keyboard page: Start and Select on one key, both marked red.
    app.config.keys.start = app.config.keys.select = "Enter";
    frames("controls", "controls_keyboard_duplicate.png");
    // These rows come from the first picture and are used again for the other Controls pictures;
    // the editors below read `drawn` afresh, being windows of their own.
    const int top = static_cast<int>(drawn.top), bottom = static_cast<int>(drawn.bottom);
    EXPECT_GT(count_colour(palette[PaletteSlot::menu_danger_text], top, bottom), 150) << "red labels, boxes and warning";
    app.config.keys = config::ControlKeys::defaults();
    frames("controls", "controls_keyboard.png");
    EXPECT_LT(count_colour(palette[PaletteSlot::menu_danger_text], top, bottom), 40) << "only the profile rows' crosses";

    // Joystick page: pad 1 with its A button held, as the worker reports it.
    app.controls_window.page = 1;
    app.controls_window.pad = 0;
    app.pad_status[0].connected = true;
    app.pad_status[0].driver = 1;
    app.pad_status[0].device_name = "Virtual pad";
    app.pad_status[0].xinput_buttons = {0};
    frames("controls", "controls_joystick_lit.png");
    const int lit = count_colour(palette[PaletteSlot::accent], top, bottom);
    // The same page without the held button is the baseline: accent pixels that belong to the page
    // anyway cancel out, and the rest is the bar.
    app.pad_status[0].xinput_buttons.clear();
    frames("controls", "controls_joystick.png");
    EXPECT_GT(lit, count_colour(palette[PaletteSlot::accent], top, bottom) + 40) << "the held input's bar";

    app.show_binding_editor = true;
    app.controls_window.binding_label = "A";
    app.controls_window.binding_draft = config::Joy1ButtonAssignment::single_key("Enter");
    frames("binding_editor", "binding_editor.png");
    EXPECT_TRUE(app.show_binding_editor);
    // A button's mouse action: four chips, the chosen one in the accent.
    app.controls_window.binding_input = config::PadInputSource{config::PadInputSource::Kind::Button, 0};
    app.controls_window.binding_draft.mouse = config::MouseAction::click(config::MouseButton::Left);
    frames("binding_editor", "binding_editor_mouse.png");
    // Kept for the disabled case further down, which is measured against this count and not
    // against a fixed number.
    const int chosen = count_colour(palette[PaletteSlot::progress_fill], static_cast<int>(drawn.top),
                                    static_cast<int>(drawn.bottom));
    EXPECT_GT(chosen, 600) << "the chosen chip's fill";
    app.controls_window.binding_draft.mouse = config::MouseAction::none();
    frames("binding_editor", "binding_editor_mouse_none.png");
    EXPECT_GT(count_colour(palette[PaletteSlot::progress_fill], static_cast<int>(drawn.top),
                           static_cast<int>(drawn.bottom)),
              600)
        << "\"None\" chosen instead";
    // The draft is otherwise unchanged. Fading moves the fill beyond the tolerance of 2, so the
    // count collapses: had 1000 pixels matched before, fewer than 250 may match now.
    app.controls_window.binding_draft.disabled = true;
    frames("binding_editor", "binding_editor_mouse_disabled.png");
    EXPECT_LT(count_colour(palette[PaletteSlot::progress_fill], static_cast<int>(drawn.top),
                           static_cast<int>(drawn.bottom)),
              chosen / 4)
        << "a disabled binding's chips are faded";
    app.show_binding_editor = false;

    app.show_combo_editor = true;
    frames("combo_editor", "combo_editor.png");
    // Drawing the editor adds the row, and four frames leave one row, not four. The blank row
    // alone does not mark the configuration as changed.
    ASSERT_EQ(app.config.joy_pads[0].combos.size(), 1u) << "the empty row to fill in";
    EXPECT_FALSE(app.config_dirty);
}

// A finished check always says something under its button: a failed one
// (no network) says so and why.
TEST(UpdateCheckLine, EveryAnswerHasItsLine) {
    const UiTexts& t = ui_texts(1);
    using Look = UpdateLine::Look;
    // Pairs each status with its exact text and look. The two errors differ in their reason: an
    // empty one leaves out the ": " as well, so no dangling colon is shown.
    const struct {
        config::UpdateStatus status;
        UpdateLine line;
    } cases[] = {
        {config::UpdateStatus::up_to_date(), {std::string(t.latest_version), Look::plain}},
        {config::UpdateStatus::available("2.0.0"),
         {fill_placeholders(t.new_version_available, {{"", "2.0.0"}}), Look::good}},
        {config::UpdateStatus::error("Could not resolve host: api.example"),
         {std::string(t.update_check_failed) + ": Could not resolve host: api.example", Look::warning}},
        {config::UpdateStatus::error(""), {std::string(t.update_check_failed), Look::warning}},
    };
    for (const auto& c : cases) EXPECT_EQ(update_check_line(c.status, t), c.line) << c.line.text;
}

}  // namespace
}  // namespace vlm_desktop::ui
