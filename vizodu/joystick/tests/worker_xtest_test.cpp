// The whole road from a scripted pad to real input: a worker thread
// injects through XTest on a private X server, and SDL windows receive the
// events, in another process and in this one.
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <sstream>
#include <thread>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/process.h"
#include "vizodu/joystick/controls.h"
#include "platform/pad_devices.h"
#include "platform/testing/x_error_counts.h"
#include "platform/x_errors.h"
#include "tests/support/private_x_server.h"
#include "vizodu/joystick/sdl_pad_backend.h"
#include "vizodu/joystick/tests/fake_pad_worker.h"
#include "vizodu/joystick/tests/virtual_pad.h"

// Xlib defines None and Status as macros: it comes after our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace vlm_joystick::worker;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;
using vlm_joystick::types::GamepadButton;
using vlm_joystick::types::MouseAction;

namespace {

// These constants serve on both sides of a test: as the source of a binding handed to the worker
// and, for kEast in the last test, as the value looked up in a report's active set.
const PadInputSource kSouth = PadInputSource::button(GamepadButton::South);
const PadInputSource kEast = PadInputSource::button(GamepadButton::East);
const PadInputSource kWest = PadInputSource::button(GamepadButton::West);
const PadInputSource kNorth = PadInputSource::button(GamepadButton::North);

// An X server of the test's own, with the input window that receives
// what the workers inject.
class PrivateXServer : public vlm_testing::PrivateXServer {
protected:
    // The input window in a process of its own, once it has the focus.
    std::optional<vlm::Process> start_input_window() {
        // The process id in the name keeps test processes that run at the same time from sharing a
        // file. The file's existence is the ready signal, so a leftover is removed before the
        // spawn; with it in place the wait below would end at once.
        auto ready = std::filesystem::path(::testing::TempDir()) / fmt::format("joystick_window_{}", ::getpid());
        std::filesystem::remove(ready);
        vlm::ProcessOptions options;
        options.argv = {VLM_TOOL_joystick_input_window, ready.string()};
        options.env = {{"DISPLAY", display_}, {"SDL_AUDIODRIVER", "dummy"}};
        auto window = vlm::Process::spawn(options);
        EXPECT_TRUE(window) << window.error().chain();
        if (!window) return std::nullopt;
        auto deadline = Clock::now() + 10s;
        // Three things end this wait: the file appears, 10 seconds pass, or the window's process
        // ends early. The loop does not tell them apart, so the file is looked for again below.
        while (!std::filesystem::exists(ready) && Clock::now() < deadline && window->running()) {
            (void)window->try_wait();
            std::this_thread::sleep_for(10ms);
        }
        // ASSERT macros work only in functions returning void, so failures here are recorded with
        // EXPECT and handed back as nullopt. The caller's ASSERT_TRUE(window) then ends the test.
        EXPECT_TRUE(std::filesystem::exists(ready)) << window->stderr_text();
        if (!std::filesystem::exists(ready)) return std::nullopt;
        return std::move(*window);
    }
    // Ends the input window with F12 and returns what it printed.
    std::string end_input_window(vlm::Process& window) {
        // The injected F12 goes to the window that has the focus, so the input window must still
        // hold it. Callers stop their worker first, which keeps its later key events out of the
        // text. The output is fetched after the wait for the process to end; a wait that runs out
        // is recorded, and the text so far is returned.
        auto injector = vlm::platform::make_x11_input_injector();
        EXPECT_TRUE(injector->key(XK_F12, true).ok());
        EXPECT_TRUE(injector->key(XK_F12, false).ok());
        EXPECT_TRUE(window.wait_for(10s)) << "the window did not end";
        return window.stdout_text();
    }
};

// A worker thread over the real injector with a scripted pad.
std::shared_ptr<FakePad> idle_pad() {
    auto pad = std::make_shared<FakePad>();
    pad->slot = {DeviceKind::XInput, 0, "Scripted"};
    // An empty reading is stored at the start because hold() writes through xinput-> without
    // testing it.
    pad->xinput = XInputReading{};
    return pad;
}

// Keeps its own shared pointers to the pad and injector given to the base, so a test can change
// the pad while the worker thread reads it. p and i are passed on without a move because the
// members initialised after the base still need them.
struct PadRig : FakePadWorker {
    std::shared_ptr<FakePad> pad;
    std::shared_ptr<vlm::platform::SharedInjector> injector;
    // hold() calls this without checking, and calling an empty std::function throws, so the
    // default is a function that does nothing. It runs on the test's own thread.
    std::function<void()> while_waiting = [] {};

