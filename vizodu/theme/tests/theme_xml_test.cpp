// Theme.xml to layout: vocabulary, attribute rules, layer and particle
// slots, and the two error forms.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "vizodu/theme/theme_xml.h"

namespace vlm_theme {
namespace {

// A failed parse is recorded with the error's whole chain and the test goes on with an empty
// layout, so a caller never dereferences a missing result.
ThemeLayout parse_ok(std::string_view text) {
    auto layout = parse_theme_xml(text);
    EXPECT_TRUE(layout) << (layout ? "" : layout.error().chain());
    return layout ? *layout : ThemeLayout{};
}

// The one layer element of a document holding `<tag attrs/>`.
ThemeElement element(std::string_view attrs, std::string_view tag = "video") {
    const ThemeLayout l = parse_ok(fmt::format("<Theme><{} {}/></Theme>", tag, attrs));
    EXPECT_EQ(l.elements.size(), 1u);
    return l.elements.empty() ? ThemeElement{} : l.elements[0];
}

ParticleEmitterDef particle(std::string_view attrs) {
    const ThemeLayout l = parse_ok(fmt::format("<particle {}/>", attrs));
    EXPECT_TRUE(l.emitters[0]);
    return l.emitters[0].value_or(ParticleEmitterDef{});
}

// None of these texts holds an element: nothing at all, white space, a declaration with a comment
// containing a double dash, and a DOCTYPE whose bracketed part has markup of its own.
TEST(ThemeXml, EmptyDocumentsGiveTheEmptyLayout) {
    for (std::string_view text : {"", "  \n", "<?xml version=\"1.0\"?><!-- c -- c -->", "<!DOCTYPE x [<!ENTITY a \"b\">]>"}) {
        const ThemeLayout l = parse_ok(text);
        EXPECT_EQ(l, ThemeLayout{});
        EXPECT_FALSE(l.first_active_emitter());
    }
}

TEST(ThemeXml, ElementsByNameAnywhereWithDefaults) {
    // The text opens with two byte order marks and blank lines before a declaration naming UTF-16,
    // and still reads as UTF-8. artwork0, artwork6 and artworks are no layer names, and the ones
    // inside CDATA and the comment are not elements.
    const ThemeLayout l = parse_ok(
        "\xEF\xBB\xBF\xEF\xBB\xBF\n\n  <?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        "<Theme x='99'><group><Video x=\"10\">text<![CDATA[<artwork1/>]]></Video></group>"
        "<ARTWORK3/><artwork6/><artwork0/><artworks/><ns:wheel y='5'/><!-- <artwork2/> -->");
    ASSERT_EQ(l.elements.size(), 2u);
    ThemeElement expected;
    expected.x = 10;
    EXPECT_EQ(l.elements[0], expected);
    EXPECT_EQ(l.elements[1].kind, ThemeElementKind::Artwork);
    EXPECT_EQ(l.elements[1].index, 3);
    EXPECT_TRUE(l.artwork(3));
    EXPECT_FALSE(l.artwork(4));
    EXPECT_FALSE(l.find(ThemeElementKind::Wheel));  // "ns:wheel" is not "wheel"
}

TEST(ThemeXml, RepeatedElementReplacesTheFirstInPlace) {
    const ThemeLayout l = parse_ok("<t><artwork2 x='1'/><video/><artwork2 y='2'/><wheel/></t>");
    ASSERT_EQ(l.elements.size(), 3u);
    EXPECT_EQ(l.elements[0].index, 2);
    // 512 is the default x: the second artwork2 starts from defaults and does not inherit x='1',
    // though it keeps the place of the first.
    EXPECT_EQ(l.elements[0].x, 512);
    EXPECT_EQ(l.elements[0].y, 2);
    EXPECT_EQ(l.elements[1].kind, ThemeElementKind::Video);
    EXPECT_EQ(l.elements[2].kind, ThemeElementKind::Wheel);
}

TEST(ThemeXml, LayerAttributes) {
    // Trimmed numbers keep an earlier value when invalid; untrimmed ones
    // read 0 when padded.
    ThemeElement e = element("x=' 5 ' time=' 2 ' delay='1.5' w='800' h='abc' X='7'");
    EXPECT_EQ(e.x, 7);  // a later key differing only in case wins
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.delay, 1.5f);
    EXPECT_EQ(e.w, 800);
    EXPECT_EQ(e.h, 768);
    // One readable size is enough: w='800' sets the flag although h='abc' is dropped and h stays
    // at its default 768. With w='wide' below, nothing reads and the flag stays false.
    EXPECT_TRUE(e.has_explicit_size);
    e = element("w='wide' y='-'");
    EXPECT_FALSE(e.has_explicit_size);
    EXPECT_EQ(e.w, 1024);
    EXPECT_EQ(e.y, 384);

