/*
 * Checks the DirectB2S reader from its number and Base64 parsers up to whole files on disk.
 * Pictures are generated in memory: a solid colour is encoded as PNG and Base64, small string
 * helpers wrap it in XML, and parse_directb2s must return a composed backglass or an error of the
 * expected kind. Log messages are checked too, so a ScopedCapture has to be open before the call
 * it observes. PNG repair is tested by cutting an encoded picture into chunks and joining them
 * again with changes.
 */
#include "vizodu/directb2s/directb2s.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/directb2s/testing/b2s_writer.h"

namespace vlm_directb2s {
namespace {

namespace fs = std::filesystem;
using Kind = DirectB2sError::Kind;
using testing::Rgba;
using Pixel = std::array<std::uint8_t, 4>;

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

// Background pictures are 40 x 20 so that lamps can be placed and clipped.
const std::string& red_bg() {
    // Encoded once on first use, since nearly every document case embeds it.
    static const std::string s = testing::png_base64(40, 20, kRed);
    return s;
}

// Reads one pixel from the row-major RGBA buffer. There is no range check, so x and y must lie
// inside the backglass: (39, 19) of a 40 x 20 picture starts at byte (19 * 40 + 39) * 4 = 3196.
Pixel px(const DirectB2sBackglass& b, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * b.width + x) * 4;
    return {b.pixels[i], b.pixels[i + 1], b.pixels[i + 2], b.pixels[i + 3]};
}
constexpr Pixel kRedPx{255, 0, 0, 255}, kGreenPx{0, 255, 0, 255}, kBluePx{0, 0, 255, 255};

// The smallest accepted wrapper: no XML declaration, so a case may put a document type or a
// foreign root in front or in its place.
std::string doc(const std::string& children) { return "<DirectB2SData>" + children + "</DirectB2SData>"; }
std::string images(const std::string& inner) { return "<Images>" + inner + "</Images>"; }
// The tag is a parameter because the off, plain and on images differ only by element name.
std::string image(const std::string& tag, const std::string& b64) { return fmt::format(R"(<{} Value="{}"/>)", tag, b64); }
std::string with_red() { return images(image("BackglassImage", red_bg())); }
std::string lamps(const std::string& bulbs) { return "<Illumination>" + bulbs + "</Illumination>"; }
// A lit backglass lamp with the given extra attributes.
std::string bulb(const std::string& attrs) { return "<Bulb " + attrs + "/>"; }
// A lamp that is meant to be drawn, without Visible or ZOrder so that their defaults apply. `more`
// may add these, but must not repeat an attribute already written here, as XML forbids duplicates.
std::string lit(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, const std::string& b64,
                const std::string& more = "") {
    return bulb(fmt::format(R"(Parent="Backglass" InitialState="1" LocX="{}" LocY="{}" Width="{}" Height="{}" Image="{}" {})",
                            x, y, w, h, b64, more));
}

// Matches the whole message, not a part of it, and returns the first hit or null. The event lives
// in a per-thread copy that the next call replaces, so a returned pointer must be used before
// find_event is called again.
const vlm::log::Event* find_event(const vlm::log::CaptureSink& sink, std::string_view message) {
    static thread_local std::vector<vlm::log::Event> kept;
    kept = sink.events();
    for (const auto& e : kept)
        if (e.message == message) return &e;
    return nullptr;
}
// A missing field yields a visible marker instead of an empty string, so it cannot be mistaken for
// a field that is present but empty.
std::string field(const vlm::log::Event& e, std::string_view name) {
    for (const auto& f : e.fields)
        if (f.name == name) return f.value;
    return "<absent>";
}

// One row of the document table. Without `error` the parse must succeed, and `check` then looks at
// the result; with it, only the kind of error is compared. The default values let a row stop after
// the last member it needs.
struct DocCase {
    const char* label = "";
    std::string text = {};
    std::optional<Kind> error = {};
    std::function<void(const DirectB2sBackglass&)> check = {};
    std::vector<std::string> logged = {};      // messages that must appear
    std::vector<std::string> not_logged = {};  // messages that must not
};

// Runs each document through parse_directb2s and compares the outcome, the pixels and the log. The
// background is red and lamps are green or blue, so one pixel shows which layer won.
TEST(ParseDirectB2s, DocumentCases) {
    const std::string green = testing::png_base64(40, 20, kGreen);
    const std::string blue = testing::png_base64(40, 20, kBlue);
    const std::string g10 = testing::png_base64(10, 10, kGreen);
    const std::string b10 = testing::png_base64(10, 10, kBlue);
    // 30 x 2 for the clipping case: wide enough to start left of the background and still reach
    // its middle.
    const std::string g30 = testing::png_base64(30, 2, kGreen);
    // Larger than the box its lamp declares, to show that the surplus is cut off rather than
    // scaled down.
    const std::string g50 = testing::png_base64(50, 50, kGreen);
    // Fully transparent but green underneath, so ignoring alpha would show up as green pixels.
    const std::string clear10 = testing::png_base64(10, 10, {0, 255, 0, 0});
    // Base64 of a red picture broken over two lines.
    const std::string wrapped = red_bg().substr(0, 20) + "\r\n" + red_bg().substr(20);
    // Size and two opposite corners stand for the whole picture. Most lamps that must stay
    // invisible are placed at (0, 0), where drawing them would turn the first corner green.
    const auto red_everywhere = [](const DirectB2sBackglass& b) {
        EXPECT_EQ(b.width, 40u);
        EXPECT_EQ(b.height, 20u);
        EXPECT_EQ(px(b, 0, 0), kRedPx);
        EXPECT_EQ(px(b, 39, 19), kRedPx);
    };

    // Rows go from root values over image choice and XML errors to lamps. Line breaks show why
    // text and attributes differ: XML turns breaks in an attribute into spaces, which the Base64
    // decoder refuses, while element text keeps them and decodes. For lamps, a lower ZOrder is
    // painted first, and at equal ZOrder the later one in the file ends on top.
    const std::vector<DocCase> cases = {
        {"root values", doc(R"(<Name Value="Attack"/><TableType Value="3"/><GrillHeight Value="+7"/><DualBackglass Value="1"/>)" + with_red()),
         {}, [](const DirectB2sBackglass& b) {
             EXPECT_EQ(b.name, "Attack");
             // The table type stays text, unlike the grill height, which is parsed as a number and
             // falls back to 0 when out of range.
             EXPECT_EQ(b.table_type, "3");
             EXPECT_EQ(b.grill_height, 7u);
             // "1" switches this on; the next rows show that "True" and "01" do not.
             EXPECT_TRUE(b.dual_backglass);
             EXPECT_EQ(b.pixels.size(), 40u * 20 * 4);
         }},
        {"grill height above 32 bits, dual True", doc(R"(<GrillHeight Value="4294967296"/><DualBackglass Value="True"/>)" + with_red()),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(b.grill_height, 0u); EXPECT_FALSE(b.dual_backglass); }},
        {"dual 01 and values only from the attribute", doc(R"(<DualBackglass Value="01"/><TableType>3</TableType>)" + with_red()),
         {}, [](const DirectB2sBackglass& b) { EXPECT_FALSE(b.dual_backglass); EXPECT_EQ(b.table_type, ""); }},
        {"first Name decides", doc(R"(<Name/><Name Value="Second"/>)" + with_red()),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(b.name, ""); }},
        {"only the on image", doc(images(image("BackglassOnImage", blue))),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(px(b, 5, 5), kBluePx); }},
        {"off image before plain and on", doc(images(image("BackglassOnImage", blue) + image("BackglassImage", red_bg()) + image("BackglassOffImage", green))),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(px(b, 5, 5), kGreenPx); }},
        {"empty off image lets the plain one serve", doc(images(image("BackglassOffImage", "") + image("BackglassImage", red_bg()))),
         {}, red_everywhere, {"[directb2s] blob vacío para elemento"}},
        {"element text over several lines", doc(images("<BackglassImage>\n      " + wrapped + "\n    </BackglassImage>")),
         {}, red_everywhere},
        {"line breaks inside an attribute become spaces", doc(images(image("BackglassImage", wrapped))), Kind::Base64},
        {"data-URL prefix", doc(images(image("BackglassImage", "data:image/png;base64," + red_bg()))), {}, red_everywhere},
        {"namespace prefixes", R"(<b:DirectB2SData xmlns:b="urn:b2s"><b:Images><b:BackglassImage Value=")" + red_bg() + R"("/></b:Images></b:DirectB2SData>)",
         {}, red_everywhere},
        {"prefixed Value attribute is not Value", doc(R"(<Images xmlns:x="urn:x"><BackglassImage x:Value=")" + red_bg() + R"("/></Images>)"),
         Kind::NoPreviewImage},
        {"Images deeper in the tree", doc("<Other>" + with_red() + "</Other>"), Kind::NoPreviewImage, {},
         {"[directb2s] <Images> no encontrado"}},
        {"no Images", doc(R"(<Name Value="x"/>)"), Kind::NoPreviewImage, {}, {"[directb2s] <Images> no encontrado"},
         {"[directb2s] blobs recolectados"}},
        {"Images with other elements only", doc(images(R"(<Thumbnail Value="abc"/><Other/>)")), Kind::NoPreviewImage, {},
         {"[directb2s] elemento en <Images>", "[directb2s] blobs recolectados"}},
        {"root name one character longer", "<DirectB2SDataX>" + with_red() + "</DirectB2SDataX>", Kind::NotDirectB2s},
        {"root name in other letter case", "<directb2sdata>" + with_red() + "</directb2sdata>", Kind::NotDirectB2s},
        {"not well-formed", "<DirectB2SData><Images>", Kind::Xml},
        {"document type declaration", "<!DOCTYPE DirectB2SData [<!ENTITY e \"x\">]>" + doc(with_red()), Kind::Xml},
        {"background that is no picture", doc(images(image("BackglassImage", "aGVsbG8gd29ybGQ="))), Kind::ImageDecode, {}, {},
         {"[directb2s] PNG fast-path falló, reconstruyendo PNG limpio"}},
        {"background not Base64", doc(images(image("BackglassImage", "@@@@"))), Kind::Base64},
        {"no Illumination", doc(with_red()), {}, red_everywhere, {},
         {"[directb2s] bulbs en <Illumination>", "[directb2s] bulbs compuestos sobre el fondo"}},
        {"lamps that are not drawn",
         doc(with_red() + lamps(bulb(R"(Parent="backglass" InitialState="1" LocX="0" LocY="0" Width="10" Height="10" Image=")" + g10 + "\"") +
                                bulb(R"(Parent="Backglass" InitialState="0" LocX="0" LocY="0" Width="10" Height="10" Image=")" + g10 + "\"") +
                                bulb(R"(Parent="Backglass" LocX="0" LocY="0" Width="10" Height="10" Image=")" + g10 + "\"") +
                                bulb(R"(Parent="Backglass" InitialState="on" LocX="0" LocY="0" Width="10" Height="10" Image=")" + g10 + "\"") +
                                lit(0, 0, 10, 10, g10, R"(Visible="0")") + lit(0, 0, 10, 10, g10, R"(Visible="2")") +
                                bulb(R"(Parent="Backglass" InitialState="1" LocY="0" Width="10" Height="10" Image=")" + g10 + "\"") +
                                lit(0, 0, 10, 10, "") + bulb(R"(Parent="Illumination" InitialState="1")"))),
         {}, red_everywhere, {"[directb2s] bulbs en <Illumination>"}},
        {"lit lamps: state 2, no Visible, ZOrder not a number",
         doc(with_red() + lamps(bulb(R"(Parent="Backglass" InitialState="2" Visible="1" LocX="0" LocY="0" Width="2" Height="2" Image=")" + g10 + "\"") +
                                lit(10, 0, 2, 2, g10, R"(ZOrder="x")"))),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(px(b, 0, 0), kGreenPx); EXPECT_EQ(px(b, 10, 0), kGreenPx); }},
        {"higher ZOrder ends on top", doc(with_red() + lamps(lit(0, 0, 10, 10, b10, R"(ZOrder="5")") + lit(0, 0, 10, 10, g10, R"(ZOrder="1")"))),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(px(b, 5, 5), kBluePx); }},
        {"equal ZOrder keeps file order", doc(with_red() + lamps(lit(0, 0, 10, 10, b10) + lit(0, 0, 10, 10, g10))),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(px(b, 5, 5), kGreenPx); }},
        {"clipped at the left edge", doc(with_red() + lamps(lit(-10, 0, 30, 2, g30))),
         {}, [](const DirectB2sBackglass& b) {
             // The lamp spans x from -10 up to but not including 20 and is 2 rows high. So columns
             // 0 to 19 of rows 0 and 1 are green, while column 20 and row 2 stay red.
             EXPECT_EQ(px(b, 0, 0), kGreenPx);
             EXPECT_EQ(px(b, 19, 1), kGreenPx);
             EXPECT_EQ(px(b, 20, 0), kRedPx);
             EXPECT_EQ(px(b, 0, 2), kRedPx);
         }},
        {"only the top-left Width x Height of the lamp", doc(with_red() + lamps(lit(0, 0, 20, 10, g50))),
         {}, [](const DirectB2sBackglass& b) {
             // The picture is 50 x 50 but the box is 20 x 10, so (19, 9) is the last green pixel
             // and its neighbours to the right and below are background.
             EXPECT_EQ(px(b, 19, 9), kGreenPx);
             EXPECT_EQ(px(b, 20, 9), kRedPx);
             EXPECT_EQ(px(b, 19, 10), kRedPx);
         }},
        {"never stretched", doc(with_red() + lamps(lit(0, 0, 100, 100, g10))),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(px(b, 9, 9), kGreenPx); EXPECT_EQ(px(b, 10, 10), kRedPx); }},
        {"transparent pixels leave the background", doc(with_red() + lamps(lit(0, 0, 10, 10, clear10))), {}, red_everywhere},
        {"lamps far outside, at the edges of the 32-bit range",
         doc(with_red() + lamps(lit(2147483647, 2147483647, 4294967295u, 4294967295u, g10) + lit(-2147483648, 0, 4294967295u, 10, g10))),
         {}, red_everywhere},
        {"a lamp whose picture does not decode still counts",
         doc(with_red() + lamps(lit(0, 0, 10, 10, "aGVsbG8=") + lit(0, 0, 10, 10, g10))),
         {}, [](const DirectB2sBackglass& b) { EXPECT_EQ(px(b, 0, 0), kGreenPx); },
         {"[directb2s] fallo al decodificar imagen de bulb"}},
        {"a lamp whose Image is not Base64", doc(with_red() + lamps(lit(0, 0, 10, 10, "not base64!"))), {}, red_everywhere,
         {"[directb2s] bulb Image base64 inválido"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture per row keeps messages of earlier cases out of the logged and not_logged
        // checks.
        vlm::log::ScopedCapture cap;
        auto result = parse_directb2s(c.text);
        if (c.error) {
            // A failed ASSERT leaves the whole test, so later rows do not run; it also guards the
            // access to error() below.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), *c.error) << result.error().text();
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().text();
            // Rows that only look at the log or the error leave `check` empty, and calling an
            // empty std::function throws.
            if (c.check) c.check(*result);
        }
        for (const auto& m : c.logged) EXPECT_NE(find_event(cap.sink(), m), nullptr) << m;
        for (const auto& m : c.not_logged) EXPECT_EQ(find_event(cap.sink(), m), nullptr) << m;
    }
}

