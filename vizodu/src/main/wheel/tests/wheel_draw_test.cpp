// The wheel on screen without a window: placement of art and labels, the
// virtual-pinball remap, the pointer, the label cache and the drawing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/renderer/text.h"
#include "vizodu/src/main/wheel/wheel_draw.h"
#include "common/testing/wait.h"
#include "vizodu/src/main/testing/label_cache_probe.h"
#include "vizodu/src/main/testing/measured_sink.h"
#include "vizodu/src/main/testing/recording_sink.h"

namespace vlm_vizodu {
namespace {

using vlm_core::database::WheelItem;
using vlm_ui::Wheel;
using vlm_ui::WheelSlot;
using vlm_ui::WheelView;

Wheel wheel_of(std::initializer_list<const char*> names) {
    std::vector<WheelItem> items;
    for (const char* n : names) {
        WheelItem item;
        item.name = n;
        items.push_back(item);
    }
    return Wheel(std::move(items));
}

using vlm_vizodu::LabelCacheProbe;
using vlm_vizodu::testing::MeasuredSink;
using vlm_vizodu::testing::RecordingSink;

TEST(WheelDraw, ArtSizesFollowTheViewAndTheSelection) {
    Wheel wheel = wheel_of({"A", "B"});
    auto art = [](const WheelItem&) { return std::optional<ArtInfo>(ArtInfo{7, 400, 150}); };
    struct Case {
        WheelView view;
        bool centre;
        float width;
    } cases[] = {
        {WheelView::Normal, true, 591.36f},
        {WheelView::Normal, false, 422.4f},
        {WheelView::Vertical, false, 580.608f},
        {WheelView::Horizontal, true, 422.4f},
    };
    for (const auto& c : cases) {
        WheelSlot slot{0, 1500.0f, 540.0f, 1.0f, 1.0f, 0.0f, c.centre};
        auto records = place_wheel_records({slot}, wheel, {c.view, false, 1920.0f, 1080.0f}, art);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NEAR(records[0].width, c.width, 0.01f);
        EXPECT_NEAR(records[0].height, c.width * 150.0f / 400.0f, 0.01f);
        EXPECT_TRUE(records[0].has_art);
    }
    // Without art the item box, scaled by the slot and the selection.
    WheelSlot slot{1, 1500.0f, 540.0f, 0.5f, 1.0f, 0.0f, true};
    auto records = place_wheel_records({slot}, wheel, {}, nullptr);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].has_art);
    EXPECT_NEAR(records[0].width, 300.0f * 0.5f * 1.4f, 0.01f);
    EXPECT_NEAR(records[0].height, 62.0f * 0.5f * 1.4f, 0.01f);
}

TEST(WheelDraw, VirtualPinballKeepsTheFiveNearestTurned) {
    Wheel wheel = wheel_of({"A", "B", "C", "D", "E", "F", "G", "H", "I"});
    std::vector<WheelSlot> slots;
    for (int i = 0; i < 9; ++i)
        slots.push_back({std::uint64_t(i), 100.0f, 540.0f + (i - 4) * 100.0f, 1.0f, 1.0f, 0.0f, i == 4});
    auto records = place_wheel_records(slots, wheel, {WheelView::Normal, true, 1920.0f, 1080.0f}, nullptr);
    ASSERT_EQ(records.size(), 5u);
    for (const auto& r : records) EXPECT_FLOAT_EQ(r.rotation, -std::numbers::pi_v<float> / 2.0f);
    EXPECT_EQ(records[0].item, 4u);
    EXPECT_NEAR(records[0].x, 0.646f * 1920.0f + 10.0f, 0.01f);
    // The order along y is mirrored: a slot above the centre goes below.
    EXPECT_GT(records[1].y, 540.0f);
    EXPECT_EQ(records[1].item, 3u);
    // A surface too low for the clamp bounds centres the slot.
    auto low = place_wheel_records({slots[0]}, wheel, {WheelView::Normal, true, 1920.0f, 30.0f}, nullptr);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_FLOAT_EQ(low[0].y, 15.0f);
}

