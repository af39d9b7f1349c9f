/*
 * Turns theme XML into a ThemeLayout of positioned layers and particle emitters. parse_theme_xml
 * pulls events from the lexer and looks at opening and self-closing tags at any nesting depth. It
 * recognises names without regard to case and hands each attribute to apply_layer or
 * apply_particle, which change one field of a default-built object. Unknown elements and
 * attributes are passed over. Broken XML or a malformed attribute on a layer fails the whole
 * parse, while a malformed attribute on a particle is skipped.
 */
#include "vizodu/theme/theme_xml.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "vizodu/theme/values.h"
#include "vizodu/theme/xml_lexer.h"

namespace vlm_theme {

namespace {

using vlm::text::ascii_lower;

// Attribute key: trimmed, ASCII lower-cased.
std::string key_of(std::string_view raw) { return ascii_lower(trim_unicode(vlm::utf8::lossy(raw))); }

// An unreadable number overwrites the field with `invalid`. The keep_if_valid and pair_or_keep
// helpers below differ in that they leave the earlier value in place.
void set_number(float& field, std::string_view value, bool trim, float invalid) {
    field = parse_number(trim ? trim_unicode(value) : value).value_or(invalid);
}

void apply_layer(ThemeElement& e, const std::string& key, std::string_view value) {
    auto keep_if_valid = [&](float& field) {
        if (auto n = parse_number(trim_unicode(value))) field = *n;
    };
    if (key == "x") keep_if_valid(e.x);
    else if (key == "y") keep_if_valid(e.y);
    else if (key == "w" || key == "h") {
        if (auto n = parse_number(trim_unicode(value))) {
            (key == "w" ? e.w : e.h) = *n;
            // Set by either side alone, and only when its number could be read.
            e.has_explicit_size = true;
        }
    } else if (key == "r") {
        const float v = parse_number(trim_unicode(value)).value_or(0);
        // r_raw keeps full turns that r loses: 450 is stored as 450 and 90. fmod keeps the sign,
        // so -450 gives -90.
        e.r_raw = v;
        e.r = std::fmod(v, 360.0f);
    } else if (key == "rx") set_number(e.rx, value, true, 0);
    else if (key == "ry") set_number(e.ry, value, true, 0);
    else if (key == "time") set_number(e.time, value, false, 0);
    else if (key == "delay") set_number(e.delay, value, false, 0);
    else if (key == "type") e.type = parse_anim_type(value);
    else if (key == "rest") e.rest = parse_rest_type(value);
    else if (key == "start") e.start = parse_start_side(value);
    else if (key == "alpha") {
        const float v = parse_number(trim_unicode(value)).value_or(1);
        // Values above 1 are read as percentages and capped: 50 gives 0.5 and 250 gives 1. Values
        // up to 1 are taken as they are, with negatives raised to 0. An unreadable value means
        // fully opaque.
        e.alpha = v > 1 ? std::min(1.0f, v / 100.0f) : std::max(0.0f, v);
    } else if (key == "below") e.below = parse_theme_flag(value);
    else if (key == "overlaybelow") e.overlaybelow = parse_theme_flag(value);
    else if (key == "forceaspect") e.forceaspect = parse_force_aspect(value);
    else if (key == "bshape") {
        const std::string v = ascii_lower(trim_unicode(value));
        e.bshape = v == "1" || v == "true" || v == "round";
    } else if (key == "bsize") set_number(e.bsize, value, false, 0);
    else if (key == "bsize2") set_number(e.bsize2, value, false, 0);
    else if (key == "bsize3") set_number(e.bsize3, value, false, 0);
    else if (key == "bsize4") set_number(e.bsize4, value, false, 0);
    else if (key == "bcolor") e.bcolor = parse_theme_colour(value);
    else if (key == "bcolor2") e.bcolor2 = parse_theme_colour(value);
    else if (key == "bcolor3") e.bcolor3 = parse_theme_colour(value);
    else if (key == "bcolor4") e.bcolor4 = parse_theme_colour(value);
    else if (key == "overlayoffsetx") set_number(e.overlayoffsetx, value, false, 0);
    else if (key == "overlayoffsety") set_number(e.overlayoffsety, value, false, 0);
}

void apply_particle(ParticleEmitterDef& p, const std::string& key, std::string_view raw) {
    // Trimmed once here, which is why the set_number calls below pass false.
    const std::string_view value = trim_unicode(raw);
    auto pair_or_keep = [&](std::pair<float, float>& field) {
        if (auto v = parse_pair(value)) field = *v;
    };
    // The fallbacks for unreadable numbers differ by field, for example 1 for the sides, 100 for
    // ppm and 5000 for lifespan.
    if (key == "x") set_number(p.x, value, false, 0);
    else if (key == "y") set_number(p.y, value, false, 0);
    else if (key == "width") set_number(p.width, value, false, 1);
    else if (key == "height") set_number(p.height, value, false, 1);
    else if (key == "ppm") set_number(p.ppm, value, false, 100);
    else if (key == "lifespan") set_number(p.lifespan, value, false, 5000);
    else if (key == "fade") set_number(p.fade, value, false, 0);
    else if (key == "gravity") set_number(p.gravity, value, false, 0);
    else if (key == "accel") set_number(p.accel, value, false, 0);
    else if (key == "speed") pair_or_keep(p.speed);
    else if (key == "angle") pair_or_keep(p.angle);
    else if (key == "scale") pair_or_keep(p.scale);
    else if (key == "startscale") pair_or_keep(p.startscale);
    else if (key == "rotate") pair_or_keep(p.rotate);
    else if (key == "xoscillate") p.xoscillate = parse_pair(value);
    else if (key == "pointswarm") {
        if (auto v = parse_number_list<2>(value)) p.pointswarm = std::pair{(*v)[0], (*v)[1]};
    } else if (key == "bound") p.bound = parse_number_list<4>(value);
    else if (key == "limit") p.limit = parse_unsigned(value).value_or(0);
    else if (key == "depth") {
        const std::string v = ascii_lower(value);
        if (v == "video") {
            // Changes the kind alone and leaves the index as it was; the other two branches set
            // both.
            p.depth.first = ThemeElementKind::Video;
        } else if (v.size() == 8 && v.starts_with("artwork") && v[7] >= '2' && v[7] <= '5') {
            // Only suffixes 2 to 5 need this branch: "artwork3" gives index 3, while "artwork1"
            // and any unknown name fall through to artwork 1.
            p.depth = {ThemeElementKind::Artwork, uint8_t(v[7] - '0')};
        } else {
            p.depth = {ThemeElementKind::Artwork, 1};
        }
    } else if (key == "onoff") p.onoff = ascii_lower(value) == "on";
    else if (key == "movement") p.movement = parse_flag_or_default(value, true);
    else if (key == "rotatetoangle") p.rotatetoangle = parse_flag_or_default(value, false);
    else if (key == "randomframe") p.randomframe = parse_flag_or_default(value, true);
    else if (key == "particlesontop") p.particlesontop = parse_flag_or_default(value, true);
    else if (key == "blendmode") {
        const std::string v = ascii_lower(value);
        p.blendmode = v == "add"        ? ParticleBlendMode::Add
                      : v == "overlay"  ? ParticleBlendMode::Overlay
                      : v == "screen"   ? ParticleBlendMode::Screen
                      : v == "multiply" ? ParticleBlendMode::Multiply
                                        : ParticleBlendMode::Normal;
    }
}

// Leading byte-order marks, white space and an XML declaration are not
// given to the lexer: the declaration's encoding is never looked at.
std::string_view skip_leading_space(std::string_view s) {
    // Relies on trim_unicode returning a view into `s`, so the distance between the two starts is
    // the length of the leading space. Trailing space is kept.
    return s.substr(size_t(trim_unicode(s).data() - s.data()));
}

// The result is a view into the caller's text, so that text must outlive the lexer built on it.
std::string_view prepare(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    text = skip_leading_space(text);
    if (text.starts_with("<?")) {
        const size_t end = text.find("?>");
        // Drops one leading declaration. If its closing mark is missing, the text is left whole
        // and the lexer gets to judge it.
        if (end != std::string_view::npos) text = skip_leading_space(text.substr(end + 2));
    }
    return text;
}

// Expects a name already in lower case. "artwork3" gives index 3; "artwork" without a digit, or
// with one outside 1 to 5, is not a layer.
std::optional<std::pair<ThemeElementKind, uint8_t>> layer_identity(const std::string& name) {
    if (name == "video") return std::pair{ThemeElementKind::Video, uint8_t(0)};
    if (name == "wheel") return std::pair{ThemeElementKind::Wheel, uint8_t(0)};
    if (name.size() == 8 && name.starts_with("artwork") && name[7] >= '1' && name[7] <= '5')
        return std::pair{ThemeElementKind::Artwork, uint8_t(name[7] - '0')};
    return std::nullopt;
}

}  // namespace

vlm::Result<ThemeLayout> parse_theme_xml(std::string_view text) {
    ThemeLayout layout;
    xml::Lexer lexer(prepare(text));
    while (true) {
        xml::Event ev = lexer.next();
        if (ev.kind == xml::EventKind::Error) return vlm::fail(fmt::format("XML error: {}", ev.error));
        if (ev.kind == xml::EventKind::Eof) return layout;
        if (ev.kind != xml::EventKind::Start && ev.kind != xml::EventKind::Empty) continue;

        const std::string name = ascii_lower(vlm::utf8::lossy(ev.name));
        xml::AttributeReader attrs(ev.attrs);
        // The layer is built completely before it touches the layout, so a failing attribute
        // cannot leave a half-filled element there.
        if (auto id = layer_identity(name)) {
            ThemeElement e;
            e.kind = id->first;
            e.index = id->second;
            while (auto item = attrs.next()) {
                if (!item->attribute)
                    return vlm::fail(vlm::Error(fmt::format("Error parseando <{}>", name), vlm::Error(item->error)));
                apply_layer(e, key_of(item->attribute->key), vlm::utf8::lossy(item->attribute->value));
            }
            bool replaced = false;
            for (ThemeElement& existing : layout.elements) {
                if (existing.kind == e.kind && existing.index == e.index) {
                    // A repeated layer replaces the earlier one as a whole, without merging
                    // attributes, and keeps its place in the list. Kind and index together thus
                    // stay unique in `elements`.
                    existing = e;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) layout.elements.push_back(e);
        } else if (name == "particle") {
            ParticleEmitterDef p;
            while (auto item = attrs.next()) {
                if (!item->attribute) continue;  // a malformed attribute is ignored
                apply_particle(p, key_of(item->attribute->key), vlm::utf8::lossy(item->attribute->value));
            }
            // The first three emitters fill slots 0 to 2 in order. The search does not look at
            // slot 3, so it takes the fourth and each later emitter overwrites it: of five
            // particles the first, second, third and fifth remain.
            size_t slot = 3;
            for (size_t i = 0; i < 3; ++i) {
                if (!layout.emitters[i]) {
                    slot = i;
                    break;
                }
            }
            layout.emitters[slot] = p;
        }
    }
}

}  // namespace vlm_theme
