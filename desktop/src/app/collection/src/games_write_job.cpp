#include "desktop/src/app/collection/games_write_job.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <span>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/log.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::app {

namespace {

constexpr std::string_view kGamesWriteTarget = "vlm_desktop::app";

// The worker's wait for a lock another program holds: in short sleeps, so
// the frame can say that it waits and a stop ends it at once; after
// `kDatabaseWait` of one lock, or once a stop is asked, it gives up (and
// every later wait of the write too: the closing checkpoint does not wait
// again).
struct LockWait {
    GamesWriteProgress* progress = nullptr;
    std::chrono::steady_clock::time_point since;
    bool gave_up = false;
};

int wait_for_lock(void* context, int attempt) {
    auto& wait = *static_cast<LockWait*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) wait.since = now;
    if (wait.gave_up || wait.progress->stop.load() || now - wait.since >= kDatabaseWait) {
        wait.gave_up = true;
        wait.progress->waiting.store(false);
        return 0;
    }
    wait.progress->waiting.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

// One batch's games in one transaction; false when the batch could not be
// begun or committed (its games then are not written). `record`: how far
// the write will have got once the batch is in, stored with it.
bool write_batch(GamesWriteKind kind, db::SystemDb& db, std::span<const std::int64_t> batch,
                 const db::GameEditForm& form, const OneGameWrite& one, const GamesWriteValue& value,
                 const std::optional<std::string>& record, GamesWriteOutcome& out) {
    auto tx = db::Transaction::begin(db.conn());
    if (!tx) {
        out.stopped_by = tx.error();
        return false;
    }
    if (record) {
        if (auto st = db::set_app_state(db, kCutGamesWriteKey, *record); !st) {
            out.stopped_by = st.error();
            return false;
        }
    }
    std::vector<std::int64_t> written;
    written.reserve(batch.size());
    if (kind == GamesWriteKind::delete_games) {
        auto removed = db::delete_games(db, std::vector<std::int64_t>(batch.begin(), batch.end()));
        if (!removed) {
            out.stopped_by = removed.error();
            return false;
        }
        written.assign(batch.begin(), batch.end());
    } else if (kind == GamesWriteKind::assign_genre) {
        for (const std::int64_t id : batch) {
            if (auto done = db::set_game_genre(db, id, value.genre_id); !done) {
                out.stopped_by = done.error().context(fmt::format("juego {}", id));
                return false;
            }
        }
        written.assign(batch.begin(), batch.end());
    } else if (kind == GamesWriteKind::clear_field) {
        auto cleared = db::clear_field(db, value.field, std::vector<std::int64_t>(batch.begin(), batch.end()));
        if (!cleared) {
            out.stopped_by = cleared.error();
            return false;
        }
        written.assign(batch.begin(), batch.end());
    } else if (kind == GamesWriteKind::one_game) {
        if (auto st = one ? one(db) : vlm::Status{}; !st) {
            out.stopped_by = st.error();
            return false;
        }
        written.assign(batch.begin(), batch.end());
    } else {
        for (const std::int64_t id : batch) {
            if (auto st = db::apply_multi_edit_to_game(db, id, form); !st) {
                vlm::log::error(kGamesWriteTarget,
                                fmt::format("[multi-edit] Error guardando juego {}: {}", id, st.error().to_string()));
                if (!out.first_failure) out.first_failure = st.error();
                ++out.failed;
            } else {
                written.push_back(id);
            }
        }
    }
    if (auto done = tx->commit(); !done) {
        out.stopped_by = done.error();
        return false;
    }
    out.written.insert(out.written.end(), written.begin(), written.end());
    return true;
}

}  // namespace

std::string cut_games_write_text(const CutGamesWrite& cut) {
    return fmt::format("{} {} {}", cut.kind == GamesWriteKind::delete_games ? "delete" : "multi_edit", cut.done,
                       cut.total);
}

std::optional<CutGamesWrite> parse_cut_games_write(std::string_view text) {
    CutGamesWrite cut;
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view kind = text.substr(0, space);
    if (kind == "delete")
        cut.kind = GamesWriteKind::delete_games;
    else if (kind != "multi_edit")
        return std::nullopt;
    text.remove_prefix(space + 1);
    const char* end = text.data() + text.size();
    auto [after_done, e1] = std::from_chars(text.data(), end, cut.done);
    if (e1 != std::errc() || after_done == end || *after_done != ' ') return std::nullopt;
    auto [after_total, e2] = std::from_chars(after_done + 1, end, cut.total);
    if (e2 != std::errc() || after_total != end || cut.done > cut.total) return std::nullopt;
    return cut;
}

