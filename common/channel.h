#pragma once
// Channels between threads.
//
// `channel<T>(capacity)` gives a bounded many-sender / one-receiver queue;
// `unbounded_channel<T>()` one without a limit. The channel is disconnected
// for the receiver once every sender is gone (queued values are still
// delivered first) and for the senders once the receiver is gone.
//
// `oneshot<T>()` carries a single value: the sender sets it once, the
// receiver polls for value / nothing yet / sender gone.
//
// The send calls take the value by forwarding reference and move from it
// only when it was accepted, so a caller can keep a value that did not fit.
//
// Every accepted value, a oneshot's value or its sender's end, and the end
// of a channel's last sender give `vlm::result_ready()` (result_wake.h):
// a window that sleeps until woken sees each of them without the sender
// asking for a frame.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/result_wake.h"

namespace vlm {

enum class SendStatus { sent, full, disconnected };
enum class RecvStatus { value, empty, disconnected, timeout };

// What a receive produced: a value, or why there is none.
template <class T>
class Received {
public:
    Received(RecvStatus status) : status_(status) {}  // NOLINT: implicit on purpose
    Received(T value) : status_(RecvStatus::value), value_(std::move(value)) {}

    RecvStatus status() const { return status_; }
    bool has_value() const { return status_ == RecvStatus::value; }
    explicit operator bool() const { return has_value(); }
    T& operator*() & { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }

private:
    RecvStatus status_;
    std::optional<T> value_;
};

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;
    std::size_t capacity;  // 0 means unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;

    bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) *this = Sender(other);
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value if there is room; never blocks.
    template <class U>
    SendStatus try_send(U&& value) const {
        if (!state_) return SendStatus::disconnected;
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return SendStatus::disconnected;
        if (state_->full()) return SendStatus::full;
        state_->queue.emplace_back(std::forward<U>(value));
        lock.unlock();
        state_->not_empty.notify_one();
        result_ready();
        return SendStatus::sent;
    }

    // Waits for room; returns `sent` or `disconnected`.
    template <class U>
    SendStatus send(U&& value) const {
        if (!state_) return SendStatus::disconnected;
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
        if (!state_->receiver_alive) return SendStatus::disconnected;
        state_->queue.emplace_back(std::forward<U>(value));
        lock.unlock();
        state_->not_empty.notify_one();
        result_ready();
        return SendStatus::sent;
    }

    // True once the receiver is gone (or for a default-made sender).
    bool is_disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    // Drops this sender now, as its destructor would.
    void close() { release(); }

private:
    void release() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->not_empty.notify_all();
        state_.reset();
        if (last) result_ready();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // A value, `empty`, or `disconnected` (no sender left and nothing queued).
    Received<T> try_recv() {
        if (!state_) return RecvStatus::disconnected;
        std::unique_lock lock(state_->mutex);
        return take(lock, RecvStatus::empty);
    }

    // Waits for a value; `disconnected` once no sender is left.
    Received<T> recv() {
        if (!state_) return RecvStatus::disconnected;
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock, RecvStatus::disconnected);
    }

    // Waits until the deadline; `timeout` when it passes with nothing queued.
    template <class Clock, class Duration>
    Received<T> recv_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        if (!state_) return RecvStatus::disconnected;
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait_until(lock, deadline,
                                     [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock, RecvStatus::timeout);
    }

    template <class Rep, class Period>
    Received<T> recv_for(const std::chrono::duration<Rep, Period>& timeout) {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }

    // Number of values waiting.
    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    // Drops the receiver now: senders see `disconnected`, queued values go.
    void close() { release(); }

private:
    Received<T> take(std::unique_lock<std::mutex>& lock, RecvStatus when_none) {
        if (!state_->queue.empty()) {
            T value = std::move(state_->queue.front());
            state_->queue.pop_front();
            lock.unlock();
            state_->not_full.notify_one();
            return Received<T>(std::move(value));
        }
        return state_->senders == 0 ? RecvStatus::disconnected : when_none;
    }

    void release() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->not_full.notify_all();
        state_.reset();
        // `dropped` is destroyed outside the lock.
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that holds at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>(0);
    return {Sender<T>(state), Receiver<T>(state)};
}

// ---- one-shot ----

enum class OneshotStatus { value, pending, closed };

namespace detail {

template <class T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
    bool taken = false;
};

}  // namespace detail

template <class T>
class OneshotSender {
public:
    OneshotSender() = default;
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneshotSender(const OneshotSender&) = delete;
    OneshotSender& operator=(const OneshotSender&) = delete;
    ~OneshotSender() { release(); }

    // Sets the value; the sender is used up. False when the receiver is
    // gone or the value was already sent.
    template <class U>
    bool send(U&& value) {
        if (!state_) return false;
        bool ok;
        {
            std::lock_guard lock(state_->mutex);
            ok = state_->receiver_alive;
            if (ok) state_->value.emplace(std::forward<U>(value));
        }
        release();
        return ok;
    }

private:
    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->ready.notify_all();
        state_.reset();
        result_ready();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
public:
    struct Poll {
        OneshotStatus status;
        std::optional<T> value;
    };

    OneshotReceiver() = default;
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneshotReceiver(const OneshotReceiver&) = delete;
    OneshotReceiver& operator=(const OneshotReceiver&) = delete;
    ~OneshotReceiver() { release(); }

    // `value` (once), `pending` while the sender may still send, `closed`
    // when the sender went away without a value or the value was taken.
    Poll try_recv() {
        if (!state_) return {OneshotStatus::closed, std::nullopt};
        std::lock_guard lock(state_->mutex);
        return take();
    }

    // Waits until the deadline; `pending` when it passes first.
    template <class Clock, class Duration>
    Poll recv_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        if (!state_) return {OneshotStatus::closed, std::nullopt};
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_until(lock, deadline, [&] { return state_->value || !state_->sender_alive; });
        return take();
    }

    template <class Rep, class Period>
    Poll recv_for(const std::chrono::duration<Rep, Period>& timeout) {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }

private:
    Poll take() {
        if (state_->value) {
            Poll p{OneshotStatus::value, std::move(state_->value)};
            state_->value.reset();
            state_->taken = true;
            return p;
        }
        if (state_->taken || !state_->sender_alive) return {OneshotStatus::closed, std::nullopt};
        return {OneshotStatus::pending, std::nullopt};
    }

    void release() {
        if (!state_) return;
        std::optional<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->value);
        }
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace vlm
