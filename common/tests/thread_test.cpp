/*
 * Runs real threads through vlm::Thread to check their names, stack sizes, finished flag, bounded
 * join, logged exceptions and joining destructor. Thread bodies report through captured locals,
 * which the tests read only after the thread has been joined. Where a thread must stay alive, it
 * waits on a shared future until the test fulfils the promise, so those checks do not depend on
 * timing. Log captures are set up before the thread starts, so that its messages are caught.
 */
#include "common/thread.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <pthread.h>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"

namespace {

using namespace std::chrono_literals;

// Asks the system for the calling thread's name, so it has to run inside the thread under test.
// The buffer has ample room for 15 bytes and the closing NUL.
std::string own_name() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

TEST(Thread, NameIsVisibleAndCutToFifteenBytes) {
    struct Case {
        std::string name;
        std::string seen;
    };
    // "joystick-worker" is exactly 15 bytes and must survive whole; the second name loses
    // everything after its fifteenth byte.
    for (const Case& c : {Case{"joystick-worker", "joystick-worker"}, Case{"a-very-long-thread-name", "a-very-long-thr"},
                          Case{"video-worker", "video-worker"}}) {
        std::string seen;
        auto t = vlm::Thread::spawn(c.name, [&] { seen = own_name(); });
        ASSERT_TRUE(t) << t.error().chain();
        // The handle keeps the full name; only the one given to the system is cut.
        EXPECT_EQ(t->name(), c.name);
        t->join();
        EXPECT_EQ(seen, c.seen);
    }
}

TEST(Thread, NameCutKeepsUtf8Whole) {
    // "é" is two bytes starting at byte 14: keeping it would need 16 bytes.
    EXPECT_EQ(vlm::thread_name_for_os("abcdefghijklmn\xC3\xA9xyz"), "abcdefghijklmn");
    EXPECT_EQ(vlm::thread_name_for_os("short"), "short");
}

TEST(Thread, StackSizeIsApplied) {
    // One byte is below the minimum stack size, so that request has to be raised. The 256 KiB row
    // would also pass on an untouched 8 MiB default; only the 16 MiB row shows that the requested
    // size really is applied.
    for (std::size_t requested : {std::size_t{1}, std::size_t{256 * 1024}, std::size_t{16u << 20}  /* above the 8 MiB default */}) {
        std::size_t actual = 0;
        auto t = vlm::Thread::spawn(vlm::ThreadOptions{"stack-test", requested}, [&] {
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &actual);
            pthread_attr_destroy(&attr);
        });
        ASSERT_TRUE(t) << t.error().chain();
        t->join();
        EXPECT_GE(actual, requested);
    }
}

TEST(Thread, FinishedOnceTheFunctionHasReturned) {
    std::promise<void> release;
    // A shared future can be copied, as std::function demands of the lambda that holds it; a plain
    // future can only be moved.
    auto gate = release.get_future().share();
    auto t = vlm::Thread::spawn("flag-test", [gate] { gate.wait(); });
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->finished());
    release.set_value();
    t->join();
    EXPECT_TRUE(t->finished());
    EXPECT_FALSE(t->joinable());
}

TEST(Thread, BoundedJoinDetachesAStuckThread) {
    vlm::log::ScopedCapture logs;
    auto release = std::make_shared<std::promise<void>>();
    auto gate = release->get_future().share();
    // The gate is captured by value because this thread outlives the failed join and must not
    // depend on the test's locals.
    auto stuck = vlm::Thread::spawn("stuck-worker", [gate] { gate.wait(); });
    ASSERT_TRUE(stuck);
    // The gate is still closed, so the wait runs out however fast the machine is.
    EXPECT_FALSE(stuck->join_for(20ms));
    EXPECT_FALSE(stuck->joinable());
    EXPECT_TRUE(logs.sink().contains("thread did not stop in time; detaching it"));

    release->set_value();  // the detached thread still ends on its own
    // A detached thread can no longer be joined, so its end is polled through the finished flag,
    // which the handle still shares with it.
    EXPECT_TRUE(vlm::testing::wait_until([&] { return stuck->finished(); }));

    auto quick = vlm::Thread::spawn("quick", [] {});
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick->join_for(vlm::testing::kEventLimit));
}

// An exception that leaves a thread's function would normally terminate the whole process; here it
// must end up in the log, with the thread still joinable and marked finished.
TEST(Thread, ExceptionIsLoggedAndEndsTheThread) {
    vlm::log::ScopedCapture logs;
    auto t = vlm::Thread::spawn("thrower", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(t);
    t->join();
    EXPECT_TRUE(t->finished());
    EXPECT_TRUE(logs.sink().contains("thread ended with an exception"));
}

TEST(Thread, DroppingTheHandleJoins) {
    std::atomic<bool> ran{false};
    {
        auto t = vlm::Thread::spawn("drop-joins", [&] {
            // The pause makes it likely that the handle is dropped while the thread still runs, so
            // a destructor that did not wait would leave `ran` false.
            std::this_thread::sleep_for(10ms);
            ran = true;
        });
        ASSERT_TRUE(t);
    }
    EXPECT_TRUE(ran);
}

}  // namespace
