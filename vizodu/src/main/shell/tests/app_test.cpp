// Construction of the application state.
#include <fstream>
#include <sstream>
#include <thread>

#include <cerrno>
#include <cstddef>
#include <iterator>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "platform/testing/input_injection_fake.h"
#include "platform/testing/input_injection_fake.h"
#include "vizodu/core/database_state.h"
#include "vizodu/joystick/pad_backend_fake.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "platform/testing/key_state_fake.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;

namespace {

// Builds an App from a temporary data folder and checks what creation leaves in its fields, in the
// captured log, in the diagnostics file and in the state database. DataFolder prepares the folder
// first, and its make() then fills the services with fakes and hands everything to the settled-app
// helper. A log capture has to exist before make() runs, because creation itself writes the lines
// that are checked. Tests that go through shutdown call run_on_close and then look at what it
// released or saved.
std::vector<SystemEntry> entries(std::initializer_list<const char*> names) {
    std::vector<SystemEntry> out;
    for (auto n : names) out.push_back({n, fs::path("/db") / (std::string(n) + ".sqlite")});
    return out;
}

std::vector<std::string> names_of(const std::vector<SystemEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison in the caller and not as an error here.
std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A data folder with a Databases folder and, optionally, a stored order.
struct DataFolder {
    // Must stay declared before `diag`, whose initializer reads this folder's path; members are
    // initialized in declaration order.
    vlm::TempDir dir = vlm::TempDir::create().value();
    fs::path diag = dir.path() / "diag.txt";

    // With `databases` false the constructor returns at once, so a `systems_order` passed along
    // with it would never be stored.
    explicit DataFolder(std::optional<std::string> systems_order = std::nullopt, bool databases = true) {
        if (!databases) return;
        fs::create_directory(dir.path() / "databases");  // found whatever its case
        // `db` lives only in this block, so it is gone before make() lets the App open the same
        // file. Without an order no database file is created here.
        if (systems_order) {
            auto db = vlm_core::database::StateDb::open(dir.path() / "databases" / "vlm_state.db").value();
            EXPECT_TRUE(db.set("systems_order", *systems_order));
        }
    }

    // `adjust` runs after the defaults and the player factory are set, so a test can replace
    // whichever service it needs. A null `swf` leaves the factory that AppServices starts with.
    App make(std::vector<SystemEntry> systems, VelmoraConfig config = {}, SwfPlayerFactory swf = nullptr,
             const std::function<void(AppServices&)>& adjust = nullptr) {
        AppServices services;
        services.swf_diag_path = diag;
        auto keys = std::make_shared<vlm::platform::FakeKeyState>();
        // Return counts as held while the App is created, which is how it comes to be in
        // keys_held_at_start in the configuration test.
        keys->down = {SDL_SCANCODE_RETURN};
        services.key_state = keys;
        if (swf) services.make_swf_player = std::move(swf);
        if (adjust) adjust(services);
        return vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl" / "RocketLauncher.exe", std::move(systems), std::move(config),
                           1, std::move(services));
    }
};

}  // namespace

TEST(SystemsOrder, ParsesOnlyAnArrayOfStrings) {
    EXPECT_EQ(parse_systems_order(R"( ["B", "X", "A\u00e9"] )"), (std::vector<std::string>{"B", "X", "A\xC3\xA9"}));
    // An empty array is a successful parse with no names, which differs from the "no value" that
    // the malformed texts below give.
    EXPECT_EQ(parse_systems_order("[]"), std::vector<std::string>{});
    for (std::string_view bad : {"[1, 2]", "[\"A\",]", "[\"A\"] x", "not json", "{\"a\": 1}", "", "[\"A\""})
        EXPECT_FALSE(parse_systems_order(bad)) << bad;
}

TEST(AppCreate, AppliesTheStoredOrderAndLogsIt) {
    DataFolder folder(R"(["B","X","A"])");
    vlm::log::ScopedCapture capture;
    auto app = folder.make(entries({"A", "B", "C"}));
    EXPECT_TRUE(app.state_db);
    // The stored order is B, X, A. X matches no discovered system and is dropped; C is missing
    // from the stored order and goes after the ordered ones, which gives B, A, C.
    EXPECT_EQ(names_of(app.systems), (std::vector<std::string>{"B", "A", "C"}));
    bool logged = false;
    for (const auto& e : capture.sink().events())
        if (e.message == "[systems_order] orden de Velmora aplicado a la rueda") {
            logged = true;
            EXPECT_EQ(e.fields.at(0).value, "3");
        }
    EXPECT_TRUE(logged);
    run_on_close(app);
}

