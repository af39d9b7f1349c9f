// Worker threads and their handles: start, stop, abandonment, binding-set
// intake over the channel, and a loop that ends by an exception.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <thread>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "platform/testing/input_injection_fake.h"
#include "vizodu/joystick/tests/fake_pad_worker.h"

using namespace vlm_joystick::worker;
using namespace std::chrono_literals;
using vlm_joystick::types::GamepadButton;

namespace {

using vlm::testing::wait_until;

// A worker ends within a pass of its stop; the bound given to stop() leaves
// room for a busy machine. A worker deaf to its stop never ends.
constexpr auto kStopBound = 5s;

std::size_t count_containing(const vlm::log::CaptureSink& sink, std::string_view text) {
    std::size_t n = 0;
    for (const auto& e : sink.events())
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

const std::string kEnterDown = fmt::format("key 0x{:x} down", XK_Return);
const std::string kEnterUp = fmt::format("key 0x{:x} up", XK_Return);

// A pad whose South button is held and bound to Enter, served by a worker
// thread over a recording injector.
PadBindingSet enter_on_south(std::uint64_t pad_index) {
    PadBindingSet set;
    set.pad_index = pad_index;
    set.enabled = true;
    set.bindings = {{PadInputSource::button(GamepadButton::South), {"Enter", "", "", ""}, {}}};
    return set;
}

std::shared_ptr<FakePad> pad_holding_south() {
    auto pad = std::make_shared<FakePad>();
    pad->slot = {DeviceKind::XInput, 0, "Pad"};
    pad->xinput = XInputReading{{GamepadButton::South}, {}};
    return pad;
}

struct Running : FakePadWorker {
    std::shared_ptr<FakePad> pad;
    std::shared_ptr<vlm::platform::FakeInputInjector> system;
    std::shared_ptr<vlm::platform::SharedInjector> injector;

    explicit Running(std::uint64_t pad_index = 0,
                     std::shared_ptr<FakePad> p = pad_holding_south(),
                     std::shared_ptr<vlm::platform::FakeInputInjector> s =
                         std::make_shared<vlm::platform::FakeInputInjector>())
        : Running(pad_index, p, s, std::make_shared<vlm::platform::SharedInjector>(s)) {}
    Running(std::uint64_t pad_index, std::shared_ptr<FakePad> p, std::shared_ptr<vlm::platform::FakeInputInjector> s,
            std::shared_ptr<vlm::platform::SharedInjector> i)
        : FakePadWorker(enter_on_south(pad_index), p, i), pad(p), system(s), injector(i) {}
    // Returns once the worker waits inside a device read.
    void block_next_read() {
        int reads = 0;
        pad->set([&](FakePad& p) {
            p.block_reads = true;
            reads = p.reads;
        });
        ASSERT_TRUE(wait_until([&] { return pad->read_count() > reads; }));
    }
    bool holds_enter() {
        auto events = system->events();
        return std::find(events.begin(), events.end(), kEnterDown) != events.end();
    }
};

}  // namespace

TEST(WorkerThread, FourWorkersStartReportAndStopInTime) {
    vlm::log::ScopedCapture capture;
    std::vector<std::unique_ptr<Running>> pads;
    for (std::uint64_t i = 0; i < 4; ++i) pads.push_back(std::make_unique<Running>(i));
    for (auto& p : pads) {
        ASSERT_TRUE(wait_until([&] { return p->holds_enter(); }));
        EXPECT_TRUE(wait_until([&] { return p->reports.size() > 0; }));
    }
    for (auto& p : pads) EXPECT_TRUE(p->worker->stop(kStopBound)) << "the thread ended in time";
    for (auto& p : pads) {
        EXPECT_EQ(p->system->events().back(), kEnterUp);
        // The worker is gone: its channels are closed.
        EXPECT_EQ(p->setups.try_send(PadBindingSet{}), vlm::SendStatus::disconnected);
    }
    EXPECT_EQ(count_containing(capture.sink(), "[joystick] hilo terminó correctamente"), 4u);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(capture.sink().contains(fmt::format("[joystick{}] hilo arrancado — keys_enabled=true", i)));
        EXPECT_TRUE(capture.sink().contains(fmt::format("[joystick{}] hilo detenido", i)));
        EXPECT_TRUE(capture.sink().contains(fmt::format("[joystick{}] cfg mouse: move=0 button=0 mode=Relative", i)));
    }
}

TEST(WorkerThread, StuckWorkerIsAbandonedAndItsKeysReleased) {
    vlm::log::ScopedCapture capture;
    Running r;
    ASSERT_TRUE(wait_until([&] { return r.holds_enter(); }));
    r.block_next_read();  // inside a blocked read

    // The read stays blocked: the stop waits out its bound, then gives up.
    auto start = Clock::now();
    EXPECT_FALSE(r.worker->stop(200ms));
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, kStopBound);
    EXPECT_TRUE(capture.sink().contains("[joystick] timeout esperando al hilo — se abandona (detach)"));
    EXPECT_FALSE(capture.sink().contains("hilo detenido"));
    EXPECT_EQ(r.system->events().back(), kEnterUp);  // released on its behalf

    r.pad->set([](FakePad& p) { p.block_reads = false; });
    EXPECT_TRUE(wait_until([&] { return capture.sink().contains("[joystick1] hilo detenido"); }));
    // The worker's own release finds nothing left to do.
    auto events = r.system->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), kEnterUp), 1);
}

