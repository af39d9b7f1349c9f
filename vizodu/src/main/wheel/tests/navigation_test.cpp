// Navigation events, the launch guard, select and back, and the wheel's
// lists, over game databases made with the desktop's schema code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/key_state.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/src/main/frame/frame_tick.h"
#include "vizodu/src/main/wheel/lists.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "platform/testing/key_state_fake.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;
using vlm::log::ScopedCapture;
using vlm::platform::FakeKeyState;
using vlm_core::testing::make_game_db;
using vlm_core::testing::q;
using vlm_core::testing::RawDb;

namespace {

// The interface sounds the engine was asked for: with no sound files in the
// data folder each request is logged as a missing file.
std::vector<std::string> sounds_asked(const vlm::log::CaptureSink& sink) {
    // Matches the whole message, not a part of it, and keeps the values in log order, so a test
    // can compare the result with an exact list such as one "Wheel Click.mp3".
    std::vector<std::string> out;
    for (const auto& e : sink.events())
        if (e.message == "play_sound: archivo no encontrado (resolve_sound devolvio None)")
            for (const auto& f : e.fields)
                if (f.name == "filename") out.push_back(f.value);
    return out;
}

}  // namespace

namespace {

// One row for seed(). An empty clone_of is written as SQL NULL, which marks a game that is no
// clone; otherwise it holds the parent's name, as "Bomber II" names "Bomber".
struct Game {
    std::int64_t id;
    std::string name;
    bool fav = false;
    std::string clone_of = {};
};

// A data folder with three systems: "Arcade" and "Pinball" hold games,
// "Broken" is a file that is no database.
struct NavigationCabinet {
    // The order of these members matters: they are initialised top to bottom, and app's
    // initialiser calls make(), which uses dir and keys and fills app_storage. Moving app above
    // them would run make() on members that do not exist yet. Destruction runs in reverse, so the
    // app goes before its folder.
    vlm::TempDir dir = vlm::TempDir::create().value();
    std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
    std::optional<App> app_storage;
    App& app;

    explicit NavigationCabinet(VelmoraConfig config = {}, std::set<SDL_Scancode> held = {}) : app(make(config, held)) {}

    // The last argument 0 keeps a driver that the environment already names, and setenv still
    // reports success then. As a member initialiser this runs before the test's body, where the
    // tests open their mixer output.
    static bool quiet_audio() { return setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }
    bool audio_driver_set = quiet_audio();

    // Builds the folder, the databases and the fake services first and the app last, then returns
    // a reference into app_storage for the app member to bind to.
    App& make(VelmoraConfig config, std::set<SDL_Scancode> held) {
        const fs::path db = dir.path() / "Databases";
        fs::create_directories(db);
        seed(db / "Arcade.sqlite", {{1, "Pac Attack"},
                                    {2, "Pinball"},  // a game named like a system
                                    {3, "Galaxy", true},
                                    {4, "Bomber"},
                                    {5, "Bomber II", false, "Bomber"}});
        seed(db / "Pinball.sqlite", {{1, "Table A"}, {2, "Table B"}});
        // The stream is a temporary, closed and flushed at the end of this statement, so the text
        // is on disk before the app is created.
        std::ofstream(db / "Broken.sqlite") << "this is no database, just text that fills a page or two";
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        // Must be set before the app is created, because creation arms the launch guard from the
        // keys that are down at that moment. Setting it later would leave keys_held_at_start
        // without them.
        keys->down = std::move(held);
        services.key_state = keys;
        std::vector<SystemEntry> systems = {
            {"Arcade", db / "Arcade.sqlite"}, {"Pinball", db / "Pinball.sqlite"}, {"Broken", db / "Broken.sqlite"}};
        app_storage.emplace(vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", std::move(systems), std::move(config), 1,
                                        std::move(services)));
        // Five seconds is well beyond the half second in which Back is ignored, so tests can go
        // back at once without waiting.
        app_storage->created_at = Clock::now() - std::chrono::seconds(5);  // past the start-up grace
        return *app_storage;
    }

    // Creates the schema, then inserts the rows over a raw connection that closes when the
    // function returns. Text goes through q() for quoting, and the filename is the name plus
    // ".zip", so "Galaxy" is stored with "Galaxy.zip".
    static void seed(const fs::path& path, const std::vector<Game>& games) {
        make_game_db(path);
        RawDb db(path);
        for (const auto& g : games)
            db.exec(fmt::format("INSERT INTO games (id, name, filename, is_fav, clone_of) VALUES ({}, {}, {}, {}, {})",
                                g.id, q(g.name), q(g.name + ".zip"), g.fav ? 1 : 0,
                                g.clone_of.empty() ? "NULL" : q(g.clone_of)));
    }

    // ASSERT_TRUE returns from this helper, not from the calling test: a failed write marks the
    // test as failed, but its body goes on.
    void state(std::string_view key, std::string_view value) { ASSERT_TRUE(app.state_db->set(key, value)); }
    std::optional<std::string> state(std::string_view key) { return app.state_db->get(key); }

