#pragma once
// What the frame and the exit reach outside the application state. The
// program passes the real ones; tests replace single members.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/app/frame/pad_workers.h"
#include "desktop/src/app/frame/services.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/config/update_check.h"
#include "desktop/src/ui/windows/frame_gui.h"
#include "platform/file_dialog.h"
#include "platform/open.h"
#include "platform/power.h"

namespace vlm_desktop::ui {
struct UiTexts;
}
namespace vlm_desktop::db {
struct GameDetail;
}

namespace vlm_desktop::app {

struct DesktopApp;
using Clock = std::chrono::steady_clock;

// The frame's clock; tests step a fake one.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    virtual Clock::time_point now() const = 0;
};

class SteadyFrameClock final : public FrameClock {
public:
    Clock::time_point now() const override { return Clock::now(); }
};

// What the preview shows for a game: its video (a fallback clip when
// marked), or else its picture.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// A panel's content: the state, the texts of the current language.
using PanelBody = std::function<void(DesktopApp&, const ui::UiTexts&)>;
// A hosted window's body; it may clear `open` or set its own flags.
using WindowBody = std::function<void(DesktopApp&, const ui::UiTexts&, bool& open)>;

struct FrameServices {
    // The monitors; none: no monitor list, nothing turned back at exit.
    vlm::platform::DisplayControl* displays = nullptr;
    // Starts pad workers (threads named "joystick-worker").
    joystick::WorkerStarter start_pad_worker = joystick::thread_worker_starter();
    // One update check, run on the "update-check" thread; none: no check.
    std::function<config::UpdateStatus()> run_update_check;
    // Saves a changed configuration and controls, clears `config_dirty`
    // and sets `config_saved_at`.
    std::function<void(DesktopApp&)> save_config_if_dirty;
    // Writes velmora.json from a record at once (the Preferences window's
    // saves); none: nothing is written.
    std::function<vlm::Status(const config::AppConfig&)> write_config;
    // Protects the scraper credentials in every write of velmora.json;
    // none: typed credentials cannot be stored (they are written empty).
    const vlm::platform::CredentialProtector* credentials = nullptr;
    // Writes the current system and view keys to the state database.
    std::function<void(DesktopApp&)> save_view_state;
    // The About logo, decoded; none while it cannot be had.
    std::function<std::optional<RgbaImage>()> about_logo;
    // One frame of the intro video; false once it has ended. None: the
    // intro ends at once.
    std::function<bool(DesktopApp&, ui::FrameGui&)> intro_frame;
    // Opens a file with the user's own handler (the audit report); none:
    // nothing is opened.
    vlm::platform::Opener* opener = nullptr;
    // Powers the computer off at the end of a confirmed shut-down; none:
    // nothing is powered off.
    vlm::platform::PowerControl* power = nullptr;
    // Write the edit of the selected game, or of every selected game, then
    // end edit mode; none: the edit stays open (logged).
    std::function<void(DesktopApp&)> save_game_edits, save_multi_edit;
    // Panel contents; a missing one leaves its panel empty.
    PanelBody toolbar, detail, list;
    std::function<void(DesktopApp&, const ui::UiTexts&, const ui::ScreenRect&)> preview;
    // The native file dialogs; none: the system's.
    std::shared_ptr<vlm::platform::FileDialogs> file_dialogs;
    // Wakes the frame from another thread; none: the GUI runner's wake-up.
    std::function<void()> wake_frame;
    // Whether a side key ("LShift", "CapsLock", ...) is held now and was
    // pressed since the last question; none: the frame's keyboard record.
    std::function<bool(std::string_view name)> side_key_pressed;
    // Bodies of hosted windows by window identifier; a window without one
    // shows its frame and title only.
    std::function<const WindowBody*(std::string_view id)> window_body;
};

}  // namespace vlm_desktop::app
