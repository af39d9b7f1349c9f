// The game card, the game counter and the system picker through the
// recording sink: title split and texture rebuilds, the card's and the
// counter's placement in both layouts, the picker's visible window.
#include <gtest/gtest.h>

#include <algorithm>

#include "vizodu/src/main/menus/game_card.h"
#include "vizodu/src/main/menus/menu_draw.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"
#include "vizodu/src/main/testing/recording_sink.h"

namespace vlm_vizodu {
namespace {

using namespace vlm_vizodu::testing;
using vlm_renderer::Sprite;
constexpr TextureId kWhite = 1;

struct GameCardFrame {
    RecordingSink sink;
    std::vector<TextureId> released;
    MenuFrame f;
    GameCardFrame(float sw, float sh) : f{sink, sw, sh, kWhite, released} {}
};

const Sprite* with_texture(const std::vector<Sprite>& sprites, TextureId id) {
    auto it = std::find_if(sprites.begin(), sprites.end(), [&](const Sprite& s) { return s.texture == id; });
    return it == sprites.end() ? nullptr : &*it;
}

TEST(GameCard, TitleSplitsAtTheSpaceNearestTheMiddle) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
    } cases[] = {
        {"Abcde Fghij Klmn", {"Abcde", "Fghij Klmn"}},  // spaces 3 from the middle on both sides: the lower wins
        {"NoSpacesAtAll", {"NoSpacesAtAll"}},
        {"Ñandú Ñandú", {"Ñandú", "Ñandú"}},  // counted in characters, not bytes
        {"A B C D", {"A B", "C D"}},
    };
    for (const auto& k : cases) EXPECT_EQ(split_title(k.name), k.lines) << k.name;
    EXPECT_EQ(card_info_text("1985", ""), "1985");
    EXPECT_EQ(card_info_text("", "Sega"), "Sega");
    EXPECT_EQ(card_info_text("1985", "Sega"), "1985  ·  Sega");
    EXPECT_FLOAT_EQ(widest_line(std::nullopt, 40u, {{30, 5}, {55, 5}}), 55.0f);
    EXPECT_FLOAT_EQ(widest_line(std::nullopt, std::nullopt, {}), 0.0f);
    const auto strip = card_gradient_image();
    EXPECT_EQ(strip.pixels[3], 209);
    EXPECT_EQ(strip.pixels[255 * 4 + 3], 0);
}

TEST(GameCard, TexturesAreMadeOnceAndRebuiltOnAResize) {
    Cabinet c;
    GameCardFrame fr(300, 1080);  // the 160 px title is wider than 0.49 × 300
    const GameMeta meta{"1985", "", "", "Abcde Fghij Klmn"};
    update_game_card(c.app, fr.f, meta);
    EXPECT_EQ(fr.sink.rendered,
              (std::vector<std::string>{"1985", "Abcde Fghij Klmn", "Abcde", "Fghij Klmn"}));
    EXPECT_TRUE(c.app.card_gradient_tex && c.app.card_info_tex);
    EXPECT_FALSE(c.app.card_genre_tex);
    ASSERT_EQ(c.app.card_title_sizes.size(), 2u);
    EXPECT_EQ(c.app.card_title_sizes[1].first, 100u);
    update_game_card(c.app, fr.f, meta);
    EXPECT_EQ(fr.sink.rendered.size(), 4u);  // unchanged: nothing made
    EXPECT_TRUE(fr.released.empty());

    GameCardFrame wide(1920, 1080);
    update_game_card(c.app, wide.f, meta);
    EXPECT_EQ(wide.released.size(), 4u);  // strip, info line and both title lines
    EXPECT_EQ(c.app.card_title_textures.size(), 1u);

    // No year, no publisher, a genre: only the genre line.
    update_game_card(c.app, wide.f, GameMeta{"", "", "Shooter", "X"});
    EXPECT_FALSE(c.app.card_info_tex);
    EXPECT_TRUE(c.app.card_genre_tex);
}

