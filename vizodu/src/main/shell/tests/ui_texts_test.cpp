// The cabinet's texts: every text in each of the six languages, and no
// Spanish word in the English record.
#include "vizodu/src/main/shell/ui_texts.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vlm_vizodu {
namespace {

// Checks the interface texts through pointers to members: kTexts and kOverlayTexts name the text
// fields of the two records, and both tests loop over these lists instead of spelling out the
// fields. The first test reads the six language records and wants no listed field empty; the
// second searches the English one for Spanish letters. Two size checks at compile time tie the
// lists to the records, so a new field that is not listed stops the build. Each field belongs in
// its list once: a repeat in place of another keeps the count right and leaves the other unread.
constexpr std::string_view VizoduTexts::*kTexts[] = {
    &VizoduTexts::language_name, &VizoduTexts::search, &VizoduTexts::type_to_search,
    &VizoduTexts::global_search, &VizoduTexts::key_delete, &VizoduTexts::key_space,
    &VizoduTexts::key_search, &VizoduTexts::key_clear, &VizoduTexts::keyboard_title,
    &VizoduTexts::keyboard_title_global, &VizoduTexts::field_placeholder,
    &VizoduTexts::field_placeholder_global, &VizoduTexts::sidebar_search,
    &VizoduTexts::sidebar_global_search, &VizoduTexts::favourites, &VizoduTexts::history,
    &VizoduTexts::recent, &VizoduTexts::exit, &VizoduTexts::jump_to, &VizoduTexts::genres,
    &VizoduTexts::global_favourites, &VizoduTexts::add_favourite, &VizoduTexts::remove_favourite,
    &VizoduTexts::views, &VizoduTexts::view_normal, &VizoduTexts::view_vertical,
    &VizoduTexts::view_horizontal, &VizoduTexts::attract_mode, &VizoduTexts::on, &VizoduTexts::off,
    &VizoduTexts::idle, &VizoduTexts::minutes, &VizoduTexts::seconds,
    &VizoduTexts::attract_timeout_title, &VizoduTexts::attract_timeout_hint,
    &VizoduTexts::customise, &VizoduTexts::idle_timeout, &VizoduTexts::random_delay,
    &VizoduTexts::skip_to_item, &VizoduTexts::next, &VizoduTexts::random,
    &VizoduTexts::attract_next, &VizoduTexts::attract_random, &VizoduTexts::editing_title,
    &VizoduTexts::editing_footer, &VizoduTexts::browsing_footer, &VizoduTexts::sounds,
    &VizoduTexts::transitions, &VizoduTexts::sound_all, &VizoduTexts::sound_off,
    &VizoduTexts::sound_click_only, &VizoduTexts::sound_wheel_only, &VizoduTexts::crt_filter,
    &VizoduTexts::crt_full, &VizoduTexts::crt_scanline_only, &VizoduTexts::mode,
    &VizoduTexts::mode_single, &VizoduTexts::mode_multiple, &VizoduTexts::mode_virtual_pinball,
    &VizoduTexts::settings, &VizoduTexts::settings_title, &VizoduTexts::section_attract,
    &VizoduTexts::section_media, &VizoduTexts::section_general, &VizoduTexts::title_information,
    &VizoduTexts::system_game_count, &VizoduTexts::remember_position,
    &VizoduTexts::replace_themes_with_videos, &VizoduTexts::game_count, &VizoduTexts::about,
    &VizoduTexts::tagline, &VizoduTexts::picker_footer, &VizoduTexts::based_on,
    &VizoduTexts::no_databases_title, &VizoduTexts::create_or_import,
    &VizoduTexts::place_in_databases, &VizoduTexts::no_results, &VizoduTexts::no_titles_anywhere,
    &VizoduTexts::loading, &VizoduTexts::searching, &VizoduTexts::too_few_letters,
    &VizoduTexts::press_to_play, &VizoduTexts::game_running, &VizoduTexts::launcher_missing,
    &VizoduTexts::launcher_error, &VizoduTexts::history_title, &VizoduTexts::no_plays,
    &VizoduTexts::database_error, &VizoduTexts::error, &VizoduTexts::letter_hint,
    &VizoduTexts::exit_question, &VizoduTexts::power_off_question, &VizoduTexts::yes,
    &VizoduTexts::no, &VizoduTexts::write_failed, &VizoduTexts::menu_title,
    &VizoduTexts::only_in_system, &VizoduTexts::filter_favourites, &VizoduTexts::filter_no_clones,
    &VizoduTexts::filter_no_adult, &VizoduTexts::dimmed_because, &VizoduTexts::system_no_games,
    &VizoduTexts::system_unreadable, &VizoduTexts::write_failed_disk_full,
    &VizoduTexts::write_failed_file_missing, &VizoduTexts::write_failed_busy,
    &VizoduTexts::write_failed_damaged, &VizoduTexts::write_failed_game_gone,
    &VizoduTexts::write_failed_other,
};
// Pointers into OverlayTexts have a type of their own and cannot be applied to VizoduTexts
// directly; the tests reach them through its `overlay` member, as in t.overlay.*kOverlayTexts[i].
constexpr std::string_view vlm_renderer::OverlayTexts::*kOverlayTexts[] = {
    &vlm_renderer::OverlayTexts::system, &vlm_renderer::OverlayTexts::game,
    &vlm_renderer::OverlayTexts::item, &vlm_renderer::OverlayTexts::filters,
    &vlm_renderer::OverlayTexts::gpu, &vlm_renderer::OverlayTexts::sprites,
    &vlm_renderer::OverlayTexts::assets_label, &vlm_renderer::OverlayTexts::transition,
    &vlm_renderer::OverlayTexts::wheel_entry, &vlm_renderer::OverlayTexts::hide_hint,
    &vlm_renderer::OverlayTexts::favourites, &vlm_renderer::OverlayTexts::no_clones,
    &vlm_renderer::OverlayTexts::no_adult, &vlm_renderer::OverlayTexts::assets,
    &vlm_renderer::OverlayTexts::done,
    &vlm_renderer::OverlayTexts::animating,
};
// A text added to the records and not to the lists above fails here: the
// records are their texts, the keyboard's grid and its counts.
static_assert(sizeof(VizoduTexts) ==
              sizeof(std::string_view) * (std::size(kTexts) + 30 + std::size(kOverlayTexts)) + 8);
// The overlay record holds texts and nothing else, so its size is exactly that of its listed
// fields. In the sum above, 30 is the grid's 3 rows of 10 cells, and the 8 bytes are the three
// one-byte counts padded with five more, because the text that follows them must start on an
// 8-byte boundary.
static_assert(sizeof(vlm_renderer::OverlayTexts) == sizeof(std::string_view) * std::size(kOverlayTexts));

// The keyboard's grid is left out because a blank cell is an empty text there. EXPECT lets the
// loops go on after a failure, so one run names all the empty texts.
TEST(CabinetTexts, EveryTextHasAWordingInEveryLanguage) {
    // 0 to 5 are the numbers with a record of their own; from 6 on the Spanish one would be read
    // again and prove nothing new. The messages print int(language) because a std::uint8_t goes to
    // a stream as a character.
    for (std::uint8_t language = 0; language < 6; ++language) {
        const VizoduTexts& t = texts_for(language);
        for (std::size_t i = 0; i < std::size(kTexts); ++i)
            EXPECT_FALSE((t.*kTexts[i]).empty()) << "text " << i << " in language " << int(language);
        for (std::size_t i = 0; i < std::size(kOverlayTexts); ++i)
            EXPECT_FALSE((t.overlay.*kOverlayTexts[i]).empty())
                << "overlay text " << i << " in language " << int(language);
    }
}

TEST(CabinetTexts, EnglishTextsHoldNoSpanishLetters) {
    const VizoduTexts& en = texts_for(1);
    auto check = [](std::string_view text) {
        // The marks are strings, not chars: each of them takes two bytes in UTF-8, and find has to
        // match both together.
        for (std::string_view mark : {"á", "í", "ó", "ú", "ñ", "¿", "¡", "Á", "Í", "Ó", "Ú", "Ñ"})
            EXPECT_EQ(text.find(mark), std::string_view::npos) << text;
    };
    for (auto member : kTexts) check(en.*member);
    for (auto member : kOverlayTexts) check(en.overlay.*member);
}

}  // namespace
}  // namespace vlm_vizodu
