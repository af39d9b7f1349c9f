// The cabinet's database writes and what follows them on the main thread.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "common/log.h"
#include "vizodu/core/database_state.h"
#include "vizodu/src/main/launch/launch.h"

namespace vlm_vizodu {

using vlm_core::database::WriteOutcome;

namespace {

// The exit gives the writes still waiting this long for their last try.
constexpr auto kExitWriteLimit = std::chrono::seconds(4);

// The caller's own follow-up runs first, then the general log lines, which come for failed writes
// even when no follow-up was given.
void follow(App& app, const WriteOutcome& outcome, const WriteFollowUp& then) {
    if (then) then(app, outcome);
    if (outcome.written) {
        if (outcome.busy_tries > 0)
            vlm::log::warn(kLogTarget, "[db-writer] escrita tras esperar a la base de datos ocupada",
                           {{"what", outcome.what}, {"intentos_ocupada", outcome.busy_tries}});
        return;
    }
    vlm::log::warn(kLogTarget, "[db-writer] escritura no realizada",
                   {{"what", outcome.what}, {"error", outcome.error.chain()}});
    // The flag is not cleared here, so dismissing the notice does not bring the next one: one per
    // session, while the log gets each failure.
    if (!app.write_failure_shown && write_failure_is_told(outcome.what)) {
        app.write_failure_shown = true;
        app.write_failure_notice = std::string(write_failure_text(app.texts ? *app.texts : texts_for(0), outcome.error));
    }
}

}  // namespace

std::string_view write_failure_text(const VizoduTexts& texts, const vlm::Error& error) {
    using namespace vlm_core::database::sql;
    // The deleted game and the busy database are recognised by their own checks before the result
    // code is looked at. A code not listed below gets the general text.
    if (is_game_gone(error)) return texts.write_failed_game_gone;
    if (is_busy(error)) return texts.write_failed_busy;
    switch (result_code(error)) {
        case SQLITE_READONLY:
        case SQLITE_PERM: return texts.write_failed;
        case SQLITE_FULL: return texts.write_failed_disk_full;
        case SQLITE_CANTOPEN: return texts.write_failed_file_missing;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return texts.write_failed_damaged;
        default: return texts.write_failed_other;
    }
}

bool write_failure_is_told(std::string_view what) {
    using namespace vlm_core::database;
    // The 8 is the length of "[state] ". The prefix is tested first, so substr is not reached for
    // a shorter text, where it would throw. "[state] wheel_idx:Arcade" is quiet, "[state]
    // mode_single" is told.
    for (const std::string_view key : {kKeyWheelIdxPrefix, kKeyLastSystem, kKeyWheelView})
        if (what.starts_with("[state] ") && what.substr(8).starts_with(key)) return false;
    return true;
}

void submit_write(App& app, std::string what, std::function<vlm::Status()> write, WriteFollowUp then) {
    // Without a writer the write runs right here, and its follow-up has run before this function
    // returns.
    if (!app.services.writer) {
        const vlm::Status done = write();
        WriteOutcome outcome;
        outcome.what = std::move(what);
        outcome.written = done.has_value();
        if (!done) outcome.error = done.error();
        follow(app, outcome, then);
        return;
    }
    const auto ticket = app.services.writer->submit(std::move(what), std::move(write));
    // Storing the follow-up after the submit loses nothing: outcomes are only picked up by
    // collect_writes, which runs on this same thread.
    if (then) app.write_followups.emplace(ticket, std::move(then));
}

void write_game_db(App& app, std::string what, std::filesystem::path db, std::string system, GameDbWrite write,
                   GameDbFollowUp then) {
    // Set on the writer's thread before the write ends, read after it.
    auto opened = std::make_shared<std::atomic<bool>>(false);
    submit_write(
        app, std::move(what),
        [db = std::move(db), system = std::move(system), write = std::move(write), opened]() -> vlm::Status {
            auto handle = GameDb::open_read_write(db, system);
            if (!handle) return vlm::fail(handle.error());
            // Reached only once the file is open, so a failure after this point belongs to the
            // write itself.
            opened->store(true);
            return write(*handle);
        },
        [then = std::move(then), opened](App& app, const WriteOutcome& outcome) {
            if (then) then(app, opened->load(), outcome);
        });
}

void collect_writes(App& app) {
    if (!app.services.writer) return;
    for (auto& outcome : app.services.writer->collect()) {
        WriteFollowUp then;
        if (auto it = app.write_followups.find(outcome.ticket); it != app.write_followups.end()) {
            // The follow-up is moved out and its entry erased before it is called, so it may
            // submit new writes without disturbing this lookup.
            then = std::move(it->second);
            app.write_followups.erase(it);
        }
        follow(app, outcome, then);
    }
}

void finish_writes(App& app) {
    if (!app.services.writer) return;
    // The wait comes before the last collect, so writes that end within the limit still get their
    // follow-ups and log lines.
    app.services.writer->finish(kExitWriteLimit);
    collect_writes(app);
}

}  // namespace vlm_vizodu
