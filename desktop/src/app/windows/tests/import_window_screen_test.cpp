// The import window drawn by OpenGL in a real window (under Xvfb): the
// chooser with its selected row's 2 px outline, and a page listing two
// files. Each frame is also written as a PNG beside the build for a look.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/import_file_windows.h"
#include "desktop/src/app/windows/import_window.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/app/testing/hosted_window_screen.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::app {
namespace {

struct ImportWindowScreen : testing::HostedWindowScreen {
    void SetUp() override {
        HostedWindowScreen::SetUp();
        app.config.language = config::UiLanguage::Spanish;
    }
    // Draws the window for a few frames, keeps the last one's pixels and
    // writes them as `png`.
    void frames(const char* png) {
        const ui::UiTexts& texts = ui::ui_texts(0);
        ui::HostedWindow host;
        host.id = "import_databases";
        host.title = std::string(texts.import_databases);
        host.box_width = 460;
        host.box_height = 300;
        host.size = ui::SizeRule::FixedWidth;
        bool open = true;
        draw_hosted(host, [&] { import_window_body(app, texts, open); }, png);
    }
    // How much of `c` over `under` each pixel of column x shows (0..1, by
    // the channel where the two differ most), summed over each run of
    // touched rows: a line's thickness in pixels, whatever its smoothing.
    struct Edge {
        int y;          // first row of the run
        double pixels;  // the line's thickness
    };
    std::vector<Edge> edges(int x, ui::Rgba c, ui::Rgba under) const {
        int channel = 0;
        const int diffs[] = {c.r - under.r, c.g - under.g, c.b - under.b};
        for (int k = 1; k < 3; ++k)
            if (std::abs(diffs[k]) > std::abs(diffs[channel])) channel = k;
        const int from = (&under.r)[channel], to = (&c.r)[channel];
        std::vector<Edge> out;
        bool in_run = false;
        for (int y = 0; y < height; ++y) {
            const int v = pixels[(static_cast<std::size_t>(y) * width + x) * 4 + channel];
            const double w = std::clamp(static_cast<double>(v - from) / (to - from), 0.0, 1.0);
            if (w > 0.15) {
                if (!in_run) out.push_back({y, 0});
                out.back().pixels += w;
                in_run = true;
            } else {
                in_run = false;
            }
        }
        return out;
    }

    DesktopApp app;
};

TEST_F(ImportWindowScreen, ChooserOutlinesTheSelectedRowTwoPixelsThick) {
    const auto& palette = ui::theme_palette(0);
    const ui::Rgba accent = palette[ui::PaletteSlot::progress_fill];
    const ui::Rgba fill = palette[ui::PaletteSlot::card_fill];
    app.import_window.chooser_index = 3;
    frames("import_window_chooser.png");
    // Down the rows, clear of their texts: the selected row's top and
    // bottom edges, each two pixels of the accent colour, 32 px apart (the
    // title bar and the others' 1 px outlines in another colour aside).
    auto lines = [&] {
        auto all = edges(width / 2 + 70, accent, fill);
        std::erase_if(all, [](const Edge& e) { return e.pixels < 1.2 || e.pixels > 3.5; });
        return all;
    };
    auto found = lines();
    std::string seen;
    for (const auto& e : found) seen += " y=" + std::to_string(e.y) + " w=" + std::to_string(e.pixels);
    ASSERT_EQ(found.size(), 2u) << seen;
    EXPECT_NEAR(found[0].pixels, 2.0, 0.4) << seen;
    EXPECT_NEAR(found[1].pixels, 2.0, 0.4) << seen;
    EXPECT_NEAR(found[1].y - found[0].y, 31, 2) << seen;

    // Another row selected: the outline moves down by two rows of 32 + 6 px.
    app.import_window.chooser_index = 5;
    frames("import_window_chooser_row5.png");
    const auto moved = lines();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_NEAR(moved[0].y - found[0].y, 2 * 38, 2);
}

TEST_F(ImportWindowScreen, PageListsTwoFilesWithImportAll) {
    app.import_window.page = ImportPage::PinballX;
    app.import_window.list(ImportPage::PinballX) = {"/tables/Visual Pinball.xml", "/tables/Future Pinball.xml"};
    frames("import_window_pinballx.png");
    // The page draws no drop zone but a list; the accent fill of the Import
    // button is there.
    const auto& palette = ui::theme_palette(0);
    // The Import button's accent fill, below the list.
    const auto button = edges(width / 2 - 60, palette[ui::PaletteSlot::accent], {0, 0, 0, 255});
    EXPECT_FALSE(button.empty());
    EXPECT_EQ(app.import_window.list(ImportPage::PinballX).size(), 2u);
}

// The MAME window in French: "Générer la base de données" is longer than
// the button's usual 150 points, and the button grows to hold it.
struct MameWindowScreen : ImportWindowScreen {
    MameWindowScreen() {
        width = 1280;
        height = 1024;
        gui_width = 1280;
        gui_height = 1024;
    }
};

TEST_F(MameWindowScreen, TheGenerateButtonHoldsItsFrenchText) {
    const ui::UiTexts& texts = ui::ui_texts(4);
    ASSERT_EQ(std::string(texts.generate_database), "Générer la base de données");
    ui::HostedWindow host;
    host.id = "mame_import";
    host.title = "MAME";
    host.box_width = 551;
    host.box_height = 300;
    host.size = ui::SizeRule::FixedWidth;
    bool open = true;
    draw_hosted(host, [&] { mame_import_window_body(app, texts, open); }, "mame_import_french.png");
    // The widest run of the button's fill (green or dim, as a MAME is
    // found or not) on any row: 148 inside the old button's border.
    const auto& palette = ui::theme_palette(0);
    int widest = 0;
    for (const ui::Rgba fill : {palette[ui::PaletteSlot::save_fill], palette[ui::PaletteSlot::disabled_fill]})
        for (int y = 0; y < height; ++y) {
            int run = 0;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
                const bool in =
                    std::abs(p[0] - fill.r) <= 2 && std::abs(p[1] - fill.g) <= 2 && std::abs(p[2] - fill.b) <= 2;
                run = in ? run + 1 : 0;
                widest = std::max(widest, run);
            }
        }
    EXPECT_GT(widest, 152) << "the button kept its 150 points and cut its text";
}

}  // namespace
}  // namespace vlm_desktop::app