// A card of two 100 px title lines and one detail line, its textures set
// as the card's update would leave them.
void two_line_card(Cabinet& c, GameCardFrame& fr) {
    const GameMeta meta{"1985", "", "", "Two Lines"};
    c.app.game_meta = meta;
    c.app.card_key = CardKey{meta, std::uint32_t(fr.f.sw), std::uint32_t(fr.f.sh)};
    c.app.card_title_textures = {200, 201};
    c.app.card_title_sizes = {{300, 100}, {280, 100}};
    c.app.card_info_tex = 202;
    c.app.card_gradient_tex = 203;
    fr.sink.sizes[200] = {300, 100};
    fr.sink.sizes[201] = {280, 100};
    fr.sink.sizes[202] = {150, 40};
    fr.sink.sizes[203] = {256, 1};
}

TEST(GameCard, PlacementOfTheNormalAndTheTurnedCard) {
    Cabinet c;
    GameCardFrame fr(1920, 1080);
    two_line_card(c, fr);
    draw_game_card(c.app, fr.f);
    ASSERT_TRUE(with_texture(fr.sink.sprites, 200) && with_texture(fr.sink.sprites, 201));
    // s = 0.3 × 73.44 = 22.032, T = 200 − s = 177.968; the title hangs above the bottom margin.
    const float T = 177.968f, mb = 23.76f;
    EXPECT_NEAR(with_texture(fr.sink.sprites, 200)->y, 1080 - mb - T, 1e-3);
    EXPECT_NEAR(with_texture(fr.sink.sprites, 201)->y, 1080 - mb - T + 100 - 22.032f, 1e-3);
    const Sprite* info = with_texture(fr.sink.sprites, 202);
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->y, 1080 - mb - T - 7.56f - 40, 1e-3);  // g2 = 0.007 sh above the title
    EXPECT_NEAR(with_texture(fr.sink.sprites, 203)->h, T + 7.56f + 40 + 2 * 12.96f, 1e-3);

    // The horizontal wheel hangs the card from the top edge.
    GameCardFrame top(1920, 1080);
    two_line_card(c, top);
    c.app.wheel_view = 2;
    draw_game_card(c.app, top.f);
    EXPECT_NEAR(with_texture(top.sink.sprites, 200)->y, mb, 1e-3);
    EXPECT_NEAR(with_texture(top.sink.sprites, 202)->y, mb + T + 7.56f, 1e-3);

    // Turned: lines side by side, rotated a quarter about their centres.
    GameCardFrame vp(1080, 1920);
    two_line_card(c, vp);
    c.app.config.cabinet_virtual_pinball = true;
    draw_game_card(c.app, vp.f);
    const Sprite* first = with_texture(vp.sink.sprites, 200);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->rotation, -1.5707964f);
    EXPECT_NEAR(first->x + first->w / 2, 32.4f + 50, 1e-3);
    EXPECT_NEAR(first->y + first->h / 2, 1920 - 42.24f - 150, 1e-3);  // centred on the widest line

    // Covered by the side menu sliding in, nothing is drawn.
    GameCardFrame covered(1920, 1080);
    two_line_card(c, covered);
    c.app.sidebar_slide = -0.005f;
    draw_game_card(c.app, covered.f);
    EXPECT_TRUE(covered.sink.sprites.empty());
}

