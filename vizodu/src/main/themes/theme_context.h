#pragma once
// The theme side of the screen: the placeholder that keeps the SWF
// players while a theme loads, the context theme of the Main Menu, the
// system's Settings.ini, the background task that reads a game's theme
// archive, the frame's handling of its answer, the special-art request and
// the hand-over of a theme to the SWF build. Main thread only, except the
// background task, which touches no application state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "common/channel.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/frame/asset_arrivals.h"

namespace vlm_vizodu {

// The size a new theme is laid out for: the renderer's surface, else the
// stored window size.
std::pair<std::uint32_t, std::uint32_t> theme_screen_size(const App& app);

// An empty theme of that size holding the SWF players of the theme on
// screen (which keeps none).
ThemeManager make_placeholder_theme(App& app, std::uint32_t w, std::uint32_t h);

// Moves the theme's decoded pictures into textures: the background into
// tex_sys_bg, artwork of slot n into artwork_tex[n - 1] (keeping its pixels
// when the slot pixelates), Video.png into tex_video_overlay, each freeing
// what the slot held. With `replace_background` (a context change) the old
// background goes even when the new theme brings none. Without textures
// (no renderer) the pictures are dropped.
void upload_theme_images(App& app, TextureOps* textures, bool replace_background);

// What the background theme task is given.
struct ThemeTaskRequest {
    std::filesystem::path root;
    std::string system;
    std::string game;
    std::string parent_name;
    bool is_main_menu = false;
    vlm::OneshotSender<ThemeReply> reply;
};

// Reads the first theme archive of the request that unpacks and answers
// once (no theme when none does). Archives above the theme reader's size
// cap are skipped unread.
void theme_resolve_task(ThemeTaskRequest request);

// The frame's stage for the task's answers. The Main Menu's own theme is
// installed unless the selection's theme is coming or shown. For the
// selection's theme: a stale answer is dropped; the
// current one becomes the theme on screen (players carried over, pictures
// uploaded, external artwork and special art asked for, the deferred
// preview video started, the SWF build started).
void poll_pending_theme(App& app);

// The frame's moving pictures into textures: SWF frames (background and
// artwork), the theme's background video, the preview video's frame (or a
// request for its still image).
void upload_frame_pictures(App& app);
// As above on a texture store (none: no renderer, nothing is uploaded).
void upload_frame_pictures(App& app, PictureTextures* textures);

// Asks for the special-art picture of `game` ("<game>.png", ".gif", then
// "default.png", "default.gif" in Images/Special of the folder system),
// dropping the one shown and restarting the three animations.
void request_special_art(App& app, const std::string& game, const std::optional<std::string>& system_override);

// Hands the theme on screen to the GPU so its SWF movies are built in the
// background; without a renderer or a theme it only logs.
void attach_swf(App& app);

// Brings the cabinet's main window back to the front (after a game, when
// another program took the focus).
void reclaim_focus(App& app);

}  // namespace vlm_vizodu