    explicit PadRig(PadBindingSet set, std::shared_ptr<FakePad> p = idle_pad(),
                    std::shared_ptr<vlm::platform::SharedInjector> i =
                        std::make_shared<vlm::platform::SharedInjector>(vlm::platform::make_x11_input_injector()))
        : FakePadWorker(std::move(set), p, i), pad(p), injector(i) {}
    // The body runs before the members and the base are destroyed, so the stop is asked for while
    // the pad and injector pointers are still held. The worker is null when a test has already
    // reset it.
    ~PadRig() {
        if (worker) worker->stop(200ms);
    }
    // Holds exactly these buttons for a few worker cycles (at least
    // `cycles` reads of the pad, however slowly a loaded machine runs them).
    void hold(std::unordered_set<GamepadButton> buttons, std::chrono::milliseconds at_least = 40ms, int cycles = 3) {
        // The whole set is replaced, so a button left out of the call counts as released; hold({})
        // lets go of everything.
        pad->set([&](FakePad& p) { p.xinput->buttons = std::move(buttons); });
        // The count is taken after the buttons were changed, so the reads waited for below are
        // counted from the new state on.
        int reads = pad->read_count();
        auto until = Clock::now() + at_least;
        // Both conditions must be met: with the defaults, three more reads and 40 ms. On a slow
        // machine the reads decide, on a fast one the time. There is no deadline, so the worker
        // must be running and reading when hold() is called.
        while (pad->read_count() < reads + cycles || Clock::now() < until) {
            while_waiting();
            std::this_thread::sleep_for(2ms);
        }
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    // A final newline adds no empty entry, and empty text gives an empty vector: "keydown Up" and
    // "keyup Up", each ended by a newline, give two lines.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST_F(PrivateXServer, PadButtonsReachAnotherProgramsWindowAsKeysAndMouse) {
    auto window = start_input_window();
    ASSERT_TRUE(window);

    PadBindingSet set;
    set.enabled = true;
    // ArrowUp is listed as a navigation key and Char:a is not. Both must arrive here because the
    // focused window belongs to another process; the same pair meets a window of this process in
    // TheFrontEndsOwnWindowGetsOnlyNavigationKeys, where only ArrowUp gets through.
    set.nav_keys = {"ArrowUp"};
    set.bindings = {{kSouth, {"ArrowUp", "", "", ""}, {}},
                    {kEast, {"Char:a", "", "", ""}, {}},
                    {kWest, {}, MouseAction::button(MouseButton::Left)},
                    {kNorth, {}, MouseAction::move(RawDir::Right, 2)}};
    {
        PadRig rig(std::move(set));
        // The idle holds before and between the presses make the worker see each release before
        // the next button goes down. The exact order of lines compared below depends on that.
        rig.hold({});
        rig.hold({GamepadButton::South});
        rig.hold({});
        rig.hold({GamepadButton::East});
        rig.hold({});
        rig.hold({GamepadButton::West});
        rig.hold({});
        // Each cycle the button is held moves the pointer by a pixel or more.
        rig.hold({GamepadButton::North}, 100ms, 6);
        rig.hold({});
        EXPECT_TRUE(rig.worker->stop(200ms));
        // With the handle gone, the rig's destructor finds no worker and skips its second stop.
        rig.worker.reset();
        std::this_thread::sleep_for(100ms);
    }
    const std::string printed = end_input_window(*window);
    auto lines = lines_of(printed);
    std::vector<std::string> keys_and_buttons;
    int moved_right = 0;
    for (const auto& line : lines) {
        if (line.starts_with("motion ")) {
            int dx = 0, dy = 0;
            // Only movement straight to the right is added up, so a motion line with any vertical
            // or leftward part cannot help the test pass. How the distance is split over motion
            // lines does not matter.
            if (std::sscanf(line.c_str(), "motion %d %d", &dx, &dy) == 2 && dx > 0 && dy == 0) moved_right += dx;
        } else {
            keys_and_buttons.push_back(line);
        }
    }
    EXPECT_EQ(keys_and_buttons, (std::vector<std::string>{"keydown Up", "keyup Up", "keydown A", "keyup A",
                                                          "buttondown 1", "buttonup 1"}))
        << printed;
    // Six cycles of at least one pixel each make six pixels or more; asking for four leaves a
    // margin of two.
    EXPECT_GE(moved_right, 4) << printed;
}

TEST_F(PrivateXServer, AVirtualPadPressReachesAWindowAndUnpluggingItWhileHeldReleasesTheKey) {
    auto window = start_input_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(vlm::platform::init_pad_devices());
    auto pad = attach_virtual_pad("Plain Pad", true, 0x1234);

    PadBindingSet set;
    set.enabled = true;
    set.bindings = {{kSouth, {"Char:a", "", "", ""}, {}}};
    // Nothing is sent through setup_tx and report_rx is not read, but both live until the test
    // returns, so the worker's channels stay open while it runs.
    auto [setup_tx, setup_rx] = vlm::channel<PadBindingSet>(4);
    auto [report_tx, report_rx] = vlm::channel<PadReport>(8);
    auto worker = spawn_joystick_worker(std::move(set), std::move(setup_rx), std::move(report_tx),
                                        make_sdl_pad_backend(0),
                                        std::make_shared<vlm::platform::SharedInjector>(
                                            vlm::platform::make_x11_input_injector()));
    ASSERT_TRUE(worker);
    // SDL's pad state moves only when the main thread pumps it, as the
    // cabinet's event loop does every frame.
    auto pump_for = [](std::chrono::milliseconds span) {
        // A span of 10 ms gives about five updates, 2 ms apart.
        for (auto until = Clock::now() + span; Clock::now() < until;) {
            SDL_JoystickUpdate();
            std::this_thread::sleep_for(2ms);
        }
    };
    Display* dpy = XOpenDisplay(display_.c_str());
    ASSERT_NE(dpy, nullptr);
    auto a_is_down = [&] {
        // XQueryKeymap fills 32 bytes with one bit for each of 256 keycodes. Keycode 38, for
        // example, is bit 6 of byte 4: 38 / 8 is 4 and 38 % 8 is 6. This asks the server for the
        // key's state, so it does not depend on what the window has printed.
        char keys[32];
        XQueryKeymap(dpy, keys);
        const KeyCode code = XKeysymToKeycode(dpy, XK_a);
        return (keys[code / 8] & (1 << (code % 8))) != 0;
    };
    // Waits, pumping, until the key is in the wanted state (at most 3 s on
    // a loaded machine).
    auto pump_until_a = [&](bool down) {
        // The key is read once more after the loop, so a change during the last pump still counts,
        // and running out of time returns false.
        for (auto until = Clock::now() + 3s; Clock::now() < until && a_is_down() != down;) pump_for(10ms);
        return a_is_down() == down;
    };
    pump_for(100ms);
    SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_TRUE(pump_until_a(true));
    // The virtual button is not set back to 0, so the release expected next has to come from the
    // worker's answer to the lost pad.
    detach_virtual_pad(pad);  // pulled out with A still down
    EXPECT_TRUE(pump_until_a(false)) << "the key stayed down after the pad was unplugged";
    pump_for(50ms);
    XCloseDisplay(dpy);
    EXPECT_TRUE(worker->stop(200ms));
    // SDL is shut down only after the worker has been told to stop, because its backend reads the
    // pad through SDL.
    SDL_Quit();

    const std::string printed = end_input_window(*window);
    auto lines = lines_of(printed);
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("motion "); });
    EXPECT_EQ(lines, (std::vector<std::string>{"keydown A", "keyup A"})) << printed;
}

