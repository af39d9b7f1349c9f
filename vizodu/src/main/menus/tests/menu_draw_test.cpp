// The menus drawn through a recording sink: the row and key widgets, the
// clipped sprite, the settings panel, About, the exit dialog, the sidebar
// and the keyboard at the sizes the layouts give.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/src/main/menus/menu_draw.h"
#include "vizodu/src/main/menus/menus.h"
#include "vizodu/renderer/debug_overlay.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"
#include "vizodu/src/main/testing/recording_sink.h"

namespace vlm_vizodu {
namespace {

using namespace vlm_vizodu::testing;
using vlm_renderer::Sprite;
constexpr TextureId kMenuDrawWhite = 1;

struct MenuDrawFrame {
    RecordingSink sink;
    std::vector<TextureId> released;
    MenuFrame f;
    MenuDrawFrame(float sw, float sh) : f{sink, sw, sh, kMenuDrawWhite, released} {}
};

// The first sprite with this texture.
const Sprite* with_texture_in_menu_draw(const std::vector<Sprite>& sprites, TextureId id) {
    auto it = std::find_if(sprites.begin(), sprites.end(), [&](const Sprite& s) { return s.texture == id; });
    return it == sprites.end() ? nullptr : &*it;
}

TEST(MenuWidgets, SidebarRowEnabledSelectedAndDisabled) {
    RecordingSink sink;
    TextCache cache;
    SidebarRowStyle style{0.8f, TextureId(50), TextureId(51), 0, 300, 40, 10, 20, 20, cache};
    // Disabled and selected: the normal image, a grey 2.5 px bar, 38 % alpha.
    draw_sidebar_row(sink, kMenuDrawWhite, style, 100, "Buscar", std::nullopt, std::nullopt, true, false, std::nullopt);
    ASSERT_GE(sink.sprites.size(), 3u);
    EXPECT_EQ(sink.sprites[0].texture, 51u);
    EXPECT_FLOAT_EQ(sink.sprites[0].a, 0.38f * 0.8f);
    EXPECT_FLOAT_EQ(sink.sprites[1].w, 2.5f);
    EXPECT_FLOAT_EQ(sink.sprites[1].r, 0.28f);
    EXPECT_FLOAT_EQ(sink.sprites[2].r, 0.44f);  // grey label
    EXPECT_EQ(sink.plain, std::vector<std::string>{"Buscar"});
    // Enabled and selected: the selected image, the 4 px bar, a top line.
    sink.sprites.clear();
    draw_sidebar_row(sink, kMenuDrawWhite, style, 100, "Buscar", std::nullopt, std::nullopt, true, true, TextureId(60));
    EXPECT_EQ(sink.sprites[0].texture, 50u);
    EXPECT_FLOAT_EQ(sink.sprites[1].w, 4.0f);
    EXPECT_FLOAT_EQ(sink.sprites[2].w, 240.0f);
    EXPECT_FLOAT_EQ(sink.sprites[3].w, 0.92f * 20);  // the icon
    // The label made in the first call was pending: once committed, the
    // same text is not rasterised again.
    std::vector<TextureId> freed;
    cache.commit(freed);
    EXPECT_EQ(sink.plain.size(), 1u);
    // Sub-label sizes stay within 10 … 16.
    for (auto [font, sub] : {std::pair{30.0f, 16.0f}, std::pair{12.0f, 10.0f}}) {
        sink.plain_sizes.clear();
        style.font = font;
        draw_sidebar_row(sink, kMenuDrawWhite, style, 0, "X", std::string("(solo en sistema)"), std::nullopt, false, true,
                         std::nullopt);
        EXPECT_EQ(sink.plain_sizes.back(), sub);
    }
}

TEST(MenuWidgets, KeyboardKeyShowsOnlyACachedLabel) {
    RecordingSink sink;
    TextCache cache;
    const KeyboardKeyStyle style{1.0f, 50, 40, 18, cache};
    draw_keyboard_key(sink, kMenuDrawWhite, style, 10, 10, "A", false, false);
    EXPECT_EQ(sink.sprites.size(), 1u);  // the plate alone
    EXPECT_TRUE(sink.plain.empty());
    sink.sizes[70] = {10, 20};
    cache.add_pending("A", 18, 70);
    std::vector<TextureId> freed;
    cache.commit(freed);
    sink.sprites.clear();
    draw_keyboard_key(sink, kMenuDrawWhite, style, 10, 10, "A", true, false);
    ASSERT_EQ(sink.sprites.size(), 3u);  // plate, bar, label
    EXPECT_FLOAT_EQ(sink.sprites[2].x, 10 + 20);
    EXPECT_FLOAT_EQ(sink.sprites[2].y, 10 + 10);
}

TEST(MenuWidgets, ClippedSpriteCutsItsTextureAtTheScreenEdge) {
    RecordingSink sink;
    const ClippedSprite c{800, 600, 9, 1.0f, 0.0f, 1.0f, 0};
    ASSERT_TRUE(draw_clipped_sprite(sink, c, -50, 100, 100, 100));
    const Sprite& s = sink.mains.at(0);
    EXPECT_FLOAT_EQ(s.x, 0);
    EXPECT_FLOAT_EQ(s.w, 50);
    EXPECT_FLOAT_EQ(s.u_left, 0.5f);
    EXPECT_FLOAT_EQ(s.u_right, 1.0f);
    EXPECT_FALSE(draw_clipped_sprite(sink, c, 900, 100, 100, 100));
    EXPECT_EQ(sink.mains.size(), 1u);
}

TEST(MenuTexts, IdleTimeAndValueKeys) {
    const std::pair<float, const char*> idle[] = {
        {45, "45s"}, {300, "5m"}, {65, "1m 05s"}, {3600, "60m"}, {59.9f, "59s"}, {-3, "0s"}};
    for (auto [secs, text] : idle) EXPECT_EQ(idle_time_text(secs), text) << secs;
    EXPECT_EQ(settings_value_key("Activado", {0.2f, 1.0f, 0.4f}, false), "Activado_33ff6600");
    EXPECT_EQ(settings_value_key("Normal", {0.7f, 0.9f, 1.0f}, true), "Normal_b2e5ff01");
    EXPECT_EQ(outline_of(73.44f, 0.09f, 2), 7u);
    EXPECT_EQ(outline_of(43.2f, 0.09f, 2), 4u);
    EXPECT_EQ(outline_of(10.0f, 0.09f, 2), 2u);
}

TEST(MenuDraw, SettingsPanelGeometryAndOneCacheEntryPerValue) {
    Cabinet c;
    c.app.texts = &texts_for(0);
    c.app.settings_open = true;
    c.app.transitions_enabled = c.app.show_game_info = c.app.show_game_count = c.app.remember_position = true;
    MenuDrawFrame fr(1280, 720);
    draw_settings_menu(c.app, fr.f);
    const Sprite& panel = fr.sink.sprites.at(1);
    EXPECT_NEAR(panel.x, 281.6f, 1e-3);
    EXPECT_NEAR(panel.y, 37.08f, 1e-3);
    EXPECT_NEAR(panel.w, 716.8f, 1e-3);
    EXPECT_NEAR(panel.h, 645.84f, 1e-3);
    // Four green "Activado" rows share one rasterised text and one entry.
    EXPECT_EQ(std::count(fr.sink.plain.begin(), fr.sink.plain.end(), "Activado"), 1);
    std::vector<TextureId> freed;
    c.app.settings_text_cache.commit(freed);
    EXPECT_TRUE(freed.empty());
    const float value_size = std::clamp(0.38f * 0.054f * 720, 10.0f, 19.0f);
    EXPECT_TRUE(c.app.settings_text_cache.find("Activado_33ff6600", value_size));
    // A warm cache rasterises nothing more.
    fr.sink.plain.clear();
    draw_settings_menu(c.app, fr.f);
    EXPECT_TRUE(fr.sink.plain.empty());
    // The editor's title and footer carry the key names.
    c.app.settings_edit = kEditingTimeout;
    draw_settings_menu(c.app, fr.f);
    EXPECT_NE(std::find(fr.sink.plain.begin(), fr.sink.plain.end(), "Enter = aceptar   Escape = cancelar"),
              fr.sink.plain.end());
}

// A greyed attract row says which row's value makes it do nothing, between
// its label and its value, smaller where a long text leaves less room.
TEST(MenuDraw, GreyedAttractRowsSayWhy) {
    struct Case {
        const char* what;
        std::uint8_t language;
        bool enabled, random_time;
        std::string why;
        int rows;  // rows showing it
    };
    const Case cases[] = {
        {"attract off", 1, false, false, "no effect while “Skip to item” is Off", 2},
        {"attract off, Spanish", 0, false, true, "sin efecto con «Saltar a ítem» en Desactivado", 2},
        {"random delay on", 1, true, true, "no effect while “Random delay” is On", 1},
        {"nothing greyed", 1, true, false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cabinet cab;
        cab.app.texts = &texts_for(c.language);
        cab.app.settings_open = true;
        cab.app.attract_enabled = c.enabled;
        cab.app.attract_random_time = c.random_time;
        MenuDrawFrame fr(1280, 720);
        draw_settings_menu(cab.app, fr.f);
        std::vector<const Sprite*> hints;
        for (const auto& [id, size] : fr.sink.sizes)
            if (!c.why.empty() && size.first == c.why.size() * 10)
                for (const auto& sprite : fr.sink.sprites)
                    if (sprite.texture == id) hints.push_back(&sprite);
        ASSERT_EQ(int(hints.size()), c.rows);
        if (c.why.empty()) continue;
        EXPECT_EQ(std::count(fr.sink.plain.begin(), fr.sink.plain.end(), c.why), 1);
        const float W = 0.56f * 1280, x0 = 0.22f * 1280;
        const std::string label(c.language == 1 ? "Idle timeout" : "Tiempo de espera");
        const float label_end = x0 + 0.04f * W + 10 + float(label.size()) * 10;
        // The idle-time row's: between its label and "5m", readable unlike the row.
        const Sprite* h = *std::min_element(hints.begin(), hints.end(),
                                            [](const Sprite* a, const Sprite* b) { return a->y < b->y; });
        EXPECT_GE(h->x, label_end + 14 - 0.01f);
        EXPECT_LE(h->x + h->w, x0 + 0.96f * W - 10 - 20 - 14 + 0.01f);
        EXPECT_GT(h->a, 0.5f);
    }
}

TEST(MenuDraw, AboutFitsTheLogoAndCountsAbsentLines) {
    Cabinet c;
    c.app.about_open = true;
    {
        MenuDrawFrame fr(1920, 1080);
        fr.sink.sizes[40] = {1260, 691};
        c.app.logo_texture = 40;
        draw_about(c.app, fr.f);
        const Sprite* logo = with_texture_in_menu_draw(fr.sink.sprites, 40);
        ASSERT_TRUE(logo);
        EXPECT_NEAR(logo->w, 630.2f, 0.1f);
        EXPECT_NEAR(logo->h, 345.6f, 0.1f);
    }
    {
        MenuDrawFrame fr(1920, 1080);
        fr.sink.sizes[40] = {100, 50};
        draw_about(c.app, fr.f);
        EXPECT_FLOAT_EQ(with_texture_in_menu_draw(fr.sink.sprites, 40)->w, 100.0f);  // never enlarged
    }
    c.app.logo_texture.reset();
    MenuDrawFrame fr(1920, 1080);
    draw_about(c.app, fr.f);
    EXPECT_NEAR(fr.sink.sprites.at(1).h, 0.12f * 1080 + 153.6f, 1e-3);
}

TEST(MenuDraw, ExitDialogAt1080p) {
    VelmoraConfig config;
    config.vlm_exit_action_shutdown = true;
    Cabinet c(config);
    c.app.texts = &texts_for(0);
    open_exit_confirmation(c.app);
    MenuDrawFrame fr(1920, 1080);
    draw_exit_dialog(c.app, fr.f);
    // Question, the two measured answers, the two drawn ones.
    EXPECT_EQ(fr.sink.rendered,
              (std::vector<std::string>{"¿Apagar el equipo?", "Sí", "No", "Sí", "No"}));
    EXPECT_EQ(fr.sink.outlines, (std::vector<std::uint32_t>{7, 4, 4, 4, 4}));
    EXPECT_EQ(fr.released.size(), 3u);
    // Answers 30 and 20 px wide ("Sí" is three bytes), 153.6 apart,
    // centred; "No" highlighted, "Sí" at 0.45.
    const float x = (1920 - (30 + 153.6f + 20)) / 2;
    const Sprite* yes = with_texture_in_menu_draw(fr.sink.sprites, fr.released[1]);
    const Sprite* no = with_texture_in_menu_draw(fr.sink.sprites, fr.released[2]);
    ASSERT_TRUE(yes && no);
    EXPECT_FLOAT_EQ(yes->x, x);
    EXPECT_FLOAT_EQ(yes->a, 0.45f);
    EXPECT_FLOAT_EQ(no->x, x + 30 + 153.6f);
    EXPECT_FLOAT_EQ(no->a, 1.0f);
    EXPECT_FLOAT_EQ(no->y, 0.56f * 1080 - 10);
    EXPECT_FLOAT_EQ(with_texture_in_menu_draw(fr.sink.sprites, fr.released[0])->y, 0.38f * 1080 - 10);
}

// The question's letters are centred, not its picture: a picture with
// more room on the right than on the left is moved right by half the
// difference, and the accent bar keeps its distance from the letters.
TEST(MenuDraw, TheExitQuestionCentresItsLetters) {
    Cabinet c;
    c.app.texts = &texts_for(1);
    open_exit_confirmation(c.app);
    MenuDrawFrame fr(1280, 720);
    fr.sink.label_ink = {2, 110};  // "Exit Velmora?": a 130 px picture
    draw_exit_dialog(c.app, fr.f);
    ASSERT_EQ(fr.sink.rendered.front(), "Exit Velmora?");
    const Sprite* question = with_texture_in_menu_draw(fr.sink.sprites, fr.released.at(0));
    ASSERT_TRUE(question);
    EXPECT_FLOAT_EQ(question->w, 130.0f);
    EXPECT_FLOAT_EQ(question->x + 2 + 108.0f / 2, 640.0f);
    const Sprite& bar = fr.sink.sprites.at(1);
    EXPECT_FLOAT_EQ(bar.w, 3.5f);
    EXPECT_NEAR(question->x + 2 - bar.x, 0.012f * 1280 + 2, 1e-3);

    const std::uint8_t on = 255;
    auto picture = [](std::uint32_t w, std::vector<std::pair<std::uint32_t, std::uint32_t>> opaque) {
        vlm_renderer::RgbaImage image{std::vector<std::uint8_t>(std::size_t(w) * 3 * 4), w, 3};
        for (auto [x, y] : opaque) image.pixels[(y * w + x) * 4 + 3] = on;
        return image;
    };
    using Ink = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(ink_columns(picture(8, {{3, 0}, {5, 2}})), (Ink{{3u, 6u}}));
    EXPECT_EQ(ink_columns(picture(8, {{0, 1}, {7, 1}})), (Ink{{0u, 8u}}));
    EXPECT_EQ(ink_columns(picture(8, {})), Ink{});
    EXPECT_EQ(ink_columns(vlm_renderer::RgbaImage{}), Ink{});
}

TEST(MenuDraw, SidebarSlidingInOnTheMainMenu) {
    Cabinet c;
    c.app.texts = &texts_for(0);
    c.app.system_stack = {{std::string(kMainMenu), 0}};
    switch_to_system(c.app, std::string(kMainMenu), 0);
    c.app.sidebar_open = true;
    c.app.sidebar_slide = -0.5f;
    MenuDrawFrame fr(1920, 1080);
    draw_sidebar(c.app, fr.f);
    const Sprite* panel = with_texture_in_menu_draw(fr.sink.sprites, *c.app.menu_textures.panel);
    ASSERT_TRUE(panel);
    EXPECT_NEAR(panel->x, -273.6f, 1e-3);
    EXPECT_FLOAT_EQ(panel->a, 0.5f);
    // Row 0 is dimmed and carries its suffix; row 1 is enabled.
    const Sprite* row0 = with_texture_in_menu_draw(fr.sink.sprites, *c.app.menu_textures.row);
    ASSERT_TRUE(row0);
    EXPECT_FLOAT_EQ(row0->a, 0.38f * 0.5f);
    EXPECT_NE(std::find(fr.sink.plain.begin(), fr.sink.plain.end(), "(solo en sistema)"), fr.sink.plain.end());
    EXPECT_NE(std::find(fr.sink.plain.begin(), fr.sink.plain.end(), "Modo: Múltiple"), fr.sink.plain.end());
    EXPECT_EQ(fr.sink.rendered, std::vector<std::string>{"MENÚ"});
    // Made once.
    const auto made = fr.sink.next;
    draw_sidebar(c.app, fr.f);
    EXPECT_EQ(fr.sink.next, made + 0);
    c.app.sidebar_slide = -1.0f;
    fr.sink.sprites.clear();
    draw_sidebar(c.app, fr.f);
    EXPECT_TRUE(fr.sink.sprites.empty());
}

// The side menu's title and its "only in a system" mark, and the debug
// overlay's words, follow the cabinet's language: nothing Spanish is left
// of them on the English screen, and every language has its own.
TEST(MenuDraw, TheSidebarAndTheOverlayFollowTheLanguage) {
    Cabinet c;
    c.app.texts = &texts_for(1);
    c.app.system_stack = {{std::string(kMainMenu), 0}};
    switch_to_system(c.app, std::string(kMainMenu), 0);
    c.app.sidebar_open = true;
    c.app.sidebar_slide = 0.0f;
    MenuDrawFrame fr(1920, 1080);
    draw_sidebar(c.app, fr.f);
    EXPECT_EQ(fr.sink.rendered, std::vector<std::string>{"MENU"});
    EXPECT_NE(std::find(fr.sink.plain.begin(), fr.sink.plain.end(), "(in a system only)"), fr.sink.plain.end());

    vlm_renderer::FrameStats stats;
    fill_frame_stats(c.app, stats);
    const auto& o = stats.texts;
    std::vector<std::string> shown = fr.sink.rendered;
    shown.insert(shown.end(), fr.sink.plain.begin(), fr.sink.plain.end());
    for (std::string_view w : {o.system, o.game, o.item, o.filters, o.gpu, o.sprites, o.assets_label, o.transition,
                               o.wheel_entry, o.hide_hint})
        shown.emplace_back(w);
    shown.push_back(vlm_renderer::filters_text(true, true, true, o));
    shown.push_back(vlm_renderer::assets_text(12, 3, o));
    shown.push_back(vlm_renderer::transition_text(0, 1.0f, o));
    shown.push_back(vlm_renderer::wheel_entry_text(2, true, o));
    EXPECT_EQ(vlm_renderer::assets_text(12, 3, o), "12 loaded, 3 pending");
    for (const auto& text : shown)
        for (std::string_view spanish : {"MENÚ", "solo en", "Sistema", "Juego", "Ítem", "Filtros", "Transición",
                                         "Entrada", "ocultar", "cargados", "pendientes", "completada", "animando",
                                         "Sin clones", "Sin adultos", "Buscar", "Favoritos", "Ajustes", "Salir"})
            EXPECT_EQ(text.find(spanish), std::string::npos) << text;

    for (std::uint8_t language = 0; language < 6; ++language) {
        const auto& t = texts_for(language);
        SCOPED_TRACE(t.language_name);
        EXPECT_FALSE(t.menu_title.empty());
        EXPECT_FALSE(t.only_in_system.empty());
        EXPECT_FALSE(t.overlay.hide_hint.empty());
        EXPECT_NE(vlm_renderer::assets_text(1, 2, t.overlay).find('2'), std::string::npos);
        if (language != 0) {
            EXPECT_NE(t.overlay.hide_hint, texts_for(0).overlay.hide_hint);
        }
    }
}

// The "f", "c" and "a" filters leave their mark inside a system, in the
// cabinet's language; the Main Menu has none, nor a system without them.
TEST(MenuDraw, TheWheelFiltersThatAreOnAreNamedOnScreen) {
    const auto names_drawn = [](Cabinet& c) {
        MenuDrawFrame fr(1920, 1080);
        draw_menus(c.app, fr.f);
        return fr.sink.plain;
    };
    Cabinet c;  // inside Arcade
    c.app.texts = &texts_for(1);
    EXPECT_TRUE(names_drawn(c).empty());
    c.app.wheel_filter.only_favorites = true;
    c.app.wheel_filter.hide_adult = true;
    EXPECT_EQ(names_drawn(c), std::vector<std::string>{"Favorites only (f)   No adult games (a)"});
    c.app.texts = &texts_for(0);
    EXPECT_EQ(names_drawn(c), std::vector<std::string>{"Solo favoritos (f)   Sin adultos (a)"});
    c.app.system_stack = {{std::string(kMainMenu), 0}};
    switch_to_system(c.app, std::string(kMainMenu), 0);
    EXPECT_TRUE(names_drawn(c).empty());
}

TEST(MenuDraw, KeyboardFieldAndNotices) {
    Cabinet c;
    c.app.texts = &texts_for(0);
    c.app.keyboard_alpha = 1.0f;
    c.app.vkb_query = "ab";
    MenuDrawFrame fr(1920, 1080);
    draw_keyboard(c.app, fr.f);
    EXPECT_EQ(c.app.keyboard_field_text.text, "ab_");
    EXPECT_EQ(c.app.keyboard_title_text.text, "BUSCAR");
    // Spanish rows: 9, 10 and 8 letters, the ten digits, four action keys.
    EXPECT_EQ(std::count_if(fr.sink.plain.begin(), fr.sink.plain.end(),
                            [](const std::string& s) { return s.size() <= 2 && s != "<-"; }),
              9 + 10 + 8 + 10);
    // The field changes: the old text is released, the title is kept.
    c.app.vkb_query = "abc";
    const auto old = *c.app.keyboard_field_text.texture;
    draw_keyboard(c.app, fr.f);
    EXPECT_EQ(fr.released, std::vector<TextureId>{old});

    // The searching notice: spinner of eight pills beside the text.
    c.app.notice_searching = true;
    fr.sink.sprites.clear();
    draw_notices(c.app, fr.f);
    const float px = 0.032f * 1920, th = 20, d = 1.1f * th, tw = 110;  // "Buscando..."
    const Sprite& box = fr.sink.sprites.at(0);
    EXPECT_NEAR(box.w, 2 * px + tw + d + 0.7f * px, 1e-3);
    EXPECT_EQ(fr.sink.sprites.size(), 3u + 8u + 1u);
}

TEST(MenuDraw, LetterOverlayArrowsOnlyTowardsMoreLetters) {
    Cabinet c;
    c.app.letter_picker_open = true;
    c.app.letter_picker_letters = {U'A', U'B', U'Ñ'};
    c.app.letter_arrow_texture = 80;
    struct Case {
        std::uint64_t index;
        std::size_t arrows;
        bool mirrored_first;
        const char* letter;
    } cases[] = {{0, 1, false, "A"}, {1, 2, true, "B"}, {2, 1, true, "Ñ"}, {7, 1, true, "A"}};
    for (const auto& k : cases) {
        c.app.letter_picker_index = k.index;
        MenuDrawFrame fr(1920, 1080);
        fr.sink.sizes[80] = {128, 91};
        draw_letter_overlay(c.app, fr.f);
        std::vector<Sprite> arrows;
        for (const auto& s : fr.sink.sprites)
            if (s.texture == 80) arrows.push_back(s);
        ASSERT_EQ(arrows.size(), k.arrows) << k.index;
        EXPECT_EQ(arrows[0].flip_x != 0, k.mirrored_first) << k.index;
        EXPECT_EQ(fr.sink.rendered, std::vector<std::string>{k.letter}) << k.index;
        EXPECT_EQ(fr.released.size(), 3u);  // title, letter and hint live one frame
    }
}

// A system whose database is empty (0 bytes: no games table) or holds no
// games is still listed; entering it tells the player why its wheel is
// empty, in their language, and a system with games says nothing.
TEST(MenuDraw, AnEmptyOrUnreadableSystemSaysSo) {
    Cabinet c;
    const fs::path zero = c.dir.path() / "Databases" / "Zero.sqlite", bare = c.dir.path() / "Databases" / "Bare.sqlite";
    std::ofstream(zero).close();
    vlm_core::testing::make_game_db(bare);
    c.app.systems.push_back({"Zero", zero});
    c.app.systems.push_back({"Bare", bare});
    struct Case {
        const char* system;
        std::uint8_t language;
        std::string said;
    };
    for (const auto& k : {Case{"Zero", 1, "The game list of this system cannot be read"},
                          Case{"Bare", 1, "This system has no games"}, Case{"Bare", 3, "Dieses System hat keine Spiele"},
                          Case{"Arcade", 1, ""}}) {
        SCOPED_TRACE(k.system);
        c.app.texts = &texts_for(k.language);
        enter_system(c.app, k.system);
        MenuDrawFrame fr(1024, 768);
        draw_menus(c.app, fr.f);
        const bool said = std::find(fr.sink.plain.begin(), fr.sink.plain.end(), k.said) != fr.sink.plain.end();
        EXPECT_EQ(said, !k.said.empty());
        for (const auto& text : {texts_for(k.language).system_no_games, texts_for(k.language).system_unreadable}) {
            if (text == k.said) continue;
            EXPECT_EQ(std::find(fr.sink.plain.begin(), fr.sink.plain.end(), std::string(text)), fr.sink.plain.end());
        }
    }
}

}  // namespace
}  // namespace vlm_vizodu