    // r_raw keeps the number as written and r is its remainder by 360 with the sign kept, so -450
    // gives -90 and not 270. An unreadable value gives 0 in both.
    struct Rot {
        const char* value;
        float r_raw, r;
    } rotations[] = {{"370", 370, 10}, {"-370", -370, -10}, {"720", 720, 0}, {"-90", -90, -90},
                     {"-450", -450, -90}, {"x", 0, 0}};
    for (const Rot& c : rotations) {
        e = element(fmt::format("r='{}'", c.value));
        EXPECT_EQ(e.r_raw, c.r_raw) << c.value;
        EXPECT_EQ(e.r, c.r) << c.value;
    }
    // Up to 1 the value is a fraction, above 1 a percentage, and the result is held within 0 and
    // 1: 50 gives 0.5, 1 stays 1, 1.5 gives 0.015 and 250 gives 2.5, cut to 1. Unreadable text
    // leaves 1.
    struct Alpha {
        const char* value;
        float alpha;
    } alphas[] = {{"0.5", 0.5f}, {"50", 0.5f}, {"80", 0.8f}, {"100", 1}, {"250", 1}, {"1", 1},
                  {"1.5", 0.015f}, {"-3", 0}, {"abc", 1}};
    for (const Alpha& c : alphas) EXPECT_FLOAT_EQ(element(fmt::format("alpha='{}'", c.value)).alpha, c.alpha) << c.value;