    // A missing wheel and a wheel without entries both give an empty list. Tests that care about
    // the difference check app.wheel themselves.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (app.wheel)
            for (const auto& i : app.wheel->items) out.push_back(i.name);
        return out;
    }
    // Gives an empty string when there is no wheel or no selected entry, so a comparison with a
    // real name fails cleanly instead of dereferencing null.
    std::string selected_name() const {
        const auto* item = app.wheel ? app.wheel->selected_item() : nullptr;
        return item ? item->name : "";
    }
    // Needs a wheel to exist. The first entry with the name wins, and a missing name fails the
    // test. The return type has to be void because FAIL() returns without a value.
    void select_named(const std::string& name) {
        for (std::size_t i = 0; i < app.wheel->items.size(); ++i)
            if (app.wheel->items[i].name == name) return app.wheel->jump_to(i);
        FAIL() << "no entry " << name;
    }
    // Starts on the Main Menu's wheel.
    void start() {
        // Set before the restore, which builds the wheel for whatever current_system names.
        app.current_system = std::string(kMainMenu);
        restore_wheel_position(app);
    }
};

// Returns a copy of the first match, so the event stays usable after the sink is cleared. Because
// the first one wins, a test that repeats an action has to clear the sink in between.
std::optional<vlm::log::Event> find_event(const vlm::log::CaptureSink& sink, std::string_view message) {
    for (const auto& e : sink.events())
        if (e.message == message) return e;
    return std::nullopt;
}
std::string field_in_navigation(const vlm::log::Event& e, std::string_view name) {
    for (const auto& f : e.fields)
        if (f.name == name) return f.value;
    return "<none>";
}

}  // namespace

// ---- launch guard

TEST(LaunchGuard, KeyTableHoldsTheFiftyFourKeys) {
    const auto& table = guard_key_table();
    ASSERT_EQ(table.size(), 54u);
    // Sets drop duplicates, so finding 54 distinct values on both sides proves that no virtual key
    // and no scancode appears twice in the table.
    std::set<std::uint8_t> vks, codes;
    for (const auto& k : table) {
        vks.insert(k.virtual_key);
        codes.insert(k.code);
    }
    EXPECT_EQ(vks.size(), 54u);
    EXPECT_EQ(codes.size(), 54u);
    // Scancodes in the table are unsigned bytes, so -1 can stand for a missing key without
    // matching a real entry.
    auto code_of = [&](std::uint8_t vk) {
        for (const auto& k : table)
            if (k.virtual_key == vk) return static_cast<int>(k.code);
        return -1;
    };
    EXPECT_EQ(code_of(13), SDL_SCANCODE_RETURN);
    EXPECT_EQ(code_of(40), SDL_SCANCODE_DOWN);
    EXPECT_EQ(code_of(123), SDL_SCANCODE_F12);
    EXPECT_EQ(code_of('Z'), SDL_SCANCODE_Z);
    // SDL numbers the digit row from 1 to 9 and puts 0 after 9, unlike the character codes. Both
    // '0' and '9' are checked because a plain offset from '0' would get them wrong.
    EXPECT_EQ(code_of('0'), SDL_SCANCODE_0);
    EXPECT_EQ(code_of('9'), SDL_SCANCODE_9);
}

TEST(LaunchGuard, SelectPresses) {
    const std::uint8_t enter = SDL_SCANCODE_RETURN, kp_enter = SDL_SCANCODE_KP_ENTER;
    // The guard looks at two things: whether the key was held when the guard was armed, and
    // whether it is physically down now. The last three rows are presses it cannot judge, by lack
    // of a code, a table entry or a readable key map, and those are accepted. Keypad Enter passes
    // although it was held at the start and reads as up now.
    const struct {
        const char* what;
        std::set<SDL_Scancode> held_at_start;
        std::set<SDL_Scancode> down_now;
        bool readable;
        std::optional<std::uint8_t> code;
        bool accepted;
        const char* log;
    } cases[] = {
        {"held at start", {SDL_SCANCODE_RETURN}, {SDL_SCANCODE_RETURN}, true, enter, false,
         "[launch-guard] WheelSelect DESCARTADO — tecla en keys_held_at_start"},
        {"spurious press", {}, {}, true, enter, false,
         "[launch-guard] WheelSelect DESCARTADO — tecla no presionada físicamente (evento espurio)"},
        {"real press", {}, {SDL_SCANCODE_RETURN}, true, enter, true,
         "[launch-guard] press_generation actualizado en Pressed"},
        {"no physical code", {}, {}, true, std::nullopt, true, "[launch-guard] press_generation actualizado en Pressed"},
        {"code outside the table", {SDL_SCANCODE_KP_ENTER}, {}, true, kp_enter, true,
         "[launch-guard] press_generation actualizado en Pressed"},
        {"unreadable key map", {}, {}, false, enter, true, "[launch-guard] press_generation actualizado en Pressed"},
    };
    for (const auto& c : cases) {
        NavigationCabinet cab({}, c.held_at_start);
        // Replaced after the app was built, so the keys held at the start and the keys down at the
        // press can differ within one case.
        cab.keys->down = c.down_now;
        cab.keys->readable = c.readable;
        // Seven differs from press_generation's initial 0, so an accepted press is seen copying
        // the guard's generation and a rejected one leaving it alone.
        cab.app.guard_generation = 7;
        ScopedCapture capture;
        EXPECT_EQ(accept_select_press(cab.app, c.code), c.accepted) << c.what;
        EXPECT_TRUE(capture.sink().contains(c.log)) << c.what;
        EXPECT_EQ(cab.app.press_generation, c.accepted ? 7u : 0u) << c.what;
    }
}