TEST(AppCreate, UnusableStoredOrderKeepsDiscoveryOrderSilently) {
    // The three texts reach the same result by two routes: "[]" parses but names nothing, while
    // "[1,2]" and "nope" do not parse at all.
    for (std::string stored : {"[]", "[1,2]", "nope"}) {
        DataFolder folder(stored);
        vlm::log::ScopedCapture capture;
        auto app = folder.make(entries({"A", "B", "C"}));
        EXPECT_EQ(names_of(app.systems), (std::vector<std::string>{"A", "B", "C"})) << stored;
        EXPECT_FALSE(capture.sink().contains("systems_order"));
    }
}

TEST(AppCreate, MissingStateDatabaseLeavesAUsableApp) {
    DataFolder folder(std::nullopt, /*databases=*/false);
    vlm::log::ScopedCapture capture;
    // No systems are passed either, so no_systems is expected to be true here, against false in
    // the configuration test, which passes one entry.
    auto app = folder.make({});
    EXPECT_FALSE(app.state_db);
    EXPECT_TRUE(app.no_systems);
    EXPECT_TRUE(capture.sink().contains("No se pudo abrir vlm_state.db"));
    run_on_close(app);  // every user checks for the missing database
}

TEST(AppCreate, FieldsFromTheConfiguration) {
    DataFolder folder;
    VelmoraConfig config;
    config.vlm_start_system = "Main Menu";
    config.vlm_sound_mode = "wheel_only";
    config.vlm_crt_mode = "scanline_only";
    config.vlm_crt_enabled = false;
    config.vlm_width = 800;
    config.vlm_height = 600;
    config.vlm_fullscreen = false;
    config.vlm_sound_volume = 0.5f;
    auto app = folder.make(entries({"A"}), config);
    EXPECT_EQ(app.system_stack, (std::vector<SystemStackEntry>{{"Main Menu", 0}}));
    EXPECT_EQ(app.sound_mode, 3);
    EXPECT_TRUE(app.crt_scanline_only);
    EXPECT_FALSE(app.crt_enabled);
    EXPECT_EQ(app.window_size, (std::array<std::uint32_t, 2>{800, 600}));
    EXPECT_FALSE(app.fullscreen);
    EXPECT_FLOAT_EQ(app.sound_volume, 0.5f);
    EXPECT_EQ(app.language, 1);
    EXPECT_EQ(app.current_system, "Main Menu");
    EXPECT_EQ(app.profile_system, "Main Menu");
    EXPECT_FALSE(app.no_systems);
    // The two generations start one apart, 0 and 1, so a new App does not begin with matching
    // values.
    EXPECT_EQ(app.press_generation, 0u);
    EXPECT_EQ(app.guard_generation, 1u);
    EXPECT_TRUE(app.event_loop_active);
    EXPECT_FLOAT_EQ(app.wheel_alpha, 1.0f);
    EXPECT_FLOAT_EQ(app.attract_timeout_secs, 300.0f);
    EXPECT_FLOAT_EQ(app.last_resize_at, -9999.0f);
    EXPECT_EQ(app.last_entrance_variant, 4);
    EXPECT_EQ(app.render_rng, 0x123456789abcdef0ULL);
    EXPECT_EQ(app.keys_held_at_start.count(SDL_SCANCODE_RETURN), 1u);
    EXPECT_EQ(app.profile_keys.key_up, "ArrowUp");  // no controls.json: the built-in profile
    // Creation needs neither a window nor a renderer; both are still empty afterwards, which lets
    // these tests run without a display.
    EXPECT_FALSE(app.window);
    EXPECT_FALSE(app.renderer);
    run_on_close(app);
}

