// The search row's steps on the application state: suggestions, text
// changes, the check boxes, clearing, the badge's numbers and colours and
// the "+" button's rule.
#include "desktop/src/app/game_list/search_row.h"

#include <algorithm>
#include <atomic>

#include "common/channel.h"
#include "common/thread.h"

#include "common/text.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::ui {

namespace {

// These two views list `global_rows` instead of `game_list`, which is why the badge has to tell
// them apart.
bool global_view_shown(const app::DesktopApp& app) {
    return app.list_view == app::ListView::Recent || app.list_view == app::ListView::GlobalFavorites;
}

void clear_all_systems_results(app::DesktopApp& app) {
    app.cross_system_results.clear();
    app.cross_system_matched = 0;
    app.cross_system_selected.reset();
    app.global_detail.reset();
}

// Hides the pop-up but keeps the suggestions themselves.
void close_suggestions(app::DesktopApp& app) {
    app.suggestions_open = false;
    app.suggestion_cursor.reset();
}

// `taken` is shared by the four lists of one search, so a text found as a name is not offered
// again from a later list. An exact comparison decides, with letter case counting.
bool add_once(std::vector<std::string>& taken, std::vector<std::string>& into, std::string text) {
    if (std::find(taken.begin(), taken.end(), text) != taken.end()) return false;
    taken.push_back(text);
    into.push_back(std::move(text));
    return true;
}

}  // namespace

namespace {

// Up to eight suggestions for the lower-cased text `query`: names starting
// with it, then names holding it (the walk stops at the eighth name), then
// up to three publishers of the rows walked and three genres, as
// "Publisher: {}" and "Genre: {}"; each text once. `cancel`, when given
// and raised, ends the walk (what it found is then of no use to anyone).
template <class Rows, class Names>
std::vector<std::string> suggestions_over(std::string_view query, const Rows& rows, const Names& names_lower,
                                          std::size_t walk, std::span<const db::GenreEntry> genres,
                                          const std::atomic<bool>* cancel = nullptr) {
    std::vector<std::string> taken, prefix, contains, publishers, genre_hits;
    for (std::size_t i = 0; i < walk && prefix.size() + contains.size() < kMaxSuggestions; ++i) {
        // The flag is read at row 0 and then at every 4096th row, which keeps the check cheap on a
        // long walk.
        if (cancel && i % 4096 == 0 && cancel->load()) return {};
        const std::string_view lower = names_lower[i];
        const auto& row = rows[i];
        if (lower.starts_with(query))
            add_once(taken, prefix, std::string(row.name));
        else if (lower.find(query) != std::string::npos)
            add_once(taken, contains, std::string(row.name));
        // The cheap tests come first, so lower-casing stops once enough publishers are found. The
        // same row can give both a name and a publisher.
        if (publishers.size() < kMaxPublisherSuggestions && row.publisher &&
            vlm::text::unicode_lower(*row.publisher).find(query) != std::string::npos)
            add_once(taken, publishers, "Publisher: " + std::string(*row.publisher));
    }
    // Genres come from the full genre list and do not depend on the rows walked.
    for (const auto& genre : genres) {
        if (genre_hits.size() >= kMaxGenreSuggestions) break;
        if (vlm::text::unicode_lower(genre.display_name).find(query) != std::string::npos)
            add_once(taken, genre_hits, "Genre: " + genre.display_name);
    }
    std::vector<std::string> out;
    // The order of the lists is their rank, and the limit of eight holds for all of them together:
    // six names and three publishers give six names, two publishers and no genre.
    for (auto* list : {&prefix, &contains, &publishers, &genre_hits})
        for (auto& text : *list)
            if (out.size() < kMaxSuggestions) out.push_back(std::move(text));
    return out;
}

}  // namespace