// A tap shorter than a frame is over when the frame reads its press: the
// key map shows it up, and only its queued release tells it from a press
// that was never made (a release of another key does not).
TEST(LaunchGuard, AQueuedReleaseOfTheSameKeyMakesAPressReal) {
    // The guard looks for releases in SDL's event queue, which works only while the events
    // subsystem is running.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const struct {
        const char* what;
        std::optional<SDL_Scancode> released;
        bool accepted;
    } cases[] = {
        {"its own release queued", SDL_SCANCODE_RETURN, true},
        {"another key's release queued", SDL_SCANCODE_DOWN, false},
        {"nothing queued", std::nullopt, false},
    };
    for (const auto& c : cases) {
        NavigationCabinet cab;
        // The queue is shared by the whole process, so a release left from the previous case would
        // make the next one pass wrongly.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (c.released) {
            SDL_Event up{};
            up.type = SDL_KEYUP;
            up.key.type = SDL_KEYUP;
            up.key.keysym.scancode = *c.released;
            ASSERT_EQ(SDL_PushEvent(&up), 1) << SDL_GetError();
        }
        // The fake key map has no key down here, so without the queued release each of these
        // presses reads as spurious. Only the first case has a release with the matching scancode.
        EXPECT_EQ(accept_select_press(cab.app, SDL_SCANCODE_RETURN), c.accepted) << c.what;
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(LaunchGuard, HeldKeysLeaveOnReleaseOrOnFocusGain) {
    NavigationCabinet cab({}, {SDL_SCANCODE_RETURN, SDL_SCANCODE_A, SDL_SCANCODE_KP_ENTER});
    // Keypad Enter was down too but is not in the guard's key table, so it never enters the set.
    EXPECT_EQ(cab.app.keys_held_at_start, (std::set<std::uint8_t>{SDL_SCANCODE_RETURN, SDL_SCANCODE_A}));

    // Released while the window had the focus.
    select_key_released(cab.app, SDL_SCANCODE_RETURN);
    EXPECT_FALSE(cab.app.keys_held_at_start.contains(SDL_SCANCODE_RETURN));
    // The fake still reports Return as down, so the press counts as physical; what had it
    // discarded before was only its place in the held set.
    EXPECT_TRUE(accept_select_press(cab.app, SDL_SCANCODE_RETURN));

    // Released while another window had it: the next focus gain sees it up.
    cab.keys->readable = false;
    drop_released_held_keys(cab.app);
    EXPECT_TRUE(cab.app.keys_held_at_start.contains(SDL_SCANCODE_A));  // no answer: still held
    cab.keys->readable = true;
    // With a readable map that still shows A down, the focus gain must leave A in the set; it goes
    // only once the map shows it up.
    cab.keys->down = {SDL_SCANCODE_A};
    drop_released_held_keys(cab.app);
    EXPECT_TRUE(cab.app.keys_held_at_start.contains(SDL_SCANCODE_A));
    cab.keys->down = {};
    drop_released_held_keys(cab.app);
    EXPECT_TRUE(cab.app.keys_held_at_start.empty());

    // Arming replaces the set and raises the generation.
    cab.keys->down = {SDL_SCANCODE_SPACE, SDL_SCANCODE_ESCAPE};
    arm_launch_guard(cab.app);
    // Creating the app armed the guard once, which gave generation 1, so this second arming gives
    // 2. Escape is down as well but is left out of the new set.
    EXPECT_EQ(cab.app.guard_generation, 2u);
    EXPECT_EQ(cab.app.keys_held_at_start, (std::set<std::uint8_t>{SDL_SCANCODE_SPACE}));
}

// ---- navigation events

TEST(NavEvents, BackHasAStartUpGraceOfHalfASecond) {
    NavigationCabinet cab;
    cab.start();
    // The event time is passed in, so both sides of the limit can be tested exactly: 499 ms after
    // creation is still ignored and 500 ms is accepted.
    const auto t0 = cab.app.created_at;
    handle_nav_event_at(cab.app, NavEvent::of(NavKind::WheelBack), t0 + std::chrono::milliseconds(499));
    EXPECT_FALSE(cab.app.exit_confirm_open);
    handle_nav_event_at(cab.app, NavEvent::of(NavKind::WheelBack), t0 + std::chrono::milliseconds(500));
    EXPECT_TRUE(cab.app.exit_confirm_open);  // back on the Main Menu asks to leave
}