TEST(WorkerThread, FifthQueuedSetIsDroppedAndTheLastQueuedOneWins) {
    vlm::log::ScopedCapture capture;
    Running r;
    ASSERT_TRUE(wait_until([&] { return r.holds_enter(); }));
    r.block_next_read();
    const std::uint32_t players[] = {6, 7, 8, 2, 9};
    for (std::size_t i = 0; i < 5; ++i) {
        PadBindingSet set;
        set.enabled = true;
        set.player_index = players[i];
        EXPECT_EQ(r.setups.try_send(std::move(set)), i < 4 ? vlm::SendStatus::sent : vlm::SendStatus::full) << i;
    }
    r.pad->set([](FakePad& p) { p.block_reads = false; });
    ASSERT_TRUE(wait_until([&] { return capture.sink().contains("redirigido"); }));
    // Only the set in force after the drain is compared with the one before.
    EXPECT_EQ(count_containing(capture.sink(), "redirigido"), 1u);
    EXPECT_TRUE(capture.sink().contains("[joystick1] redirigido a bindings de Jugador3"));
    EXPECT_TRUE(r.worker->stop(kStopBound));
}

TEST(WorkerThread, ExceptionInTheLoopIsContainedAndReleasesKeys) {
    vlm::log::ScopedCapture capture;
    Running r;
    ASSERT_TRUE(wait_until([&] { return r.holds_enter(); }));
    r.pad->set([](FakePad& p) { p.throw_on_read = true; });
    // The thread's last word, after it has let go of its keys.
    ASSERT_TRUE(wait_until([&] { return capture.sink().contains("[joystick1] hilo detenido"); }));
    EXPECT_TRUE(capture.sink().contains("[joystick1] el bucle terminó por un error: fake pad read failed"));
    const auto events = r.system->events();
    EXPECT_EQ(events.back(), kEnterUp);
    EXPECT_EQ(std::count(events.begin(), events.end(), kEnterDown), 1);
    // The application's ends still work: once the thread has ended, sends
    // fail and reports run dry.
    EXPECT_TRUE(wait_until([&] { return r.setups.try_send(PadBindingSet{}) == vlm::SendStatus::disconnected; }));
    EXPECT_TRUE(wait_until([&] {
        while (r.reports.try_recv()) {
        }
        return r.reports.try_recv().status() == vlm::RecvStatus::disconnected;
    }));
    EXPECT_TRUE(r.worker->stop(kStopBound));
}

TEST(WorkerThread, DroppingTheHandleStopsTheWorkerWithoutWaiting) {
    vlm::log::ScopedCapture capture;
    Running r;
    ASSERT_TRUE(wait_until([&] { return r.holds_enter(); }));
    r.worker.reset();
    EXPECT_TRUE(wait_until([&] { return capture.sink().contains("[joystick1] hilo detenido"); }));
    EXPECT_TRUE(wait_until([&] { return r.system->events().back() == kEnterUp; }));
    EXPECT_FALSE(capture.sink().contains("hilo terminó correctamente"));
    EXPECT_FALSE(capture.sink().contains("timeout esperando"));
}

TEST(WorkerLoop, IntakeComparesTheLastQueuedSetWithTheOneInForce) {
    vlm::log::ScopedCapture capture;
    auto system = std::make_shared<vlm::platform::FakeInputInjector>();
    auto injector = std::make_shared<vlm::platform::SharedInjector>(system);
    PadWorker worker(PadBindingSet{}, std::make_unique<NoPadBackend>(), {injector, injector->new_holder()});
    auto [tx, rx] = vlm::channel<PadBindingSet>(4);
    auto lines = [&] {
        std::vector<std::string> out;
        for (const auto& e : capture.sink().events()) out.push_back(e.message);
        capture.sink().clear();
        return out;
    };
    auto set_with = [](bool enabled, std::uint32_t player, MouseMoveMode mode, std::size_t moves) {
        PadBindingSet set;
        set.enabled = enabled;
        set.player_index = player;
        set.mouse_move_mode = mode;
        for (std::size_t i = 0; i < moves; ++i)
            set.bindings.push_back({PadInputSource::raw_button(static_cast<std::uint8_t>(i)), {},
                                    vlm_joystick::types::MouseAction::move(RawDir::Up, 4)});
        return set;
    };

    worker.intake(rx);  // the first cycle always states the mouse counts
    EXPECT_EQ(lines(), std::vector<std::string>{"[joystick1] cfg mouse: move=0 button=0 mode=Relative keys_enabled=false"});
    // Values that change and change back within one drain write nothing.
    ASSERT_EQ(tx.try_send(set_with(true, 3, MouseMoveMode::Relative, 0)), vlm::SendStatus::sent);
    ASSERT_EQ(tx.try_send(set_with(false, 0, MouseMoveMode::Absolute, 0)), vlm::SendStatus::sent);
    worker.intake(rx);
    EXPECT_EQ(lines(), std::vector<std::string>{});  // another mode alone is no news
    EXPECT_EQ(worker.state().set.mouse_move_mode, MouseMoveMode::Absolute);
    ASSERT_EQ(tx.try_send(set_with(true, 1, MouseMoveMode::Absolute, 2)), vlm::SendStatus::sent);
    worker.intake(rx);
    EXPECT_EQ(lines(), (std::vector<std::string>{"[joystick1] cfg mouse: move=2 button=0 mode=Absolute keys_enabled=true",
                                                 "[joystick1] keys_enabled cambió: false → true",
                                                 "[joystick1] redirigido a bindings de Jugador2"}));
    tx.close();  // the application has gone: the set in force stays
    worker.intake(rx);
    EXPECT_EQ(worker.state().set.player_index, 1u);
}