// A failed launch's banner keeps clear of the game card's title, with the
// card at the bottom and (over a horizontal wheel) at the top, and its
// text, however long, stays inside its box and on the screen.
TEST(GameCard, TheLaunchErrorBannerLeavesTheCardsTitleFreeAndFitsTheScreen) {
    const struct {
        float sw, sh;
        std::uint8_t wheel_view;
        std::string error;
    } cases[] = {
        {1920, 1080, 0, "RocketLauncher not found /nowhere/RocketLauncher.exe"},
        {1024, 768, 0, "RocketLauncher not found /media/cabinet/a rather long folder/of the cabinet/RocketLauncher/RocketLauncher.exe"},
        {1024, 768, 2, "RocketLauncher not found /media/cabinet/a rather long folder/of the cabinet/RocketLauncher/RocketLauncher.exe"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.sw << "x" << k.sh << " view " << int(k.wheel_view));
        Cabinet c;
        c.app.texts = &texts_for(1);
        c.app.wheel_view = k.wheel_view;
        GameCardFrame fr(k.sw, k.sh);
        two_line_card(c, fr);
        // A long game name: its title reaches the middle of the screen.
        c.app.card_title_sizes[0] = {900, 100};
        fr.sink.sizes[200] = {900, 100};
        c.app.launch_error = k.error;
        draw_menus(c.app, fr.f);
        const auto& s = fr.sink.sprites;
        const auto title = std::find_if(s.begin(), s.end(), [](const Sprite& x) { return x.texture == 200; });
        const auto banner = std::find_if(s.begin(), s.end(), [](const Sprite& x) {
            return x.texture == kWhite && x.r == 0.1f && x.g == 0.02f && x.b == 0.02f;
        });
        ASSERT_NE(title, s.end());
        ASSERT_NE(banner, s.end());
        const bool apart = banner->y + banner->h <= title->y || title->y + title->h <= banner->y;
        EXPECT_TRUE(apart) << "banner y " << banner->y << " title y " << title->y;
        // The text, after the box and its two edge lines: inside the box and
        // the screen.
        ASSERT_LT(std::size_t(banner - s.begin()) + 3, s.size());
        const Sprite& text = *(banner + 3);
        EXPECT_NE(text.texture, kWhite);
        EXPECT_GE(text.x, banner->x);
        EXPECT_LE(text.x + text.w, banner->x + banner->w + 1e-3f);
        EXPECT_GE(banner->x, 0.0f);
        EXPECT_LE(banner->x + banner->w, k.sw);
        EXPECT_LE(text.y + text.h, banner->y + banner->h + 1e-3f);
    }
}

// The "no results" notice of a global search has its own words.
TEST(GameCard, TheNoResultsNoticeOfAGlobalSearchHasItsOwnWords) {
    for (bool global : {false, true}) {
        Cabinet c;
        c.app.texts = &texts_for(1);
        c.app.notice_no_results = true;
        c.app.notice_no_results_global = global;
        GameCardFrame fr(1024, 768);
        draw_menus(c.app, fr.f);
        const auto& said = fr.sink.plain;
        const std::string want(global ? texts_for(1).no_titles_anywhere : texts_for(1).no_results);
        EXPECT_NE(std::find(said.begin(), said.end(), want), said.end()) << want;
    }
}

// A change that could not be saved is said at the bottom of the screen,
// whatever the wheel's view.
TEST(GameCard, TheWriteFailureBannerStandsAtTheBottom) {
    for (std::uint8_t view : {0, 2}) {
        Cabinet c;
        c.app.texts = &texts_for(1);
        c.app.wheel_view = view;
        c.app.write_failure_notice = std::string(texts_for(1).write_failed);
        GameCardFrame fr(1024, 768);
        draw_menus(c.app, fr.f);
        const auto& s = fr.sink.sprites;
        const auto banner = std::find_if(s.begin(), s.end(), [](const Sprite& x) {
            return x.texture == kWhite && x.r == 0.1f && x.g == 0.02f && x.b == 0.02f;
        });
        ASSERT_NE(banner, s.end());
        EXPECT_GT(banner->y, 0.8f * 768);
        EXPECT_LE(banner->y + banner->h, 768.0f);
    }
}

TEST(GameCounter, ANewCountReplacesItsTexture) {
    Cabinet c;
    switch_to_system(c.app, std::string(kMainMenu), 0);
    c.app.menu_game_count = 12;
    GameCardFrame one(1920, 1080);
    draw_game_counter(c.app, one.f);
    ASSERT_TRUE(c.app.counter_texture);
    const TextureId old = *c.app.counter_texture;
    EXPECT_EQ(one.sink.rendered.back(), "12 games");
    EXPECT_TRUE(with_texture(one.sink.sprites, old));

    c.app.menu_game_count = 13;
    GameCardFrame two(1920, 1080);
    two.sink.next = 500;
    draw_game_counter(c.app, two.f);
    EXPECT_EQ(two.released, std::vector<TextureId>{old});
    EXPECT_EQ(two.sink.rendered.back(), "13 games");
    EXPECT_EQ(c.app.counter_value, 13u);

    // Inside a system, or with no count, no counter.
    for (bool inside : {true, false}) {
        Cabinet s;
        if (!inside) switch_to_system(s.app, std::string(kMainMenu), 0);
        s.app.menu_game_count = inside ? 5 : 0;
        GameCardFrame fr(1920, 1080);
        draw_game_counter(s.app, fr.f);
        EXPECT_TRUE(fr.sink.sprites.empty());
    }
}