// One document that triggers the summary and warning events together: an empty off image, an
// unknown element, a plain image, two visible lamps of which one has no decodable picture, and one
// hidden lamp.
TEST(ParseDirectB2s, EventsCarryTheirFields) {
    vlm::log::ScopedCapture cap;
    const std::string g10 = testing::png_base64(10, 10, kGreen);
    auto result = parse_directb2s(doc(images(image("BackglassOffImage", "") + R"(<Thumb/>)" + image("BackglassImage", red_bg())) +
                                      lamps(lit(0, 0, 10, 10, g10) + lit(0, 0, 10, 10, "aGVsbG8=") + lit(0, 0, 1, 1, g10, R"(Visible="0")"))));
    ASSERT_TRUE(result.has_value());
    const auto* empty = find_event(cap.sink(), "[directb2s] blob vacío para elemento");
    ASSERT_NE(empty, nullptr);
    // Read before the next find_event call, which replaces the storage behind `empty`.
    EXPECT_EQ(field(*empty, "tag"), "BackglassOffImage");
    const auto* blobs = find_event(cap.sink(), "[directb2s] blobs recolectados");
    ASSERT_NE(blobs, nullptr);
    // The off element exists in the document but has no data, so it counts as absent here.
    EXPECT_EQ(field(*blobs, "has_off"), "false");
    EXPECT_EQ(field(*blobs, "has_plain"), "true");
    EXPECT_EQ(field(*blobs, "has_on"), "false");
    std::vector<std::string> tags;
    for (const auto& e : cap.sink().events())
        if (e.message == "[directb2s] elemento en <Images>") tags.push_back(field(e, "tag") + "/" + field(e, "value_len"));
    // Elements are reported in document order, unknown and empty ones included. value_len is the
    // length of the Base64 text, not of the decoded picture.
    EXPECT_EQ(tags, (std::vector<std::string>{"BackglassOffImage/0", "Thumb/0", "BackglassImage/" + std::to_string(red_bg().size())}));
    // The hidden lamp is left out of the total. The one whose Base64 holds "hello" instead of a
    // picture is counted, both here and as composited.
    EXPECT_EQ(field(*find_event(cap.sink(), "[directb2s] bulbs en <Illumination>"), "total"), "2");
    EXPECT_EQ(field(*find_event(cap.sink(), "[directb2s] bulbs compuestos sobre el fondo"), "composited"), "2");
    // No ReaderLog was passed, so these events must all come at the default level, Warn.
    for (const auto& e : cap.sink().events()) {
        EXPECT_EQ(e.target, kLogTarget);
        EXPECT_EQ(e.level, vlm::log::Level::Warn) << e.message;
    }

    // The desktop keeps the four summary events at debug level.
    cap.sink().clear();
    // The sink was cleared first, otherwise the Warn events of the first parse would fail the
    // level check below. The document is free of faults, so just the ordinary events appear.
    ASSERT_TRUE(parse_directb2s(doc(with_red() + lamps(lit(0, 0, 10, 10, g10))), ReaderLog{vlm::log::Level::Debug}));
    for (const auto& e : cap.sink().events()) EXPECT_EQ(e.level, vlm::log::Level::Debug) << e.message;
}