// The demo's controls.json, as vlm_make_demo writes it and the cabinet
// reads it: pad 1 on, its D-pad turning the wheel, A selecting, B going
// back and Back opening the sidebar, pressed on an SDL virtual pad.
TEST_F(PrivateXServer, TheDemosPadBindingsDriveTheWheel) {
#ifndef VLM_TOOL_vlm_make_demo
    GTEST_SKIP() << "vlm_make_demo is not built";
#else
    auto demo = vlm::TempDir::create("vlm-demo-pad").value();
    auto made = vlm::run_capture({VLM_TOOL_vlm_make_demo, demo.path().string()}, 60s);
    // The message depends on how the tool failed: its error output if it ran and returned a
    // failure, the error chain if no result came back at all.
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    const auto controls = vlm_joystick::controls::load_controls_config(demo.path());
    ASSERT_TRUE(controls.joy_pads[0].enabled);
    // Pad indices count from zero: index 0 is the pad called joystick1 in the log and pad 1 in the
    // settings. The backend below is made for the same index.
    PadBindingSet set = build_pad_bindings(0, resolve_active_profile(controls, ""));
    ASSERT_TRUE(set.enabled);

    auto window = start_input_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(vlm::platform::init_pad_devices());
    auto pad = attach_virtual_pad("Plain Pad", true, 0x1234);
    auto [setup_tx, setup_rx] = vlm::channel<PadBindingSet>(4);
    auto [report_tx, report_rx] = vlm::channel<PadReport>(8);
    auto worker = spawn_joystick_worker(std::move(set), std::move(setup_rx), std::move(report_tx),
                                        make_sdl_pad_backend(0),
                                        std::make_shared<vlm::platform::SharedInjector>(
                                            vlm::platform::make_x11_input_injector()));
    ASSERT_TRUE(worker);
    auto pump_for = [](std::chrono::milliseconds span) {
        for (auto until = Clock::now() + span; Clock::now() < until;) {
            SDL_JoystickUpdate();
            std::this_thread::sleep_for(2ms);
        }
    };
    pump_for(100ms);
    // One button at a time goes down and up again, so each must give one keydown and keyup pair,
    // in this order: D-pad down gives Down, D-pad up gives Up, A gives Return, B gives Escape and
    // Back gives 5.
    for (auto button : {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_A,
                        SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_BACK}) {
        SDL_JoystickSetVirtualButton(pad.joystick, button, 1);
        pump_for(200ms);
        SDL_JoystickSetVirtualButton(pad.joystick, button, 0);
        pump_for(200ms);
    }
    EXPECT_TRUE(worker->stop(200ms));
    detach_virtual_pad(pad);
    SDL_Quit();

    const std::string printed = end_input_window(*window);
    auto lines = lines_of(printed);
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("motion "); });
    EXPECT_EQ(lines, (std::vector<std::string>{"keydown Down", "keyup Down", "keydown Up", "keyup Up",
                                               "keydown Return", "keyup Return", "keydown Escape", "keyup Escape",
                                               "keydown 5", "keyup 5"}))
        << printed;