TEST(WheelDraw, PointerBouncesBesideTheSelection) {
    auto p = place_pointer({WheelView::Normal, false, 1920.0f, 1080.0f}, 64.0f, 64.0f, 0.5f);
    EXPECT_NEAR(p.bounce, 76.8f, 0.001f);
    EXPECT_NEAR(p.x, 1920.0f - 64.0f + 6.4f + 76.8f, 0.001f);
    EXPECT_FLOAT_EQ(p.y, 540.0f - 32.0f);
    auto rest = place_pointer({WheelView::Normal, false, 1920.0f, 1080.0f}, 64.0f, 64.0f, 0.0f);
    EXPECT_FLOAT_EQ(rest.bounce, 0.0f);
    auto h = place_pointer({WheelView::Horizontal, false, 1920.0f, 1080.0f}, 64.0f, 64.0f, 0.5f);
    EXPECT_NEAR(h.bounce, 32.0f, 0.001f);
    EXPECT_FLOAT_EQ(h.x, 960.0f - 32.0f);
    EXPECT_FLOAT_EQ(h.rotation, std::numbers::pi_v<float> / 2.0f);
}

TEST(WheelDraw, DrawsPointerArtAndLabelsInOrder) {
    Wheel wheel = wheel_of({"Space Duel", "", "Galaxy Raiders"});
    std::vector<WheelDrawRecord> records = {
        {true, 7, 0, 400.0f, 150.0f, 1000.0f, 300.0f, 0.5f, 0.0f, false},
        {false, 0, 1, 300.0f, 62.0f, 1000.0f, 500.0f, 1.0f, 0.0f, true},  // empty name: nothing
        {false, 0, 2, 420.0f, 86.8f, 1000.0f, 540.0f, 1.0f, 0.0f, true},
    };
    RecordingSink sink;
    LabelCache labels;
    std::vector<TextureId> released;
    WheelDrawState state;
    state.wheel_alpha = 0.5f;
    state.pointer = 9;
    state.pointer_at = {10.0f, 20.0f, 64.0f, 64.0f, 0.0f, 0.0f};
    WheelPlacement p{WheelView::Normal, false, 1920.0f, 1080.0f};
    draw_wheel(sink, records, wheel, p, state, labels, released);
    ASSERT_EQ(sink.sprites.size(), 3u);
    EXPECT_EQ(sink.sprites[0].texture, 9u);
    EXPECT_FLOAT_EQ(sink.sprites[0].a, 0.5f);
    // Art: left edge at x - width in the normal view, alpha times the wheel's.
    EXPECT_EQ(sink.sprites[1].texture, 7u);
    EXPECT_FLOAT_EQ(sink.sprites[1].x, 600.0f);
    EXPECT_FLOAT_EQ(sink.sprites[1].y, 225.0f);
    EXPECT_FLOAT_EQ(sink.sprites[1].a, 0.25f);
    // The selected label: gold over white (red in the low byte), outline 3,
    // centred in the box.
    EXPECT_EQ(sink.last_outline, 3u);
    EXPECT_EQ(sink.last_top, 0x78DCFFu);
    EXPECT_FLOAT_EQ(sink.sprites[2].x, 1000.0f - 420.0f + (420.0f - 140.0f) / 2.0f);
    EXPECT_EQ(labels.size(), 1u);

    // A second frame rasterises nothing again.
    sink.rendered.clear();
    draw_wheel(sink, records, wheel, p, state, labels, released);
    EXPECT_TRUE(sink.rendered.empty());
    EXPECT_TRUE(released.empty());
}