// Each case composes a single 1 x 1 lamp onto a single pixel, which makes the expected bytes easy
// to work out by hand.
TEST(CompositeBulbs, BlendsByTheLampsAlpha) {
    struct Case {
        Rgba source;
        Pixel under, expected;
    };
    // Colour is weighted by the lamp's alpha: 200 * 128 / 255 is about 100.4, stored as 100. The
    // second row starts from a transparent pixel and still gives 100 rather than 200, so the
    // result is not divided by the new alpha. Alpha 255 replaces the pixel and alpha 0 leaves it
    // alone; alpha 1 on white still adds 1 to each colour.
    const Case cases[] = {
        {{200, 100, 0, 128}, {0, 0, 0, 255}, {100, 50, 0, 255}},
        {{200, 100, 0, 128}, {0, 0, 0, 0}, {100, 50, 0, 128}},
        {{10, 20, 30, 255}, {1, 2, 3, 4}, {10, 20, 30, 255}},
        {{10, 20, 30, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{255, 255, 255, 1}, {0, 0, 0, 200}, {1, 1, 1, 200}},
    };
    for (const auto& c : cases) {
        // A copy, because composite_bulbs writes its result into the buffer it is given.
        std::vector<std::uint8_t> under(c.under.begin(), c.under.end());
        B2sBulb b;
        // The lamp carries encoded PNG bytes, so decoding is part of what is tested here.
        b.image_data = testing::encode_png(testing::solid(1, 1, c.source), 1, 1);
        b.width = b.height = 1;
        // The returned count is 1 even for the fully transparent lamp, which changes no pixel.
        EXPECT_EQ(composite_bulbs(under, 1, 1, std::span(&b, 1)), 1u);
        EXPECT_EQ((Pixel{under[0], under[1], under[2], under[3]}), c.expected);
    }
}

// The parsers take an optional sign and digits, and the value must fit the type. Both ends of each
// signed range and the first values beyond them are tested, since an overflow must give no value
// instead of a wrapped one.
TEST(NumberParsing, PlainDecimalWithinRange) {
    EXPECT_EQ(parse_u32("+7"), 7u);
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_i32("-2147483648"), INT32_MIN);
    EXPECT_EQ(parse_i32("+2147483647"), INT32_MAX);
    EXPECT_EQ(parse_u8("255"), 255);
    // "4294967296" is one above the largest 32-bit value. "-0" is refused although zero would fit,
    // so an unsigned number takes no minus sign at all; blanks on either side are refused as well.
    for (const char* bad : {"-7", "7 ", " 7", "abc", "4294967296", "", "+", "-0", "0x1", "1e3"})
        EXPECT_FALSE(parse_u32(bad).has_value()) << bad;
    for (const char* bad : {"2147483648", "-2147483649", "-", "--1", "+-1"}) EXPECT_FALSE(parse_i32(bad).has_value()) << bad;
    EXPECT_FALSE(parse_u8("256").has_value());
}

