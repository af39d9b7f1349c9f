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

#include "common/log.h"
#include "common/process.h"
#include "vizodu/joystick/tests/fake_pad_worker.h"

// Xlib defines None and Status as macros: it comes after our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace vlm_joystick::worker;
using namespace std::chrono_literals;
using testing::Contains;
using testing::Not;
using vlm_joystick::types::GamepadButton;
using vlm_joystick::types::MouseAction;

namespace {

const PadInputSource kSouth = PadInputSource::button(GamepadButton::South);
const PadInputSource kEast = PadInputSource::button(GamepadButton::East);
const PadInputSource kWest = PadInputSource::button(GamepadButton::West);
const PadInputSource kNorth = PadInputSource::button(GamepadButton::North);

// An X server of the test's own, so that no other test's window takes the
// focus or the injected input.
class PrivateXServer : public testing::Test {
protected:
    void SetUp() override {
        auto xvfb = vlm::find_tool("", "Xvfb");
        if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
        vlm::ProcessOptions options;
        options.argv = {xvfb->string(), "-displayfd", "1", "-ac", "-nolisten", "tcp", "-screen", "0", "640x480x24"};
        options.out = vlm::Stdio::pipe;
        options.err = vlm::Stdio::discard;
        auto server = vlm::Process::spawn(options);
        ASSERT_TRUE(server) << server.error().chain();
        server_.emplace(std::move(*server));
        std::string number;
        char c = 0;
        while (::read(server_->stdout_fd(), &c, 1) == 1 && c != '\n') number += c;
        ASSERT_FALSE(number.empty()) << "the X server named no display";
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    void TearDown() override {
        if (server_) {
            server_->signal(SIGTERM);
            (void)server_->wait_for(5s);
        }
    }

    std::string display_;
    std::optional<vlm::Process> server_;
};

// A worker thread over the real injector with a scripted pad.
std::shared_ptr<FakePad> idle_pad() {
    auto pad = std::make_shared<FakePad>();
    pad->slot = {DeviceKind::XInput, 0, "Scripted"};
    pad->xinput = XInputReading{};
    return pad;
}

struct PadRig : FakePadWorker {
    std::shared_ptr<FakePad> pad;
    std::shared_ptr<vlm::platform::SharedInjector> injector;
    std::function<void()> while_waiting = [] {};

    explicit PadRig(PadBindingSet set, std::shared_ptr<FakePad> p = idle_pad(),
                    std::shared_ptr<vlm::platform::SharedInjector> i =
                        std::make_shared<vlm::platform::SharedInjector>(vlm::platform::make_x11_input_injector()))
        : FakePadWorker(std::move(set), p, i), pad(p), injector(i) {}
    ~PadRig() {
        if (worker) worker->stop(200ms);
    }
    // Holds exactly these buttons for a few worker cycles.
    void hold(std::unordered_set<GamepadButton> buttons, std::chrono::milliseconds at_least = 40ms) {
        pad->set([&](FakePad& p) { p.xinput->buttons = std::move(buttons); });
        int reads = pad->read_count();
        auto until = Clock::now() + at_least;
        while (pad->read_count() < reads + 3 || Clock::now() < until) {
            while_waiting();
            std::this_thread::sleep_for(2ms);
        }
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST_F(PrivateXServer, PadButtonsReachAnotherProgramsWindowAsKeysAndMouse) {
    auto ready = std::filesystem::path(::testing::TempDir()) / fmt::format("joystick_window_{}", ::getpid());
    std::filesystem::remove(ready);
    vlm::ProcessOptions options;
    options.argv = {VLM_TOOL_joystick_input_window, ready.string()};
    options.env = {{"DISPLAY", display_}, {"SDL_AUDIODRIVER", "dummy"}};
    auto window = vlm::Process::spawn(options);
    ASSERT_TRUE(window) << window.error().chain();
    auto deadline = Clock::now() + 10s;
    while (!std::filesystem::exists(ready) && Clock::now() < deadline && window->running()) {
        (void)window->try_wait();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(ready)) << window->stderr_text();

    PadBindingSet set;
    set.enabled = true;
    set.nav_keys = {"ArrowUp"};
    set.bindings = {{kSouth, {"ArrowUp", "", "", ""}, {}},
                    {kEast, {"Char:a", "", "", ""}, {}},
                    {kWest, {}, MouseAction::button(MouseButton::Left)},
                    {kNorth, {}, MouseAction::move(RawDir::Right, 2)}};
    {
        PadRig rig(std::move(set));
        rig.hold({});
        rig.hold({GamepadButton::South});
        rig.hold({});
        rig.hold({GamepadButton::East});
        rig.hold({});
        rig.hold({GamepadButton::West});
        rig.hold({});
        rig.hold({GamepadButton::North}, 100ms);
        rig.hold({});
        EXPECT_TRUE(rig.worker->stop(200ms));
        rig.worker.reset();
        std::this_thread::sleep_for(100ms);
        auto& system = rig.injector->system();
        ASSERT_TRUE(system.key(XK_F12, true).ok());
        ASSERT_TRUE(system.key(XK_F12, false).ok());
    }
    auto status = window->wait_for(10s);
    ASSERT_TRUE(status) << "the window did not end";
    auto lines = lines_of(window->stdout_text());
    std::vector<std::string> keys_and_buttons;
    int moved_right = 0;
    for (const auto& line : lines) {
        if (line.starts_with("motion ")) {
            int dx = 0, dy = 0;
            if (std::sscanf(line.c_str(), "motion %d %d", &dx, &dy) == 2 && dx > 0 && dy == 0) moved_right += dx;
        } else {
            keys_and_buttons.push_back(line);
        }
    }
    EXPECT_EQ(keys_and_buttons, (std::vector<std::string>{"keydown Up", "keyup Up", "keydown A", "keyup A",
                                                          "buttondown 1", "buttonup 1"}))
        << window->stdout_text();
    EXPECT_GE(moved_right, 4) << window->stdout_text();
}

TEST_F(PrivateXServer, TheFrontEndsOwnWindowGetsOnlyNavigationKeys) {
    vlm::log::ScopedCapture capture;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("cabinet", 0, 0, 200, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto deadline = Clock::now() + 10s;
    while (SDL_GetKeyboardFocus() != window && Clock::now() < deadline) {
        SDL_SetWindowInputFocus(window);
        SDL_PumpEvents();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), window);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    std::vector<std::string> keys;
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
        if (pid)
            XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&*pid), 1);
        if (title) XStoreName(dpy, w, title);
        XMapWindow(dpy, w);
        return w;
    };
    Window game = make_window(root, 4321, "Juego");
    Window inner = make_window(game, std::nullopt, nullptr);
    Window other = make_window(root, 99, "Otro");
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
    XChangeProperty(dpy, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(dpy, False);
    EXPECT_EQ(injector->foreground()->pid, 4321u);

    XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
    XSync(dpy, False);
    EXPECT_FALSE(injector->foreground());
    XCloseDisplay(dpy);
}
