#pragma once
// What one frame of the main window asks of the GUI toolkit: facts about
// the screen and the keyboard, commands to the main window, repaint
// requests, and the drawing of hosted windows, the modal backdrop and the
// main panels. The frame is written against this interface only, so a
// recording fake replaces the toolkit in tests; the program uses the
// Dear ImGui implementation (imgui_frame_gui.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

using Millis = std::chrono::milliseconds;

struct ScreenRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// The repaint requests of one frame; the earliest one stays in force.
class RepaintRequests {
public:
    void request(Millis after) {
        if (!earliest_ || after < *earliest_) earliest_ = after;
    }
    std::optional<Millis> earliest() const { return earliest_; }
    void clear() { earliest_.reset(); }

private:
    std::optional<Millis> earliest_;
};

// How a hosted window is sized.
enum class SizeRule : std::uint8_t {
    Fixed,       // the placement box, exactly
    FixedWidth,  // the box's width, the content's height
    MinWidth,    // at least the box's width, otherwise the content's size
    Content,     // the content's size
    // The default size when it first shows, then the user's own resizing,
    // never below the least width and height.
    Resizable,
};

enum class Placement : std::uint8_t {
    Imposed,      // our position every frame; moved only by its title strip
    DefaultOnly,  // centred at first, then the toolkit's own moving
    Free,         // the toolkit places, sizes and moves it
};

// The dimmed layer under a child window of another hosted window; it
// takes every click around the child.
enum class ChildLayer : std::uint8_t { None, Alpha160, Alpha140 };

struct HostedWindow {
    std::string_view id;     // fixed, whatever the language
    std::string title;       // as shown
    float box_width = 400, box_height = 300;
    SizeRule size = SizeRule::MinWidth;
    // MinWidth, Resizable: the least width when it differs from the
    // placement box's (MinWidth, 0: the box's width). FixedWidth: the
    // width when it differs from the placement box's.
    float min_width = 0;
    // Resizable: the size it first shows with and the least height.
    float default_width = 0, default_height = 0;
    float min_height = 0;
    Placement placement = Placement::Imposed;
    bool clamped_centre = false;
    bool wide_margin = false;   // a 10-point window margin, for this window only
    bool title_drag = true;     // imposed windows move by their title strip
    bool close_button = true;
    bool title_bar = true;
    // Centred again by its real size on the frame after the recentre marker.
    bool settle_centre = false;
    // A framed panel in the palette's pop-up colours (16-point margin,
    // corners of 6, a shadow) in place of the toolkit's window frame.
    bool popup_frame = false;
    ChildLayer child_layer = ChildLayer::None;
};

struct HostedResult {
    bool drawn = false;         // the toolkit returned a rectangle
    bool open = true;           // the title bar's close button leaves it false
    ScreenRect rect;
};

// The colours of the four main panels.
struct PanelStyle {
    Rgba fill;
    Rgba border;
};

struct PanelContents {
    std::function<void()> toolbar;
    std::function<void()> detail;
    std::function<void(const ScreenRect& area)> preview;
    std::function<void()> list;
};

// One band of a vertical background gradient, as fractions of the
// screen's height.
struct GradientBand {
    float from = 0, to = 1;
    Rgba top, bottom;
    bool operator==(const GradientBand&) const = default;
};

// The backglass viewport of one frame: its place on the desktop and the
// named texture it shows (none or unknown: black), stretched or with its
// aspect kept.
struct BackglassShow {
    int x = 0, y = 0, width = 0, height = 0;
    std::string texture;
    bool keep_aspect = false;
    bool operator==(const BackglassShow&) const = default;
};

// The full-size image viewer of one frame.
struct ImageViewerScene {
    // The uploaded texture; empty when the file could not be decoded (the
    // dark layer alone is shown).
    std::string_view texture;
    ScreenRect image;     // where the image goes
    std::string caption;  // centred 16 points under the image
};

class FrameGui {
public:
    virtual ~FrameGui() = default;