#endif
}

TEST_F(PrivateXServer, TheFrontEndsOwnWindowGetsOnlyNavigationKeys) {
    vlm::log::ScopedCapture capture;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("cabinet", 0, 0, 200, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto deadline = Clock::now() + 10s;
    // SDL learns of a focus change only by pumping events, and a request made before the window is
    // viewable may come to nothing, so it is repeated every 20 ms.
    while (SDL_GetKeyboardFocus() != window && Clock::now() < deadline) {
        SDL_SetWindowInputFocus(window);
        SDL_PumpEvents();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), window);
    // Events left over from opening the window are thrown away, so the keys collected later come
    // from the rig.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    std::vector<std::string> keys;
    // This polls SDL on the test's thread, which opened the video, and is handed to the rig to run
    // inside hold(). Auto-repeated keydowns are skipped, so a key held for long still counts as
    // one press.
    auto drain = [&] {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && !e.key.repeat)
                keys.push_back(fmt::format("{} {}", e.type == SDL_KEYDOWN ? "keydown" : "keyup",
                                           SDL_GetKeyName(e.key.keysym.sym)));
    };
    PadBindingSet set;
    set.enabled = true;
    set.nav_keys = {"ArrowUp"};
    set.bindings = {{kSouth, {"ArrowUp", "", "", ""}, {}}, {kEast, {"Char:a", "", "", ""}, {}}};
    {
        PadRig rig(std::move(set));
        rig.while_waiting = drain;
        rig.hold({});
        rig.hold({GamepadButton::South});
        rig.hold({});
        rig.hold({GamepadButton::East});
        // The longer last wait gives a late or wrongly injected key time to arrive before the
        // result is compared.
        rig.hold({}, 100ms);
    }
    drain();
    SDL_DestroyWindow(window);
    SDL_Quit();
    EXPECT_EQ(keys, (std::vector<std::string>{"keydown Up", "keyup Up"}));
    EXPECT_TRUE(capture.sink().contains("[joystick1] foreground=VLM — suprimiendo (no-nav): [\"Char:a\"]"));
    EXPECT_TRUE(capture.sink().contains(fmt::format("fg_pid={} self=true", ::getpid())));
}

