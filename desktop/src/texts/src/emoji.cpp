#include "desktop/src/texts/emoji.h"

#include <algorithm>

#include "common/bidi.h"
#include "common/utf8.h"

namespace vlm_desktop::ui {
namespace {

// Sorted by character. Each stand-in is a symbol the interface font has.
constexpr EmojiStandIn kTable[] = {
    {U'\u23F1', "\u25F4"},  // stopwatch
    {U'\u2705', "\u2714"},  // check mark button
    {U'\u2B50', "\u2605"},  // star
    {U'\uFE0F', ""},  // emoji presentation selector
    {U'\U0001F30D', "\u25CD"},  // globe
    {U'\U0001F310', "\u25CD"},  // globe with meridians
    {U'\U0001F3A4', "\u266A"},  // microphone
    {U'\U0001F3A8', "\u270E"},  // palette
    {U'\U0001F3AC', "\u25B6"},  // clapper board
    {U'\U0001F3AD', "\u263A"},  // performing arts
    {U'\U0001F3AE', "\u25C9"},  // video game
    {U'\U0001F3B2', "\u2684"},  // die
    {U'\U0001F3B5', "\u266A"},  // musical note
    {U'\U0001F3B6', "\u266B"},  // musical notes
    {U'\U0001F3B8', "\u266B"},  // guitar
    {U'\U0001F3C6', "\u2605"},  // trophy
    {U'\U0001F3E2', "\u2302"},  // office building
    {U'\U0001F3F7', "\u25C8"},  // label
    {U'\U0001F464', "\u263A"},  // bust
    {U'\U0001F465', "\u263B"},  // busts
    {U'\U0001F48E', "\u25C6"},  // gem
    {U'\U0001F4BB', "\u25AD"},  // computer
    {U'\U0001F4BD', "\u25CE"},  // minidisc
    {U'\U0001F4BE', "\u25A3"},  // floppy disk
    {U'\U0001F4C1', "\u25A4"},  // folder
    {U'\U0001F4C2', "\u25A4"},  // open folder
    {U'\U0001F4C4', "\u25A4"},  // page
    {U'\U0001F4C5', "\u25A6"},  // calendar
    {U'\U0001F4CA', "\u25A5"},  // bar chart
    {U'\U0001F4CB', "\u25A4"},  // clipboard
    {U'\U0001F4DC', "\u00A7"},  // scroll
    {U'\U0001F4DD', "\u270E"},  // memo
    {U'\U0001F4E5', "\u2193"},  // inbox
    {U'\U0001F4E6', "\u25A3"},  // package
    {U'\U0001F4F7', "\u25D8"},  // camera
    {U'\U0001F4FA', "\u25A3"},  // television
    {U'\U0001F504', "\u21BB"},  // arrows
    {U'\U0001F507', "\u00D7"},  // muted speaker
    {U'\U0001F50A', "\u266A"},  // speaker
    {U'\U0001F50D', "\u25CB"},  // magnifying glass
    {U'\U0001F50E', "\u25CB"},  // magnifying glass
    {U'\U0001F511', "\u2318"},  // key
    {U'\U0001F517', "\u221E"},  // link
    {U'\U0001F525', "\u2668"},  // fire
    {U'\U0001F527', "\u2692"},  // wrench
    {U'\U0001F550', "\u25F7"},  // clock
    {U'\U0001F579', "\u25C9"},  // joystick
    {U'\U0001F5BC', "\u25A8"},  // framed picture
    {U'\U0001F5C4', "\u25A6"},  // file cabinet
    {U'\U0001F5D1', "\u2716"},  // wastebasket
    {U'\U0001F600', "\u263A"},  // grinning face
    {U'\U0001F603', "\u263A"},  // grinning face with big eyes
    {U'\U0001F60A', "\u263A"},  // smiling face with smiling eyes
    {U'\U0001F60E', "\u263A"},  // smiling face with sunglasses
    {U'\U0001F680', "\u2197"},  // rocket
    {U'\U0001F6E0', "\u2692"},  // tools
};

DrawnTextShaper* g_shaper = nullptr;

}  // namespace

void set_drawn_text_shaper(DrawnTextShaper* shaper) { g_shaper = shaper; }

bool needs_shaping(std::string_view utf8) {
    // U+0900 to U+0EFF (Devanagari to Lao) are E0 A4 80 to E0 BB BF.
    for (std::size_t i = utf8.find('\xE0'); i != std::string_view::npos; i = utf8.find('\xE0', i + 1)) {
        if (i + 1 >= utf8.size()) break;
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if (next >= 0xA4 && next <= 0xBB) return true;
    }
    return false;
}

std::span<const EmojiStandIn> emoji_table() { return kTable; }

std::optional<std::string_view> emoji_stand_in(char32_t emoji) {
    const auto* it = std::lower_bound(std::begin(kTable), std::end(kTable), emoji,
                                      [](const EmojiStandIn& e, char32_t c) { return e.emoji < c; });
    if (it == std::end(kTable) || it->emoji != emoji) return std::nullopt;
    return it->stand_in;
}

std::string with_emoji_stand_ins(std::string_view text) {
    const std::string drawn = vlm::bidi::visual(text);
    text = drawn;
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto cp = vlm::utf8::decode(text);
        if (!cp) {
            out.push_back(text.front());
            text.remove_prefix(1);
            continue;
        }
        if (auto stand_in = emoji_stand_in(cp->value)) {
            out.append(*stand_in);
        } else if (cp->value > 0xFFFF) {
            out.append("\u25A1");
        } else {
            out.append(text.substr(0, cp->length));
        }
        text.remove_prefix(cp->length);
    }
    if (g_shaper && needs_shaping(out))
        if (auto shaped = g_shaper->shaped(out)) return std::move(*shaped);
    return out;
}

}  // namespace vlm_desktop::ui
