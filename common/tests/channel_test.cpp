/*
 * Exercises channels, oneshots and the wake hook from one or two ends, with real threads where
 * blocking matters. Senders can be copied, and a channel counts as disconnected for its receiver
 * only when the last copy is gone and the queue is drained, so the tests control closely which
 * copies are still alive. Sleeps only give another thread time to start waiting; the expected
 * results hold without them. The wake test installs a process-wide hook that reports through
 * global atomics, and takes it out again when it ends.
 */
#include "common/channel.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/wait.h"
#include "common/thread.h"

namespace {

using namespace std::chrono_literals;
using vlm::RecvStatus;
using vlm::SendStatus;

TEST(Channel, CapacityIsEnforcedAndRejectedValuesStayWithTheCaller) {
    auto [tx, rx] = vlm::channel<std::string>(2);
    EXPECT_EQ(tx.try_send(std::string("a")), SendStatus::sent);
    EXPECT_EQ(tx.try_send(std::string("b")), SendStatus::sent);
    std::string c = "c";
    // std::move is only a cast, so the string is taken only if the send succeeds; the same object
    // is sent again below once a slot is free.
    EXPECT_EQ(tx.try_send(std::move(c)), SendStatus::full);
    EXPECT_EQ(c, "c");  // not moved from
    EXPECT_EQ(rx.size(), 2u);

    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "a");
    EXPECT_EQ(tx.try_send(std::move(c)), SendStatus::sent);
    EXPECT_EQ(*rx.try_recv(), "b");
    EXPECT_EQ(*rx.try_recv(), "c");
    EXPECT_EQ(rx.try_recv().status(), RecvStatus::empty);
}

TEST(Channel, BlockingSendWaitsForRoom) {
    auto [tx, rx] = vlm::channel<int>(1);
    // With one slot and 100 values the producer has to wait whenever it gets ahead. The lambda
    // owns the only sender, so the thread's end closes the channel and the last recv reports it
    // instead of waiting forever.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 100; ++i) ASSERT_EQ(tx.send(i), SendStatus::sent);
    });
    for (int i = 0; i < 100; ++i) {
        auto v = rx.recv();
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, i);
    }
    producer.join();
    EXPECT_EQ(rx.recv().status(), RecvStatus::disconnected);
}

TEST(Channel, ManySendersDeliverEverything) {
    auto [tx, rx] = vlm::channel<int>(8);
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([tx = tx] {
            for (int i = 1; i <= 1000; ++i) tx.send(i);
        });
    // Each producer holds its own copy; unless this one is closed too, the receive loop below
    // never ends.
    tx.close();
    long sum = 0;
    int count = 0;
    while (auto v = rx.recv()) {
        sum += *v;
        ++count;
    }
    // Joined only after draining: with room for 8 values, producers joined earlier would stay
    // blocked in send.
    for (auto& p : producers) p.join();
    EXPECT_EQ(count, 4000);
    // 1 + 2 + ... + 1000 = 1000 * 1001 / 2 = 500500, once for each of the 4 producers.
    EXPECT_EQ(sum, 4 * 500500L);
}

TEST(Channel, DisconnectsWhenAllSendersGo) {
    auto [tx, rx] = vlm::channel<int>(4);
    auto tx2 = tx;
    tx.try_send(1);
    tx.close();
    EXPECT_EQ(*rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv().status(), RecvStatus::empty);  // a copy is still alive
    tx2.try_send(2);
    { auto gone = std::move(tx2); }
    // Queued values come out before the disconnect.
    EXPECT_EQ(*rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv().status(), RecvStatus::disconnected);
    EXPECT_EQ(rx.recv().status(), RecvStatus::disconnected);
    EXPECT_EQ(rx.recv_for(1s).status(), RecvStatus::disconnected);
}

TEST(Channel, DisconnectsWhenTheReceiverGoes) {
    auto [tx, rx] = vlm::channel<std::shared_ptr<int>>(1);
    auto payload = std::make_shared<int>(7);
    ASSERT_EQ(tx.send(payload), SendStatus::sent);
    // The payload fills the only slot, so this send cannot succeed; closing the receiver must end
    // its wait. If the close comes first, the result is the same.
    std::thread blocked([&tx = tx] { EXPECT_EQ(tx.send(std::make_shared<int>(8)), SendStatus::disconnected); });
    std::this_thread::sleep_for(10ms);
    rx.close();
    blocked.join();
    EXPECT_TRUE(tx.is_disconnected());
    EXPECT_EQ(tx.try_send(payload), SendStatus::disconnected);
    EXPECT_EQ(payload.use_count(), 1);  // the queued copy was dropped with the receiver
}

TEST(Channel, ReceiveWithDeadline) {
    auto [tx, rx] = vlm::channel<int>(1);
    EXPECT_EQ(rx.recv_for(20ms).status(), RecvStatus::timeout);
    // A deadline already past with nothing queued gives a timeout.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s).status(), RecvStatus::timeout);

    // The sender is captured by reference because it is moved into the second thread further down.
    std::thread later([&tx = tx] {
        std::this_thread::sleep_for(10ms);
        tx.send(5);
    });
    auto v = rx.recv_for(vlm::testing::kEventLimit);
    // Joined before the ASSERT, which returns from the test on failure; destroying a thread that
    // is still joinable ends the program.
    later.join();
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 5);

    // A sender leaving wakes a waiting receiver before its deadline.
    std::thread leave([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        tx.close();
    });
    // The limit is far longer than the sender's delay, so a missed wake-up shows as a hang or a
    // timeout status.
    EXPECT_EQ(rx.recv_for(1h).status(), RecvStatus::disconnected);
    leave.join();
}

