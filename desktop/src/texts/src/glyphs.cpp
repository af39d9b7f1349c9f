#include "desktop/src/texts/glyphs.h"

#include <algorithm>

#include "common/utf8.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::ui {
namespace {

constexpr std::string_view kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};

constexpr std::string_view kFallbackFonts[] = {
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallback.ttf",
};

void add_text(std::vector<char32_t>& chars, std::string_view text) {
    for (char32_t c : vlm::utf8::to_u32(text)) {
        if (c >= 0x20 && c <= 0xFFFF) chars.push_back(c);
    }
}

std::vector<std::uint16_t> build_ranges() {
    std::vector<char32_t> chars;
    for (const UiTextEntry& e : ui_text_entries()) {
        for (std::size_t lang = 0; lang < kUiLanguageCount; ++lang) add_text(chars, ui_texts(lang).*e.member);
    }
    for (const EmojiStandIn& e : emoji_table()) add_text(chars, e.stand_in);
    // Symbols the panels draw outside the texts: the favourite star and
    // the gear before a RocketLauncher name, the main menu's "About" sign,
    // the "Rename" and "Clean database" menu icons, the Controls window's
    // keyboard tab and its "remove" crosses (also PlayStation's Cross).
    add_text(chars, ui_symbols_outside_texts());
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());

    // Latin, punctuation, the geometric shapes and the gear the dialogs draw
    // as signs, then every character of the texts.
    // U+FFFD is what the toolkit draws for a character that no font has.
    std::vector<std::uint16_t> ranges = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F,
                                         0x25A0, 0x25FF, 0x2699, 0x2699, 0x2716, 0x2716, 0xFFFD, 0xFFFD};
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t j = i;
        while (j + 1 < chars.size() && chars[j + 1] == chars[j] + 1) ++j;
        ranges.push_back(static_cast<std::uint16_t>(chars[i]));
        ranges.push_back(static_cast<std::uint16_t>(chars[j]));
        i = j + 1;
    }
    ranges.push_back(0);
    return ranges;
}

}  // namespace

std::span<const std::string_view> ui_font_candidates() { return kFonts; }

std::span<const std::string_view> ui_fallback_font_candidates() { return kFallbackFonts; }

std::string_view ui_symbols_outside_texts() { return "\u2605\u2699\u2139\u270F\u267B\u2328\u2715"; }

const std::vector<std::uint16_t>& ui_glyph_ranges() {
    static const std::vector<std::uint16_t> ranges = build_ranges();
    return ranges;
}

AtlasGlyphs::AtlasGlyphs() {
    const auto& base = ui_glyph_ranges();
    for (std::size_t i = 0; i + 1 < base.size(); i += 2)
        for (std::uint32_t c = base[i]; c <= base[i + 1]; ++c) held_.set(c);
}

bool AtlasGlyphs::add(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0xFFFF || held_.test(c)) return false;
    held_.set(c);
    added_.push_back(c);
    grown_ = true;
    return true;
}

bool AtlasGlyphs::note(char32_t c) {
    if (c <= 0xFFFF) return add(c);
    bool added = false;
    const auto stand_in = emoji_stand_in(c);
    for (char32_t s : vlm::utf8::to_u32(stand_in ? *stand_in : std::string_view("\u25A1"))) added |= add(s);
    return added;
}

bool AtlasGlyphs::note(std::string_view text) {
    bool added = false;
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain ASCII is always held: skip it without decoding.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto cp = vlm::utf8::decode(text.substr(i));
        if (!cp) {
            added |= add(0xFFFD);
            ++i;
            continue;
        }
        added |= note(cp->value);
        i += cp->length;
    }
    return added;
}

std::vector<std::uint16_t> AtlasGlyphs::ranges() {
    grown_ = false;
    std::vector<std::uint16_t> out;
    for (std::uint32_t c = 1; c <= 0xFFFF;) {
        if (!held_.test(c)) {
            ++c;
            continue;
        }
        std::uint32_t last = c;
        while (last < 0xFFFF && held_.test(last + 1)) ++last;
        out.push_back(static_cast<std::uint16_t>(c));
        out.push_back(static_cast<std::uint16_t>(last));
        c = last + 1;
    }
    out.push_back(0);
    return out;
}

}  // namespace vlm_desktop::ui
