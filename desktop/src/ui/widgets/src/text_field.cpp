#include "desktop/src/ui/widgets/text_field.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "common/bidi.h"
#include "common/utf8.h"
#include "desktop/src/texts/emoji.h"

namespace vlm_desktop::ui {
namespace {

bool has_rtl(std::string_view utf8) {
    // Hebrew and Arabic letters are never plain ASCII: most texts pass here.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return false;
    return vlm::bidi::has_rtl(vlm::utf8::to_u32(utf8));
}

// Whether the field's text is to be drawn here rather than by the toolkit:
// it holds a right-to-left letter, or one is being typed or pasted into it
// now.
bool drawn_here(ImGuiID id, const std::string& value) {
    if (has_rtl(value)) return true;
    const ImGuiContext& g = *GImGui;
    if (g.ActiveId != id) return false;
    const ImVector<ImWchar>& typed = g.IO.InputQueueCharacters;
    for (int i = 0; i < typed.Size; ++i)
        if (vlm::bidi::has_rtl(std::u32string(1, static_cast<char32_t>(typed[i])))) return true;
    const ImGuiIO& io = g.IO;
    const bool paste = (io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_V))) ||
                       (io.KeyShift && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Insert)));
    const char* clipboard = paste ? ImGui::GetClipboardText() : nullptr;
    return clipboard && has_rtl(clipboard);
}

// A text laid out as drawn: its glyphs from left to right, as UTF-8 for
// the toolkit, and the x of every gap between them from the text's left.
struct DrawnText {
    vlm::bidi::Layout layout;
    std::string utf8;
    std::vector<float> gap_x;

    float caret_x(std::size_t pos) const { return gap_x[vlm::bidi::caret_gap(layout, pos)]; }
    // The position whose caret stands nearest to `x`.
    std::size_t position_at(float x) const {
        std::size_t best = 0;
        for (std::size_t pos = 1; pos <= layout.glyph.size(); ++pos)
            if (std::fabs(caret_x(pos) - x) < std::fabs(caret_x(best) - x)) best = pos;
        return best;
    }
};

DrawnText lay_out(std::u32string_view text) {
    DrawnText out;
    out.layout = vlm::bidi::layout(text);
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    out.gap_x.reserve(out.layout.drawn.size() + 1);
    out.gap_x.push_back(0);
    for (char32_t c : out.layout.drawn) {
        // The toolkit's glyphs are 16-bit: emoji are drawn by their stand-ins.
        std::u32string shown(1, c);
        if (c > 0xFFFF) shown = vlm::utf8::to_u32(with_emoji_stand_ins(vlm::utf8::encode(c)));
        float width = 0;
        for (char32_t s : shown) {
            width += font->GetCharAdvance(static_cast<ImWchar>(s)) * scale;
            vlm::utf8::append(out.utf8, s);
        }
        out.gap_x.push_back(out.gap_x.back() + width);
    }
    return out;
}

// The field just submitted, its text drawn in reading order over the
// toolkit's transparent one; a click or a drag in it places the caret by
// what is drawn.
void draw_in_reading_order(const std::string& value, ImGuiInputTextFlags flags, ImU32 text_colour,
                           ImU32 selection_colour) {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = ImGui::GetItemID();
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (!ImGui::IsItemVisible()) return;
    ImGuiInputTextState* state = g.ActiveId == id && g.InputTextState.ID == id ? &g.InputTextState : nullptr;

    std::u32string text;
    if (state) {
        text.reserve(static_cast<std::size_t>(state->CurLenW));
        for (int i = 0; i < state->CurLenW && i < state->TextW.Size; ++i)
            text.push_back(static_cast<char32_t>(state->TextW[i]));
    } else {
        text = vlm::utf8::to_u32(value);
    }
    const DrawnText drawn = lay_out(text);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 origin(frame.Min.x + style.FramePadding.x, frame.Min.y + style.FramePadding.y);
    const float font_size = ImGui::GetFontSize();

    float& scroll = *ImGui::GetStateStorage()->GetFloatRef(ImHashStr("reading order scroll", 0, id), 0);

    // A click places the caret, a drag from it selects, by the drawn text.
    if (state && !state->SelectedAllMouseLock) {
        const ImGuiIO& io = g.IO;
        const float mouse_x = io.MousePos.x - origin.x + scroll;
        if (io.MouseClicked[0] && !io.MouseDoubleClicked[0] && ImGui::IsItemHovered()) {
            const int pos = static_cast<int>(drawn.position_at(mouse_x));
            if (!io.KeyShift) state->Stb.select_start = pos;
            state->Stb.cursor = state->Stb.select_end = pos;
        } else if (io.MouseDown[0] && !io.MouseClicked[0] && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
            state->Stb.cursor = state->Stb.select_end = static_cast<int>(drawn.position_at(mouse_x));
        }
    }

    // Scrolled as the toolkit scrolls its own text: by a quarter of the
    // field when the caret would leave it. A field not being edited shows
    // where its text starts: the right end of a right-to-left one.
    const float caret = state ? drawn.caret_x(static_cast<std::size_t>(state->Stb.cursor)) : 0;
    if (!state) {
        const bool from_right = vlm::bidi::caret_gap(drawn.layout, 0) == drawn.layout.drawn.size();
        const float overflow = drawn.gap_x.back() - (frame.GetWidth() - 2 * style.FramePadding.x);
        scroll = from_right && !drawn.layout.drawn.empty() ? std::max(0.0f, std::ceil(overflow)) : 0;
    } else {
        const float width = frame.GetWidth(), visible = width - style.FramePadding.x;
        if (caret < scroll) scroll = std::floor(std::max(0.0f, caret - width * 0.25f));
        else if (caret - visible >= scroll) scroll = std::floor(caret - visible + width * 0.25f);
    }
    const float left = origin.x - scroll;

    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    if (state && state->HasSelection()) {
        const auto first = static_cast<std::size_t>(std::min(state->Stb.select_start, state->Stb.select_end));
        const auto last = static_cast<std::size_t>(std::max(state->Stb.select_start, state->Stb.select_end));
        for (const vlm::bidi::Span& span : vlm::bidi::selection_spans(drawn.layout, first, last)) {
            ImRect r(left + drawn.gap_x[span.from], origin.y - 1, left + drawn.gap_x[span.to],
                     origin.y + font_size + 2);
            if (!r.Overlaps(frame)) continue;
            r.ClipWith(frame);
            list->AddRectFilled(r.Min, r.Max, selection_colour);
        }
    }
    list->AddText(ImGui::GetFont(), font_size, ImVec2(left, origin.y), text_colour, drawn.utf8.c_str(),
                  drawn.utf8.c_str() + drawn.utf8.size(), 0, &clip);
    // The caret blinks as the toolkit's does, and stays lit a moment after
    // each key.
    const bool lit = !g.IO.ConfigInputTextCursorBlink || (state && state->CursorAnim <= 0) ||
                     (state && std::fmod(state->CursorAnim, 1.2f) <= 0.8f);
    if (state && lit && !(flags & ImGuiInputTextFlags_ReadOnly)) {
        const ImRect r(left + caret, origin.y + 0.5f, left + caret + 1, origin.y + font_size - 1.5f);
        if (r.Overlaps(frame)) list->AddLine(r.Min, r.GetBL(), text_colour);
    }
}