// The decoder accepts exactly one spelling per byte sequence, apart from line breaks and a
// data-URL prefix.
TEST(Base64Blob, CanonicalStandardAlphabetOnly) {
    struct Case {
        std::string_view text;
        std::optional<std::string> decoded;
    };
    // In "aGl=" the last symbol is 37, binary 100101, but two bytes use just its upper four bits,
    // so the low 01 is an error; "aGk=" ends in 36, binary 100100. "+/8=" is 62, 63, 60 and gives
    // the bytes FB FF, covering the two symbols in which the URL-safe alphabet differs.
    const Case cases[] = {
        {"aGVsbG8=", "hello"},
        {"aGk=", "hi"},
        {"", ""},
        {"data:image/png;base64,aGk=", "hi"},
        {"x,y,aGk=", std::nullopt},  // only the first comma's prefix falls away
        {"aG\r\nk=", "hi"},
        {"aG k=", std::nullopt},
        {"aGk", std::nullopt},        // padding required
        {"aGl=", std::nullopt},       // non-zero bits in the last symbol
        {"aGk==", std::nullopt},
        {"a===", std::nullopt},
        {"aG=k", std::nullopt},
        {"aGk=aGk=", std::nullopt},   // padding only at the very end
        {"-_8=", std::nullopt},       // URL-safe alphabet refused
        {"+/8=", std::string("\xfb\xff", 2)},
    };
    for (const auto& c : cases) {
        auto got = decode_base64_blob(c.text);
        // Empty input must succeed with no bytes, so refusal is marked by nullopt and not by an
        // empty string.
        if (!c.decoded) {
            EXPECT_FALSE(got.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().chain();
        EXPECT_EQ(std::string(got->begin(), got->end()), *c.decoded) << c.text;
    }
}

// ---- PNG repair

std::vector<std::uint8_t> chunk(std::string_view type, std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    const auto n = std::uint32_t(data.size());
    // The length comes first, big-endian, and counts the data alone: three bytes of data give 00
    // 00 00 03 and a chunk of 15 bytes with length, type and CRC.
    for (int shift : {24, 16, 8, 0}) out.push_back(std::uint8_t(n >> shift));
    for (char c : type) out.push_back(std::uint8_t(c));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), {0xDE, 0xAD, 0xBE, 0xEF});  // the CRC is never checked
    return out;
}

