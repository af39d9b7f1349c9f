#pragma once
// The desktop's single-line text fields. Each is the toolkit's own text
// field over a std::string (its id, focus, keys, undo, Ctrl+A, flags and
// return value unchanged); a text holding right-to-left letters (Hebrew,
// Arabic) is drawn in reading order, Arabic joined, with the caret and the
// selection where the characters are seen and scrolled to keep the caret
// in view, as names are drawn everywhere else. The toolkit knows only
// stored order, so it edits the text as usual with its own drawing of it
// made transparent, and the field draws the text over it. A click or a
// drag places the caret by the drawn text; the arrow keys move it in
// stored order. Password fields and text of left-to-right scripts only are
// drawn by the toolkit itself.
#include <string>

#include <imgui.h>

namespace vlm_desktop::ui {

bool text_field(const char* id, std::string* value, ImGuiInputTextFlags flags = 0);
// The hint shows while the field is empty.
bool text_field_with_hint(const char* id, const char* hint, std::string* value, ImGuiInputTextFlags flags = 0);

// The field named `id` takes its value again on its next draw although it
// is being edited, with the caret after the text: the toolkit keeps its
// own copy of the text of the field it edits and would write it back over
// a value changed elsewhere (a suggestion chosen while typing).
void take_value_again(const char* id);

// Asks for the keyboard focus on the next field, as the toolkit's own
// request does, and keeps the letters typed from this frame on until the
// field has the keys: the toolkit moves the focus a frame or two later, so
// the first letters typed as a dialog opens would otherwise be lost.
void focus_next_field();
// Called once a frame, after the frame's own letters are queued and before
// the toolkit's frame begins: gives the kept letters, in the order typed,
// once the field has the keys, or keeps this frame's letters with them.
// True while letters still wait: the frames that move the focus must come
// without further input.
bool give_held_typing();

}  // namespace vlm_desktop::ui