TEST(AppCreate, SystemStackAndSoundModeRules) {
    // "Main Menu" is the bottom of the stack and is not pushed twice. Another name goes on top of
    // it, and so does an empty one.
    EXPECT_EQ(initial_system_stack("Main Menu").size(), 1u);
    EXPECT_EQ(initial_system_stack("MAME"), (std::vector<SystemStackEntry>{{"Main Menu", 0}, {"MAME", 0}}));
    EXPECT_EQ(initial_system_stack(""), (std::vector<SystemStackEntry>{{"Main Menu", 0}, {"", 0}}));
    // Names are compared exactly, case included: "None" gives 0, the code of "all", and not the 1
    // of "none". Unknown and empty texts fall back to 0 as well.
    const std::pair<std::string_view, int> modes[] = {
        {"all", 0}, {"none", 1}, {"click_only", 2}, {"wheel_only", 3}, {"None", 0}, {"Wheel_only", 0}, {"", 0}};
    for (auto [text, code] : modes) EXPECT_EQ(sound_mode_code(text), code) << text;
}

TEST(AppCreate, FourPadWorkersReadTheirPadsAndReleaseEverythingAtExit) {
    using namespace vlm_joystick::worker;
    using vlm_joystick::types::GamepadButton;
    DataFolder folder;
    auto system = std::make_shared<vlm::platform::FakeInputInjector>();
    auto injector = std::make_shared<vlm::platform::SharedInjector>(system);
    // Pad 3 has a controller; the others find no device.
    auto pad = std::make_shared<FakePad>();
    // Written directly because no worker exists yet. Once the App runs, a worker thread reads this
    // pad, so the later change goes through set().
    pad->slot = {DeviceKind::XInput, 0, "Pad"};
    pad->xinput = XInputReading{};
    vlm::log::ScopedCapture capture;
    auto app = folder.make({}, {}, nullptr, [&](AppServices& services) {
        services.injector = injector;
        // The index counts from 0, so 2 is the third worker, the one that logs as "[joystick3]". A
        // null backend does not stop the other workers from starting, as the loop below checks.
        services.make_pad_backend = [&](std::size_t i) -> std::unique_ptr<PadBackend> {
            if (i == 2) return std::make_unique<FakePadBackend>(pad);
            return nullptr;
        };
    });
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(app.joystick_workers[i]);
        const std::string started = "[joystick" + std::to_string(i + 1) + "] hilo arrancado";
        // The line is written by the worker's own thread, so it may not be there yet when make()
        // returns; the test polls for it.
        EXPECT_TRUE(vlm::testing::wait_until([&] { return capture.sink().contains(started); })) << started;
        ASSERT_TRUE(app.pad_setup_senders[i]);
        ASSERT_TRUE(app.pad_reports[i]);
    }
    PadSetup fresh;
    fresh.pad_index = 2;
    fresh.enabled = true;
    fresh.bindings = {{PadInputSource::button(GamepadButton::South), {"Enter", "", "", ""}, {}}};
    ASSERT_EQ(app.pad_setup_senders[2]->try_send(fresh), vlm::SendStatus::sent);
    pad->set([](FakePad& p) { p.xinput->buttons = {GamepadButton::South}; });
    // The result is not checked here: after a timeout the next assertion fails and prints the
    // events that did arrive.
    vlm::testing::wait_until([&] { return !system->events().empty(); });
    ASSERT_EQ(system->events(), std::vector<std::string>{"key 0xff0d down"});
    EXPECT_GT(app.pad_reports[2]->size(), 0u);
    update(app, 0.016f);
    EXPECT_EQ(app.pad_reports[2]->size(), 0u);  // the frame empties the reports

    // The button is still held at this point, so the "up" event expected below can only come from
    // the shutdown releasing the key.
    run_on_close(app);
    for (auto& worker : app.joystick_workers) EXPECT_FALSE(worker);
    EXPECT_EQ(system->events(), (std::vector<std::string>{"key 0xff0d down", "key 0xff0d up"}));
}