TEST(Channel, UnboundedNeverFills) {
    auto [tx, rx] = vlm::unbounded_channel<int>();
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(tx.try_send(i), SendStatus::sent);
    EXPECT_EQ(rx.size(), 10000u);
}

TEST(Channel, DefaultMadeEndsAreDisconnected) {
    vlm::Sender<int> tx;
    vlm::Receiver<int> rx;
    EXPECT_EQ(tx.try_send(1), SendStatus::disconnected);
    EXPECT_EQ(rx.try_recv().status(), RecvStatus::disconnected);
}

TEST(Oneshot, ValueThenClosed) {
    auto [tx, rx] = vlm::oneshot<std::string>();
    EXPECT_EQ(rx.try_recv().status, vlm::OneshotStatus::pending);
    EXPECT_EQ(rx.recv_for(5ms).status, vlm::OneshotStatus::pending);
    EXPECT_TRUE(tx.send("done"));
    // Refused although the first value has not been received yet.
    EXPECT_FALSE(tx.send("again"));  // used up
    auto got = rx.try_recv();
    ASSERT_EQ(got.status, vlm::OneshotStatus::value);
    EXPECT_EQ(*got.value, "done");
    // Once the value is taken the state is closed, not pending, so a poller knows to stop.
    EXPECT_EQ(rx.try_recv().status, vlm::OneshotStatus::closed);
}

TEST(Oneshot, SenderGoneWithoutValue) {
    auto [tx, rx] = vlm::oneshot<int>();
    // The sender lives in the lambda and is destroyed with it unused, which the receiver sees as
    // closed.
    std::thread worker([tx = std::move(tx)] { (void)tx; });
    worker.join();
    EXPECT_EQ(rx.try_recv().status, vlm::OneshotStatus::closed);
}

TEST(Oneshot, WaitWakesOnValueAndReceiverGoneRefusesSend) {
    auto [tx, rx] = vlm::oneshot<int>();
    std::thread worker([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        tx.send(42);
    });
    auto got = rx.recv_for(vlm::testing::kEventLimit);
    worker.join();
    ASSERT_EQ(got.status, vlm::OneshotStatus::value);
    EXPECT_EQ(*got.value, 42);

    auto [tx2, rx2] = vlm::oneshot<int>();
    { auto gone = std::move(rx2); }
    EXPECT_FALSE(tx2.send(1));
}

// Every way a result reaches the thread that shows it gives the wake
// signal: a value sent, a refused one does not, a oneshot's value or its
// sender's end, the last sender leaving, a worker thread's end (after what
// it stored).
std::atomic<int> g_wakes{0};
// The first is set by the worker's body; the second records what the first was at the latest wake,
// which shows their order.
std::atomic<bool> g_stored{false}, g_stored_at_wake{false};
void count_wake() {
    g_wakes.fetch_add(1);
    g_stored_at_wake = g_stored.load();
}

TEST(ResultWake, EveryResultGivesTheSignalOnce) {
    vlm::set_result_wake(&count_wake);
    // Resets the hook even when an ASSERT leaves the test early, so later tests do not call
    // count_wake.
    struct Unhook {
        ~Unhook() { vlm::set_result_wake(nullptr); }
    } unhook;
    // Counts the signals given while the step runs, so a signal has to arrive before the step
    // returns.
    auto wakes = [](auto&& step) {
        const int before = g_wakes.load();
        step();
        return g_wakes.load() - before;
    };
    {
        auto [tx, rx] = vlm::channel<int>(1);
        EXPECT_EQ(wakes([&] { EXPECT_EQ(tx.try_send(1), SendStatus::sent); }), 1);
        EXPECT_EQ(wakes([&] { EXPECT_EQ(tx.try_send(2), SendStatus::full); }), 0);
        (void)rx.try_recv();
        // The receive above emptied the single slot; without it this send would block, as no other
        // thread is reading.
        EXPECT_EQ(wakes([&] { EXPECT_EQ(tx.send(3), SendStatus::sent); }), 1);
        auto copy = tx;
        EXPECT_EQ(wakes([&] { copy.close(); }), 0);
        EXPECT_EQ(wakes([&] { tx.close(); }), 1);
    }
    {
        auto [tx, rx] = vlm::oneshot<int>();
        EXPECT_EQ(wakes([&] { EXPECT_TRUE(tx.send(4)); }), 1);
        auto [tx2, rx2] = vlm::oneshot<int>();
        EXPECT_EQ(wakes([&] { auto gone = std::move(tx2); }), 1);
    }
    // Taken anew here, so that signals from the ends destroyed with the blocks above are not
    // counted.
    const int before = g_wakes.load();
    auto worker = vlm::Thread::spawn("wake-test", [] { g_stored = true; });
    ASSERT_TRUE(worker);
    worker->join();
    EXPECT_EQ(g_wakes.load() - before, 1);
    EXPECT_TRUE(g_stored_at_wake.load());
}

}  // namespace
