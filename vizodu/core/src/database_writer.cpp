// The writer thread of the cabinet's database writes.
#include "vizodu/core/database_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "common/log.h"
#include "vizodu/core/database.h"
#include "vizodu/core/database_sqlite.h"

namespace vlm_core::database {

namespace {

using Clock = std::chrono::steady_clock;

// How long the destructor waits when finish() was not called.
constexpr std::chrono::milliseconds kDestructorLimit{2000};

struct Job {
    std::uint64_t ticket = 0;
    std::string what;
    std::function<vlm::Status()> write;
    std::uint32_t busy_tries = 0;
};

}  // namespace

struct Writer::State {
    Options options;
    mutable std::mutex mutex;
    std::condition_variable wake;           // the thread: a job came, or the exit
    std::deque<Job> queue;                  // the front one is running or waiting to be tried again
    std::vector<WriteOutcome> outcomes;
    std::uint64_t next_ticket = 1;
    bool finishing = false;
    Clock::time_point deadline{};
    bool ended = false;

    void report(Job& job, bool written, vlm::Error error) {
        outcomes.push_back({job.ticket, std::move(job.what), written, std::move(error), job.busy_tries});
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return finishing || !queue.empty(); });
            if (queue.empty()) break;  // finishing, nothing left
            Job& job = queue.front();
            if (finishing && Clock::now() >= deadline) {
                report(job, false, vlm::Error("[db-writer] la salida no dejó tiempo para esta escritura"));
                queue.pop_front();
                continue;
            }
            // A try begun before the exit is not the exit's own try.
            const bool exit_try = finishing;
            auto write = job.write;  // the job may not move while the lock is open; its function is copied
            lock.unlock();
            vlm::Status done = write ? write() : vlm::Status{};
            lock.lock();
            Job& tried = queue.front();
            if (done) {
                report(tried, true, {});
                queue.pop_front();
            } else if (sql::is_busy(done.error()) && !exit_try) {
                // Tried again after the wait, or at once when the exit comes.
                ++tried.busy_tries;
                wake.wait_for(lock, options.retry_after, [&] { return finishing; });
                continue;
            } else {
                if (sql::is_busy(done.error())) ++tried.busy_tries;
                report(tried, false, done.error());
                queue.pop_front();
            }
        }
        ended = true;
    }
};

Writer::Writer() : Writer(Options{}) {}

Writer::Writer(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    auto thread = vlm::Thread::spawn(state_->options.thread_name, [state = state_] { state->run(); });
    if (thread) {
        thread_ = std::move(*thread);
        started_thread_ = true;
    } else {
        // No thread to spare: the writes run on the caller's thread at
        // finish(); until then they wait.
        vlm::log::warn(kLogTarget, "[db-writer] no se pudo iniciar el hilo de escrituras",
                       {{"error", thread.error().chain()}});
    }
}

Writer::~Writer() {
    bool finishing = false;
    {
        std::lock_guard lock(state_->mutex);
        finishing = state_->finishing;
    }
    if (!finishing) finish(kDestructorLimit);
}

std::uint64_t Writer::submit(std::string what, std::function<vlm::Status()> write) {
    std::lock_guard lock(state_->mutex);
    const std::uint64_t ticket = state_->next_ticket++;
    Job job{ticket, std::move(what), std::move(write), 0};
    if (state_->finishing) {
        state_->report(job, false, vlm::Error("[db-writer] escritura recibida después de la salida"));
        return ticket;
    }
    state_->queue.push_back(std::move(job));
    state_->wake.notify_all();
    return ticket;
}

std::vector<WriteOutcome> Writer::collect() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->outcomes, {});
}

void Writer::finish(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->finishing) {
            state_->finishing = true;
            state_->deadline = Clock::now() + limit;
        }
        state_->wake.notify_all();
    }
    if (started_thread_) {
        // A try already running may take its busy timeout past the limit.
        if (thread_.joinable() && !thread_.join_for(limit + std::chrono::milliseconds(500)))
            vlm::log::warn(kLogTarget, "[db-writer] una escritura sigue en curso al salir — se deja terminar sola");
        return;
    }
    // Without a thread the writes run here, each once.
    if (!finished()) state_->run();
}

bool Writer::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

}  // namespace vlm_core::database