// The start-up rasterises the first screen's labels before a renderer
// exists; the first frame then only uploads them, the same pictures it
// would have rasterised, lines of a wrapped name included. A label drawn at
// another size is rasterised as before.
TEST(WheelDraw, PrerenderedLabelsAreTakenInsteadOfRasterised) {
    Wheel wheel = wheel_of({"Asteroid Belt", "The Very Long Name Of A Pinball Table"});
    const std::vector<WheelDrawRecord> records = {
        {false, 0, 0, 300.0f, 62.0f, 1000.0f, 300.0f, 1.0f, 0.0f, false},
        {false, 0, 1, 420.0f, 86.8f, 1000.0f, 540.0f, 1.0f, 0.0f, true},
    };
    const WheelPlacement p{WheelView::Normal, false, 1920.0f, 1080.0f};
    LabelCache labels;
    prerender_wheel_labels(records, wheel, p, labels);
    // A name, and the long one's two lines.
    ASSERT_EQ(LabelCacheProbe::prerendered_count(labels), 3u);
    EXPECT_EQ(labels.size(), 0u) << "no texture is made ahead";

    RecordingSink sink;
    std::vector<TextureId> released;
    draw_wheel(sink, records, wheel, p, WheelDrawState{}, labels, released);
    EXPECT_TRUE(sink.rendered.empty());
    EXPECT_EQ(LabelCacheProbe::prerendered_count(labels), 0u);
    ASSERT_EQ(sink.sprites.size(), 3u);
    const auto plain = vlm_renderer::render_text_gradient("Asteroid Belt", std::clamp(0.82f * 62.0f, 16.0f, 46.0f), 2,
                                                          text_colour(0xD2AA5A), text_colour(0xE1D2C8));
    EXPECT_FLOAT_EQ(sink.sprites[0].w, float(plain.width));
    EXPECT_FLOAT_EQ(sink.sprites[0].h, float(plain.height));

    // The same name in a smaller box misses them.
    auto smaller = records;
    smaller[0].height = 40.0f;
    prerender_wheel_labels(records, wheel, p, labels);
    draw_wheel(sink, smaller, wheel, p, WheelDrawState{}, labels, released);
    EXPECT_EQ(sink.rendered, std::vector<std::string>{"Asteroid Belt"});
    labels.drop_prerendered();
    EXPECT_EQ(LabelCacheProbe::prerendered_count(labels), 0u);
}

