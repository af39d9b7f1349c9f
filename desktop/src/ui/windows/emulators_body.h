#pragma once
// The Emulators window's content drawn on Dear ImGui: the loading and
// failure views, and the catalogue view with its filter, tabs, featured
// cards, the scrolling list with each row's state column, the batch
// footer and the action row. The rules it follows are emulators_window.h.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include <imgui.h>

#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/emulators_window.h"
#include "desktop/src/ui/windows/frame_gui.h"
#include "desktop/src/ui/windows/frame_input.h"
#include "platform/open.h"

namespace vlm_desktop::ui {

// The keys the list reacts to in one frame, whatever widget has the
// keyboard: Home, End, Page Up/Down, the arrows, and Ctrl+A / Ctrl+D.
struct EmulatorListKeys {
    ScrollKeys scroll;
    bool ctrl_a = false, ctrl_d = false;
};
EmulatorListKeys emulator_list_keys(const FrameInput& input);

struct EmulatorsBodyEnv {
    std::uint8_t language = 1;
    std::filesystem::path program_folder;
    // Install folders and homepages; none: nothing is opened.
    vlm::platform::Opener* opener = nullptr;
    // Repaints and logo uploads; none: neither.
    FrameGui* gui = nullptr;
    // This frame's input (the list's keys); none: no keys.
    const FrameInput* input = nullptr;
    // An uploaded texture by name; none: logos stay empty squares.
    std::function<ImTextureID(std::string_view)> texture;
};

// One frame of the window's content. `show_window` is cleared by the
// action row's "Close"; `show_cancel_queue` is set by the footer's
// "Cancelar".
void emulators_window_body(EmulatorsWindowState& state, bool& show_window, bool& show_cancel_queue,
                           const UiTexts& texts, const EmulatorsBodyEnv& env);

// The window's title: "⬇  " and the "Download Center" text.
std::string emulators_window_title(const UiTexts& texts);

// The window's inner size and the margin around it.
inline constexpr float kEmulatorsInnerWidth = 749, kEmulatorsInnerHeight = 643, kEmulatorsMargin = 10;

}  // namespace vlm_desktop::ui
