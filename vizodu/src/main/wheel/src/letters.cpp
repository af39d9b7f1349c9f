// Initial letters: the letter picker and the jumps by initial.
#include "vizodu/src/main/wheel/letters.h"

#include <algorithm>
#include <set>

#include "common/log.h"
#include "common/unicode_case.h"
#include "common/utf8.h"
#include "vizodu/renderer/image_decode.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/menus/menu_layers.h"
#include "vizodu/src/main/wheel/navigation.h"

namespace vlm_vizodu {

namespace {

// This is the same text recent_items puts between system and game. If the two differed, initials
// in a prefixed list would come from the system's name instead of the game's.
constexpr std::string_view kPrefixSeparator = " > ";

// The picture of a letter: Media/<system>/Images/Letters/<letter>.png, the
// folders found whatever their letter case, the file name lower case.
// A system name that cannot be a folder name finds no pictures.
std::optional<std::filesystem::path> letter_tile_path(const App& app, char32_t letter) {
    auto folder = vlm::join_path_case_insensitive(app.base_dir, {"Media", app.current_system, "Images", "Letters"});
    if (!folder) return std::nullopt;
    // For A to Z, setting bit 0x20 gives the lower case, so 'A' (0x41) becomes 'a' (0x61). Other
    // characters, such as Ñ, go through the Unicode table.
    const char32_t lower = letter >= U'A' && letter <= U'Z' ? (letter | 0x20) : vlm::text::simple_lower(letter);
    return *folder / (vlm::utf8::encode(lower) + ".png");
}

// A missing renderer, folder or picture gives nullopt, which open_letter_picker stores as 0. A
// texture returned here belongs to the picker until clear_letter_picker frees it.
std::optional<TextureId> load_letter_tile(App& app, char32_t letter) {
    if (!app.renderer) return std::nullopt;
    auto path = letter_tile_path(app, letter);
    if (!path) return std::nullopt;
    auto image = vlm_renderer::load_image_rgba(*path);
    if (!image) return std::nullopt;
    return app.renderer->upload_rgba(image->pixels, image->width, image->height);
}

std::string letters_text(const std::vector<char32_t>& letters) {
    std::string out;
    for (char32_t c : letters) vlm::utf8::append(out, c);
    return out;
}

}  // namespace

// Names and requested letters are both folded here, so jump_to_letter can compare them directly.
// ASCII letters lose bit 0x20, codes above 180 use the Unicode table, and the rest come back
// unchanged.
char32_t initial_upper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c & ~char32_t{0x20};
    if (c > 180) return vlm::text::simple_upper(c);
    return c;
}

char32_t initial_of(const WheelItem& item, bool prefixed_names) { return initial_of_name(item.name, prefixed_names); }

char32_t initial_of_name(std::string_view name, bool prefixed_names) {
    // Only the text up to the first separator goes: "NES > Contra" gives C, and a name without a
    // separator is kept whole.
    if (prefixed_names)
        if (auto at = name.find(kPrefixSeparator); at != std::string_view::npos)
            name.remove_prefix(at + kPrefixSeparator.size());
    // 0 marks a name with nothing to show, including one that is empty once its prefix is cut. A
    // start that is not valid UTF-8 counts as U+FFFD instead.
    if (name.empty()) return 0;
    auto first = vlm::utf8::decode(name);
    return initial_upper(first ? first->value : 0xFFFD);
}

// Extra letters follow their base letter, not code order: language 3 gives A, Ä, B. The jumps
// below go by code value, where Ä comes after Z.
std::vector<char32_t> picker_alphabet(std::uint8_t language) {
    std::vector<char32_t> out;
    for (char32_t c = U'0'; c <= U'9'; ++c) out.push_back(c);
    for (char32_t c = U'A'; c <= U'Z'; ++c) {
        out.push_back(c);
        if (language == 0 && c == U'N') out.push_back(U'Ñ');
        if (language == 3 && c == U'A') out.push_back(U'Ä');
        if (language == 3 && c == U'O') out.push_back(U'Ö');
        if (language == 3 && c == U'U') out.push_back(U'Ü');
    }
    return out;
}