// Names next to the screen's right edge (the arc stands there, and global
// search writes "System > Game"): each line lies wholly on the screen,
// wrapped within the room left; a line too long for it is cut and ends in
// "…", and one as wide as a texture can be never reaches the rasteriser.
TEST(WheelDraw, NameLabelsStayOnTheScreen) {
    const std::string endless(5000, 'W');
    const struct {
        std::string name;
        float right_edge;  // of the box, normal view
        std::vector<std::string> lines;
    } cases[] = {
        {"Pinball Tables > Space Station", 1216.0f, {"Pinball Tabl…", "> Space Stat…"}},
        {"Generated 50 > Raider Ninja 96", 1270.0f, {"Generated 5…", "Raider Ninj…"}},
        {"Supercalifragilisticexpialidocious-Deluxe-Edition", 1270.0f, {"Supercalifr…"}},
        {endless, 1270.0f, {std::string(11, 'W') + "…"}},
        {"A B", 1216.0f, {"A B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        Wheel wheel = wheel_of({c.name.c_str()});
        const std::vector<WheelDrawRecord> records = {{false, 0, 0, 420.0f, 86.8f, c.right_edge, 360.0f, 1.0f, 0.0f, true}};
        RecordingSink sink;
        LabelCache labels;
        std::vector<TextureId> released;
        draw_wheel(sink, records, wheel, {WheelView::Normal, false, 1280.0f, 720.0f}, WheelDrawState{}, labels, released);
        EXPECT_EQ(sink.sprites.size(), c.lines.size());
        for (const auto& s : sink.sprites) {
            EXPECT_GE(s.x, c.right_edge - 420.0f);
            EXPECT_LE(s.x + s.w, 1280.0f - 4.0f + 1e-3f);
        }
        EXPECT_EQ(sink.rendered, c.lines);
    }
}

// A cache that rasterises in the background: the frame that first needs
// a label asks the worker for it and draws its row without it; a later
// frame uploads the picture. Each text, size and look is rasterised once,
// and no frame rasterises through its sink.
TEST(WheelDraw, NewLabelsAreRasterisedOnceOnTheWorker) {
    Wheel wheel = wheel_of({"Galaxy Raiders", "Galaxy Raiders", "A Name Long Enough To Take Two Lines Here"});
    const std::vector<WheelDrawRecord> records = {
        {false, 0, 0, 420.0f, 60.0f, 1000.0f, 300.0f, 1.0f, 0.0f, false, -1.0f},
        {false, 0, 1, 420.0f, 60.0f, 1000.0f, 600.0f, 1.0f, 0.0f, false, 1.0f},  // same text and size
        {false, 0, 2, 420.0f, 86.8f, 1000.0f, 450.0f, 1.0f, 0.0f, true, 0.0f},
    };
    std::mutex mu;
    std::vector<std::pair<std::string, std::thread::id>> made;
    LabelCache labels;
    labels.rasterise_in_background([&](const std::string& text, float, std::uint32_t, std::uint32_t, std::uint32_t) {
        std::lock_guard lock(mu);
        made.emplace_back(text, std::this_thread::get_id());
        return vlm_renderer::RgbaImage{std::vector<std::uint8_t>(text.size() * 10 * 20 * 4),
                                       std::uint32_t(text.size() * 10), 20};
    });
    RecordingSink sink;
    std::vector<TextureId> released;
    const WheelPlacement p{WheelView::Normal, false, 1920.0f, 1080.0f};
    draw_wheel(sink, records, wheel, p, WheelDrawState{}, labels, released);
    EXPECT_TRUE(sink.sprites.empty()) << "no picture yet: the rows go without labels";
    EXPECT_EQ(LabelCacheProbe::asked_count(labels), 3u) << "one name, and the selected one's two lines";
    draw_wheel(sink, records, wheel, p, WheelDrawState{}, labels, released);
    EXPECT_EQ(LabelCacheProbe::asked_count(labels), 3u) << "a label waiting is not asked for again";

    ASSERT_TRUE(vlm::testing::wait_until([&] { return LabelCacheProbe::all_made(labels); }));
    sink.sprites.clear();
    draw_wheel(sink, records, wheel, p, WheelDrawState{}, labels, released);
    EXPECT_EQ(sink.sprites.size(), 4u);
    draw_wheel(sink, records, wheel, p, WheelDrawState{}, labels, released);
    EXPECT_TRUE(sink.rendered.empty()) << "the frame rasterised nothing itself";
    std::lock_guard lock(mu);
    ASSERT_EQ(made.size(), 3u);
    for (const auto& [text, thread] : made) EXPECT_NE(thread, std::this_thread::get_id()) << text;
    EXPECT_EQ(LabelCacheProbe::asked_count(labels), 3u);
}


// Every name label lies within its row: two labels of different rows that
// share columns never share a line of pixels, on a small screen where the
// rows stand close, for a long selected name of a global search whose two
// lines are taller than its row, and while the wheel turns.
TEST(WheelDraw, NameLabelsFitTheirRows) {
    const std::vector<const char*> demo = {
        "Asteroid Belt", "Galaxy Raiders", "Pac Runner", "Space Duel", "Star Blaster", "Tank Command", "Warp Zone",
        "\u0397 \u039C\u03AC\u03C7\u03B7 \u03C4\u03C9\u03BD \u03A4\u03B9\u03C4\u03AC\u03BD\u03C9\u03BD",
        "\u0422\u0435\u0442\u0440\u0438\u0441",
        "\u05DE\u05DC\u05D7\u05DE\u05EA \u05D4\u05DB\u05D5\u05DB\u05D1\u05D9\u05DD",
        "\u062D\u0631\u0628 \u0627\u0644\u0646\u062C\u0648\u0645", "\u5927\u9B54\u754C\u6751"};
    const std::vector<const char*> search = {"Arcade Classics > Galaxy Raiders", "Arcade Classics > Space Duel",
                                             "Generated 50 > Raider Ninja Dragon Street 96",
                                             "Pinball Tables > Space Station", "Arcade Classics > Star Blaster"};
    const struct {
        const char* label;
        const std::vector<const char*>& names;
        WheelView view;
        float sw, sh;
        std::uint64_t selected;
        float turned;  // how far the wheel is from resting on the selection
    } cases[] = {
        {"640x480 at rest", demo, WheelView::Normal, 640, 480, 8, 0.0f},
        {"640x480 turning", demo, WheelView::Normal, 640, 480, 8, 0.4f},
        {"640x480 vertical", demo, WheelView::Vertical, 640, 480, 8, 0.0f},
        {"640x480 horizontal", demo, WheelView::Horizontal, 640, 480, 8, 0.3f},
        {"1024x768 global search", search, WheelView::Normal, 1024, 768, 2, 0.0f},
        {"1920x1080 global search", search, WheelView::Normal, 1920, 1080, 2, -0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<WheelItem> items;
        for (const char* n : c.names) {
            WheelItem item;
            item.name = n;
            items.push_back(item);
        }
        Wheel wheel(std::move(items));
        wheel.selected = c.selected;
        wheel.position = float(c.selected) + c.turned;
        const WheelPlacement p{c.view, false, c.sw, c.sh};
        const auto records = place_wheel_records(wheel.layout(c.view, c.sw, c.sh), wheel, p, nullptr);
        MeasuredSink sink;
        LabelCache labels;
        std::vector<TextureId> released;
        draw_wheel(sink, records, wheel, p, WheelDrawState{}, labels, released);
        // The sprites follow the records' order, one block of lines each,
        // told apart through the label cache's texts.
        std::map<TextureId, std::string> text_of;
        for (const auto& [key, id] : labels.entries()) text_of[id] = key.text;
        std::vector<std::pair<float, vlm_renderer::Sprite>> drawn;
        std::size_t at = 0;
        auto line = [&](std::size_t i) { return i < sink.sprites.size() ? text_of[sink.sprites[i].texture] : "\n"; };
        // A line is a piece of its name, cut short with "…" when too long.
        auto part_of = [](const std::string& name, std::string piece) {
            if (piece.ends_with("…")) piece.resize(piece.size() - std::string_view("…").size());
            return !piece.empty() && name.find(piece) != std::string::npos;
        };
        for (const auto& r : records) {
            const std::string& name = wheel.items[r.item].name;
            const std::size_t lines = line(at) == name           ? 1
                                      : !part_of(name, line(at)) ? 0
                                      : part_of(name, line(at + 1)) ? 2
                                                                    : 1;
            for (std::size_t k = 0; k < lines; ++k) drawn.emplace_back(r.row, sink.sprites[at++]);
        }
        ASSERT_EQ(at, sink.sprites.size());
        ASSERT_GE(drawn.size(), 5u);
        for (std::size_t i = 0; i < drawn.size(); ++i)
            for (std::size_t j = i + 1; j < drawn.size(); ++j) {
                const auto& [ri, a] = drawn[i];
                const auto& [rj, b] = drawn[j];
                if (ri == rj) continue;
                const bool columns = a.x < b.x + b.w - 0.5f && b.x < a.x + a.w - 0.5f;
                const bool lines = a.y < b.y + b.h - 0.5f && b.y < a.y + a.h - 0.5f;
                EXPECT_FALSE(columns && lines) << "rows " << ri << " and " << rj << ": " << text_of[a.texture] << " ("
                                               << a.x << "," << a.y << " " << a.w << "x" << a.h << ") over "
                                               << text_of[b.texture] << " (" << b.x << "," << b.y << " " << b.w << "x"
                                               << b.h << ")";
            }
    }
}

TEST(WheelDraw, LabelCacheKeeps256AndReleasesTheEvicted) {
    LabelCache cache;
    std::vector<TextureId> released;
    for (TextureId i = 0; i < 257; ++i) cache.insert({std::to_string(i), 0, 2, false}, 1000 + i, released);
    EXPECT_EQ(cache.size(), 256u);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_GE(released[0], 1000u);
    EXPECT_LT(released[0], 1256u);
    // Each key part tells labels apart.
    cache.insert({"x", 1, 3, true}, 1, released);
    EXPECT_FALSE(cache.find({"x", 1, 2, true}));
    EXPECT_FALSE(cache.find({"x", 1, 3, false}));
    EXPECT_EQ(cache.find({"x", 1, 3, true}), 1u);
    EXPECT_EQ(cache.take_all().size(), 256u);
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace

TEST(WheelDraw, TurnedViewsLogTheirLayoutEvery300thFrame) {
    Wheel wheel = wheel_of({"Alpha", "Beta"});
    std::vector<WheelDrawRecord> records = {{false, 0, 0, 300, 100, 500, 540, 1, 0, true},
                                            {false, 0, 1, 240, 80, 500, 640, 0.5f, 0, false}};
    auto snapshots = [&](WheelView view, int frames) {
        std::atomic<std::uint64_t> counter{0};
        vlm::log::ScopedCapture capture;
        RecordingSink sink;
        LabelCache labels;
        std::vector<TextureId> released;
        WheelDrawState state;
        state.snapshot_frames = &counter;
        for (int i = 0; i < frames; ++i)
            draw_wheel(sink, records, wheel, {view, false, 1920, 1080}, state, labels, released);
        return capture.sink().events();
    };
    EXPECT_TRUE(snapshots(WheelView::Normal, 1).empty());
    auto events = snapshots(WheelView::Vertical, 301);  // frames 1 and 301
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].message, "VERT_SNAPSHOT_START");
    EXPECT_EQ(events[0].fields[0].value, "1920x1080");
    EXPECT_EQ(events[0].fields[1].value, "725x199");  // 0.378 x 1920, 0.185 x 1080
    EXPECT_EQ(events[1].message, "VERT_SNAPSHOT_ITEM");
    const std::vector<std::string> item = {"\"Alpha\"", "true", "300x100", "500", "350", "650", "540", "1"};
    for (std::size_t i = 0; i < item.size(); ++i) EXPECT_EQ(events[1].fields[i].value, item[i]) << i;
    EXPECT_EQ(events[3].message, "VERT_SNAPSHOT_END");
    EXPECT_EQ(events[4].message, "VERT_SNAPSHOT_START");
    EXPECT_EQ(snapshots(WheelView::Horizontal, 1)[0].fields[1].value, "422x129");
}


TEST(WheelDraw, IntroFrameIsBlackThenTheFrameStretched) {
    RecordingSink sink;
    draw_intro_frame(sink, 1920, 1080, 1, std::nullopt);  // nothing decoded yet
    ASSERT_EQ(sink.mains.size(), 1u);
    EXPECT_EQ(sink.mains[0].texture, 1u);
    EXPECT_EQ(sink.mains[0].w, 1920.0f);
    EXPECT_EQ(sink.mains[0].r + sink.mains[0].g + sink.mains[0].b, 0.0f);
    sink.mains.clear();
    sink.sizes[9] = {640, 480};
    draw_intro_frame(sink, 1920, 1080, 1, 9);
    ASSERT_EQ(sink.mains.size(), 2u);
    const auto& f = sink.mains[1];
    EXPECT_EQ(f.texture, 9u);
    EXPECT_EQ(f.x, 0.0f);
    EXPECT_EQ(f.y, 0.0f);
    EXPECT_EQ(f.w, 1920.0f);
    EXPECT_EQ(f.h, 1080.0f);
    EXPECT_EQ(f.r, 1.0f);
}

TEST(WheelDraw, NoDatabasesScreenLayout) {
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> logo;
        float logo_w, logo_h;
    };
    for (const auto& c : {Case{{4000, 4000}, 486, 486}, Case{{100, 50}, 100, 50}}) {
        RecordingSink sink;
        sink.sizes[2] = c.logo;
        sink.sizes[3] = {600, 46};
        sink.sizes[4] = {2400, 30};  // wider than the screen
        sink.sizes[5] = {300, 30};
        draw_no_databases(sink, 1920, 1080, 1, 2, {3, 4, 5});
        ASSERT_EQ(sink.mains.size(), 5u);
        const auto& logo = sink.mains[1];
        EXPECT_FLOAT_EQ(logo.w, c.logo_w);
        EXPECT_FLOAT_EQ(logo.h, c.logo_h);
        EXPECT_FLOAT_EQ(logo.x, (1920 - c.logo_w) / 2);
        const float top = (1080 - (c.logo_h + 64.8f + 46 + 43.2f + 30 + 32.4f + 30)) / 2;
        EXPECT_FLOAT_EQ(logo.y, top);
        EXPECT_FLOAT_EQ(sink.mains[2].y, top + c.logo_h + 64.8f);
        EXPECT_FLOAT_EQ(sink.mains[2].x, 660.0f);
        EXPECT_FLOAT_EQ(sink.mains[3].x, 12.0f);  // not at a negative x
        EXPECT_FLOAT_EQ(sink.mains[3].y, top + c.logo_h + 64.8f + 46 + 43.2f);
        EXPECT_FLOAT_EQ(sink.mains[3].b, 1.0f);
        EXPECT_FLOAT_EQ(sink.mains[3].a, 0.95f);
        EXPECT_FLOAT_EQ(sink.mains[4].y, top + c.logo_h + 64.8f + 46 + 43.2f + 30 + 32.4f);
        EXPECT_FLOAT_EQ(sink.mains[4].a, 0.75f);
    }
    // Without the logo and texts: black only.
    RecordingSink empty;
    draw_no_databases(empty, 1920, 1080, 1, std::nullopt, {});
    EXPECT_EQ(empty.mains.size(), 1u);
}

}  // namespace vlm_vizodu
