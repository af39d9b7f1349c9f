/*
 * Lets a test run the application's frame code without a window or real time. The test sets the
 * facts the frame may ask about, the frame calls the FrameGui methods, and the test then reads
 * what they stored. Many calls go into one ordered list of strings, while others leave their
 * latest argument in a field. next_frame must come before each frame so that the per-frame records
 * start empty.
 */
#pragma once
// A FrameGui that draws nothing and records what the frame asked of it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/app/frame/frame_services.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app::testing {

// Hosted window and panel bodies are skipped unless run_bodies is set, so a test without a toolkit
// context can still check which windows were asked for.
class RecordingGui final : public ui::FrameGui {
public:
    // Facts the test sets.
    std::uint64_t frame = 0;
    ui::ScreenRect screen{0, 0, 1600, 900};
    int held = 0;
    bool fullscreen = false;
    bool active = true;
    bool focused_widget = false, text_entry = false;
    // The backglass viewport as last asked for, and the on-top requests.
    std::optional<ui::BackglassShow> backglass;
    // A running total: next_frame does not reset it, so compare it with the count before the
    // frame.
    int backglass_on_top_calls = 0;

    // What the frame did.
    std::vector<std::string> calls;  // in order: "show", "begin", "backdrop", "window:<id>", "panels", ...
    ui::RepaintRequests repaint;
    bool close_cancelled = false;
    // Holds the value from the last panels call and survives next_frame; check that "panels" was
    // called before relying on it for the current frame.
    bool panels_blocked = false;
    std::vector<std::string> begun_with;  // key names the toolkit was fed
    std::vector<ui::GradientBand> background;
    std::optional<std::uint8_t> stored_theme;
    // Hosted windows' bodies run only when set (they draw with the toolkit).
    bool run_bodies = false;
    // Windows whose close button the "user" pressed this frame.
    std::vector<std::string> close_clicked;
    // Each hosted window as last asked for (title and placement).
    std::map<std::string, ui::HostedWindow, std::less<>> hosted;

    // Clears only what belongs to a single frame. The hosted windows, stored theme, backglass and
    // viewer keep their last values, so finding one there does not prove that this frame set it.
    // Presses in close_clicked are dropped too and must be added after this call.
    void next_frame() {
        ++frame;
        calls.clear();
        repaint.clear();
        close_cancelled = false;
        begun_with.clear();
        background.clear();
        close_clicked.clear();
    }
    // Matches the whole string: "window" does not find "window:move_games".
    bool called(std::string_view what) const {
        for (const auto& c : calls)
            if (c == what) return true;
        return false;
    }
    // Position of a call in the frame, or -1.
    int index_of(std::string_view what) const {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == what) return static_cast<int>(i);
        return -1;
    }

    std::uint64_t frame_number() const override { return frame; }
    ui::ScreenRect screen_rect() const override { return screen; }
    int keys_held() const override { return held; }
    bool is_fullscreen() const override { return fullscreen; }
    bool window_active() const override { return active; }
    bool widget_focused() const override { return focused_widget; }
    bool text_entry_active() const override { return text_entry; }
    void restore_window_icon() override { calls.push_back("icon"); }
    void backglass_viewport(const std::optional<ui::BackglassShow>& show) override { backglass = show; }
    void backglass_on_top() override { ++backglass_on_top_calls; }
    void focus_main_window() override { calls.push_back("focus"); }
    void show_window() override { calls.push_back("show"); }
    void maximise_window() override { calls.push_back("maximise"); }
    void move_window(float, float) override { calls.push_back("move"); }
    void set_fullscreen(bool on) override {
        calls.push_back(on ? "fullscreen" : "windowed");
        // Kept in step with the request, so is_fullscreen answers with the new mode from here on.
        fullscreen = on;
    }
    void cancel_close() override { close_cancelled = true; }
    void close_window() override { calls.push_back("close"); }
    void request_repaint(ui::Millis after) override { repaint.request(after); }
    void begin_frame(ui::FrameInput& input) override {
        calls.push_back("begin");
        // Key releases and other kinds of event are left out, so a key held over several frames
        // appears only where a press event arrives.
        for (const auto& e : input.events())
            if (e.kind == ui::InputEvent::Kind::Key && e.pressed) begun_with.push_back(e.key);
    }
    void store_theme(std::uint8_t theme, const ui::ThemePalette&) override { stored_theme = theme; }
    void paint_background(std::span<const ui::GradientBand> bands) override {
        background.assign(bands.begin(), bands.end());
    }
    bool upload_texture(std::string_view name, int, int, std::span<const std::uint8_t>) override {
        calls.push_back("texture:" + std::string(name));
        return true;
    }
    // Stays false even after upload_texture has reported success, so frame code that asks first
    // finds the texture missing each time.
    bool has_texture(std::string_view) const override { return false; }
    void paint_fullscreen_texture(std::string_view name) override { calls.push_back("fullscreen:" + std::string(name)); }
    void release_texture(std::string_view name) override { calls.push_back("release:" + std::string(name)); }
    void image_viewer(const ui::ImageViewerScene& scene) override {
        calls.push_back("viewer");
        viewer = scene;
        // An own copy of the name, readable after the frame whatever scene.texture refers to.
        viewer_texture = std::string(scene.texture);
    }
    std::optional<ui::ImageViewerScene> viewer;  // the last one drawn
    std::string viewer_texture;
    void modal_backdrop() override { calls.push_back("backdrop"); }
    ui::HostedResult host_window(const ui::HostedWindow& window, const std::function<void()>& body) override {
        calls.push_back("window:" + std::string(window.id));
        // Overwrites the entry for the same id, so a window asked for twice leaves only its latest
        // title and placement here, though calls lists both.
        hosted[std::string(window.id)] = window;
        if (body && run_bodies) body();
        ui::HostedResult r;
        r.drawn = true;
        // The body has already run by now, so a pressed close button shows up only in the result.
        // Without a press, open keeps HostedResult's default.
        for (const auto& id : close_clicked)
            if (id == window.id) r.open = false;
        return r;
    }
    void set_recentre_marker(std::string_view) override {}
    void panels(const ui::PanelStyle&, bool blocked, const ui::PanelContents& contents) override {
        calls.push_back("panels");
        panels_blocked = blocked;
        // The call and its blocked flag are recorded before this return, so both can be checked
        // with bodies off.
        if (!run_bodies) return;
        if (contents.toolbar) contents.toolbar();
        if (contents.detail) contents.detail();
        // The preview is handed the whole screen rectangle, as no layout is worked out here.
        if (contents.preview) contents.preview(screen);
        if (contents.list) contents.list();
    }
    void clear_keyboard_focus(std::span<const std::string_view>) override { calls.push_back("unfocus"); }
};

class FakeClock final : public FrameClock {
public:
    // An hour past the clock's epoch, so now() differs from a default-constructed time_point. Time
    // moves only when the test changes it.
    Clock::time_point t = Clock::time_point() + std::chrono::hours(1);
    Clock::time_point now() const override { return t; }
    void advance(std::chrono::milliseconds d) { t += d; }
};

}  // namespace vlm_desktop::app::testing
