#pragma once
// Named threads with a chosen stack size, a finished flag the frame can
// poll, and a join that gives up after a deadline (the thread is then
// detached). Worker threads are stopped at exit with a bounded join so a
// stuck worker never holds the program open.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <pthread.h>

#include "common/error.h"

namespace vlm {

// Set once the thread's function has returned (or thrown). Copies share
// the flag, so a poller may keep it after the `Thread` itself is gone.
class FinishedFlag {
public:
    FinishedFlag() : state_(std::make_shared<State>()) {}
    bool is_set() const { return state_->set.load(std::memory_order_acquire); }
    void set();
    // Waits for the flag until `timeout` passes; returns whether it is set.
    bool wait_for(std::chrono::milliseconds timeout) const;

private:
    struct State {
        std::atomic<bool> set{false};
        std::mutex mutex;
        std::condition_variable changed;
    };
    std::shared_ptr<State> state_;
};

struct ThreadOptions {
    // Visible to debuggers and `ps -L`; cut to 15 bytes (the kernel's limit).
    std::string name;
    // 0 keeps the system default; smaller sizes are raised to the minimum.
    std::size_t stack_size = 0;
};

class Thread {
public:
    Thread() = default;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Joins a thread that is still attached (without a deadline): a worker
    // must be told to stop before its handle is dropped.
    ~Thread();

    // Starts `fn` on a new thread. An exception escaping `fn` is logged
    // (target "thread") and the thread ends normally.
    static Result<Thread> spawn(const ThreadOptions& options, std::function<void()> fn);
    static Result<Thread> spawn(std::string name, std::function<void()> fn) {
        return spawn(ThreadOptions{std::move(name), 0}, std::move(fn));
    }

    const std::string& name() const { return name_; }
    // True while the handle is attached to a thread (not joined or detached).
    bool joinable() const { return attached_; }
    bool finished() const { return finished_.is_set(); }

    void join();
    // Waits up to `timeout` for the thread to end. Returns true when it was
    // joined; false when the wait ran out and the thread was detached.
    bool join_for(std::chrono::milliseconds timeout);
    void detach();

private:
    pthread_t handle_{};
    bool attached_ = false;
    std::string name_;
    FinishedFlag finished_;
};

// Drops `held` on a short thread of its own named `name`: the last holder
// of a large block frees it there, with whatever memory its heap then gives
// back to the system, not on the caller's thread (a frame). Dropped here
// when no thread can start.
void release_elsewhere(std::shared_ptr<const void> held, std::string name);

// Cuts a name to the 15 bytes a thread name may hold without splitting a
// UTF-8 sequence.
std::string thread_name_for_os(std::string_view name);

// Gives the calling thread an alternate signal stack (once; it is released
// when the thread ends), so a crash report can run even when the thread's
// own stack is exhausted. Every thread started by Thread::spawn has one.
Status install_signal_stack();

}  // namespace vlm
