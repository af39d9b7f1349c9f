#include "desktop/src/app/collection/other_writes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/result_wake.h"
#include "common/sqlite_commits.h"
#include "common/thread.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/games.h"

namespace vlm_desktop::app {
namespace {

constexpr std::string_view kOtherWritesTarget = "vlm_desktop::app";
// How often the file is looked at: a commit of another program shows
// within two looks.
constexpr std::chrono::milliseconds kLookEvery{250};

}  // namespace

class OtherWritesWatch {
public:
    explicit OtherWritesWatch(std::string path) : path_(std::move(path)) {}
    ~OtherWritesWatch() {
        {
            const std::lock_guard held(shared_->lock);
            shared_->stop = true;
        }
        shared_->wake.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    OtherWritesWatch(const OtherWritesWatch&) = delete;
    OtherWritesWatch& operator=(const OtherWritesWatch&) = delete;

    bool start() {
        auto thread = vlm::Thread::spawn("other-writes", [shared = shared_, path = path_] { run(*shared, path); });
        if (!thread) {
            vlm::log::error(kOtherWritesTarget,
                            fmt::format("[lista] no se pudo vigilar {}: {}", path_, thread.error().chain()));
            return false;
        }
        thread_ = std::move(*thread);
        return true;
    }
    const std::string& path() const { return path_; }
    // True once since another program committed to the file.
    bool take_seen() {
        const std::lock_guard held(shared_->lock);
        return std::exchange(shared_->seen, false);
    }

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        bool stop = false;
        bool seen = false;
    };

    static void run(Shared& shared, const std::string& path) {
        std::optional<vlm::OtherCommitsWatch> watch;
        std::unique_lock held(shared.lock);
        while (!shared.wake.wait_for(held, kLookEvery, [&] { return shared.stop; })) {
            held.unlock();
            bool seen = false;
            if (!watch) {
                // From the file there now on (at the start, or after the
                // path came to name another file).
                if (auto opened = vlm::OtherCommitsWatch::open(path)) watch.emplace(std::move(*opened));
            } else {
                switch (watch->look()) {
                case vlm::OtherCommitsWatch::Seen::nothing: break;
                case vlm::OtherCommitsWatch::Seen::other_commits: seen = true; break;
                case vlm::OtherCommitsWatch::Seen::file_changed:
                    watch.reset();
                    seen = true;
                    break;
                }
            }
            held.lock();
            if (seen && !shared.stop) {
                shared.seen = true;
                vlm::result_ready();
            }
        }
    }

    std::string path_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    vlm::Thread thread_;
};

std::shared_ptr<OtherWritesWatch> watch_other_writes(const std::string& db_path) {
    auto watch = std::make_shared<OtherWritesWatch>(db_path);
    if (!watch->start()) return nullptr;
    return watch;
}

namespace {

// The selected game's details as the file now holds them, unless the user
// is changing them here.
void read_shown_game_again(DesktopApp& app) {
    if (!app.db || !app.selected_game || !app.detail || app.detail->id != *app.selected_game || editor_open(app) ||
        app.notes_dirty)
        return;
    auto read = db::get_game_detail(*app.db, *app.selected_game);
    if (!read || !*read) return;  // gone: the list's selection follows
    app.notes_buffer = (*read)->memo_text.value_or("");
    app.detail = std::move(**read);
}

}  // namespace

void follow_other_writes(DesktopApp& app) {
    const std::string wanted = app.db ? app.current_db_path : std::string();
    if (app.other_writes && app.other_writes->path() != wanted) {
        app.other_writes.reset();
        app.other_writes_pending = false;
    }
    if (!app.other_writes && !wanted.empty()) app.other_writes = watch_other_writes(wanted);
    if (app.other_writes && app.other_writes->take_seen()) {
        vlm::log::warn(kOtherWritesTarget,
                       fmt::format("[lista] otro programa escribió en {}: la lista se lee de nuevo", wanted));
        app.other_writes_pending = true;
    }
    // Read again once nothing of this program's own is on the way: a list
    // job's step, an edit or a write of games.
    if (!app.other_writes_pending || app.list_loader || app.list_follow_up || app.games_write || app.edit_dirty) return;
    app.other_writes_pending = false;
    forget_kept_rows(app);
    reload_game_list_then(app, read_shown_game_again);
}

void stop_watching_other_writes(DesktopApp& app) { app.other_writes.reset(); }

}  // namespace vlm_desktop::app