TEST_F(PrivateXServer, ForegroundProcessFromTheActiveWindowElseTheFocusAncestor) {
    Display* dpy = XOpenDisplay(display_.c_str());
    ASSERT_NE(dpy, nullptr);
    Window root = DefaultRootWindow(dpy);
    auto make_window = [&](Window parent, std::optional<unsigned long> pid, const char* title) {
        Window w = XCreateSimpleWindow(dpy, parent, 0, 0, 50, 50, 0, 0, 0);
        // Xlib takes format 32 property data as an array of long, even where a long has 64 bits,
        // so the pid is held as unsigned long. Without a pid the property is not set at all.
        if (pid)
            XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&*pid), 1);
        if (title) XStoreName(dpy, w, title);
        XMapWindow(dpy, w);
        return w;
    };
    // inner has neither pid nor title and sits inside game. With the focus on inner, the injector
    // must climb to the parent to answer 4321 and "Juego".
    Window game = make_window(root, 4321, "Juego");
    Window inner = make_window(game, std::nullopt, nullptr);
    Window other = make_window(root, 99, "Otro");
    // Xlib buffers requests; XSync returns once the server has handled them. Each change in this
    // test is followed by one, so that foreground() sees it. Here it also has the windows mapped
    // before one gets the focus, which X refuses to a window that is not viewable.
    XSync(dpy, False);

    auto injector = vlm::platform::make_x11_input_injector();
    XSetInputFocus(dpy, inner, RevertToParent, CurrentTime);
    XSync(dpy, False);
    auto fg = injector->foreground();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->pid, 4321u);
    EXPECT_EQ(fg->title, "Juego");

    // A window manager's active window wins over the focus.
    Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    unsigned long id = other;
    XChangeProperty(dpy, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(dpy, False);
    fg = injector->foreground();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->pid, 99u);

    // An active window that names no process leaves the focus to decide;
    // a vanished one too.
    id = inner;
    XChangeProperty(dpy, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(dpy, False);
    EXPECT_EQ(injector->foreground()->pid, 4321u);
    XDestroyWindow(dpy, other);
    id = other;
    // The server does not check a window id stored in a property, so the id of the destroyed
    // window can be published like any other.
    XChangeProperty(dpy, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(dpy, False);
    EXPECT_EQ(injector->foreground()->pid, 4321u);

    // The active window property still names the destroyed window, and now no window has the focus
    // either, so there is no process left to report.
    XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
    XSync(dpy, False);
    EXPECT_FALSE(injector->foreground());
    XCloseDisplay(dpy);
}

// A game opens and closes its window again and again while a pad worker
// reads the foreground window for every change of the pad, with SDL's
// video open in this process as in the cabinet: an X error on the
// worker's connection ends nothing, and the worker goes on.
TEST_F(PrivateXServer, AGameWindowClosingWhileThePadWorkerReadsItEndsNothing) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Xlib keeps one error handler for the whole process and the last one set is in force, so this
    // comes after SDL has opened its video.
    vlm::platform::install_x_error_handler();
    Display* game = XOpenDisplay(display_.c_str());
    ASSERT_NE(game, nullptr);
    const Atom pid_atom = XInternAtom(game, "_NET_WM_PID", False);
    const Atom active = XInternAtom(game, "_NET_ACTIVE_WINDOW", False);
    // The counts are compared with this starting point, not with zero: own must grow during the
    // test and other must stay the same.
    const auto errors_before = vlm::platform::testing::x_error_counts();

    PadBindingSet set;
    set.enabled = true;
    set.bindings = {{kSouth, {"Char:a", "", "", ""}, {}}};
    PadRig rig(std::move(set));
    // At least 300 windows, and more until one of the worker's reads met a
    // window that had gone.
    auto met_a_gone_window = [&] { return vlm::platform::testing::x_error_counts().own > errors_before.own; };
    // If a gone window is met in pass 120, the loop still runs to 300; if first met in pass 900,
    // it ends after that pass. If none is met it gives up at 5000, and the check after the loop
    // fails.
    for (int i = 0; i < 300 || (!met_a_gone_window() && i < 5000); ++i) {
        // South is down in even passes and up in odd ones, so each pass changes the pad and gives
        // the worker a reason to read the foreground while this pass's window comes and goes.
        rig.pad->set([&](FakePad& p) {
            p.xinput->buttons.clear();
            if (i % 2 == 0) p.xinput->buttons.insert(GamepadButton::South);
        });
        Window w = XCreateSimpleWindow(game, DefaultRootWindow(game), 0, 0, 60, 60, 0, 0, 0);
        const unsigned long pid = 5000 + static_cast<unsigned long>(i);
        XChangeProperty(game, w, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(game, w);
        const unsigned long id = w;
        XChangeProperty(game, DefaultRootWindow(game), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
        XSetInputFocus(game, w, RevertToPointerRoot, CurrentTime);
        XSync(game, False);
        // The window lives on for 0 to 3000 microseconds, in steps of 500: pass 9 waits 1000. The
        // varying wait moves the destruction to different points of the worker's read.
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 7)));
        XDestroyWindow(game, w);
        XSync(game, False);
    }
    // Still reading: the pad's next change is seen and reported.
    rig.pad->set([](FakePad& p) { p.xinput->buttons = {GamepadButton::East}; });
    bool east_seen = false;
    // Reports queued during the loop may come first and are passed over. One deadline of 10
    // seconds covers them all; a receive that brings no report ends the loop with east_seen still
    // false.
    for (auto until = Clock::now() + 10s; !east_seen;) {
        auto r = rig.reports.recv_until(until);
        if (!r) break;
        east_seen = r->active.contains(kEast);
    }
    EXPECT_TRUE(east_seen);
    EXPECT_TRUE(met_a_gone_window());
    EXPECT_TRUE(rig.worker->stop(2s));
    // The worker is ended before the final comparison, so that its reads no longer add to the
    // counts.
    rig.worker.reset();
    EXPECT_EQ(vlm::platform::testing::x_error_counts().other, errors_before.other);
    XCloseDisplay(game);
    SDL_Quit();
}