namespace {

// Wraps the list in two small adapters, so that the template can index rows and lower-cased names
// without copying the list. Both hold references and are valid only during the call.
std::vector<std::string> suggestions_over_rows(std::string_view query, const app::GameRows& rows,
                                               std::span<const db::GenreEntry> genres,
                                               const std::atomic<bool>* cancel) {
    // The rows read in place: a search walks many of them.
    struct Rows {
        const app::GameRows& rows;
        db::GameListRowView operator[](std::size_t i) const { return rows.view(i); }
    };
    struct Names {
        const app::GameRows& rows;
        std::string_view operator[](std::size_t i) const { return rows.lower_name(i); }
    };
    return suggestions_over(query, Rows{rows}, Names{rows}, rows.size(), genres, cancel);
}

// Raises the flag before letting go of it. The job's thread has its own share of the flag, so it
// can still read it after the reset here.
void drop_suggestions_job(app::DesktopApp& app) {
    if (app.suggestions_cancel) app.suggestions_cancel->store(true);
    app.suggestions_cancel.reset();
    app.suggestions_rx.reset();
}

// A rare text walks every row of a large list: on a job, with a copy of
// the list (the frame changes its own meanwhile).
void start_suggestions(app::DesktopApp& app, std::string query) {
    // The older job goes first; otherwise its late answer could be shown for the newer text.
    drop_suggestions_job(app);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = vlm::unbounded_channel<std::vector<std::string>>();
    struct Job {
        std::string query;
        app::GameRows rows;
        std::vector<db::GenreEntry> genres;
        vlm::Sender<std::vector<std::string>> tx;
    };
    // The detached thread works only on this copy and never touches `app`. The query is copied and
    // not moved, because the fallback below still needs it when no thread could be started.
    auto job = std::make_shared<Job>(Job{query, app.game_list, app.genre_list, std::move(tx)});
    auto thread = vlm::Thread::spawn("suggestions", [job, cancel] {
        auto found = suggestions_over_rows(job->query, job->rows, job->genres, cancel.get());
        // Checked again because the text may have changed during the walk. The result of the send
        // is ignored: the receiver may already be gone, and then nobody wants the answer.
        if (!cancel->load()) (void)job->tx.send(std::move(found));
    });
    if (!thread) {
        // No thread: worked out here.
        app.search_suggestions = suggestions_over_rows(query, app.game_list, app.genre_list, nullptr);
        app.suggestions_open = !app.search_suggestions.empty();
        return;
    }
    thread->detach();
    app.suggestions_cancel = std::move(cancel);
    app.suggestions_rx = std::move(rx);
}

}  // namespace

// With a wait of zero this never blocks. An empty result means the job is still at work and is
// kept for the next call; anything else ends it. If the channel ended without a value, the
// suggestions on screen stay as they are.
void poll_search_suggestions(app::DesktopApp& app, std::chrono::milliseconds wait) {
    if (!app.suggestions_rx) return;
    auto received = wait.count() > 0 ? app.suggestions_rx->recv_for(wait) : app.suggestions_rx->try_recv();
    if (received.status() == vlm::RecvStatus::empty) return;
    app.suggestions_rx.reset();
    app.suggestions_cancel.reset();
    if (!received) return;
    app.search_suggestions = std::move(*received);
    app.suggestions_open = !app.search_suggestions.empty();
}

// Runs after each edit of the field and decides two things apart from each other: the suggestions
// and the list. Two bytes are enough for suggestions, while the list wants no text or at least
// three characters, so "ma" brings suggestions and also sets `search_too_short`.
void search_text_changed(app::DesktopApp& app, app::Clock::time_point now) {
    // Typing replaces a link filter, which also brings the check boxes back into the row.
    app.filter.link_field.reset();
    app.filter.link_value.reset();
    const std::string_view trimmed = db::trim(app.search_input);
    const std::string query = vlm::text::unicode_lower(trimmed);

    if (app.global_search_mode || query.size() < 2) {
        drop_suggestions_job(app);
        app.search_suggestions.clear();
        app.suggestions_open = false;
    } else {
        // The last text's suggestions stay shown until these come.
        start_suggestions(app, query);
    }
    app.suggestion_cursor.reset();

    const std::size_t chars = db::to_chars(trimmed).size();
    // Zero characters pass on purpose: an empty text is a valid request for the unfiltered list.
    if (chars == 1 || chars == 2) {
        app.search_too_short = true;
        // The list goes back to what an empty text shows: no results of
        // an older, longer text stay on screen.
        app.search_reload_pending = false;
        if (app.global_search_mode) {
            // Stopping the search and dropping its receiver keeps late hits from filling the
            // results cleared just below.
            if (app.global_search_cancel) app.global_search_cancel->store(true);
            app.global_search_rx.reset();
            clear_all_systems_results(app);
        } else if (!app.filter.search.empty()) {
            app::reload_game_list_in_background(app, "");
        }
        return;
    }
    app.search_too_short = false;

    if (app.global_search_mode) {
        if (!trimmed.empty()) {
            app::start_all_systems_search(app);
        } else {
            clear_all_systems_results(app);
            app::reselect_or_clear_preview(app);
        }
    } else if (app.fuzzy_search) {
        // Fuzzy search only notes that a reload is due and when the text last changed; the plain
        // search below reloads at once on each edit. While the mark is set, the row shows the
        // searching hint.
        app.search_reload_pending = true;
        app.search_changed_at = now;
        if (app.frame_gui) app.frame_gui->request_repaint(Millis{0});
    } else {
        app::reload_game_list_in_background(app, app.search_input);
    }
}

// Called after the check box has flipped `global_search_mode`, so the value read here is the new
// one. Switching on with an empty field starts nothing; switching off drops the results of all
// systems and loads the current system's list again.
void all_systems_toggled(app::DesktopApp& app) {
    if (app.global_search_mode) {
        if (!db::trim(app.search_input).empty()) app::start_all_systems_search(app);
    } else {
        clear_all_systems_results(app);
        if (app.selected_system) app::load_view_state(app);
        app.game_list_image_cache.clear();
        app::reload_game_list_in_background(app, app.search_input);
        app::reselect_or_clear_preview(app);
    }
    close_suggestions(app);
}