TEST(AppCreate, AJoystickWorkerThatCannotStartIsAnErrorNotAnExit) {
    // In a child that the system refuses any new thread.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        namespace worker = vlm_joystick::worker;
        auto [setup_tx, setup_rx] = vlm::channel<PadSetup>(4);
        auto [report_tx, report_rx] = vlm::channel<worker::PadReport>(8);
        auto injector = std::make_shared<vlm::platform::SharedInjector>(
            std::make_shared<vlm::platform::FakeInputInjector>());
        auto backend = std::make_unique<worker::NoPadBackend>();
        // The child refuses itself every new thread: clone fails with
        // EAGAIN, as when the system runs out of threads or memory. (A limit
        // on the address space is not enough: a thread that ended earlier in
        // the process leaves its stack cached for the next one.)
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        // How the filter runs: for clone the first test jumps over the second, straight to the
        // EAGAIN return. For clone3 the second test falls through to the same return. Another call
        // number skips one instruction and is allowed.
        struct sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        // The no-new-privileges flag has to be set first, since the kernel otherwise refuses a
        // filter from an unprivileged process. Exit code 3 means that this setup failed.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(3);
        auto spawned = worker::spawn_joystick_worker(PadSetup{}, std::move(setup_rx), std::move(report_tx),
                                                     std::move(backend), injector);
        // Exit codes tell the parent what happened: 0 is the expected error text, 1 a worker that
        // started after all, 2 an error with another text.
        if (spawned) ::_exit(1);
        ::_exit(spawned.error().chain().find("no se pudo arrancar hilo joystick") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, for example after an uncaught exception; the exit code
    // would then mean nothing.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AppCreate, SwfDiagnosticsAroundTheSeedPlayer) {
    struct Player : SwfThemePlayer {
        vlm::Status load(const std::filesystem::path&) override { return {}; }
        vlm::Result<std::optional<vlm_swf_runtime::SwfFrame>> readback(double) override { return std::nullopt; }
        vlm::Status send_event(vlm_swf_runtime::SwfPlayerEvent) override { return {}; }
        void set_dimensions(std::uint32_t, std::uint32_t) override {}
        std::optional<vlm_swf_runtime::SwfGpuContext> shared_context() const override { return std::nullopt; }
    };
    for (bool works : {true, false}) {
        SCOPED_TRACE(works ? "player made" : "player failed");
        DataFolder folder;
        std::string diag_path = folder.diag.string();
        vlm::log::ScopedCapture capture;
        // The factory appends its own line to the diagnostics file, which marks the moment of the
        // call between the header lines and the result lines. Returning a failure must still leave
        // a usable App, only without a seed player.
        auto app = folder.make({}, {}, [&](const SwfPlayerParams& params) -> vlm::Result<std::unique_ptr<SwfThemePlayer>> {
            EXPECT_FALSE(params.chroma_key.has_value());
            EXPECT_EQ(params.width, 1024u);
            EXPECT_EQ(params.height, 768u);
            std::ofstream(diag_path, std::ios::app) << "player line\n";
            if (!works) return vlm::fail("no offscreen device");
            return std::make_unique<Player>();
        });
        EXPECT_EQ(app.seed_swf_player != nullptr, works);
        auto text = read_all(folder.diag);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // Three header lines, the factory's line, then one line on success (5 in all) or two on
        // failure (6). It is an ASSERT because the lines are indexed below.
        ASSERT_EQ(lines.size(), works ? 5u : 6u) << text;
        EXPECT_NE(lines[0].find("ms] === NUEVA SESIÓN VLM v1.0.16 ==="), std::string::npos);
        EXPECT_NE(lines[1].find("ms] diag path: " + diag_path), std::string::npos);
        EXPECT_NE(lines[2].find("ms] renderer: NO EXISTE AÚN (App::new pre-renderer)"), std::string::npos);
        // Compared whole because the factory writes it without a time stamp; the other lines are
        // searched for their text after the "ms]" stamp.
        EXPECT_EQ(lines[3], "player line");
        EXPECT_EQ(lines[0].front(), '[');
        if (works) {
            EXPECT_NE(lines[4].find("ms] PRE-WARM OK"), std::string::npos);
        } else {
            EXPECT_NE(lines[4].find("ms] PRE-WARM FALLÓ: no offscreen device"), std::string::npos);
            EXPECT_NE(lines[5].find("ms] CONSECUENCIA:"), std::string::npos);
            EXPECT_TRUE(capture.sink().contains("SWF themes deshabilitados"));
        }
        run_on_close(app);
    }
}

TEST(AppCreate, OrderlyExitSavesTheLastSystem) {
    DataFolder folder;
    VelmoraConfig config;
    config.vlm_start_system = "MAME";
    auto app = folder.make(entries({"MAME"}), config);
    run_on_close(app);
    // Shutdown gives up its database, and the file is then opened anew, so the value read below
    // comes from the file and not from the App's memory.
    EXPECT_FALSE(app.state_db);
    auto db = vlm_core::database::StateDb::open(folder.dir.path() / "databases" / "vlm_state.db").value();
    EXPECT_EQ(db.get("vizodu:last_system"), "MAME");
}
