#pragma once
#include <chrono>
// The frame's GUI on Dear ImGui: feeds the toolkit from the frame's input
// (our own platform layer, so removed events never reach it), hosts the
// windows with their remembered positions and title-strip drags, draws
// the modal backdrop and the main panels, keeps textures by name and
// sends the main window's commands to SDL. Without an SDL window (tests)
// the screen size is fixed and window commands are only recorded.
// Each finished frame's drawing is kept, so that while a blocking dialog
// holds a frame up the window can be shown again without running it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>
#include <imgui.h>

#include "desktop/src/ui/windows/backglass_window.h"
#include "desktop/src/ui/windows/frame_gui.h"
#include "desktop/src/ui/windows/layout.h"

struct ImGuiWindow;

namespace vlm_desktop::ui {

// Maximises the window: through the window manager when there is one, else
// (a bare X server, as on many cabinets) by giving the window its monitor's
// usable area, since nobody would act on the request.
void maximise_sdl_window(SDL_Window* window);

// The window counts as maximised: the window manager says so, or (with
// none, `window_manager` false) it fills its monitor's usable area.
bool sdl_window_maximised(SDL_Window* window, bool window_manager);

class ImGuiFrameGui final : public FrameGui {
public:
    // `window` may be null (headless): the screen is then `width` x `height`.
    ImGuiFrameGui(SDL_Window* window, float width = 1280, float height = 720);
    ~ImGuiFrameGui() override;
    ImGuiFrameGui(const ImGuiFrameGui&) = delete;
    ImGuiFrameGui& operator=(const ImGuiFrameGui&) = delete;

    // ---- Runner side.
    // Before the frame: the physical keyboard as the raw input shows it.
    void observe(const FrameInput& raw);
    // Ends the toolkit's frame (layer order, shadows, cursor) and builds
    // its draw data, a copy of which is kept. Starts the frame first when
    // the app did not.
    void end_frame(double delta_seconds);
    // The colour the window is cleared with under each frame.
    void set_clear_colour(const float (&rgba)[4]) { std::copy(std::begin(rgba), std::end(rgba), clear_); }
    // The earliest repaint or poll asked for by the last frame, then
    // forgotten; `work_repaint` keeps the repaint alone (polls left out).
    std::optional<Millis> take_repaint();
    std::optional<Millis> work_repaint() const { return work_repaint_; }
    // A button or key pressed and released within the last frame, whose
    // release the next frame gives, or a pointer move held behind a button.
    bool releases_held() const {
        return !key_release_next_.empty() || !key_press_next_.empty() || move_next_.has_value() ||
               std::find(release_next_.begin(), release_next_.end(), true) != release_next_.end();
    }
    // A pointer button's release held over to the next frame (it acts there).
    bool button_release_held() const {
        return std::find(release_next_.begin(), release_next_.end(), true) != release_next_.end();
    }
    // The close request of the last frame was cancelled by it.
    bool close_cancelled() const { return close_cancelled_; }
    // The icon the window gets back when it leaves full screen.
    void set_icon(std::vector<std::uint8_t> rgba, int width, int height);

