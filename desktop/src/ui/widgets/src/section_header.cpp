/*
 * Draws section headings in one of two styles chosen by the context theme: an accent bar with an
 * upper-case caption and a trailing line, or a plain caption with a rule below it. section_header
 * and section_header_alt share both painters and differ only in the caption colour of the rule
 * style and the space after the accent style. Lines and text sent to the draw list take no layout
 * room, so the painters reserve it with dummy items.
 */
#include "desktop/src/ui/widgets/section_header.h"


#include <imgui.h>

#include "common/unicode_case.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

constexpr std::uint8_t kDark = 0;

void rule_style(std::string_view text, const ThemePalette& palette, PaletteSlot caption) {
    // A string_view need not end in a zero byte, which c_str() below guarantees.
    const std::string label(text);
    {
        const ScopedFontSize size(12);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(palette[caption]));
        ImGui::TextUnformatted(label.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 1));
    // Read before the dummy moves the cursor on, so the rule lies at the top of the space reserved
    // for it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + width, at.y), to_imgui(palette[PaletteSlot::outline]), 1);
    ImGui::Dummy(ImVec2(width, 1));
    ImGui::Dummy(ImVec2(0, 4));
}

void accent_style(std::string_view text, const ThemePalette& palette) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, 20));
    const ImVec2 max(min.x + width, min.y + 20);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, ImVec2(min.x + 2, max.y), to_imgui(palette[PaletteSlot::progress_fill]), 1);
    const std::string upper = vlm::text::unicode_upper(text);
    ImFont* font = ImGui::GetFont();
    const float size = 10.5f;
    const ImVec2 text_size = font->CalcTextSizeA(size, FLT_MAX, 0, upper.c_str());
    // The caption starts 8 points in, clear of the 2-point bar, and is centred in the 20-point
    // height: a text 10 high begins 5 below the top.
    draw->AddText(font, size, ImVec2(min.x + 8, min.y + (20 - text_size.y) / 2), to_imgui(palette[PaletteSlot::muted_text]),
                  upper.c_str());
    const std::string own(text);
    const float measured = font->CalcTextSizeA(11.5f, FLT_MAX, 0, own.c_str()).x;
    if (auto line = accent_header_line(min.x, max.x, measured)) {
        const float y = min.y + 10;
        draw->AddLine(ImVec2(line->first, y), ImVec2(line->second, y), IM_COL32(38, 44, 65, 255), 1);
    }
}

}  // namespace

// A missing theme counts as dark and gets the accent bar.
HeaderStyle section_header_style(std::optional<std::uint8_t> theme) {
    return !theme || *theme == kDark ? HeaderStyle::AccentBar : HeaderStyle::Rule;
}

// Leaves 8 points on both sides of the text and 4 at the right edge: from 0 to 200 with text 60
// wide, the line runs from 76 to 196. At a width of 180 the start reaches 196 as well, so there is
// no room and no line.
std::optional<std::pair<float, float>> accent_header_line(float left, float right, float text_width) {
    const float x0 = left + 8 + text_width + 8;
    const float x1 = right - 4;
    if (x1 <= x0) return std::nullopt;
    return std::pair{x0, x1};
}

void section_header(std::string_view text, const ThemePalette& palette) {
    ImGui::Dummy(ImVec2(0, 4));
    if (section_header_style(context_theme()) == HeaderStyle::Rule) {
        rule_style(text, palette, PaletteSlot::text);
        return;
    }
    accent_style(text, palette);
    ImGui::Dummy(ImVec2(0, 4));
}

// `emphasis` matters only in the rule style; the accent caption is always muted. Unlike
// section_header, no 4 points follow the accent style, so the next widget sits closer.
void section_header_alt(std::string_view text, const ThemePalette& palette, bool emphasis) {
    ImGui::Dummy(ImVec2(0, 4));
    if (section_header_style(context_theme()) == HeaderStyle::Rule) {
        rule_style(text, palette, emphasis ? PaletteSlot::text : PaletteSlot::muted_text);
        return;
    }
    accent_style(text, palette);
}

}  // namespace vlm_desktop::ui