TEST(NavEvents, EverythingIsIgnoredWhileAGameRuns) {
    NavigationCabinet cab;
    cab.start();
    // A working engine is needed for the check on sounds: its requests are logged as missing
    // files, so an empty list at the end means that none was made.
    cab.app.audio = AudioEngine(cab.dir.path(), true, vlm_audio::open_mixer_output().value());
    ScopedCapture sounds;
    cab.app.game_running = true;
    // A wheel move normally clears launch_error, so its survival shows that the events were
    // dropped before they had any effect.
    cab.app.launch_error = "shown";
    for (auto kind : {NavKind::WheelNext, NavKind::WheelPrev, NavKind::WheelSelect, NavKind::WheelBack,
                      NavKind::ToggleFullscreen})
        handle_nav_event(cab.app, NavEvent::of(kind));
    EXPECT_EQ(cab.app.wheel->selected, 0u);
    EXPECT_FALSE(cab.app.wheel->moving);
    EXPECT_FALSE(cab.app.exit_confirm_open);
    EXPECT_EQ(cab.app.current_system, "Main Menu");
    EXPECT_EQ(cab.app.launch_error, "shown");
    EXPECT_TRUE(sounds_asked(sounds.sink()).empty());
}

TEST(NavEvents, MovesResetTheWheelsLookEvenWhenEmpty) {
    for (bool empty : {false, true}) {
        NavigationCabinet cab;
        cab.start();
        // Swaps in a wheel without entries to show that the resets, the click and the snapshot do
        // not depend on the selection really moving.
        if (empty) cab.app.wheel.emplace(std::vector<WheelItem>{});
        cab.app.audio = AudioEngine(cab.dir.path(), true, vlm_audio::open_mixer_output().value());
        // The snapshot for the next transition is taken only when the engine is ready.
        cab.app.engine_ready = true;
        cab.app.guard_generation = 4;
        // These fields start at stale values that differ from the expected ones, so each check
        // below sees a real reset and not a default.
        cab.app.wheel_alpha = 0.2f;
        cab.app.wheel_idle_secs = 3.0f;
        cab.app.idle_timer = 100.0f;
        cab.app.burst_running = true;
        cab.app.launch_error = "old";
        ScopedCapture capture;
        handle_nav_event(cab.app, NavEvent::of(NavKind::WheelPrev));
        // From index 0 of three systems one step back lands on 2. The empty wheel has nowhere to
        // go and stays at 0.
        EXPECT_EQ(cab.app.wheel->selected, empty ? 0u : 2u);  // wraps to the last system
        EXPECT_EQ(cab.app.press_generation, 4u);
        EXPECT_TRUE(cab.app.snapshot_taken);
        // The pointer animation restarts just above zero, not at zero itself.
        EXPECT_FLOAT_EQ(cab.app.pointer_anim_t, 0.001f);
        EXPECT_EQ(cab.app.wheel_alpha, 1.0f);
        EXPECT_EQ(cab.app.wheel_idle_secs, 0.0f);
        EXPECT_EQ(cab.app.idle_timer, 0.0f);
        EXPECT_FALSE(cab.app.burst_running);
        EXPECT_FALSE(cab.app.launch_error);
        EXPECT_EQ(sounds_asked(capture.sink()), (std::vector<std::string>{"Wheel Click.mp3"}));
        EXPECT_TRUE(capture.sink().contains("NAV_EVENT WheelPrev"));
        EXPECT_TRUE(capture.sink().contains("[nav] snapshot capturado en WheelPrev"));
        // Cleared so that the next check sees only what the second move logs.
        capture.sink().clear();
        handle_nav_event(cab.app, NavEvent::of(NavKind::WheelNext));
        EXPECT_FALSE(capture.sink().contains("snapshot capturado"));  // once until a transition uses it
    }

    NavigationCabinet none;
    none.app.audio = AudioEngine(none.dir.path(), true, vlm_audio::open_mixer_output().value());
    ScopedCapture capture;
    // This cabinet never called start(), so there is no wheel at all. The select sound is still
    // asked for, and the missing selection is logged instead of being dereferenced.
    handle_nav_event(none.app, NavEvent::of(NavKind::WheelSelect));
    EXPECT_EQ(sounds_asked(capture.sink()), (std::vector<std::string>{"Select Sound.mp3"}));
    EXPECT_TRUE(capture.sink().contains("on_select: wheel sin juego seleccionado"));
}

// ---- select, back and the wheel's lists