// The field whose value is to replace the toolkit's copy of its text.
std::string& value_taken_again() {
    static std::string id;
    return id;
}

// Puts the value over the toolkit's copy of the text, the caret at its end.
int replace_edited_text(ImGuiInputTextCallbackData* data) {
    const auto* value = static_cast<const std::string*>(data->UserData);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, value->c_str(), value->c_str() + value->size());
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    return 0;
}

bool field(const char* id, const char* hint, std::string* value, ImGuiInputTextFlags flags) {
    ImGuiInputTextCallback callback = nullptr;
    if (std::string& again = value_taken_again(); again == id) {
        again.clear();
        flags |= ImGuiInputTextFlags_CallbackAlways;
        callback = replace_edited_text;
    }
    auto plain = [&] {
        return hint ? ImGui::InputTextWithHint(id, hint, value, flags, callback, value)
                    : ImGui::InputText(id, value, flags, callback, value);
    };
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Fields named "##..." only: a shown label would go transparent too.
    if (window->SkipItems || ImGui::FindRenderedTextEnd(id) != id || (flags & ImGuiInputTextFlags_Password) ||
        (flags & ImGuiInputTextFlags_Multiline) || !drawn_here(window->GetID(id), *value))
        return plain();
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 selection_colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    // The toolkit's text, caret and selection drawn transparent.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, IM_COL32(0, 0, 0, 0));
    const bool changed = plain();
    ImGui::PopStyleColor(2);
    draw_in_reading_order(*value, flags, text_colour, selection_colour);
    return changed;
}

}  // namespace

void take_value_again(const char* id) { value_taken_again() = id; }

bool text_field(const char* id, std::string* value, ImGuiInputTextFlags flags) {
    return field(id, nullptr, value, flags);
}

bool text_field_with_hint(const char* id, const char* hint, std::string* value, ImGuiInputTextFlags flags) {
    return field(id, hint, value, flags);
}

namespace {
// Letters typed while a field is on its way to the keyboard focus.
struct HeldTyping {
    std::vector<ImWchar> chars;
    bool waiting = false;
    int asked_in_frame = -1;  // the toolkit's frame focus_next_field was last called in
    int first_asked_in_frame = -1;  // ... first called in since letters last went out
};
HeldTyping& held_typing() {
    static HeldTyping held;
    return held;
}
// Frames a field may take to become the one that takes the keys after it
// was asked to; after that the letters go where they would have gone.
constexpr int kFocusPatienceFrames = 4;
}  // namespace

void focus_next_field() {
    ImGui::SetKeyboardFocusHere();
    HeldTyping& held = held_typing();
    if (!held.waiting) held.first_asked_in_frame = ImGui::GetFrameCount();
    held.waiting = true;
    held.asked_in_frame = ImGui::GetFrameCount();
    ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    held.chars.insert(held.chars.end(), queue.begin(), queue.end());
    queue.resize(0);
}

bool give_held_typing() {
    HeldTyping& held = held_typing();
    if (!held.waiting) return false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    // The toolkit moves the focus a frame or two after it is asked, and a
    // field reads the letters of a frame only once it has the keys as the
    // frame begins: until then this frame's letters wait with the others.
    const bool field_has_keys = g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
    const bool patience_over = ImGui::GetFrameCount() - held.asked_in_frame > kFocusPatienceFrames;
    if (field_has_keys || patience_over) {
        held.chars.insert(held.chars.end(), queue.begin(), queue.end());
        queue.resize(0);
        for (ImWchar c : held.chars) queue.push_back(c);
        held.chars.clear();
        held.waiting = false;
        return false;
    }
    held.chars.insert(held.chars.end(), queue.begin(), queue.end());
    queue.resize(0);
    // Frames are asked for only while the focus may still be on its way: a
    // field asked on every frame that never takes the keys keeps no frame
    // coming.
    return ImGui::GetFrameCount() - held.first_asked_in_frame <= kFocusPatienceFrames;
}

}  // namespace vlm_desktop::ui
