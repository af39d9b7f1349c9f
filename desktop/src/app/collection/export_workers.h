#pragma once
// The exports' few worker threads: each position of a list is worked on
// once, several at the same time, and the results are taken in position
// order. No position is started as many positions past the one taken
// last as there are threads, so finished results do not pile up while an
// early one is slow.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace vlm_desktop::app {

// Half the processors the program may run on, between 1 and 8: the
// export shares them with the program's own threads.
inline std::size_t export_thread_count() {
    return std::clamp<std::size_t>(vlm::platform::usable_processors() / 2, 1, 8);
}

template <class T>
class OrderedWorkers {
public:
    // `work(position)` for every position below `positions`, on up to
    // `threads` threads. An exception `work` throws ends that position
    // with `on_error(what)`.
    OrderedWorkers(std::size_t positions, std::size_t threads, std::function<T(std::size_t)> work,
                   std::function<T(const char*)> on_error)
        : work_(std::move(work)), on_error_(std::move(on_error)), results_(positions) {
        threads = std::min(positions, std::max<std::size_t>(threads, 1));
        window_ = std::max<std::size_t>(threads, 1);
        for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { run(); });
    }
    // Waits for the positions being worked on; starts no other.
    ~OrderedWorkers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
    }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    // The result at `position`, waited for; each is taken once, in order.
    T take(std::size_t position) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return results_[position].has_value(); });
        T out = std::move(*results_[position]);
        results_[position].reset();
        taken_ = position + 1;
        lock.unlock();
        changed_.notify_all();
        return out;
    }

private:
    void run() {
        for (;;) {
            std::size_t position = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || next_ >= results_.size() || next_ < taken_ + window_; });
                if (stop_ || next_ >= results_.size()) return;
                position = next_++;
            }
            std::optional<T> result;
            try {
                result.emplace(work_(position));
            } catch (const std::exception& e) {
                result.emplace(on_error_(e.what()));
            }
            {
                std::lock_guard lock(mutex_);
                results_[position] = std::move(result);
            }
            changed_.notify_all();
        }
    }

    std::function<T(std::size_t)> work_;
    std::function<T(const char*)> on_error_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<T>> results_;
    std::size_t next_ = 0, taken_ = 0, window_ = 2;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vlm_desktop::app
