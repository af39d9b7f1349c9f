#pragma once
// What the desktop's list benchmarks share: a system database of generated
// games (three words and a number, 300 makers) in a folder of its own,
// opened as the desktop's only system, and the clock the interface
// thread's stretches are timed with.
#include <chrono>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/system_db.h"

namespace vlm_bench {

// Wall time in milliseconds: what the interface thread spends on a step,
// its waits for the disk and for locks included, is what the frame loses.
inline double interface_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// RocketLauncher beside the program in `dir`, as in the demo: every change
// to a system then brings RocketLauncherUI's list of it up to date. The
// path to give as `rl_path`.
inline std::string place_rocketlauncher(const std::filesystem::path& dir) {
    const std::filesystem::path exe = dir / "RocketLauncher" / "RocketLauncher.exe";
    std::filesystem::create_directories(exe.parent_path());
    if (std::FILE* f = std::fopen(exe.c_str(), "w")) std::fclose(f);
    return exe.string();
}

inline void build_games_db(const std::string& path, int games, unsigned seed) {
    auto opened = vlm_desktop::db::open_system_db(path);
    if (!opened) std::abort();
    vlm_desktop::db::Connection& c = opened->conn();
    std::mt19937 rng(seed);
    static const char* words[] = {"Pac",   "Galaxy", "Street", "Fighter", "Dragon", "Ninja", "Space",
                                  "Racer", "Kong",   "Star",   "Force",   "Metal",  "Slug",  "Turbo",
                                  "Zero",  "Blast",  "Tiger",  "Strike",  "Magic",  "Sword"};
    if (!c.exec("BEGIN")) std::abort();
    for (int i = 0; i < 300; ++i) {
        auto s = c.prepare("INSERT INTO publishers (name) VALUES (?1)");
        (void)s->bind(1, fmt::format("Maker {}", i));
        (void)s->run();
    }
    auto ins = c.prepare("INSERT INTO games (name, filename, publisher_id) VALUES (?1, ?2, ?3)");
    for (int i = 0; i < games; ++i) {
        (void)ins->bind(1, fmt::format("{} {} {} ({})", words[rng() % 20], words[rng() % 20], words[rng() % 20], i));
        (void)ins->bind(2, fmt::format("rom{}.zip", i));
        (void)ins->bind(3, static_cast<std::int64_t>(rng() % 300 + 1));
        if (!ins->run()) std::abort();
        ins->reset();
    }
    if (!c.exec("COMMIT")) std::abort();
}

// A new temporary folder holding `MAME.sqlite` with `games` generated
// games; the path of the database.
inline std::string make_games_folder(int games, unsigned seed) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vlm-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    const std::string path = (std::filesystem::path(tmpl) / "MAME.sqlite").string();
    build_games_db(path, games, seed);
    return path;
}

// `app` with the database at `path` as its only system, opened.
inline void open_only_system(vlm_desktop::app::DesktopApp& app, const std::string& path) {
    app.program_dir = std::filesystem::path(path).parent_path();
    app.systems.push_back({"MAME", path, std::nullopt});
    app.selected_system = 0;
    vlm_desktop::app::load_database(app, path);
}

}  // namespace vlm_bench