    // A type that is present but not recognised, the empty one included, gives 1, while a tag
    // without the attribute gives 0. The hyphen is enough to miss the name that a space matches.
    EXPECT_EQ(element("type='Zoom In'").type, 13);
    EXPECT_EQ(element("type='zoom-in'").type, 1);
    EXPECT_EQ(element("type=''").type, 1);
    EXPECT_EQ(element("rx='1'").type, 0);
    e = element("rest='top' start='top' below=' TRUE ' overlaybelow='on' forceaspect='v' bshape='Round' "
                "bsize=' 2' bsize2='3' bcolor='0xFF0000' bcolor4='red' overlayoffsetx='4' overlayoffsety='q' "
                "rx=' 1 ' ry='z' unknown='1'",
                "artwork5");
    // The same word has a different code in each attribute: top is 7 for rest and 1 for start.
    EXPECT_EQ(e.rest, 7);
    EXPECT_EQ(e.start, 1);
    EXPECT_TRUE(e.below);
    EXPECT_FALSE(e.overlaybelow);
    EXPECT_EQ(e.forceaspect, 3);
    EXPECT_TRUE(e.bshape);
    // bsize is read untrimmed, so ' 2' gives 0; rx is trimmed, so ' 1 ' gives 1.
    EXPECT_EQ(e.bsize, 0);
    EXPECT_EQ(e.bsize2, 3);
    // Six hexadecimal digits get full alpha. An unreadable colour becomes opaque black, and a
    // missing one stays 0, which is fully transparent.
    EXPECT_EQ(e.bcolor, 0xFFFF0000u);
    EXPECT_EQ(e.bcolor2, 0u);
    EXPECT_EQ(e.bcolor4, 0xFF000000u);
    EXPECT_EQ(e.overlayoffsetx, 4);
    EXPECT_EQ(e.overlayoffsety, 0);
    EXPECT_EQ(e.rx, 1);
    EXPECT_EQ(e.ry, 0);
    EXPECT_EQ(e.index, 5);
    EXPECT_FALSE(e.natural_pixels);
    EXPECT_FALSE(e.swf_origin_topleft);
    // Values are raw: references are not expanded, bad UTF-8 becomes U+FFFD.
    EXPECT_EQ(element("x='&#49;'").x, 512);
}

TEST(ThemeXml, ParticleAttributes) {
    const ParticleEmitterDef defaults = particle("");
    EXPECT_EQ(defaults, ParticleEmitterDef{});
    EXPECT_FALSE(defaults.randomframe);

    ParticleEmitterDef p = particle(
        "x=' 3 ' width='w' ppm='60' lifespan='x' speed='2' angle='10, 20' scale='2,a' rotate='1,2,3' "
        "startscale=',1' limit='+12' depth='VIDEO' onoff=' On ' movement='off' rotatetoangle='yes' "
        "randomframe='maybe' particlesontop='0' blendmode='Screen' pointswarm='1, 2' bound='1,2,x,3,4' "
        "xoscillate='4'");
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(p.ppm, 60);
    EXPECT_EQ(p.lifespan, 5000);
    EXPECT_EQ(p.speed, std::pair(2.0f, 2.0f));
    EXPECT_EQ(p.angle, std::pair(10.0f, 20.0f));
    EXPECT_EQ(p.scale, std::pair(1.0f, 1.0f));
    EXPECT_EQ(p.rotate, std::pair(1.0f, 2.0f));
    EXPECT_EQ(p.startscale, std::pair(1.0f, 1.0f));
    EXPECT_EQ(p.limit, 12u);
    EXPECT_EQ(p.depth.first, ThemeElementKind::Video);
    EXPECT_TRUE(p.onoff);
    EXPECT_FALSE(p.movement);
    EXPECT_TRUE(p.rotatetoangle);
    // An unrecognised word reads as true here although a missing randomframe is false, as the
    // defaults above show.
    EXPECT_TRUE(p.randomframe);
    EXPECT_FALSE(p.particlesontop);
    EXPECT_EQ(p.blendmode, ParticleBlendMode::Screen);
    EXPECT_EQ(p.pointswarm, std::pair(1.0f, 2.0f));
    // The x piece is skipped and four numbers remain, which is exactly what bound needs; three
    // numbers, as in BOUND below, give nothing.
    EXPECT_EQ(p.bound, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(p.xoscillate, std::pair(4.0f, 4.0f));

    // Earlier valid values: pairs and pointswarm keep them, xoscillate and
    // bound drop them (keys differ in case so both are read).
    p = particle("speed='5' SPEED='5,' xoscillate='1' XOSCILLATE='q' bound='1,2,3,4' BOUND='1,2,3' "
                 "pointswarm='1,2' POINTSWARM='3' limit='-5' depth='artwork9' onoff='yes' blendmode='ADD'");
    EXPECT_EQ(p.speed, std::pair(5.0f, 5.0f));
    EXPECT_FALSE(p.xoscillate);
    EXPECT_FALSE(p.bound);
    EXPECT_EQ(p.pointswarm, std::pair(1.0f, 2.0f));
    EXPECT_EQ(p.limit, 0u);
    EXPECT_EQ(p.depth, std::pair(ThemeElementKind::Artwork, uint8_t(1)));
    EXPECT_FALSE(p.onoff);
    EXPECT_EQ(p.blendmode, ParticleBlendMode::Add);
    EXPECT_EQ(particle("depth='artwork4'").depth, std::pair(ThemeElementKind::Artwork, uint8_t(4)));
    EXPECT_EQ(particle("depth='artwork1'").depth, std::pair(ThemeElementKind::Artwork, uint8_t(1)));
}

TEST(ThemeXml, EmitterSlotsAndActivity) {
    // Slots fill in document order, a nested particle after the one around it: x of 1, 2, 3 and 4
    // take the four slots, then 5 arrives with none free.
    const ThemeLayout l = parse_ok(
        "<t><particle x='1'/><particle x='2' onoff='off'/><Particle x='3' onoff='on'><particle x='4'/></Particle>"
        "<particle x='5'/></t>");
    ASSERT_TRUE(l.emitters[0] && l.emitters[1] && l.emitters[2] && l.emitters[3]);
    EXPECT_EQ(l.emitters[0]->x, 1);
    EXPECT_EQ(l.emitters[2]->x, 3);
    EXPECT_EQ(l.emitters[3]->x, 5);  // the fifth replaces the fourth
    ASSERT_TRUE(l.first_active_emitter());
    // The first emitter has no onoff and the second is off, so neither counts as active; the
    // attribute has to switch an emitter on.
    EXPECT_EQ(l.first_active_emitter()->x, 3);
    EXPECT_FALSE(parse_ok("<particle onoff='off'/>").first_active_emitter());
}

TEST(ThemeXml, MalformedDocumentsAndAttributes) {
    // Messages name the tag in lower case however it was written, as the VIDEO row shows.
    struct Case {
        const char* text;
        const char* message;  // start of the error, or "" for success
    } cases[] = {
        {"<a></b>", "XML error: "},
        {"</a>", "XML error: "},
        {"<a><b></a>", "XML error: "},
        {"<video x='1'", "XML error: "},
        {"<!-- open", "XML error: "},
        {"<![CDATA[ open", "XML error: "},
        {"<?xml version='1.0'", "XML error: "},
        {"<!DOCTYPE x [ <!ENTITY a 'b'> ", "XML error: "},
        {"<video x='1' x='2'/>", "Error parseando <video>"},
        {"<VIDEO x=1/>", "Error parseando <video>"},
        {"<wheel x/>", "Error parseando <wheel>"},
        {"<a><b>", ""},  // open elements at the end are accepted
        {"<other x=1 x=2/>", ""},  // attributes of other elements are not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto l = parse_theme_xml(c.text);
        if (!*c.message) {
            EXPECT_TRUE(l);
            continue;
        }
        ASSERT_FALSE(l);
        EXPECT_TRUE(l.error().message().starts_with(c.message)) << l.error().chain();
    }
    auto dup = parse_theme_xml("<video x='1' x='2'/>");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message(), "Error parseando <video>");
    ASSERT_TRUE(dup.error().cause());

    // Particles skip their malformed attributes and are still stored.
    const ParticleEmitterDef p = particle("x='1' x='2' y=3 bad ppm='7'");
    // The first of two equal keys wins, y=3 without quotes and the bare word are passed over, and
    // reading resumes in time to pick up ppm.
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.ppm, 7);
}

}  // namespace
}  // namespace vlm_theme
