#pragma once
// Initial letters of wheel entries: the letter picker's alphabets and
// offered letters, the jump to a letter and to the next or previous
// initial. Main thread only.
#include <cstdint>
#include <string_view>
#include <vector>

#include "vizodu/core/database.h"

namespace vlm_vizodu {

struct App;

// A character upper-cased as initials are: a to z by clearing bit 5, code
// points above 180 through the simple Unicode mapping, others unchanged.
// Accents stay (é gives É).
char32_t initial_upper(char32_t c);
// The initial of an entry; 0 for an empty name. With `prefixed_names` the
// text after the first " > " counts.
char32_t initial_of(const vlm_core::database::WheelItem& item, bool prefixed_names);
char32_t initial_of_name(std::string_view name, bool prefixed_names);
// The picker's letters for a language: digits, then A to Z (Ñ after N for
// Spanish; Ä, Ö, Ü after A, O, U for German).
std::vector<char32_t> picker_alphabet(std::uint8_t language);
// The letters the picker offers for these initials (an empty name counting
// as A): the alphabet's letters among them, or the whole alphabet when none is.
std::vector<char32_t> offered_letters(const std::vector<char32_t>& initials, std::uint8_t language);

// Opens the letter picker over the wheel: letters, cursor on the selected
// entry's initial (0 when not offered) and each letter's tile picture.
void open_letter_picker(App& app);
// Frees the picker's tiles and empties both lists.
void clear_letter_picker(App& app);
// Selects the first entry of that initial (or the first one after it).
void jump_to_letter(App& app, char32_t letter);
// Jumps to the next (or previous) initial present in the list, wrapping.
void jump_to_next_letter(App& app, bool forward);

}  // namespace vlm_vizodu