    // ---- Facts of this frame.
    // Frames drawn so far, starting at 0.
    virtual std::uint64_t frame_number() const = 0;
    virtual ScreenRect screen_rect() const = 0;
    // Keys held down now.
    virtual int keys_held() const = 0;
    virtual bool is_fullscreen() const = 0;
    // The main window has the keyboard focus and is not minimised.
    virtual bool window_active() const { return true; }
    // Some widget holds the keyboard focus.
    virtual bool widget_focused() const { return false; }
    // A text field takes the keyboard.
    virtual bool text_entry_active() const { return false; }
    // The window was just shown maximised and the window manager has not
    // given it its size yet (the screen is not to be measured).
    virtual bool window_settling() { return false; }

    // ---- Commands to the main window.
    virtual void show_window() = 0;
    // Drops the key presses, typed text and button presses waiting for the
    // window (those made while a blocking dialog had the screen); releases
    // stay, so no key is left held.
    virtual void drop_pending_input() {}
    // Runs `dialog` (a blocking native dialog, an external program) to its
    // end while the frame that asked for it waits. The window meanwhile
    // shows the last finished frame again, at a steady rate and whenever
    // it is uncovered or resized; the presses, typed text and motion made
    // meanwhile go nowhere. Nothing of the frame runs until `dialog`
    // returns. Here (no window): `dialog` runs on this thread.
    virtual void run_dialog(const std::function<void()>& dialog) { dialog(); }
    virtual void maximise_window() = 0;
    virtual void move_window(float x, float y) = 0;
    virtual void set_fullscreen(bool on) = 0;
    // Sets the program's icon on the main window again (after full screen).
    virtual void restore_window_icon() {}
    // The pending close request is not carried out.
    virtual void cancel_close() = 0;
    // Asks the main window to close, as its close button does.
    virtual void close_window() = 0;
    // Draw again no later than `after` from now (0: at once).
    virtual void request_repaint(Millis after) = 0;
    // The same, only to look again at what changes outside the program's
    // own work (the pads' live state): such frames alone leave the window
    // at rest.
    virtual void request_poll(Millis after) { request_repaint(after); }

    // ---- The frame.
    // The toolkit starts its frame with what is left of `input`; removals
    // made afterwards are forgotten by the toolkit too.
    virtual void begin_frame(FrameInput& input) = 0;
    // The theme and its palette, where the custom widgets read them.
    virtual void store_theme(std::uint8_t theme, const ThemePalette& palette) = 0;
    virtual void paint_background(std::span<const GradientBand> bands) = 0;
    // A texture by name, replaced in place when the name exists.
    virtual bool upload_texture(std::string_view name, int width, int height,
                                std::span<const std::uint8_t> rgba) = 0;
    virtual bool has_texture(std::string_view name) const = 0;
    // The toolkit's handle of a named texture; none without one (or
    // without textures at all).
    virtual std::optional<std::uint64_t> texture_handle(std::string_view) const { return std::nullopt; }
    // Black over the whole window with the named texture stretched over
    // it (black only while the texture does not exist), above everything.
    virtual void paint_fullscreen_texture(std::string_view name) { (void)name; }
    // Frees a named texture; nothing when there is none.
    virtual void release_texture(std::string_view) {}
    // A dark layer (black, alpha 210) over the panels and under the
    // windows, and above every window the image on a rounded black card
    // 6 points larger, with its caption.
    virtual void image_viewer(const ImageViewerScene&) {}
    // Dims everything behind the hosted windows and takes the pointer.
    virtual void modal_backdrop() = 0;
    // Places and draws one hosted window around `body`; `open` is the
    // window's open local (the close button clears it).
    virtual HostedResult host_window(const HostedWindow& window, const std::function<void()>& body) = 0;
    // The window re-centres on its next frame.
    virtual void set_recentre_marker(std::string_view id) = 0;
    // Toolbar, detail strip, preview side panel and game list.
    virtual void panels(const PanelStyle& style, bool blocked, const PanelContents& contents) = 0;
    // The backglass viewport on this frame; none closes it.
    virtual void backglass_viewport(const std::optional<BackglassShow>& show) { (void)show; }
    // The viewport goes above every window again (a running game's too).
    virtual void backglass_on_top() {}
    // The main window takes the keyboard focus back.
    virtual void focus_main_window() {}
    // No widget keeps the keyboard; the named pop-ups close when open.
    virtual void clear_keyboard_focus(std::span<const std::string_view> popups_to_close) = 0;
    // Closes the drop-down lists and other popups open over the windows;
    // false when none was open.
    virtual bool close_popups() { return false; }
};

}  // namespace vlm_desktop::ui