// Each part is a complete chunk with its length, type and CRC, so parts can be joined again
// without any fixing up.
struct PngParts {
    std::vector<std::uint8_t> signature, ihdr, idat, iend;
};
// Splits a PNG written by stb_image_write (IHDR, one IDAT, IEND).
PngParts split(const std::vector<std::uint8_t>& png) {
    PngParts p;
    p.signature.assign(png.begin(), png.begin() + 8);
    std::size_t at = 8;
    // Slots are filled by position, not by reading the chunk type, so the input must hold exactly
    // these three chunks in this order.
    std::vector<std::uint8_t>* slots[] = {&p.ihdr, &p.idat, &p.iend};
    for (auto* slot : slots) {
        // Length, type and CRC take 12 bytes besides the data. IHDR has 13 data bytes, so it ends
        // at 8 + 12 + 13 = 33, where IDAT begins.
        const std::size_t n = (std::size_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        slot->assign(png.begin() + std::ptrdiff_t(at), png.begin() + std::ptrdiff_t(at + 12 + n));
        at += 12 + n;
    }
    return p;
}
std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The input mixes chunks to keep with chunks to drop, one of them even ahead of IHDR, repeats
// IDAT, and has three stray bytes after IEND.
TEST(RebuildPng, KeepsTheFiveChunkKindsInOrderAndEndsWithIend) {
    const PngParts p = split(testing::encode_png(testing::solid(2, 2, kRed), 2, 2));
    const auto text = chunk("tEXt", {'a', 0, 'b'});
    const auto trns = chunk("tRNS", {1, 2});
    const auto input = join({p.signature, text, p.ihdr, chunk("gAMA", {0, 0, 0, 1}), trns, p.idat, p.idat, p.iend, {1, 2, 3}});
    vlm::log::ScopedCapture cap;
    auto out = rebuild_png(input);
    ASSERT_TRUE(out.has_value());
    // Kept chunks are copied byte for byte, including the made-up CRC of tRNS. Both IDAT chunks
    // survive because the picture data may be split over several, and nothing after IEND is
    // carried over.
    EXPECT_EQ(*out, join({p.signature, p.ihdr, trns, p.idat, p.idat, p.iend}));
    std::vector<std::string> dropped;
    for (const auto& e : cap.sink().events())
        if (e.message == "[directb2s] rebuild_png: descartando chunk") dropped.push_back(field(e, "chunk"));
    // Drops are logged in input order, and the kept tRNS does not appear among them.
    EXPECT_EQ(dropped, (std::vector<std::string>{"tEXt", "gAMA"}));

    // Without its IEND the output gets one; 19 bytes or no signature give nothing.
    EXPECT_EQ(rebuild_png(join({p.signature, p.ihdr, p.idat})), join({p.signature, p.ihdr, p.idat, p.iend}));
    EXPECT_FALSE(rebuild_png(std::span(input.data(), 19)).has_value());
    // Changing one signature byte, the P of PNG, is enough for the input to be refused; a copy
    // keeps `input` itself intact.
    auto unsigned_input = input;
    unsigned_input[1] = 'Q';
    EXPECT_FALSE(rebuild_png(unsigned_input).has_value());
    // Long enough and signed, but without IHDR there is no picture header to build on.
    EXPECT_FALSE(rebuild_png(join({p.signature, p.idat, p.iend})).has_value());
}

// Covers the way from a direct decode over rebuild_png to a second decode. The logged messages
// show how far each input got, and the plain PNG needs no repair.
TEST(DecodeB2sPng, RepairsWhatTheDecoderRefuses) {
    const auto png = testing::encode_png(testing::solid(3, 2, kGreen), 3, 2);
    const PngParts p = split(png);
    // Overwrites the size in a valid header. Within the IHDR chunk, width starts at byte 8, after
    // length and type, and height at byte 12, both big-endian: 16385 becomes 00 00 40 01. The
    // picture data stays that of the 3 x 2 original.
    auto with_huge = [&](std::uint32_t w, std::uint32_t h) {
        auto ihdr = p.ihdr;
        for (int i = 0; i < 4; ++i) {
            ihdr[8 + i] = std::uint8_t(w >> (24 - 8 * i));
            ihdr[12 + i] = std::uint8_t(h >> (24 - 8 * i));
        }
        return join({p.signature, ihdr, p.idat, p.iend});
    };
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool decodes;
        std::vector<std::string> logged;
    };
    // The cut inside the picture data keeps 8 + 25 + 10 bytes, so IDAT ends two bytes into its
    // data and no whole IDAT remains to rebuild from. 8192 x 8193 keeps both sides under 16384,
    // yet its 67117056 pixels exceed 64 * 1024 * 1024 = 67108864, so the area limit is tested on
    // its own.
    const std::vector<Case> cases = {
        {"plain PNG", png, true, {}},
        // An ancillary text chunk whose type was damaged into a critical one.
        {"damaged text chunk", join({p.signature, p.ihdr, chunk("TEXt", {'k', 0, 'v'}), p.idat, p.iend}), true,
         {"[directb2s] PNG fast-path falló, reconstruyendo PNG limpio", "[directb2s] rebuild_png: descartando chunk",
          "[directb2s] PNG reconstruido, reintentando decode"}},
        {"cut off inside a chunk after the picture", [&] {
             auto b = join({p.signature, p.ihdr, p.idat, chunk("zTXt", std::vector<std::uint8_t>(40, 7))});
             // The added chunk is 52 bytes long, so 32 remain: its length and type plus 24 of 40
             // data bytes. The picture before it is complete and must survive.
             b.resize(b.size() - 20);
             return b;
         }(), true, {"[directb2s] rebuild_png: chunk truncado", "[directb2s] PNG reconstruido, reintentando decode"}},
        {"cut off inside the picture data", std::vector<std::uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(8 + p.ihdr.size() + 10)),
         false, {"[directb2s] rebuild_png: chunk truncado"}},
        {"19 bytes with a signature", std::vector<std::uint8_t>(png.begin(), png.begin() + 19), false,
         {"[directb2s] rebuild_png falló — PNG truncado o sin signature"}},
        {"no IHDR", join({p.signature, chunk("TEXt", {1}), p.idat, p.iend}), false,
         {"[directb2s] rebuild_png: IHDR no encontrado — abortando", "[directb2s] rebuild_png falló — PNG truncado o sin signature"}},
        {"wider than 16384", with_huge(16385, 1), false, {}},
        {"more than 64 Mpx", with_huge(8192, 8193), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vlm::log::ScopedCapture cap;
        auto img = decode_b2s_png(c.bytes);
        // The error text is fetched just when there is no image, as error() needs a failed result.
        EXPECT_EQ(img.has_value(), c.decodes) << (img ? "" : img.error().chain());
        // Every input that decodes was made from the same 3 x 2 green picture, so one set of
        // expectations fits them. Byte 1 is the green channel of the first pixel.
        if (img && c.decodes) {
            EXPECT_EQ(img->width, 3u);
            EXPECT_EQ(img->height, 2u);
            EXPECT_EQ(img->pixels.size(), 3u * 2 * 4);
            EXPECT_EQ(img->pixels[1], 255);
        }
        for (const auto& m : c.logged) EXPECT_NE(find_event(cap.sink(), m), nullptr) << m;
    }
}

