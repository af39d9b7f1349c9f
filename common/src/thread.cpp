/*
 * Starts POSIX threads and lets their owner wait for them, with or without a time limit.
 * Thread::spawn packs the function, the names and a finished flag into a heap block that
 * thread_main takes over, runs and frees. The flag is what makes a timed join possible: join_for
 * waits on it and calls the blocking join only once it is set. A handle joins or detaches its
 * thread once, and attached_ records whether that is still to be done.
 */
#include "common/thread.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <utility>

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/log.h"
#include "common/result_wake.h"

namespace vlm {

namespace {

// On the heap because spawn may return before the new thread has read any of it.
struct Start {
    std::function<void()> fn;
    std::string os_name;
    std::string name;
    FinishedFlag finished;
};

// The calling thread's alternate signal stack, switched off and freed when
// the thread ends.
struct SignalStack {
    std::unique_ptr<char[]> memory;
    ~SignalStack() {
        if (!memory) return;
        stack_t off{};
        // The kernel must stop using the stack before it is freed, and the member is freed only
        // after this body has run.
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
};

void* thread_main(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    if (!start->os_name.empty()) pthread_setname_np(pthread_self(), start->os_name.c_str());
    (void)install_signal_stack();
    // An exception leaving a thread's start function would end the whole process, so it is logged
    // here and the thread ends normally.
    try {
        start->fn();
    } catch (const std::exception& e) {
        log::error("thread", "thread ended with an exception", {{"thread", start->name}, {"error", e.what()}});
    } catch (...) {
        log::error("thread", "thread ended with an exception", {{"thread", start->name}});
    }
    // Release what the function captured before the flag says we are done.
    start->fn = nullptr;
    start->finished.set();
    // What the function stored is there to be shown.
    result_ready();
    return nullptr;
}

// Raises the size to the system's minimum, then rounds it up to whole pages. With 4096-byte pages
// and a minimum of 16384, a request for 20000 gives 24095 / 4096 = 5 pages, or 20480 bytes.
std::size_t round_stack_size(std::size_t size) {
    std::size_t minimum = PTHREAD_STACK_MIN;
    if (size < minimum) size = minimum;
    long page = sysconf(_SC_PAGESIZE);
    std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
    return (size + p - 1) / p * p;
}

}  // namespace

void FinishedFlag::set() {
    {
        // The store is made under the mutex so that it cannot fall between a waiter's check of the
        // flag and its going to sleep. The waiter would miss the notification and sit out its full
        // timeout.
        std::lock_guard lock(state_->mutex);
        state_->set.store(true, std::memory_order_release);
    }
    state_->changed.notify_all();
}

// Returns at once when the flag is already up, and false only when the time runs out with the flag
// still down.
bool FinishedFlag::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->set.load(std::memory_order_acquire); });
}

Status install_signal_stack() {
    thread_local SignalStack stack;
    // A second call on the same thread keeps the stack it already has.
    if (stack.memory) return {};
    constexpr std::size_t kSize = 64 * 1024;
    auto memory = std::make_unique<char[]>(kSize);
    stack_t ss{};
    ss.ss_sp = memory.get();
    ss.ss_size = kSize;
    if (::sigaltstack(&ss, nullptr) != 0)
        return fail(fmt::format("cannot set the signal stack: {}", std::strerror(errno)));
    // Stored only after the kernel has accepted it. On failure the member stays empty, so the
    // destructor switches nothing off and the local pointer frees the memory. The move leaves the
    // buffer at its address.
    stack.memory = std::move(memory);
    return {};
}

std::string thread_name_for_os(std::string_view name) {
    // Linux allows 16 bytes with the closing zero. When byte 14 starts a two-byte letter, name[15]
    // is its second byte, so the cut moves back to 14 and the letter is dropped whole.
    constexpr std::size_t kMax = 15;
    if (name.size() <= kMax) return std::string(name);
    std::size_t cut = kMax;
    // Step back over continuation bytes so no sequence is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

Result<Thread> Thread::spawn(const ThreadOptions& options, std::function<void()> fn) {
    Thread t;
    t.name_ = options.name;
    auto start = std::make_unique<Start>();
    start->fn = std::move(fn);
    start->os_name = thread_name_for_os(options.name);
    start->name = options.name;
    start->finished = t.finished_;

    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return fail(fmt::format("cannot start thread \"{}\": {}", options.name, std::strerror(rc)));
    // A size of 0 leaves the system's default stack size in place.
    if (options.stack_size != 0) {
        if (int rc = pthread_attr_setstacksize(&attr, round_stack_size(options.stack_size)); rc != 0) {
            pthread_attr_destroy(&attr);
            return fail(fmt::format("cannot start thread \"{}\": stack size {}: {}", options.name,
                                    options.stack_size, std::strerror(rc)));
        }
    }
    // The block stays owned here until the call has succeeded, so a failure frees it. On success
    // the new thread may already have deleted it, so nothing below may read through start.
    int rc = pthread_create(&t.handle_, &attr, &thread_main, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(fmt::format("cannot start thread \"{}\": {}", options.name, std::strerror(rc)));
    start.release();  // owned by the new thread now
    t.attached_ = true;
    return t;
}

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_),
      attached_(std::exchange(other.attached_, false)),
      name_(std::move(other.name_)),
      finished_(other.finished_) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // The thread held so far is joined first, without a time limit, so an assignment can
        // block.
        if (attached_) join();
        handle_ = other.handle_;
        attached_ = std::exchange(other.attached_, false);
        name_ = std::move(other.name_);
        finished_ = other.finished_;
    }
    return *this;
}

Thread::~Thread() {
    if (attached_) join();
}

void Thread::join() {
    if (!attached_) return;
    attached_ = false;
    if (pthread_equal(handle_, pthread_self())) {
        // A thread cannot join itself; let it finish on its own.
        pthread_detach(handle_);
        return;
    }
    pthread_join(handle_, nullptr);
}

bool Thread::join_for(std::chrono::milliseconds timeout) {
    if (!attached_) return true;
    if (pthread_equal(handle_, pthread_self())) {
        // A thread waiting for its own flag would only run into the timeout, since the flag goes
        // up after its function has returned.
        detach();
        return false;
    }
    // The flag is set as the thread's last act, so once it is up the join
    // below returns at once.
    if (finished_.wait_for(timeout)) {
        join();
        return true;
    }
    log::warn("thread", "thread did not stop in time; detaching it",
              {{"thread", name_}, {"timeout_ms", timeout.count()}});
    // The thread keeps running after this, so whatever its function uses must stay alive without
    // the handle's owner.
    detach();
    return false;
}

void Thread::detach() {
    if (!attached_) return;
    attached_ = false;
    pthread_detach(handle_);
}

void release_elsewhere(std::shared_ptr<const void> held, std::string name) {
    if (!held) return;
    auto thread = Thread::spawn(std::move(name), [held]() mutable { held.reset(); });
    if (thread) thread->detach();
}

}  // namespace vlm