// The text is the same but is now matched in another way, so the search has to run again.
void fuzzy_toggled(app::DesktopApp& app) {
    if (app.global_search_mode)
        app::start_all_systems_search(app);
    else
        app::reload_game_list_in_background(app, app.search_input);
}

namespace {

// The fields are reset before the reload is started, so that it sees the empty text, no filters
// and the full list view. The two check boxes keep their settings, and `relevance_search` is set
// to follow the fuzzy one.
void clear_search_filter_now(app::DesktopApp& app) {
    clear_all_systems_results(app);
    close_suggestions(app);
    app.search_suggestions.clear();
    app.search_input.clear();
    app.filter.link_field.reset();
    app.filter.link_value.reset();
    app.filter.genre_id.reset();
    app.filter.favorites_only = false;
    app.filter.relevance_search = app.fuzzy_search;
    app.search_reload_pending = false;
    app.search_too_short = false;
    // Out of any all-systems view and of the category and favourites lists.
    app.list_view = app::ListView::All;
    app.list_category.clear();
    app.global_rows.clear();
    app.global_selected_index.reset();
    app.global_detail.reset();
    app::reload_game_list_in_background(app, app.search_input);
    app::reselect_or_clear_preview(app);
}

}  // namespace

void clear_search_filter(app::DesktopApp& app) {
    // The whole list comes back and the selected game is read again: an
    // edited game is left through the one guard first.
    app::leave_edited_game(app, clear_search_filter_now);
}

bool search_row_shows_check_boxes(const app::DesktopApp& app) { return !app.filter.link_field; }

// A link filter counts even with an empty field: the check boxes are hidden then, and this button
// offers the way back.
bool search_row_shows_clear(const app::DesktopApp& app) {
    return !app.search_input.empty() || app.filter.link_field.has_value();
}

// The numbers come from the list on screen: hits over all systems, the current system's list, or
// the recent and favourites views, which have no larger total. The maximum keeps the total from
// falling below what is listed: 300 listed with 420 matched gives 300 and 420, while 300 listed
// with 0 matched gives 300 and 300.
GameCount game_count_numbers(const app::DesktopApp& app) {
    if (app.global_search_mode && !db::trim(app.search_input).empty()) {
        const std::size_t listed = app.cross_system_results.size();
        return {listed, std::max<std::size_t>(listed, app.cross_system_matched)};
    }
    if (!global_view_shown(app))
        return {app.game_list.size(), app.db ? static_cast<std::size_t>(app.list_total_games) : 0};
    return {app.global_rows.size(), app.global_rows.size()};
}

// Appears only when hits were left out. The number in the text is the limit per system, not the
// count of hits shown.
std::optional<std::string> all_systems_cap_notice(const app::DesktopApp& app, const UiTexts& texts) {
    const GameCount count = game_count_numbers(app);
    if (!app.global_search_mode || count.total <= count.shown) return std::nullopt;
    return fill_placeholders(texts.all_systems_capped, {{"n", std::to_string(app::kSearchHitsPerSystem)}});
}

// Equal numbers are written once, as in "340", and different ones as "12 / 340". The word follows
// the total, so "0 / 1" takes the singular.
std::string game_count_text(GameCount count, const UiTexts& texts) {
    std::string out = count.shown == count.total ? std::to_string(count.total)
                                                 : std::to_string(count.shown) + " / " + std::to_string(count.total);
    out += ' ';
    out += count.total == 1 ? texts.game_word_one : texts.game_word_many;
    return out;
}

// Weighs the channels into a brightness times 1000, in whole numbers, and asks for 121 or more.
// For 200, 100, 50 the sum is 59800 + 58700 + 5700 = 124200, so the text is dark; for 100, 100,
// 100 it is 100000, so it is not.
bool badge_wants_dark_text(Rgba accent) {
    return 299 * accent.r + 587 * accent.g + 114 * accent.b > 120999;
}

BadgeLook game_count_badge_look(const ThemePalette& palette) {
    const Rgba accent = palette[PaletteSlot::progress_fill];
    auto shift = [&](int by) {
        // The sum is an int and is clamped before the cast, so a channel cannot wrap round: 240 +
        // 40 stops at 255 and 10 - 30 at 0.
        auto channel = [&](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c + by, 0, 255)); };
        return Rgba{channel(accent.r), channel(accent.g), channel(accent.b), accent.a};
    };
    return {accent, shift(40), shift(-30),
            badge_wants_dark_text(accent) ? Rgba{10, 10, 15, 255} : palette[PaletteSlot::accent_text]};
}

bool new_game_button_reacts(const app::DesktopApp& app) { return app.db.has_value() && !app::is_modal_active(app); }

// Empties the name and the error, so nothing from an earlier opening shows. It does not test
// whether the dialog may open; the button does that with `new_game_button_reacts`.
void open_new_game_dialog(app::DesktopApp& app) {
    app.show_add_game = true;
    app.new_game_name.clear();
    app.new_game_error.clear();
}

}  // namespace vlm_desktop::ui
