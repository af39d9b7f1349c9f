#pragma once
// The pictures the cabinet program carries inside itself (PNG files drawn
// at build time): the product logo, the side menu's icons and the letter
// picker's arrow; and start-up's loading of them with the fixed texts of
// the no-databases and About screens.
#include <cstdint>
#include <span>

namespace vlm_vizodu {

struct App;

enum class BuiltinImage : std::uint8_t {
    Logo = 0,
    // The side menu's icons, in their slot order (slots 13 and 14 show the
    // pictures of slots 4 and 5 again).
    IconSearch,
    IconGlobalSearch,
    IconLetters,
    IconGenres,
    IconFavourites,
    IconGlobalFavourites,
    IconSystems,
    IconSettings,
    IconAbout,
    IconExit,
    IconAddFavourite,
    IconRemoveFavourite,
    IconRecent,
    Arrow,
};

// The PNG bytes of a picture.
std::span<const std::uint8_t> builtin_png(BuiltinImage image);
// The picture of a side-menu icon slot (0 to 14).
BuiltinImage sidebar_icon_image(std::size_t slot);

// Starts decoding the pictures, and reading the text fonts, on threads of
// their own, so that `load_builtin_images` and the first frame's labels
// find them ready; without it both happen when first needed.
void prefetch_builtin_images();

// The logo, the icons, the arrow and the no-databases and About lines as
// textures; each group once (the no-databases screen again on every call).
// Without a renderer nothing is made.
void load_builtin_images(App& app);

// Whether the frame about to be drawn shows a built-in picture or a fixed
// text: the no-databases screen, the About screen, the letter picker, or
// the side menu while it is on screen.
bool frame_shows_builtin_images(const App& app);
// Loads the pictures start-up left for later, before a frame that shows
// them, or once the first frame has been shown.
void load_pending_builtin_images(App& app, bool first_frame_shown);

}  // namespace vlm_vizodu