TEST(WheelLists, EnterASystemAndComeBack) {
    NavigationCabinet cab;
    cab.start();
    EXPECT_EQ(cab.names(), (std::vector<std::string>{"Arcade", "Pinball", "Broken"}));
    EXPECT_TRUE(is_top_level(cab.app));
    cab.app.video = VideoSelection::find_no_video_fallback(cab.dir.path(), 640, 480);
    cab.app.wheel->jump_to(1);
    cab.keys->down = {SDL_SCANCODE_RETURN};  // still held as the system opens
    // Selecting on the systems' wheel goes through the whole entry: the position is stored, the
    // stack grows, the list is loaded and the guard is armed again.
    on_select(cab.app);

    EXPECT_EQ(cab.app.current_system, "Pinball");
    EXPECT_FALSE(is_top_level(cab.app));
    EXPECT_EQ(cab.names(), (std::vector<std::string>{"Table A", "Table B"}));
    EXPECT_EQ(cab.app.list_system, "Pinball");
    EXPECT_EQ(cab.app.list_count, 2u);
    // Each entry pairs a system with a wheel index. The Main Menu was left at index 1, "Pinball",
    // and the new system starts at 0.
    EXPECT_EQ(cab.app.system_stack,
              (std::vector<SystemStackEntry>{{"Main Menu", 1}, {"Pinball", 0}}));
    EXPECT_EQ(cab.state("wheel_idx:Main Menu"), "1");
    EXPECT_EQ(cab.state("vizodu:last_system"), "Pinball");
    EXPECT_EQ(cab.app.guard_generation, 2u);
    // Return is caught by the re-armed guard, so the press that opened the system cannot also
    // launch its first game while the key stays down.
    EXPECT_TRUE(cab.app.keys_held_at_start.contains(SDL_SCANCODE_RETURN));
    ASSERT_TRUE(cab.app.wheel->entrance);
    EXPECT_TRUE(cab.app.wheel->entrance_running());
    EXPECT_EQ(cab.app.last_entrance_variant, static_cast<std::uint8_t>(*cab.app.wheel->entrance));
    EXPECT_EQ(cab.app.video->current_system, "Pinball");
    EXPECT_FALSE(cab.app.video->is_main_menu);
    EXPECT_TRUE(cab.app.any_favorites);
    EXPECT_TRUE(cab.app.current_db);

    cab.app.wheel->jump_to(1);
    on_back(cab.app);
    EXPECT_EQ(cab.app.current_system, "Main Menu");
    EXPECT_EQ(cab.app.wheel->selected, 1u);  // where the Main Menu was left
    // Going back removes the Pinball entry and keeps the Main Menu's index, from which the
    // selection is restored.
    EXPECT_EQ(cab.app.system_stack, (std::vector<SystemStackEntry>{{"Main Menu", 1}}));
    // Going back arms the guard as well: 1 at creation, 2 on entering, 3 here.
    EXPECT_EQ(cab.app.guard_generation, 3u);
    EXPECT_TRUE(cab.app.video->is_main_menu);
    EXPECT_FALSE(cab.app.current_db);

    // The next entry never plays the same variant; a system whose database
    // cannot be opened gives an empty wheel that still plays it.
    auto previous = cab.app.last_entrance_variant;
    cab.app.wheel->jump_to(2);
    on_select(cab.app);
    EXPECT_EQ(cab.app.current_system, "Broken");
    EXPECT_TRUE(cab.app.wheel->items.empty());
    ASSERT_TRUE(cab.app.wheel->entrance);
    EXPECT_NE(cab.app.last_entrance_variant, previous);
}

TEST(WheelLists, SelectLaunchesGamesOnlyEnteringFromTheSystemsWheel) {
    NavigationCabinet cab;
    cab.start();
    enter_system(cab.app, "Arcade");
    // Shows that on_select decides by the wheel it is on and not by the name: inside Arcade,
    // "Pinball" is a game to launch even though a system has that name.
    cab.select_named("Pinball");  // a game named like a system
    ScopedCapture capture;
    on_select(cab.app);
    EXPECT_EQ(cab.app.current_system, "Arcade");
    // The launch fails in this folder, and the fields of the logged error show which system, game
    // and rom were going to be started.
    auto launch = find_event(capture.sink(), "Error al lanzar RocketLauncher");
    ASSERT_TRUE(launch);
    EXPECT_EQ(field_in_navigation(*launch, "system"), "Arcade");
    EXPECT_EQ(field_in_navigation(*launch, "game"), "Pinball");
    // The seeded filename is "Pinball.zip"; the rom is passed without the extension.
    EXPECT_EQ(field_in_navigation(*launch, "rom"), "Pinball");

    // Lists of several systems: the entry's own prefix goes, the rest of
    // the name stays, and the saved context is kept for going back.
    const struct {
        // gemus names the system an entry came from. Only the leading "Arcade > " is cut from
        // "Arcade > Street > Fighter", so a separator inside the game's own name survives. With
        // gemus empty nothing is cut.
        std::string name, gemus, system, game;
    } entries[] = {
        {"Arcade > Street > Fighter", "Arcade", "Arcade", "Street > Fighter"},
        {"Pinball > Table A", "Pinball", "Pinball", "Table A"},
        {"Loose name", "", "Main Menu", "Loose name"},  // no system: the current one
    };
    for (const auto& e : entries) {
        cab.app.current_system = std::string(kMainMenu);
        cab.app.global_search_mode = cab.app.prefixed_names = true;
        cab.app.saved_wheel_context = SavedWheelContext{"Arcade", 2, {}};
        WheelItem item;
        item.name = e.name;
        item.gemus = e.gemus;
        item.id = 9;
        cab.app.wheel.emplace(std::vector<WheelItem>{item});
        // find_event returns the first match, so without this the launch of the previous entry
        // would be checked again.
        capture.sink().clear();
        on_select(cab.app);
        launch = find_event(capture.sink(), "Error al lanzar RocketLauncher");
        ASSERT_TRUE(launch) << e.name;
        EXPECT_EQ(field_in_navigation(*launch, "system"), e.system);
        EXPECT_EQ(field_in_navigation(*launch, "game"), e.game);
        // The context is kept for an entry that names its system and dropped for one that does
        // not, here "Loose name".
        EXPECT_EQ(cab.app.saved_wheel_context.has_value(), !e.gemus.empty()) << e.name;
    }
}