// Carries the size limit through the whole parser: the same kind of damaged header, placed as
// background, must fail the document, while an undecodable lamp is merely skipped.
TEST(DecodeB2sPng, OversizedBackgroundIsAnImageDecodeError) {
    const PngParts p = split(testing::encode_png(testing::solid(1, 1, kRed), 1, 1));
    auto ihdr = p.ihdr;
    ihdr[8] = 0, ihdr[9] = 0, ihdr[10] = 0x40, ihdr[11] = 0x01;  // 16385 wide
    auto result = parse_directb2s(doc(images(image("BackglassImage", testing::base64(join({p.signature, ihdr, p.idat, p.iend}))))));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::ImageDecode);
    EXPECT_TRUE(result.error().text().starts_with("image decode: ")) << result.error().text();
    // The offending width must reach the message, so that the user can see why the picture was
    // refused.
    EXPECT_NE(result.error().text().find("16385"), std::string::npos) << result.error().text();
}

// ---- files

class LoadDirectB2s : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / fmt::format("vlm_b2s_{}", std::random_device{}());
        fs::create_directories(dir);
    }
    // Runs after a failed ASSERT too, so the files do not pile up.
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, so it is flushed and closed before the path is returned and the
    // reader sees the full content. Binary mode keeps line ends and invalid UTF-8 bytes as given.
    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    fs::path dir;
};