TEST(GameCounter, TurnedCounterOnAPortraitScreen) {
    Cabinet c;
    switch_to_system(c.app, std::string(kMainMenu), 0);
    c.app.config.cabinet_virtual_pinball = true;
    c.app.menu_game_count = 7;
    c.app.counter_value = 7;
    c.app.counter_texture = 300;
    GameCardFrame fr(1080, 1920);
    fr.sink.sizes[300] = {300, 90};
    draw_game_counter(c.app, fr.f);
    ASSERT_GE(fr.sink.sprites.size(), 3u);
    const Sprite& bg = fr.sink.sprites[0];
    EXPECT_NEAR(bg.x, 0, 1e-3);
    EXPECT_NEAR(bg.y, 1554.72f, 1e-3);
    EXPECT_NEAR(bg.w, 146, 1e-3);
    EXPECT_NEAR(bg.h, 346.08f, 1e-3);
    const Sprite* text = with_texture(fr.sink.sprites, 300);
    ASSERT_TRUE(text);
    EXPECT_NEAR(text->x + text->w / 2, 77.4f, 1e-3);
    EXPECT_NEAR(text->y + text->h / 2, 1727.76f, 1e-3);
    EXPECT_FLOAT_EQ(text->rotation, -1.5707964f);
}

TEST(SystemPicker, VisibleWindowAndScrollMarks) {
    struct Case {
        std::size_t count;
        std::uint64_t cursor;
        std::size_t first, shown;
        bool above, below;
    } cases[] = {
        {3, 0, 0, 3, false, false}, {20, 0, 0, 9, false, true},  {20, 19, 11, 9, true, false},
        {20, 10, 6, 9, true, true}, {20, 50, 11, 9, true, false},
    };
    for (const auto& k : cases) {
        auto r = system_picker_rows(k.count, k.cursor);
        EXPECT_EQ(std::tuple(r.first, r.shown, r.more_above, r.more_below),
                  std::tuple(k.first, k.shown, k.above, k.below))
            << k.count << " " << k.cursor;
    }

    Cabinet c;
    c.app.systems.clear();
    for (int i = 0; i < 20; ++i) c.app.systems.push_back({fmt::format("S{:02}", i), "x.sqlite"});
    c.app.system_picker_open = true;
    c.app.system_picker_index = 10;
    GameCardFrame fr(1920, 1080);
    draw_system_picker(c.app, fr.f);
    std::vector<std::string> names(fr.sink.plain.begin() + 1, fr.sink.plain.end() - 1);
    EXPECT_EQ(names, (std::vector<std::string>{"S06", "S07", "S08", "S09", "S10", "S11", "S12", "S13", "S14"}));
    EXPECT_EQ(fr.sink.plain.front(), "Mode");
    EXPECT_EQ(fr.released.size(), 11u);  // every text lives for this frame only
    // Four bars for each of the two marks, the last of each with no width.
    const auto zero = std::count_if(fr.sink.sprites.begin(), fr.sink.sprites.end(),
                                    [](const Sprite& s) { return s.texture == kWhite && s.w == 0.0f; });
    EXPECT_EQ(zero, 2);

    // Three systems: a panel of 0.35 × sh.
    c.app.systems.resize(3);
    GameCardFrame small(1920, 1080);
    draw_system_picker(c.app, small.f);
    EXPECT_NEAR(small.sink.sprites[1].h, 378.0f, 1e-3);
}

}  // namespace
}  // namespace vlm_vizodu