TEST(WheelLists, BackLeavesAListForWhereItWasOpened) {
    NavigationCabinet cab;
    cab.start();
    enter_system(cab.app, "Arcade");
    enter_system(cab.app, "Pinball");  // the stack now has three entries
    WheelFilter favourites;
    favourites.only_favorites = true;
    cab.app.saved_wheel_context = SavedWheelContext{"Arcade", 0, favourites};
    cab.app.global_search_mode = cab.app.prefixed_names = cab.app.notice_no_results = true;
    cab.app.vkb_query = "gal";
    // Leaving a list is not a step up the stack. The copy proves that on_back returns to the saved
    // system and leaves all three entries in place.
    const auto stack = cab.app.system_stack;
    on_back(cab.app);
    EXPECT_EQ(cab.app.current_system, "Arcade");
    // Galaxy is the one favourite seeded in Arcade, so a single name here means the filter was
    // restored before the list was loaded.
    EXPECT_EQ(cab.names(), std::vector<std::string>{"Galaxy"});  // the saved filter is back
    EXPECT_EQ(cab.app.wheel_filter, favourites);
    EXPECT_FALSE(cab.app.saved_wheel_context);
    EXPECT_FALSE(cab.app.global_search_mode || cab.app.prefixed_names || cab.app.notice_no_results);
    EXPECT_TRUE(cab.app.vkb_query.empty());
    EXPECT_EQ(cab.app.system_stack, stack);

    // A saved index within the list wins over the remembered position.
    cab.app.wheel_filter = {};
    cab.app.saved_wheel_context = SavedWheelContext{"Arcade", 3, {}};
    // Index 3 in Arcade's name order (Bomber, Bomber II, Galaxy, Pac Attack) is Pac Attack.
    on_back(cab.app);
    EXPECT_EQ(cab.selected_name(), "Pac Attack");
}

// In Simple mode too a favourites, recent or search list is left for the
// wheel it was opened from; only that wheel's back asks to leave.
TEST(WheelLists, SimpleModeBackLeavesAListBeforeAskingToLeave) {
    NavigationCabinet cab;
    cab.start();
    cab.app.mode_single = true;
    cab.app.system_stack = {{"Main Menu", 0}};
    enter_system(cab.app, "Arcade");
    cab.app.saved_wheel_context = SavedWheelContext{"Arcade", 3, {}};
    cab.app.global_search_mode = cab.app.prefixed_names = true;
    // Called after the context and the mode flags are set, so on_back finds a list that was opened
    // from Arcade at index 3.
    switch_to_all_systems_list(cab.app);
    on_back(cab.app);
    EXPECT_FALSE(cab.app.exit_confirm_open);
    EXPECT_EQ(cab.app.current_system, "Arcade");
    EXPECT_EQ(cab.selected_name(), "Pac Attack");
    EXPECT_FALSE(cab.app.saved_wheel_context);
    EXPECT_FALSE(cab.app.global_search_mode || cab.app.prefixed_names);
    // The first back used up the saved context, so this one is made on the system's own wheel and
    // opens the question without leaving Arcade.
    on_back(cab.app);
    EXPECT_TRUE(cab.app.exit_confirm_open);
    EXPECT_EQ(cab.app.current_system, "Arcade");
}

TEST(WheelLists, BackOnTheTopAsksToLeave) {
    for (bool simple : {false, true}) {
        NavigationCabinet cab;
        cab.start();
        cab.app.mode_single = simple;
        cab.app.video = VideoSelection::find_no_video_fallback(cab.dir.path(), 640, 480);
        cab.app.video->set_system("Arcade");
        cab.app.video->player.emplace(cab.dir.path());  // idle: only its flags matter here
        cab.app.backglass_video = VideoSelection::find_no_video_fallback(cab.dir.path(), 640, 480);
        cab.app.backglass_video->player.emplace(cab.dir.path());
        // X is a key the guard tracks. Whether it turns up in the held set shows if the guard was
        // armed again.
        cab.keys->down = {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_X};
        on_back(cab.app);
        EXPECT_TRUE(cab.app.exit_confirm_open);
        EXPECT_EQ(cab.app.exit_choice, 1);  // "No" highlighted
        // Both players have to pause under the question, the main screen's and the backglass's.
        EXPECT_TRUE(cab.app.video->player->shared()->pause_flag.load());
        EXPECT_TRUE(cab.app.backglass_video->player->shared()->pause_flag.load());
        // Multiple mode re-arms the guard first; Simple mode does not.
        EXPECT_EQ(cab.app.guard_generation, simple ? 1u : 2u);
        EXPECT_EQ(cab.app.keys_held_at_start.contains(SDL_SCANCODE_X), !simple);

        // Media resume only once no overlay is left open.
        cab.app.exit_confirm_open = false;
        cab.app.sidebar_open = true;
        // Closing one overlay is not enough: resume_media checks the others, and the open sidebar
        // keeps the pause flag set.
        resume_media(cab.app);
        EXPECT_TRUE(cab.app.video->player->shared()->pause_flag.load());
        cab.app.sidebar_open = false;
        resume_media(cab.app);
        EXPECT_FALSE(cab.app.video->player->shared()->pause_flag.load());
        EXPECT_FALSE(cab.app.backglass_video->player->shared()->pause_flag.load());
    }
}

