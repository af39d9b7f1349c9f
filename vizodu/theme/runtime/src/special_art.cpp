/*
 * Reads three special art definitions from INI text and plays each as an endless loop of delay,
 * in, active and out. parse_special_art fills the definitions, SpecialArtState::start makes a
 * state from one, advance_special_art moves its timer, and special_art_transform turns it into a
 * place, scale and alpha. The timer counts seconds in the delay and active phases but progress
 * from 0 to 1 in the in and out phases. Easing is shared with the layer motions through
 * ease_progress.
 */
#include "vizodu/theme/runtime/special_art.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "vizodu/theme/names.h"
#include "vizodu/theme/runtime/motion.h"
#include "vizodu/theme/values.h"

namespace vlm_theme {

namespace {

// Returns a view into the caller's text, which must stay alive while the result is used.
std::string_view trim(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Sets one field from the part of the key after the prefix. Unknown suffixes are ignored, and a
// number that does not parse leaves the field as it was.
void apply_entry(SpecialArtDef& d, std::string_view suffix, std::string_view value) {
    value = trim(value);
    auto number = [&](float& field) {
        if (auto v = parse_number(value)) field = *v;
    };
    if (suffix == "active") {
        const std::string v = vlm::text::ascii_lower(value);
        // Anything but these four words switches the art on, including an empty value.
        d.active = !(v == "0" || v == "no" || v == "off" || v == "false");
    } else if (suffix == "x") {
        number(d.x);
    } else if (suffix == "y") {
        number(d.y);
    } else if (suffix == "in") {
        number(d.in);
    } else if (suffix == "out") {
        number(d.out);
    } else if (suffix == "length") {
        number(d.length);
    } else if (suffix == "delay") {
        number(d.delay);
    } else if (suffix == "type") {
        d.type = parse_anim_type(value);
    } else if (suffix == "start") {
        d.start = parse_start_side(value);
    }
}

// Keeps the definition and screen size and resets just phase and timer, so it serves both the
// first start and each new loop.
SpecialArtState restart(SpecialArtState s) {
    if (s.def.delay > 0.001f) {
        s.phase = SpecialArtPhase::Delay;
        s.timer = s.def.delay;
    } else {
        s.phase = SpecialArtPhase::In;
        s.timer = 0;
    }
    return s;
}

}  // namespace

// Collects all sections first, then picks out the three of interest. Sections with the same name
// are read in order, so a later entry overrides an earlier one. Names and keys match in any letter
// case.
std::array<SpecialArtDef, 3> parse_special_art(std::string_view ini) {
    std::vector<std::pair<std::string, Entries>> sections{{"", {}}};
    size_t pos = 0;
    // The comparison includes the end so that a last line without a newline is read; pos then
    // becomes size + 1 and ends the loop.
    while (pos <= ini.size()) {
        size_t end = ini.find('\n', pos);
        if (end == std::string_view::npos) end = ini.size();
        std::string_view line = ini.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        // Tested before the equals sign, so a bracketed line that contains one still counts as a
        // header.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.emplace_back(vlm::text::ascii_lower(trim(line.substr(1, line.size() - 2))), Entries{});
        } else if (auto eq = line.find('='); eq != std::string_view::npos) {
            sections.back().second.emplace_back(std::string(trim(line.substr(0, eq))),
                                                std::string(trim(line.substr(eq + 1))));
        }
        pos = end + 1;
    }

