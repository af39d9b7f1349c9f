#pragma once
// The information panels in a corner of the cabinet screen: the game card
// (title on one or two lines, year and publisher, genre, on a dark
// gradient) and the Main Menu's game counter, each in a normal layout and
// in a layout turned a quarter for virtual-pinball cabinets; and the
// system picker of Simple mode as a modal panel. The card's texts are kept
// as textures and made again only when the game or the screen size
// changes. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vizodu/src/main/menus/menu_draw.h"

namespace vlm_vizodu {

struct App;
struct GameMeta;

// The card's title lines: the whole name, or, when it is too wide, the
// name split at the space nearest its middle character (the lower index on
// a tie; the space itself dropped). A name without a space stays whole.
std::vector<std::string> split_title(const std::string& name);
// The card's 256 x 1 black strip, opaque on the left, fading out by 75 %.
vlm_renderer::RgbaImage card_gradient_image();
// Year and publisher joined by "  ·  ", or the one that is there.
std::string card_info_text(std::string_view year, std::string_view publisher);
// The largest width present; 0 when there is none.
float widest_line(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& lines);

// The rows the card's panel takes in its normal layout (at the bottom, or
// at the top with the horizontal wheel), as draw_game_card places it from
// the card's textures; none while the card is not shown or is turned for a
// virtual-pinball cabinet.
struct CardBand {
    float top = 0.0f, height = 0.0f;
};
std::optional<CardBand> game_card_band(const App& app, const DrawSink& sink, float sw, float sh);

// Makes the card's textures for the game and surface size unless they
// were made for exactly these; the old ones go to the frame's release list.
void update_game_card(App& app, MenuFrame& f, const GameMeta& meta);

// The card and the counter stages of the frame (nothing while a menu
// covers the corner).
void draw_game_card(App& app, MenuFrame& f);
void draw_game_counter(App& app, MenuFrame& f);

// The system picker's visible window over `count` systems with the cursor
// (clamped to the last one): its first row, rows shown and scroll marks.
struct SystemPickerRows {
    std::size_t first = 0, shown = 0;
    bool more_above = false, more_below = false;
};
SystemPickerRows system_picker_rows(std::size_t count, std::uint64_t cursor);
void draw_system_picker(App& app, MenuFrame& f);

}  // namespace vlm_vizodu