GamesWriteOutcome write_games(GamesWriteKind kind, const std::string& db_path, const std::vector<std::int64_t>& ids,
                              const db::GameEditForm& form, GamesWriteProgress& progress, const OneGameWrite& one,
                              const GamesWriteValue& value) {
    GamesWriteOutcome out;
    auto db = db::open_existing_system_db(db_path);
    if (!db) {
        out.stopped_by = db.error();
        return out;
    }
    out.opened = true;
    LockWait wait{&progress, {}, false};
    sqlite3_busy_handler(db->conn().raw(), wait_for_lock, &wait);
    // A genre or a cleared field: every batch inside one transaction, each
    // batch a step of it, so the games change all together or not at all.
    const bool all_or_none = kind == GamesWriteKind::assign_genre || kind == GamesWriteKind::clear_field;
    std::optional<db::Transaction> whole;
    if (all_or_none && !ids.empty()) {
        auto begun = db::Transaction::begin(db->conn());
        progress.waiting.store(false);
        if (!begun) {
            out.stopped_by = begun.error();
        } else {
            whole.emplace(std::move(*begun));
        }
    }
    bool complete = !out.stopped_by;
    const bool recorded = (kind == GamesWriteKind::delete_games || kind == GamesWriteKind::multi_edit) &&
                          ids.size() > kGamesWriteBatch;
    for (std::size_t from = 0; complete && from < ids.size(); from += kGamesWriteBatch) {
        if (progress.stop.load()) {
            out.stopped = true;
            complete = false;
            break;
        }
        const std::size_t count = std::min(kGamesWriteBatch, ids.size() - from);
        std::optional<std::string> record;
        if (recorded)
            record = from + count < ids.size() ? cut_games_write_text({kind, from + count, ids.size()}) : "";
        const bool written =
            write_batch(kind, *db, std::span(ids).subspan(from, count), form, one, value, record, out);
        progress.waiting.store(false);
        if (!written) {
            complete = false;
            break;
        }
        progress.done.store(from + count);
    }
    if (whole) {
        if (complete) {
            if (auto done = whole->commit(); !done) {
                out.stopped_by = done.error();
                complete = false;
            }
            progress.waiting.store(false);
        }
        // Refused or stopped: the transaction rolls back, no game changed.
        if (!complete) out.written.clear();
        whole.reset();
    }
    out.held_by_other = wait.gave_up && out.stopped_by.has_value();
    // The frame that sees the end gets a finished result: the ids in
    // order for its lookups, and a deletion's count of the games left.
    std::sort(out.written.begin(), out.written.end());
    if (kind == GamesWriteKind::delete_games && !out.written.empty())
        out.games_left = static_cast<std::uint64_t>(std::max<std::int64_t>(0, db::count_games(*db)));
    // What the log holds is copied without waiting: a truncating
    // checkpoint waits for every reader (RocketLauncherUI's list being
    // written, a list job reading), and the frame would wait for the write
    // that long. The last handle on the file to close empties the log.
    wait.gave_up = true;
    (void)db->conn().exec("PRAGMA wal_checkpoint(PASSIVE);");
    db->conn().close();
    return out;
}

namespace {

// `marks`, when given, are the games instead of `ids`: read into ids on
// the write's thread, and let go of as soon as they are.
bool start_write(DesktopApp& app, GamesWriteKind kind, std::string db_path, std::vector<std::int64_t> ids,
                 db::GameEditForm form, OneGameWrite one, GamesWriteValue value,
                 std::function<void(DesktopApp&, GamesWriteOutcome&)> then,
                 std::shared_ptr<const std::set<std::int64_t>> marks = nullptr) {
    if (app.games_write) return false;
    auto progress = std::make_shared<GamesWriteProgress>();
    const std::size_t total = marks ? marks->size() : ids.size();
    auto thread = vlm::Thread::spawn("games-write", [kind, db_path, ids = std::move(ids), marks = std::move(marks),
                                                     form = std::move(form), one = std::move(one), value,
                                                     progress]() mutable {
        if (marks) {
            ids.assign(marks->begin(), marks->end());
            marks.reset();
        }
        GamesWriteOutcome out = write_games(kind, db_path, ids, form, *progress, one, value);
        const std::lock_guard held(progress->lock);
        progress->outcome = std::move(out);
    });
    if (!thread) {
        vlm::log::error(kGamesWriteTarget, fmt::format("[games-write] no se pudo iniciar: {}", thread.error().chain()));
        return false;
    }
    app.games_write.emplace(GamesWriteJob{kind, total, std::move(progress), std::move(then), std::move(*thread)});
    return true;
}

}  // namespace

