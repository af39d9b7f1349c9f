// The full-size image viewer: its size on the screen, its one texture
// (replaced for another image, freed on closing), and the click and keys
// that close it.
#include "desktop/src/app/windows/image_viewer.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "platform/frame_capture.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using testing::RecordingGui;

TEST(ImageViewerRect, NeverEnlargedAndWithinNinetyPercent) {
    const ui::ScreenRect screen{0, 0, 1600, 900};
    struct Case {
        int w, h;
        ui::ScreenRect expected;
    };
    // On the 1600x900 screen 90 % is 1440x810. For 3200x900 the ratios are 1440/3200 = 0.45 and
    // 810/900 = 0.9; the smaller one scales the image to 1440x405, and centring puts its top at
    // (900 - 405) / 2 = 247.5. For 200x100 both ratios exceed 1, so the image keeps its size.
    const Case cases[] = {
        {200, 100, {700, 400, 900, 500}},          // own size, centred
        {3200, 900, {80, 247.5f, 1520, 652.5f}},   // 0.45: the width rules
        {800, 1800, {620, 45, 980, 855}},          // 0.45: the height rules
        {1440, 810, {80, 45, 1520, 855}},          // exactly 90 %
    };
    for (const auto& c : cases) EXPECT_EQ(image_viewer_rect(screen, c.w, c.h), c.expected) << c.w << "x" << c.h;
    // A screen that does not start at 0,0: its centre is (300, 200), so a 40x30 image spans 280 to
    // 320 and 185 to 215. Centring on half the width alone would start it at 180.
    EXPECT_EQ(image_viewer_rect({100, 50, 500, 350}, 40, 30), (ui::ScreenRect{280, 185, 320, 215}));
}

class ImageViewer : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = vlm::TempDir::create("viewer");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        std::vector<std::uint8_t> rgba(40 * 20 * 4, 200);
        ASSERT_TRUE(vlm::platform::write_png_rgba((dir_.path() / "a.png").string(), 40, 20, rgba));
        ASSERT_TRUE(vlm::platform::write_png_rgba((dir_.path() / "b.png").string(), 20, 40, rgba));
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // frame tries to decode it.
        std::ofstream(dir_.path() / "broken.png") << "not a picture";
        app_.config.keys.exit = "F1";
    }
    void frame(ui::FrameInput input = {}) {
        gui_.next_frame();
        // The key-state callback erases the name it is asked for, so a key put in held_ reads as
        // down once and is not still down for the next case.
        image_viewer_frame(app_, input, gui_, ui::ui_texts(1), [this](std::string_view name) {
            return held_.erase(std::string(name)) > 0;
        });
    }
    // Counts uploads among the recorded calls. The expected 0 on a second frame relies on
    // next_frame dropping the calls of the frame before.
    int uploads() const {
        int n = 0;
        for (const auto& c : gui_.calls) n += c == "texture:image_viewer";
        return n;
    }
    vlm::TempDir dir_;
    DesktopApp app_;
    RecordingGui gui_;
    std::set<std::string> held_;
};

TEST_F(ImageViewer, OneTextureReplacedForAnotherImageAndFreedOnAClick) {
    app_.image_viewer_path = dir_.path() / "a.png";
    frame();
    EXPECT_EQ(uploads(), 1);
    ASSERT_TRUE(gui_.viewer);
    EXPECT_EQ(gui_.viewer_texture, "image_viewer");
    // The 40x20 image at its own size around the centre (800, 450).
    EXPECT_EQ(gui_.viewer->image, (ui::ScreenRect{780, 440, 820, 460}));
    EXPECT_EQ(gui_.viewer->caption, "F1  /  click to close");
    frame();
    EXPECT_EQ(uploads(), 0) << "decoded once";
    app_.image_viewer_path = dir_.path() / "b.png";
    frame();
    // index_of gives -1 for a call that was not recorded, so this comparison would also hold with
    // no release; the next check rules that out.
    EXPECT_LT(gui_.index_of("release:image_viewer"), gui_.index_of("texture:image_viewer"));
    EXPECT_NE(gui_.index_of("release:image_viewer"), -1) << "the old image's texture goes first";
    ui::FrameInput click;
    push_pointer_button(click, 1, true, 10, 10);
    push_pointer_button(click, 1, false, 10, 10);
    frame(std::move(click));
    EXPECT_TRUE(gui_.called("viewer")) << "drawn on the frame of the click";
    EXPECT_TRUE(gui_.called("release:image_viewer"));
    EXPECT_FALSE(app_.image_viewer_path);
}

TEST_F(ImageViewer, ClosedByTheExitKeyOrByEscapeWhenNoneIsBound) {
    struct Case {
        const char* name;
        std::string exit_key;
        std::function<void(ui::FrameInput&, std::set<std::string>&)> input;
        bool closes;
    };
    const Case cases[] = {
        {"exit key", "F1", [](ui::FrameInput& in, auto&) { push_key(in, "F1", true); }, true},
        {"Escape while F1 is bound", "F1", [](ui::FrameInput& in, auto&) { push_key(in, "Escape", true); }, false},
        {"Escape with no exit key", "", [](ui::FrameInput& in, auto&) { push_key(in, "Escape", true); }, true},
        {"exit key LShift from the keyboard state", "LShift", [](ui::FrameInput&, auto& held) { held.insert("LShift"); },
         true},
        {"right click", "F1",
         [](ui::FrameInput& in, auto&) {
             push_pointer_button(in, 3, true, 1, 1);
             push_pointer_button(in, 3, false, 1, 1);
         },
         false},
    };
    for (const auto& c : cases) {
        app_.config.keys.exit = c.exit_key;
        app_.image_viewer_path = dir_.path() / "a.png";
        // A frame without input opens the viewer first, so the key or click under test reaches one
        // that is already showing. The path is set again for each case, whether or not the case
        // before closed it.
        frame();
        ui::FrameInput in;
        c.input(in, held_);
        frame(std::move(in));
        EXPECT_EQ(!app_.image_viewer_path, c.closes) << c.name;
        EXPECT_EQ(gui_.called("viewer"), !c.closes) << c.name << ": a key closes before drawing";
    }
}

TEST_F(ImageViewer, AnUndecodableFileShowsTheDarkLayerUntilAClick) {
    app_.image_viewer_path = dir_.path() / "broken.png";
    frame();
    ASSERT_TRUE(gui_.viewer);
    EXPECT_TRUE(gui_.viewer_texture.empty());
    EXPECT_EQ(uploads(), 0);
    // A second frame shows that the failed decode neither clears the path nor closes the layer.
    frame();
    EXPECT_TRUE(app_.image_viewer_path) << "still there";
    ui::FrameInput click;
    // A release with no press before it is enough to close the viewer.
    push_pointer_button(click, 1, false, 5, 5);
    frame(std::move(click));
    EXPECT_FALSE(app_.image_viewer_path);
    EXPECT_FALSE(gui_.called("release:image_viewer")) << "nothing was uploaded";
}

}  // namespace
}  // namespace vlm_desktop::app