TEST(WheelLists, RestoredPosition) {
    const struct {
        std::optional<std::string> saved;
        std::optional<std::string> last_game_id;
        std::string selected;
    } cases[] = {
        {"+3", "3", "Pac Attack"},        // name order: Bomber, Bomber II, Galaxy, Pac Attack, Pinball
        {"1", std::nullopt, "Bomber II"},
        {"-1", "3", "Galaxy"},            // unparsable: the desktop's last game
        {"3x", "1", "Pac Attack"},
        {std::nullopt, "5", "Bomber II"},
        {"5", "3", "Bomber"},             // the entry count: nothing moves, no last-game rule
        {std::nullopt, "99", "Bomber"},   // a game that is not listed
        {std::nullopt, "x", "Bomber"},
    };
    for (const auto& c : cases) {
        VelmoraConfig config;
        config.vlm_remember_position = true;
        NavigationCabinet cab(config);
        // Stored before the restore below, which reads these keys. A value that parses is taken as
        // an index; one that is absent or does not parse falls back to vl:last_game_id, which is
        // matched by the game's id and not by position. So a missing index with id 5 selects
        // Bomber II.
        if (c.saved) cab.state("wheel_idx:Arcade", *c.saved);
        if (c.last_game_id) cab.state("vl:last_game_id", *c.last_game_id);
        cab.app.current_system = "Arcade";
        restore_wheel_position(cab.app);
        EXPECT_EQ(cab.selected_name(), c.selected) << c.saved.value_or("-") << " / " << c.last_game_id.value_or("-");
    }

    // Without remember_position the wheel starts at the first entry.
    VelmoraConfig forget;
    forget.vlm_remember_position = false;
    NavigationCabinet off(forget);
    off.state("wheel_idx:Arcade", "2");
    off.app.current_system = "Arcade";
    restore_wheel_position(off.app);
    EXPECT_EQ(off.selected_name(), "Bomber");

    // One leading plus sign is allowed. The rejected forms include spaces, a hexadecimal prefix, a
    // minus sign even before zero, and 18446744073709551616, which is one more than 64 bits can
    // hold.
    EXPECT_EQ(parse_wheel_index("+0"), 0u);
    for (std::string_view bad : {"", "+", "++1", " 1", "1 ", "0x10", "-0", "18446744073709551616"})
        EXPECT_FALSE(parse_wheel_index(bad)) << bad;
}

TEST(WheelLists, MainMenuWithoutSystemsAndUnknownSystems) {
    NavigationCabinet cab;
    // Cleared before start(), so the wheel is built from no systems. It must still exist, only
    // without entries.
    cab.app.systems.clear();
    cab.start();
    ASSERT_TRUE(cab.app.wheel);
    EXPECT_TRUE(cab.app.wheel->items.empty());
    refresh_any_favorites_flag(cab.app);
    EXPECT_FALSE(cab.app.any_favorites);

    cab.app.current_system = "Nowhere";
    EXPECT_TRUE(is_top_level(cab.app));
    ScopedCapture capture;
    // A system that is not in the list yields an empty list and a log line, not a failure.
    EXPECT_TRUE(load_list(cab.app).empty());
    EXPECT_TRUE(capture.sink().contains("Sin SQLite"));
}

TEST(WheelLists, FilterReloadKeepsTheSelectedGame) {
    NavigationCabinet cab;
    cab.start();
    enter_system(cab.app, "Arcade");
    cab.select_named("Galaxy");
    cab.app.wheel_filter.only_favorites = true;
    // The reload follows the game and not the index: Galaxy is at 2 in the full list and at 0
    // among the favourites, and it stays selected in both directions.
    reload_wheel_with_filter(cab.app);
    EXPECT_EQ(cab.names(), std::vector<std::string>{"Galaxy"});
    EXPECT_EQ(cab.selected_name(), "Galaxy");
    EXPECT_EQ(cab.app.list_count, 1u);

    cab.app.wheel_filter.only_favorites = false;
    reload_wheel_with_filter(cab.app);
    EXPECT_EQ(cab.selected_name(), "Galaxy");

    // The selected clone is hidden: back to the first entry.
    cab.select_named("Bomber II");
    cab.app.wheel_filter.hide_clones = true;
    reload_wheel_with_filter(cab.app);
    EXPECT_EQ(cab.app.wheel->selected, 0u);
    // Five games are seeded and one of them is a clone, so four remain.
    EXPECT_EQ(cab.names().size(), 4u);
}

TEST(WheelLists, AnyFavouritesFlag) {
    NavigationCabinet cab;
    refresh_any_favorites_flag(cab.app);
    EXPECT_TRUE(cab.app.any_favorites);
    // The unopenable database is skipped, the favourite-free one counts 0.
    cab.app.systems.erase(cab.app.systems.begin());
    refresh_any_favorites_flag(cab.app);
    EXPECT_FALSE(cab.app.any_favorites);

    // Counts are kept between system changes, but a database written since
    // (here by the desktop, each edit adding a game with a long comment so
    // that the file grows) is counted again.
    auto edit = [&](std::string_view change, int id) {
        // The connection lives only inside the lambda, so it is closed before the flag is
        // refreshed and the file is counted again.
        RawDb db(cab.dir.path() / "Databases" / "Pinball.sqlite");
        db.exec(change);
        db.exec(fmt::format("INSERT INTO games (id, name, comment) VALUES ({}, 'Extra', {})", id,
                            q(std::string(6000, 'c'))));
    };
    edit("UPDATE games SET is_fav = 1 WHERE id = 2", 10);
    refresh_any_favorites_flag(cab.app);
    EXPECT_TRUE(cab.app.any_favorites);
    // Clears the favourites before the new row is inserted. That row sets no is_fav and must not
    // count, or the flag would stay true.
    edit("UPDATE games SET is_fav = 0", 11);
    refresh_any_favorites_flag(cab.app);
    EXPECT_FALSE(cab.app.any_favorites);
}

