// The GUI on a headless Dear ImGui context with a scripted pointer:
// hosted windows placed, dragged and remembered, the child layer and the
// backdrop taking the clicks meant for what lies behind them, a key
// removed mid-frame, the preview panel's resize edge.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/tests/headless_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"
#include "desktop/src/ui/windows/testing/probes.h"

namespace vlm_desktop::ui {
namespace {

struct Headless : ::testing::Test, HeadlessGuiContext {
    void frame(FrameInput input, const std::function<void(FrameInput&)>& draw) {
        gui->observe(input);
        gui->begin_frame(input);
        draw(input);
        gui->end_frame(1.0 / 60);
    }
    void frame(const std::function<void(FrameInput&)>& draw) { frame(FrameInput{}, draw); }
    static FrameInput move(float x, float y) {
        FrameInput in;
        push_pointer_move(in, x, y);
        return in;
    }
    static FrameInput button(float x, float y, bool down) {
        FrameInput in;
        push_pointer_button(in, 1, down, x, y);
        return in;
    }
    // Moves to (x, y), presses and releases, a frame each.
    void press_at(float x, float y, const std::function<void(FrameInput&)>& draw) {
        frame(move(x, y), draw);
        frame(button(x, y, true), draw);
        frame(button(x, y, false), draw);
    }
    // Moves to (x, y), presses and releases over three frames; true when
    // `clicked` saw the click.
    bool click(float x, float y, const std::function<void(FrameInput&)>& draw, const bool& clicked) {
        bool seen = false;
        auto watch = [&](FrameInput& in) {
            draw(in);
            seen |= clicked;
        };
        frame(move(x, y), watch);
        frame(button(x, y, true), watch);
        frame(button(x, y, false), watch);
        frame(watch);
        return seen;
    }
};

HostedWindow box(std::string_view id, float w, float h) {
    HostedWindow window;
    window.id = id;
    window.title = std::string(id);
    window.box_width = w;
    window.box_height = h;
    window.size = SizeRule::Fixed;
    return window;
}

TEST_F(Headless, AWindowOpensCentredFollowsItsTitleStripAndReopensWhereItWasLeft) {
    const HostedWindow w = box("stats", 300, 200);
    HostedResult r;
    auto draw = [&](FrameInput&) { r = gui->host_window(w, [] { ImGui::TextUnformatted("body"); }); };
    frame(draw);
    frame(draw);
    EXPECT_EQ(r.rect, (ScreenRect{250, 200, 550, 400}));

    frame(move(300, 205), draw);
    frame(button(300, 205, true), draw);
    for (int step = 1; step <= 4; ++step) frame(move(300 + 10 * step, 205 + 5 * step), draw);
    frame(button(340, 225, false), draw);
    frame(draw);
    EXPECT_EQ(r.rect.left, 290);
    EXPECT_EQ(r.rect.top, 220);

    frame([](FrameInput&) {});  // closed for a frame
    frame(draw);
    EXPECT_EQ(r.rect.left, 290) << "reopened where it was left";
    gui->set_recentre_marker("stats");
    frame(draw);
    EXPECT_EQ(r.rect.left, 250) << "re-centred";

    // Pressing in the body and moving moves nothing.
    frame(move(400, 350), draw);
    frame(button(400, 350, true), draw);
    frame(move(450, 380), draw);
    frame(button(450, 380, false), draw);
    EXPECT_EQ(r.rect.left, 250);
}

TEST_F(Headless, TheChildLayerTakesEveryClickAroundTheChildWindow) {
    bool parent_clicked = false, child_clicked = false;
    ImVec2 parent_button, child_button;
    HostedWindow child = box("binding_editor", 200, 120);
    child.child_layer = ChildLayer::Alpha160;
    bool with_child = false;
    auto draw = [&](FrameInput&) {
        parent_clicked = child_clicked = false;
        gui->host_window(box("controls", 600, 400), [&] {
            ImGui::SetCursorPos(ImVec2(20, 40));
            parent_clicked = ImGui::Button("Capture##parent");
            parent_button = ImGui::GetItemRectMin();
        });
        if (!with_child) return;
        gui->host_window(child, [&] {
            child_clicked = ImGui::Button("Save##child");
            child_button = ImGui::GetItemRectMin();
        });
    };
    frame(draw);
    frame(draw);
    const ImVec2 p = parent_button;
    EXPECT_TRUE(click(p.x + 5, p.y + 5, draw, parent_clicked)) << "without the child the button works";
    with_child = true;
    frame(draw);
    frame(draw);
    EXPECT_FALSE(click(p.x + 5, p.y + 5, draw, parent_clicked));
    const ImVec2 c = child_button;
    EXPECT_TRUE(click(c.x + 5, c.y + 5, draw, child_clicked)) << "the child window itself takes clicks";
}

// On a slow frame the release and the pointer's move away from the
// button, or the whole click and the move, arrive in one frame: the
// button is still clicked, and the pointer then stands where it went.
TEST_F(Headless, AClickAndTheMoveAwayInOneSlowFrameStillClick) {
    bool clicked = false;
    ImVec2 at;
    auto draw = [&](FrameInput&) {
        gui->host_window(box("clean", 300, 200), [&] {
            clicked = ImGui::Button("Developer");
            at = ImGui::GetItemRectMin();
        });
    };
    frame(draw);
    frame(draw);
    const float x = at.x + 5, y = at.y + 5;
    struct Case {
        const char* what;
        bool press_apart;  // the press has a frame of its own
    };
    for (const Case c : {Case{"release and move in one frame", true}, Case{"press, release and move in one frame", false}}) {
        SCOPED_TRACE(c.what);
        bool seen = false;
        auto watch = [&](FrameInput& in) {
            draw(in);
            seen |= clicked;
        };
        frame(move(x, y), watch);
        FrameInput slow;
        if (c.press_apart)
            frame(button(x, y, true), watch);
        else
            push_pointer_button(slow, 1, true, x, y);
        push_pointer_button(slow, 1, false, x, y);
        push_pointer_move(slow, 20, 20);
        frame(std::move(slow), watch);
        EXPECT_TRUE(gui->releases_held()) << "the held-over move asks for its frame";
        frame(watch);
        frame(watch);
        EXPECT_TRUE(seen);
        EXPECT_FALSE(gui->releases_held());
        EXPECT_EQ(ImGui::GetIO().MousePos.x, 20) << "the move is applied on the next frame";
    }
}

TEST_F(Headless, WhileBlockedOnlyTheHostedWindowsGetThePointer) {
    bool panel_clicked = false, window_clicked = false;
    ImVec2 panel_button, window_button;
    bool blocked = false;
    auto draw = [&](FrameInput&) {
        panel_clicked = window_clicked = false;
        if (blocked) {
            gui->modal_backdrop();
            gui->host_window(box("about", 300, 200), [&] {
                window_clicked = ImGui::Button("OK##about");
                window_button = ImGui::GetItemRectMin();
            });
        }
        PanelContents contents;
        contents.toolbar = [&] {
            panel_clicked = ImGui::Button("Play##toolbar");
            panel_button = ImGui::GetItemRectMin();
        };
        gui->panels(PanelStyle{{20, 23, 36, 215}, {35, 42, 62, 255}}, blocked, contents);
    };
    frame(draw);
    frame(draw);
    const ImVec2 p = panel_button;
    EXPECT_TRUE(click(p.x + 5, p.y + 5, draw, panel_clicked));
    blocked = true;
    frame(draw);
    frame(draw);
    EXPECT_FALSE(click(p.x + 5, p.y + 5, draw, panel_clicked)) << "the backdrop takes it";
    const ImVec2 w = window_button;
    EXPECT_TRUE(click(w.x + 5, w.y + 5, draw, window_clicked)) << "the modal window's own click";
}

TEST_F(Headless, AKeyRemovedMidFrameNeverReachesALaterTextField) {
    std::string earlier_text, later_text;
    char later[32] = "";
    ImVec2 field;
    bool consume = false;
    auto draw = [&](FrameInput& in) {
        gui->host_window(box("notes", 400, 200), [&] {
            if (consume) in.consume_key_press("X");  // a shortcut drawn before the field
            ImGui::InputText("##later", later, sizeof later);
            field = ImGui::GetItemRectMin();
        });
    };
    frame(draw);
    frame(draw);
    // Give the field the keyboard.
    press_at(field.x + 10, field.y + 5, draw);
    FrameInput typed;
    push_key(typed, "X", true, false, "x");
    frame(std::move(typed), draw);
    frame(draw);
    EXPECT_STREQ(later, "x") << "the field works";

    consume = true;
    FrameInput again;
    push_key(again, "X", true, false, "x");
    frame(std::move(again), draw);
    frame(draw);
    EXPECT_STREQ(later, "x") << "the consumed key typed nothing";
}

// On slow frames a key's presses and releases pile up in one frame: each
// press still acts once, in a frame of its own after one with the key up.
TEST_F(Headless, EveryPressOfAKeyActsThoughItsPressesAndReleasesShareSlowFrames) {
    char text[32] = "abcdefghijk";
    ImVec2 field;
    auto draw = [&](FrameInput&) {
        gui->host_window(box("search", 400, 200), [&] {
            ImGui::InputText("##text", text, sizeof text);
            field = ImGui::GetItemRectMin();
        });
    };
    frame(draw);
    frame(draw);
    // The field clicked past its text: the cursor at its end.
    press_at(field.x + 200, field.y + 5, draw);
    frame(draw);
    // Each string a frame's keys: "P" Backspace down, "R" up; the field's
    // text goes on shortening from case to case.
    struct Case {
        const char* what;
        std::vector<std::string> frames;
        const char* left;
    };
    const Case cases[] = {
        {"a whole press in each of two frames", {"PR", "PR"}, "abcdefghi"},
        {"two whole presses in one frame", {"PRPR"}, "abcdefg"},
        {"a release and the next press in one frame", {"P", "RP", "R"}, "abcde"},
        {"three whole presses in one frame", {"PRPRPR"}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& keys : c.frames) {
            FrameInput in;
            for (char k : keys) {
                InputEvent e;
                e.kind = InputEvent::Kind::Key;
                e.key = "Backspace";
                e.scancode = SDL_SCANCODE_BACKSPACE;
                e.pressed = k == 'P';
                in.push(e);
            }
            frame(std::move(in), draw);
        }
        for (int i = 0; i < 6 && gui->releases_held(); ++i) frame(draw);
        EXPECT_FALSE(gui->releases_held()) << "every held-over key acted";
        frame(draw);
        EXPECT_STREQ(text, c.left);
    }
}

TEST_F(Headless, ThePreviewEdgeResizesBetweenItsLimitsUnlessBlocked) {
    bool blocked = false;
    auto draw = [&](FrameInput&) { gui->panels(PanelStyle{{20, 23, 36, 215}, {35, 42, 62, 255}}, blocked, {}); };
    frame(draw);
    ASSERT_EQ(ImGuiFrameGuiProbe::preview_width_memory(*gui), 500) << "500 points at first";
    const float edge = 800 - 500;
    frame(move(edge, 100), draw);
    frame(button(edge, 100, true), draw);
    frame(move(800 - 100, 100), draw);  // 100 points from the right edge
    frame(button(800 - 100, 100, false), draw);
    EXPECT_EQ(ImGuiFrameGuiProbe::preview_width_memory(*gui), 180);
    frame(move(800 - 250, 100), draw);
    EXPECT_EQ(ImGuiFrameGuiProbe::preview_width_memory(*gui), 180) << "released";

    blocked = true;
    const float now_edge = 800 - 180;
    frame(move(now_edge, 100), draw);
    frame(button(now_edge, 100, true), draw);
    frame(move(800 - 400, 100), draw);
    frame(button(800 - 400, 100, false), draw);
    EXPECT_EQ(ImGuiFrameGuiProbe::preview_width_memory(*gui), 180);
}

// A window sized to its body (the Import ROM folder form) whose body grows
// on a frame of no input (the ROM count coming in): the next frame, which
// fits it, comes at once instead of with the next key or move, so its
// buttons are not left cut. A body taller than the screen, which the
// toolkit never fits, asks for that frame once, not for ever.
TEST_F(Headless, AWindowSizedToItsBodyIsFittedOnTheNextFrameWithoutWaitingForInput) {
    for (const SizeRule rule : {SizeRule::MinWidth, SizeRule::FixedWidth, SizeRule::Content}) {
        HostedWindow w = box(rule == SizeRule::MinWidth ? "rom_folder" : rule == SizeRule::FixedWidth ? "fixed" : "content",
                             300, 100);
        w.size = rule;
        int lines = 2;
        HostedResult r;
        ImVec2 button_end;
        auto draw = [&](FrameInput&) {
            r = gui->host_window(w, [&] {
                for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("ROMs found: 3");
                ImGui::Button("Generate database", ImVec2(160, 0));
                button_end = ImGui::GetItemRectMax();
            });
        };
        auto body_in_view = [&] { return button_end.x <= r.rect.right && button_end.y <= r.rect.bottom; };
        for (int i = 0; i < 3; ++i) frame(draw);
        ASSERT_TRUE(body_in_view()) << w.id;
        (void)gui->take_repaint();
        frame(draw);
        EXPECT_FALSE(gui->take_repaint()) << w.id << ": a settled window asks for no frames";

        lines = 3;
        frame(draw);
        EXPECT_FALSE(body_in_view()) << w.id << ": drawn at the size the last frame fitted";
        EXPECT_EQ(gui->take_repaint(), Millis(0)) << w.id << ": the next frame fits the body";
        frame(draw);
        EXPECT_TRUE(body_in_view()) << w.id;
        EXPECT_FALSE(gui->take_repaint()) << w.id << ": a fitted window asks for no more frames";

        lines = 60;  // taller than the 600-point screen
        frame(draw);
        EXPECT_EQ(gui->take_repaint(), Millis(0)) << w.id;
        frame(draw);
        (void)gui->take_repaint();
        frame(draw);
        EXPECT_FALSE(gui->take_repaint()) << w.id << ": a body the screen cannot hold asks for no more frames";
    }
}

// The import's progress window: placed by its box at first, at its default
// size, then moved and resized by the user, but never so small that its
// body's last button leaves the window.
using HostedImportGui = Headless;

TEST_F(HostedImportGui, OpensAtItsDefaultSizeAndKeepsItsBodyInView) {
    HostedWindow w;
    w.id = "import_status";
    w.title = "Import error";
    w.box_width = 400;
    w.box_height = 180;
    w.placement = Placement::DefaultOnly;
    w.clamped_centre = true;
    w.size = SizeRule::Resizable;
    w.default_width = 420;
    w.default_height = 120;
    w.min_width = 96;
    w.min_height = 32;
    int lines = 1;
    HostedResult r;
    ImVec2 button_end;
    auto draw = [&](FrameInput&) {
        r = gui->host_window(w, [&] {
            for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("An error occurred during import:");
            ImGui::Button("Close", ImVec2(80, 0));
            button_end = ImGui::GetItemRectMax();
        });
    };
    auto body_in_view = [&] { return button_end.x <= r.rect.right && button_end.y <= r.rect.bottom; };
    frame(draw);
    frame(draw);
    EXPECT_EQ(r.rect, (ScreenRect{200, 210, 620, 330}));
    EXPECT_TRUE(body_in_view());

    // The lower right corner dragged far up and left: it shrinks, but
    // only down to its body.
    frame(move(r.rect.right - 3, r.rect.bottom - 3), draw);
    frame(button(r.rect.right - 3, r.rect.bottom - 3, true), draw);
    for (int step = 1; step <= 4; ++step) frame(move(620 - 150 * step, 330 - 80 * step), draw);
    frame(button(20, 10, false), draw);
    frame(draw);
    EXPECT_EQ(r.rect.left, 200) << "the drag resized it, not moved it";
    EXPECT_LT(r.rect.width(), 420);
    EXPECT_LT(r.rect.height(), 120);
    EXPECT_TRUE(body_in_view());

    // Its title bar moves it, and it stays where it was put.
    frame(move(210, 220), draw);
    frame(button(210, 220, true), draw);
    frame(move(310, 260), draw);
    frame(button(310, 260, false), draw);
    frame(draw);
    EXPECT_EQ(r.rect.left, 300);
    EXPECT_EQ(r.rect.top, 250);

    // A longer body than the default size holds grows the window, and the
    // frame that grows it comes without waiting for input.
    (void)gui->take_repaint();
    lines = 12;
    frame(draw);
    EXPECT_FALSE(body_in_view()) << "drawn at the size the last frame fitted";
    EXPECT_EQ(gui->take_repaint(), Millis(0)) << "the next frame fits the body";
    frame(draw);
    EXPECT_TRUE(body_in_view());
    EXPECT_FALSE(gui->take_repaint()) << "a fitted window asks for no more frames";
}

}  // namespace
}  // namespace vlm_desktop::ui
