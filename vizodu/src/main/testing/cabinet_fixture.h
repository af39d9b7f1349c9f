/*
 * Builds an App over a temporary folder with two seeded game databases and feeds it key events
 * from a test. The Cabinet's constructor seeds the databases, creates the App and enters Arcade. A
 * test then makes events with the free helpers and passes them to key(), which hands them to
 * handle_keyboard, and reads the outcome from the wheel through selected() and hold(). The fake
 * key map is held by both the fixture and the App's services, so a test can still change it after
 * construction.
 */
#pragma once
// A cabinet for key scripts, headless: a data folder with "Arcade" (games
// over four initials) and "Pinball" made with the desktop's schema code,
// the fake key map, velmora.json beside a stand-in executable, and key
// events built the way the window delivers them.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "platform/executable.h"
#include "platform/key_state.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/src/main/wheel/keyboard.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/testing/test_renderer.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "platform/testing/key_state_fake.h"
#include "platform/testing/executable_fake.h"

namespace vlm_vizodu::testing {

namespace fs = std::filesystem;
using vlm::platform::FakeKeyState;
using vlm_core::keys::KeyCode;
using vlm_core::keys::KeyEvent;
using vlm_core::keys::LogicalKey;
using vlm_core::keys::NamedKey;
using vlm_core::keys::PhysicalKey;
using vlm_core::testing::make_game_db;
using vlm_core::testing::q;
using vlm_core::testing::RawDb;

inline KeyEvent named(NamedKey k, KeyCode c, bool pressed = true, bool repeat = false) {
    KeyEvent e;
    e.logical = LogicalKey::of(k);
    e.physical = PhysicalKey::of(c);
    e.pressed = pressed;
    e.repeat = repeat;
    return e;
}
inline KeyEvent down(bool pressed = true, bool repeat = false) {
    return named(NamedKey::ArrowDown, KeyCode::ArrowDown, pressed, repeat);
}
// The text travels with the press alone; a release carries the logical key and no text. The
// physical key stays unidentified, so a test of key positions needs named() instead.
inline KeyEvent character(std::string text, bool pressed = true) {
    KeyEvent e;
    e.logical = LogicalKey::character(text);
    e.physical = PhysicalKey::unidentified(0);
    if (pressed) e.text = text;
    e.pressed = pressed;
    return e;
}
inline KeyEvent enter(bool pressed = true, bool repeat = false) { return named(NamedKey::Enter, KeyCode::Enter, pressed, repeat); }
// SDL's scancode for Return is 40, so it fits the 8-bit codes that key() and the held set use.
inline constexpr std::uint8_t kEnterCode = SDL_SCANCODE_RETURN;

// A data folder with "Arcade" (games over four initials) and "Pinball";
// the cabinet sits inside Arcade with input unlocked.
struct Cabinet {
    vlm::TempDir dir = vlm::TempDir::create().value();
    std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
    std::optional<App> storage;
    // Declared last because its initialiser calls make(), which already uses dir, keys and
    // storage. Members are destroyed in reverse order, so the App also goes before the folder it
    // works in.
    App& app;

    explicit Cabinet(VelmoraConfig config = {}, std::set<std::uint8_t> held = {}) : app(make(config)) {
        // Set after make(), which clears this set; passed any earlier, the held keys would be
        // lost.
        app.keys_held_at_start = std::move(held);
    }

    App& make(VelmoraConfig config) {
        const fs::path db = dir.path() / "Databases";
        fs::create_directories(db);
        seed(db / "Arcade.sqlite", {"Alpha", "Apple", "Bravo", "Charlie", "Delta"});
        seed(db / "Pinball.sqlite", {"Table A", "Table B"});
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        services.key_state = keys;
        // velmora.json is written beside this "executable".
        services.executable = std::make_shared<vlm::platform::FakeExecutableLocator>(dir.path() / "vlm_vizodu");
        std::vector<SystemEntry> systems = {{"Arcade", db / "Arcade.sqlite"}, {"Pinball", db / "Pinball.sqlite"}};
        storage.emplace(vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", std::move(systems), std::move(config), 1,
                                    std::move(services)));
        App& a = *storage;
        // Backdated, so that code comparing against the creation time sees an App five seconds
        // old.
        a.created_at = Clock::now() - std::chrono::seconds(5);
        a.input_locked = false;
        a.profile_keys = {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Enter", "z", "Escape", "q",
                          "LShift", "RShift", "PageUp", "PageDown"};
        // Whatever creation recorded is dropped, so that a test starts with no held keys unless it
        // names some.
        a.keys_held_at_start.clear();
        enter_system(a, "Arcade");
        return a;
    }

    // Ids count from 1 in list order and the file name is the name plus ".zip": "Apple", second in
    // Arcade, becomes id 2 with "Apple.zip". The connection closes on return, before the App is
    // created.
    static void seed(const fs::path& path, const std::vector<std::string>& games) {
        make_game_db(path);
        RawDb db(path);
        for (std::size_t i = 0; i < games.size(); ++i)
            db.exec(fmt::format("INSERT INTO games (id, name, filename) VALUES ({}, {}, {})", i + 1, q(games[i]),
                                q(games[i] + ".zip")));
    }

    void key(const KeyEvent& e, std::optional<std::uint8_t> code = std::nullopt) { handle_keyboard(app, e, code); }
    // Needs a loaded wheel with at least one item, as neither the wheel nor the index is checked.
    std::string selected() const { return app.wheel->items[app.wheel->selected].name; }
    float hold() const { return app.wheel->hold; }
};

}  // namespace vlm_vizodu::testing