TEST(WheelTick, MediaFollowTheWheelWhenItComesToRest) {
    NavigationCabinet cab;
    cab.start();
    after_navigation(cab.app);
    handle_nav_event(cab.app, NavEvent::of(NavKind::WheelNext));
    // The key recorded when the move starts; it has to be replaced once the wheel rests on its new
    // entry.
    const auto first = cab.app.navigated_key;
    ASSERT_TRUE(first);
    // The limit of 600 steps is ten seconds of wheel time, so a wheel that never settles fails the
    // check below instead of hanging the test.
    for (int i = 0; i < 600 && cab.app.wheel->moving; ++i) {
        // Read before the update, because selection_stage takes the selection as it was before
        // this step.
        const auto before = cab.app.wheel->selected;
        cab.app.wheel->update(1.0f / 60.0f);
        selection_stage(cab.app, before);
    }
    EXPECT_FALSE(cab.app.wheel->moving);
    EXPECT_EQ(cab.app.wheel->selected, 1u);
    EXPECT_NE(cab.app.navigated_key, first);
    EXPECT_EQ(cab.app.navigated_key, selected_entry_key(cab.app));
}

// A main and a backglass renderer on hidden windows (under Xvfb).
static bool attach_renderers(App& app) {
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    auto make = [&](bool secondary) -> std::unique_ptr<vlm_renderer::Renderer> {
        // SDL applies OpenGL attributes when a window is created, so they have to be set before
        // SDL_CreateWindow.
        vlm_renderer::Renderer::prepare_window_attributes();
        SDL_Window* w = SDL_CreateWindow("nav test", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!w) return nullptr;
        (secondary ? app.backglass_window : app.window) = make_shared_window(w);
        // The app already holds the window at this point, so it keeps its owner even if the
        // renderer cannot be created; the result is then null.
        auto r = vlm_renderer::Renderer::create(w, secondary);
        return r ? std::move(*r) : nullptr;
    };
    app.renderer = make(false);
    app.backglass_renderer = make(true);
    // Both renderers are needed. If either is missing, the callers skip their test instead of
    // failing it.
    return app.renderer && app.backglass_renderer;
}

// Texture ids are per renderer: the backglass picture let go on a system
// change is freed in the backglass renderer's store, never in the main one.
TEST(WheelLists, BackglassPictureIsFreedInItsOwnStore) {
    NavigationCabinet cab;
    cab.start();
    auto& app = cab.app;
    if (!attach_renderers(app)) GTEST_SKIP() << "no display";
    const std::vector<std::uint8_t> pixel = {255, 0, 0, 255};
    const auto main_tex = app.renderer->upload_rgba(pixel, 1, 1);
    const auto bg_tex = app.backglass_renderer->upload_rgba(pixel, 1, 1);
    // The equal ids are what gives the test its force: a free in the wrong store would hit a
    // texture that exists there, and the checks below would see the main one gone.
    ASSERT_EQ(main_tex, bg_tex);  // the same number in two stores
    app.backglass_texture = bg_tex;

    enter_system(app, "Pinball");
    EXPECT_FALSE(app.backglass_texture);
    EXPECT_TRUE(app.renderer->textures().texture_size(main_tex));
    EXPECT_FALSE(app.backglass_renderer->textures().texture_size(bg_tex));

    // A second picture, because on_back is another way to change system and has to free it in the
    // same store.
    app.backglass_texture = app.backglass_renderer->upload_rgba(pixel, 1, 1);
    on_back(app);
    EXPECT_FALSE(app.backglass_texture);
    EXPECT_TRUE(app.renderer->textures().texture_size(main_tex));
}

// A wheel move keeps the picture on screen for the transition that follows,
// once, and only when the engine runs and no intro plays.
TEST(NavEvents, MovesKeepTheFrameForTheNextTransition) {
    NavigationCabinet cab;
    cab.start();
    auto& app = cab.app;
    if (!attach_renderers(app)) GTEST_SKIP() << "no display";
    ScopedCapture capture;
    // The engine is ready for both moves, so the intro is the only thing that differs between
    // them.
    app.intro_playing = true;
    app.engine_ready = true;
    handle_nav_event(app, NavEvent::of(NavKind::WheelNext));
    EXPECT_FALSE(capture.sink().contains("[snapshot] capturando trans_offscreen"));
    app.intro_playing = false;
    // The move made during the intro must not use up the one snapshot, so this second move still
    // captures the frame.
    handle_nav_event(app, NavEvent::of(NavKind::WheelNext));
    EXPECT_TRUE(capture.sink().contains("[snapshot] capturando trans_offscreen"));
    EXPECT_TRUE(app.snapshot_taken);
}
