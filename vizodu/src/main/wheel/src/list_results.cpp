/*
 * Carries a deferred list request from its countdown to the wheel that shows the answer. Once the
 * delay has run out the job goes to a wheel task, whose answer is polled from a one-shot channel
 * without waiting. The result's kind then decides what changes: a local search stays in its
 * system, while a global search or favourites list takes the app out of it. The steps share their
 * state through App. Where the way back is saved, that happens before the system and filter
 * change, because on_back restores both.
 */
#include "vizodu/src/main/wheel/list_results.h"

#include "common/log.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/wheel/lists.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/themes/theme_context.h"

namespace vlm_vizodu {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;

namespace {

// The wheel is built anew over `items`, nothing selected but the first.
void fresh_wheel(App& app, std::vector<WheelItem> items) {
    // Lists still pending were meant for the wheel being replaced, so they are dropped before the
    // new items go in.
    app.pending_wheel_list.reset();
    app.pending_filtered_list.reset();
    replace_wheel(app, std::move(items));
}

void show_wheel_now(App& app) {
    app.wheel_idle_secs = 0.0f;
    app.wheel_show_timer = 2.5f;
    app.wheel_alpha = 1.0f;
}

}  // namespace

// Job 0 means nothing is waiting. With a delay of 2, two calls only count down and the third
// launches.
void launch_pending_list_job(App& app) {
    if (app.pending_list_job == 0) return;
    if (app.pending_list_delay > 0) {
        --app.pending_list_delay;
        return;
    }
    // The exchange sets the job back to 0 as it is read, so each request launches once.
    launch_wheel_task(app, static_cast<WheelTaskKind>(std::exchange(app.pending_list_job, 0)));
}

void poll_list_result(App& app) {
    if (!app.pending_search_rx) return;
    auto polled = app.pending_search_rx->try_recv();
    if (polled.status == vlm::OneshotStatus::pending) return;
    // An answer and a closed channel both end the wait, so the receiver and the searching notice
    // go before the value is checked. Without a value the wheel stays as it is.
    app.pending_search_rx.reset();
    app.notice_searching = false;
    if (!polled.value) {
        warn(kLogTarget, "pending_search_rx cerrado sin resultado");
        return;
    }
    debug(kLogTarget, "Búsqueda background completada — aplicando resultado");
    apply_search_result(app, std::move(*polled.value));
}

void apply_search_result(App& app, SearchResult result) {
    const std::string text = app.vkb_query;
    auto& list = result.items;
    switch (result.kind) {
        case SearchResult::Kind::LocalSearch: {
            // The way back leads to the wheel the first search replaced.
            if (!app.saved_wheel_context) save_pre_search_state(app);
            // An empty query removes the name filter instead of filtering by an empty text.
            app.wheel_filter.name_like = text.empty() ? std::nullopt : std::optional<std::string>(text);
            std::uint64_t restore = 0;
            if (app.wheel && app.wheel->has_selection()) {
                const std::string& name = app.wheel->items[app.wheel->selected].name;
                // The selected game is looked up by name in the new list and the first match wins.
                // If it stood at 40 and is now at 2, the wheel opens at 2; if it is gone, at 0.
                for (std::size_t i = 0; i < list.size(); ++i)
                    if (list[i].name == name) {
                        restore = i;
                        break;
                    }
            }
            for (const auto& s : app.systems)
                if (s.name == app.current_system) {
                    // If the database cannot be opened, the handle already held stays in use.
                    if (auto db = GameDb::open_read_only(s.db_path, s.name)) app.current_db.emplace(std::move(*db));
                    break;
                }
            log_events::local_search_reloaded(app.current_system, list.size(), restore);
            // Read before the list is moved into the wheel, since its contents cannot be relied on
            // afterwards.
            const bool empty = list.empty();
            fresh_wheel(app, std::move(list));
            // An empty list fails this test, as 0 is not below 0. Otherwise selection and position
            // are set together with no velocity, so the wheel stands on the item instead of
            // travelling to it.
            if (restore < app.wheel->items.size()) {
                auto& w = *app.wheel;
                w.selected = restore;
                w.position = static_cast<float>(restore);
                w.velocity = 0.0f;
                w.hold = 0.0f;
                w.settled = false;
                w.moving = false;
            }
            if (!text.empty() && empty) {
                app.notice_no_results = true;
                app.notice_no_results_global = false;
            }
            resume_media(app);
            return;
        }
        case SearchResult::Kind::GlobalSearch: {
            info(kLogTarget, "Búsqueda Global: resultados agregados", {{"total", list.size()}, {"query", text}});
            // With no results the wheel, the mode and the saved state are left alone.
            if (list.empty()) {
                // Said in the global search's own words: no title anywhere.
                if (!text.empty()) {
                    app.notice_no_results = true;
                    app.notice_no_results_global = true;
                }
                resume_media(app);
                return;
            }
            // Saved only once the results replace the wheel: a search that
            // found nothing leaves nothing to go back to.
            if (!app.saved_wheel_context) save_pre_search_state(app);
            app.global_search_mode = true;
            app.prefixed_names = true;
            show_wheel_now(app);
            warn(kLogTarget, "GLOBAL_SEARCH_MODE activado", {{"total", list.size()}});
            switch_to_all_systems_list(app);
            fresh_wheel(app, std::move(list));
            after_navigation(app);
            resume_media(app);
            return;
        }
        case SearchResult::Kind::Favorites: {
            if (list.empty()) {
                app.notice_no_results = true;
                app.notice_no_results_global = false;
                return;
            }
            // The log call below dereferences the saved state, so it has to be filled first.
            save_pre_search_state(app);
            log_events::favourites_snapshot_saved(app.saved_wheel_context->system,
                                                  app.saved_wheel_context->wheel_index, result.global);
            app.global_search_mode = true;
            // Only a list over all systems has its names read as prefixed. In a single system's
            // list a " > " belongs to the title, and cutting there would give the wrong initial.
            app.prefixed_names = result.global;
            show_wheel_now(app);
            switch_to_all_systems_list(app);
            fresh_wheel(app, std::move(list));
            resume_media(app);
            after_navigation(app);
            return;
        }
    }
}

}  // namespace vlm_vizodu