bool start_games_write(DesktopApp& app, GamesWriteKind kind, std::string db_path, std::vector<std::int64_t> ids,
                       db::GameEditForm form, std::function<void(DesktopApp&, GamesWriteOutcome&)> then) {
    return start_write(app, kind, std::move(db_path), std::move(ids), std::move(form), {}, {}, std::move(then));
}

bool start_marked_games_write(DesktopApp& app, GamesWriteKind kind, std::string db_path,
                              std::shared_ptr<const std::set<std::int64_t>> marks, db::GameEditForm form,
                              std::function<void(DesktopApp&, GamesWriteOutcome&)> then) {
    if (!marks) marks = std::make_shared<const std::set<std::int64_t>>();
    return start_write(app, kind, std::move(db_path), {}, std::move(form), {}, {}, std::move(then), std::move(marks));
}

bool start_games_value_write(DesktopApp& app, GamesWriteKind kind, std::string db_path,
                             std::vector<std::int64_t> ids, GamesWriteValue value,
                             std::function<void(DesktopApp&, GamesWriteOutcome&)> then) {
    return start_write(app, kind, std::move(db_path), std::move(ids), {}, {}, value, std::move(then));
}

bool start_one_game_write(DesktopApp& app, std::string db_path, std::int64_t game_id, OneGameWrite write,
                          std::function<void(DesktopApp&, GamesWriteOutcome&)> then) {
    return start_write(app, GamesWriteKind::one_game, std::move(db_path), {game_id}, {}, std::move(write), {},
                       std::move(then));
}

bool games_write_running(const DesktopApp& app) { return app.games_write.has_value(); }

void poll_games_write(DesktopApp& app) {
    if (!app.games_write) return;
    GamesWriteJob& job = *app.games_write;
    if (!job.thread.finished()) {
        const ui::UiTexts& texts = ui::ui_texts(static_cast<std::int64_t>(app.config.language));
        if (job.progress->waiting.load()) {
            app.set_notice(std::string(texts.waiting_for_database));
            return;
        }
        if (job.kind == GamesWriteKind::one_game) {
            app.set_notice(std::string(texts.saving_game));
            return;
        }
        const auto& text = job.kind == GamesWriteKind::delete_games ? texts.deleting_games_progress
                                                                     : texts.saving_games_progress;
        app.set_notice(ui::fill_placeholders(text, {{"done", std::to_string(job.progress->done.load())},
                                                    {"total", std::to_string(job.total)}}));
        return;
    }
    job.thread.join();
    GamesWriteOutcome out;
    {
        const std::lock_guard held(job.progress->lock);
        if (job.progress->outcome) out = std::move(*job.progress->outcome);
    }
    auto then = std::move(job.then);
    const GamesWriteKind kind = job.kind;
    app.notice_message.clear();
    app.games_write.reset();
    if (then) then(app, out);
    // A write to many games says what it did.
    if (kind != GamesWriteKind::one_game && !out.written.empty()) {
        const ui::UiTexts& texts = ui::ui_texts(static_cast<std::int64_t>(app.config.language));
        app.set_success(ui::fill_placeholders(
            kind == GamesWriteKind::delete_games ? texts.games_deleted_count : texts.games_saved_count,
            {{"count", std::to_string(out.written.size())}}));
    }
    // The ids were gathered on the write's thread, in its heap, above what
    // it freed: the one who frees them gives that heap back to the system,
    // which takes tens of milliseconds while a list job reads.
    constexpr std::size_t kFreedHere = 4096;
    if (out.written.size() > kFreedHere)
        vlm::release_elsewhere(std::make_shared<const std::vector<std::int64_t>>(std::move(out.written)),
                               "free-written");
}

void stop_games_write(DesktopApp& app) {
    if (!app.games_write) return;
    app.games_write->progress->stop.store(true);
    app.games_write->thread.join();
    poll_games_write(app);
}

}  // namespace vlm_desktop::app