// Keeps the alphabet's order and drops letters no name starts with. Nameless items count under A,
// and initials outside the alphabet add nothing. If nothing is left, the whole alphabet is
// offered, so the picker has entries even without a wheel.
std::vector<char32_t> offered_letters(const std::vector<char32_t>& initials, std::uint8_t language) {
    const std::set<char32_t> present(initials.begin(), initials.end());
    std::vector<char32_t> alphabet = picker_alphabet(language), out;
    for (char32_t c : alphabet)
        if (present.contains(c) || (c == U'A' && present.contains(0))) out.push_back(c);
    return out.empty() ? alphabet : out;
}

// A target of 0 means the letter has no picture, so there is nothing to free.
void clear_letter_picker(App& app) {
    for (std::uint32_t tile : app.letter_picker_targets)
        if (tile != 0 && app.renderer) app.renderer->free_texture(tile);
    app.letter_picker_letters.clear();
    app.letter_picker_targets.clear();
}

void open_letter_picker(App& app) {
    layers::pause_for_layer(app);
    const Wheel* wheel = app.wheel ? &*app.wheel : nullptr;
    char32_t current = U'A';
    std::vector<char32_t> initials;
    if (wheel) {
        initials.reserve(wheel->items.size());
        for (std::size_t i = 0; i < wheel->items.size(); ++i)
            initials.push_back(initial_of_name(wheel->items.name_at(i), app.prefixed_names));
        // initials has one entry per wheel item, so the wheel's selection indexes it directly. A
        // nameless selection leaves A as the current letter.
        if (wheel->has_selection())
            if (char32_t c = initials[wheel->selected]; c != 0) current = c;
    }
    // The tiles of an earlier opening are freed before their ids are replaced below.
    clear_letter_picker(app);
    app.letter_picker_letters = offered_letters(initials, app.language);
    const auto& letters = app.letter_picker_letters;
    auto at = std::find(letters.begin(), letters.end(), current);
    app.letter_picker_index = at == letters.end() ? 0 : static_cast<std::uint64_t>(at - letters.begin());
    app.letter_picker_targets.reserve(letters.size());
    // Letters without a picture still get an entry, 0, so that both lists share one index.
    for (char32_t c : letters) app.letter_picker_targets.push_back(load_letter_tile(app, c).value_or(0));
    app.letter_picker_open = true;
    vlm::log::info(kLogTarget, "Letter picker abierto",
                   {{"initial", vlm::utf8::encode(current)}, {"chars", letters_text(letters)}});
}

// Looks for the first item with that initial, else the first in wheel order with a greater one,
// else item 0. With initials A, C, F, letter B lands on C and Z on A.
void jump_to_letter(App& app, char32_t letter) {
    letter = initial_upper(letter);
    if (!app.wheel) return;
    auto& w = *app.wheel;
    std::optional<std::uint64_t> exact, after;
    for (std::uint64_t i = 0; i < w.items.size() && !exact; ++i) {
        const char32_t c = initial_of_name(w.items.name_at(i), app.prefixed_names);
        if (c == letter) exact = i;
        else if (c > letter && !after) after = i;
    }
    const std::uint64_t target = exact ? *exact : after.value_or(0);
    // On an empty wheel the target 0 is out of range and no jump is made, but after_navigation
    // still runs.
    if (target < w.items.size()) w.jump_to(target);
    after_navigation(app);
}

// Moves through the distinct initials by code value and wraps at both ends. With A, C and M,
// forward from M gives A and backward from A gives M. The jump lands on the first item of that
// letter, in either direction.
void jump_to_next_letter(App& app, bool forward) {
    if (!app.wheel) return;
    const auto& w = *app.wheel;
    if (w.items.empty()) return;
    const char32_t current = w.has_selection() ? initial_of(w.items[w.selected], app.prefixed_names) : U'A';
    std::set<char32_t> initials;
    for (std::size_t i = 0; i < w.items.size(); ++i) initials.insert(initial_of_name(w.items.name_at(i), app.prefixed_names));
    char32_t target;
    if (forward) {
        auto it = initials.upper_bound(current);
        target = it == initials.end() ? *initials.begin() : *it;
    } else {
        // lower_bound finds the current initial or the first above it, so the entry before it is
        // strictly smaller.
        auto it = initials.lower_bound(current);
        target = it == initials.begin() ? *initials.rbegin() : *std::prev(it);
    }
    jump_to_letter(app, target);
}

}  // namespace vlm_vizodu