    // ---- FrameGui.
    std::uint64_t frame_number() const override { return frame_number_; }
    ScreenRect screen_rect() const override;
    int keys_held() const override { return static_cast<int>(held_keys_.size()); }
    bool is_fullscreen() const override;
    bool window_active() const override;
    bool widget_focused() const override;
    bool text_entry_active() const override;
    void restore_window_icon() override;
    void show_window() override;
    void drop_pending_input() override;
    void run_dialog(const std::function<void()>& dialog) override;
    // The line drawn over the window while a file dialog waits (in the
    // user's language); none: no line.
    void set_dialog_waiting_line(std::string_view text) {
        if (dialog_waiting_line_ != text) dialog_waiting_line_ = text;
    }
    void maximise_window() override;
    void move_window(float x, float y) override;
    void set_fullscreen(bool on) override;
    void cancel_close() override { close_cancelled_ = true; }
    void close_window() override;
    void request_repaint(Millis after) override { repaint_.request(after); }
    void request_poll(Millis after) override { poll_.request(after); }
    void begin_frame(FrameInput& input) override;
    void store_theme(std::uint8_t theme, const ThemePalette& palette) override;
    void paint_background(std::span<const GradientBand> bands) override;
    bool upload_texture(std::string_view name, int width, int height, std::span<const std::uint8_t> rgba) override;
    bool has_texture(std::string_view name) const override;
    std::optional<std::uint64_t> texture_handle(std::string_view name) const override;
    void paint_fullscreen_texture(std::string_view name) override;
    void release_texture(std::string_view name) override;
    void image_viewer(const ImageViewerScene& scene) override;
    // The toolkit's id of a named texture, or null.
    ImTextureID texture(std::string_view name) const;
    void modal_backdrop() override;
    HostedResult host_window(const HostedWindow& window, const std::function<void()>& body) override;
    void set_recentre_marker(std::string_view id) override { memory_[std::string(id)].recentre = true; }
    void panels(const PanelStyle& style, bool blocked, const PanelContents& contents) override;
    void clear_keyboard_focus(std::span<const std::string_view> popups_to_close) override;
    bool close_popups() override;
    void backglass_viewport(const std::optional<BackglassShow>& show) override;
    void backglass_on_top() override;
    void focus_main_window() override;
    bool window_settling() override;

private:
    friend struct ImGuiFrameGuiProbe;  // the tests' look at the viewport and the remembered width
    void feed(const FrameInput& input);
    // The kept drawing of the last finished frame: taken after each frame,
    // presented again (with the backglass viewport) while a dialog waits.
    void keep_frame();
    void present_kept_frame();
    void forget(const InputEvent& removed);
    DragInput drag_input() const;

    SDL_Window* window_;
    std::vector<std::uint8_t> icon_rgba_;
    std::optional<BackglassWindow> backglass_;
    int icon_width_ = 0, icon_height_ = 0;
    float width_, height_;
    std::uint64_t frame_number_ = 0;
    bool begun_ = false;
    bool close_cancelled_ = false;
    // Maximise asked while hidden: asked again once shown (a window
    // manager acts only on a shown window), and the window settles until
    // the window manager has maximised it or the time runs out.
    bool maximise_when_shown_ = false;
    std::optional<std::chrono::steady_clock::time_point> settle_until_;
    // Frames drawn in a row because the layout was still settling (bounded,
    // so a layout that never settles cannot keep the window drawing).
    int layout_settling_frames_ = 0;
    int shown_width_ = 0, shown_height_ = 0;
    RepaintRequests repaint_;
    RepaintRequests poll_;
    std::optional<Millis> work_repaint_;
    std::set<int> held_keys_;  // scancodes physically down
    std::array<bool, 5> release_next_{};
    std::set<int> key_release_next_;
    // Presses that came in a frame the same key was released in, in order,
    // each with whether its release came too: the toolkit sees a key's
    // press only as a frame with it up followed by one with it down.
    std::vector<std::pair<int, bool>> key_press_next_;
    std::optional<ImVec2> move_next_;  // a move that came after a button in one frame
    std::map<std::string, WindowMemory, std::less<>> memory_;
    std::optional<float> preview_width_;
    bool preview_resizing_ = false;
    struct Texture {
        unsigned id = 0;
        int width = 0, height = 0;
    };
    std::map<std::string, Texture, std::less<>> textures_;
    std::vector<std::string> commands_;
    float clear_[4] = {0, 0, 0, 1};
    struct ImDrawListDeleter {
        void operator()(ImDrawList* list) const;
    };
    std::vector<std::unique_ptr<ImDrawList, ImDrawListDeleter>> kept_lists_;
    int kept_count_ = 0;  // lists of the kept frame in use; 0: none kept
    std::string dialog_waiting_line_;
    bool dialog_waiting_ = false;  // a dialog stands: the line is drawn over the kept frame
    std::unique_ptr<ImDrawList, ImDrawListDeleter> waiting_list_;
    ImVec2 kept_origin_{0, 0}, kept_scale_{1, 1};
    std::optional<BackglassView> backglass_view_;  // the viewport's last drawing
    // Layer order kept at the end of the frame.
    std::vector<ImGuiWindow*> panel_windows_;
    ImGuiWindow* backdrop_ = nullptr;
    std::vector<ImVec4> hosted_rects_;
    ImGuiWindow* toolbar_window_ = nullptr;
};

}  // namespace vlm_desktop::ui