// Covers what happens between the file and the parser: skipping a byte order mark, replacing
// invalid UTF-8, and reporting unreadable paths.
TEST_F(LoadDirectB2s, ByteOrderMarkInvalidUtf8AndMissingFiles) {
    const std::string text = testing::directb2s_document("Mesa", red_bg(), {});
    auto plain = load_directb2s(write("plain.directb2s", text));
    auto bom = load_directb2s(write("bom.directb2s", "\xEF\xBB\xBF" + text));
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(bom.has_value()) << bom.error().text();
    EXPECT_EQ(bom->name, "Mesa");
    // The mark must have no effect on the result beyond being skipped, so the pixels equal those
    // of the plain file.
    EXPECT_EQ(bom->pixels, plain->pixels);

    vlm::log::ScopedCapture cap;
    // E9 opens a three-byte UTF-8 sequence, but the closing quote of the attribute follows, so the
    // text is invalid. It is replaced by U+FFFD, the bytes EF BF BD, and the rest of the document
    // still loads.
    auto latin1 = load_directb2s(write("latin1.directb2s", testing::directb2s_document("Caf\xE9", red_bg(), {})));
    ASSERT_TRUE(latin1.has_value()) << latin1.error().text();
    EXPECT_EQ(latin1->name, "Caf\xEF\xBF\xBD");
    EXPECT_TRUE(cap.sink().contains("[directb2s] XML no es UTF-8 válido, usando conversión lossy"));

    // A directory exists but cannot be read as a file; it must give the same kind of error as a
    // missing path.
    for (const fs::path& p : {dir / "missing.directb2s", dir}) {
        auto missing = load_directb2s(p);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().kind(), Kind::Io);
        EXPECT_TRUE(missing.error().text().starts_with("i/o: ")) << missing.error().text();
    }
}

// Two kinds have a fixed sentence and need no detail; the others put a short prefix before the
// detail they were built with.
TEST(DirectB2sErrorText, DisplayTexts) {
    EXPECT_EQ(DirectB2sError(Kind::NotDirectB2s).text(), "not a directb2s file (root element missing or wrong)");
    EXPECT_EQ(DirectB2sError(Kind::NoPreviewImage).text(), "no preview image found in <Images>");
    EXPECT_EQ(DirectB2sError(Kind::Xml, "bad").text(), "xml: bad");
    EXPECT_EQ(DirectB2sError(Kind::Base64, "bad").text(), "base64: bad");
}

}  // namespace
}  // namespace vlm_directb2s