    std::array<SpecialArtDef, 3> out{};
    // The second art has its own default height, set before parsing so that an entry can replace
    // it.
    out[1].y = 740.0f;
    const char letters[3] = {'a', 'b', 'c'};
    for (int i = 0; i < 3; ++i) {
        const std::string section = std::string("special art ") + letters[i];
        const std::string prefix = std::string("specialart") + letters[i];
        for (const auto& [name, entries] : sections) {
            if (name != section) continue;
            for (const auto& [key, value] : entries) {
                const std::string k = vlm::text::ascii_lower(trim(key));
                // The key must be longer than the prefix: "SpecialArtALength" in lower case leaves
                // the suffix "length", while the bare prefix is skipped.
                if (k.size() <= prefix.size() || k.compare(0, prefix.size(), prefix) != 0) continue;
                apply_entry(out[i], std::string_view(k).substr(prefix.size()), value);
            }
        }
    }
    return out;
}

SpecialArtState SpecialArtState::start(const SpecialArtDef& def, float screen_w, float screen_h) {
    SpecialArtState s;
    s.def = def;
    s.screen_w = screen_w;
    s.screen_h = screen_h;
    return restart(s);
}

// Makes at most one phase change per call and drops the time left over. An inactive art stays
// frozen in its phase.
void advance_special_art(SpecialArtState& s, float dt) {
    if (!s.def.active) return;
    switch (s.phase) {
        case SpecialArtPhase::Delay:
            s.timer -= dt;
            if (s.timer <= 0) {
                s.phase = SpecialArtPhase::In;
                s.timer = 0;
            }
            break;
        case SpecialArtPhase::In:
            // Adds a fraction of the in time; the lower bound avoids division by zero and makes a
            // zero time finish almost at once.
            s.timer += dt / std::max(s.def.in, 0.001f);
            if (s.timer >= 1) {
                s.phase = SpecialArtPhase::Active;
                s.timer = 0;
            }
            break;
        case SpecialArtPhase::Active:
            s.timer += dt;
            // A length of 0 still gives one stop in this phase, because the test runs on the call
            // after it was entered.
            if (s.timer >= s.def.length) {
                s.phase = SpecialArtPhase::Out;
                s.timer = 0;
            }
            break;
        case SpecialArtPhase::Out:
            s.timer += dt / std::max(s.def.out, 0.001f);
            // Starts the loop again, waiting out the delay each time round.
            if (s.timer >= 1) s = restart(s);
            break;
    }
}

// Returns nothing during the delay, so the caller has nothing to draw. The image keeps its
// proportions by using the smaller screen factor, while its centre is placed with each axis's own.
std::optional<SpecialArtTransform> special_art_transform(const SpecialArtState& st, float iw, float ih) {
    if (st.phase == SpecialArtPhase::Delay) return std::nullopt;
    const float sx = st.screen_w / 1024.0f, sy = st.screen_h / 768.0f;
    const float s = sy < sx ? sy : sx;  // sx when the comparison is undefined
    SpecialArtTransform t;
    t.w = iw * s;
    t.h = ih * s;
    t.x = st.def.x * sx - t.w / 2;
    t.y = st.def.y * sy - t.h / 2;
    if (st.phase == SpecialArtPhase::Active) {
        t.alpha = 1;
        return t;
    }
    const float clamped = std::clamp(st.timer, 0.0f, 1.0f);
    // The out phase plays the entry backwards, with the same easing and side: a timer of 0.25
    // gives p = 0.75.
    const float p = st.phase == SpecialArtPhase::In ? clamped : 1 - clamped;
    const float e = ease_progress(p, st.def.type);
    t.alpha = e;
    switch (st.def.start) {
        // At e = 0 the image sits just outside the edge. With y 100 and height 50, e = 0.5 moves
        // it up by 75 to y = 25.
        case 1: t.y += -(1 - e) * (t.y + t.h); break;
        case 2: t.y += (1 - e) * (st.screen_h - t.y); break;
        case 3: t.x += -(1 - e) * (t.x + t.w); break;
        case 4: t.x += (1 - e) * (st.screen_w - t.x); break;
        default: break;
    }
    // Type 8 grows on both axes, type 9 across and type 10 upright.
    if (st.def.type == 8 || st.def.type == 9) t.scale_x = e;
    if (st.def.type == 8 || st.def.type == 10) t.scale_y = e;
    return t;
}

}  // namespace vlm_theme
