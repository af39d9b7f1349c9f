// vlm_make_demo FOLDER [--systems N --games M]: writes FOLDER/Databases
// with two small system databases (a few games each), made with the game
// database's schema code, wheel pictures, artwork (one game's a JPEG, the
// rest PNG), backglass pictures and a DirectB2S backglass; with the options
// also N generated systems sharing M games, for measures on a large
// collection; and controls.json with pad 1 switched on and bound to the
// wheel's keys. Existing files are left as they are.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/cli.h"
#include "desktop/src/config/controls.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/system_db.h"
#include "vizodu/core/state_schema.h"
#include "platform/frame_capture.h"
#include "vizodu/directb2s/testing/b2s_writer.h"
#include "vizodu/theme/testing/swf_writer.h"

namespace {

// controls.json with the front end's default keys and pad 1 switched on:
// D-pad and left stick turn the wheel, A (and Start) selects, B goes back,
// Back/Select opens the sidebar, Guide leaves; the shoulders are the
// pinball flippers. Kept when it exists.
bool write_controls(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::exists(folder / vlm_desktop::config::controls_file_name, ec)) return true;
    vlm_desktop::config::ControlsConfig controls;
    controls.joy1.enabled = true;
    vlm_desktop::config::seed_joy1_from_keys(controls.keys, controls.joy1, controls.joy_pads);
    return vlm_desktop::config::save_controls(folder, controls).has_value();
}

// A flat picture of one colour (0xRRGGBB) with a white border, so a
// screenshot shows which picture lies where; a JPEG when the name ends in
// ".jpg", else a PNG. Kept when it exists.
bool write_picture(const std::filesystem::path& path, int w, int h, unsigned colour) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool border = x < 4 || y < 4 || x >= w - 4 || y >= h - 4;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = border ? 255 : std::uint8_t(colour >> 16);
            p[1] = border ? 255 : std::uint8_t(colour >> 8);
            p[2] = border ? 255 : std::uint8_t(colour);
            p[3] = 255;
        }
    if (path.extension() == ".jpg") {
        const auto jpeg = vlm_theme::testing::encode_jpeg(rgba, w, h);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        if (out) return true;
        std::fprintf(stderr, "Error: cannot write %s\n", path.c_str());
        return false;
    }
    if (auto st = vlm::platform::write_png_rgba(path, w, h, rgba); !st) {
        std::fprintf(stderr, "Error: %s\n", st.error().chain().c_str());
        return false;
    }
    return true;
}

// A large collection for start-up and search measures: `systems` more
// systems named "Generated NN" sharing `games` games between them.
bool write_generated_systems(const std::filesystem::path& databases, int systems, long games) {
    static const char* words[] = {"Pac", "Galaxy", "Street", "Fighter", "Dragon", "Ninja", "Space",
                                  "Raider", "Turbo", "Cosmic", "Super", "Force", "Knight", "Blaster"};
    for (int s = 0; s < systems; ++s) {
        const auto path = databases / fmt::format("Generated {:02}.sqlite", s + 1);
        if (std::filesystem::exists(path)) continue;
        auto db = vlm_desktop::db::open_system_db(path.string());
        if (!db) {
            std::fprintf(stderr, "Error: %s\n", db.error().chain().c_str());
            return false;
        }
        const long count = games / systems + (s < games % systems ? 1 : 0);
        // One transaction and one prepared statement: a million games are
        // written in seconds.
        vlm::Status st = db->conn().exec("BEGIN");
        auto insert = db->conn().prepare("INSERT INTO games (name, filename) VALUES (?1, ?2)");
        if (!insert) st = vlm::fail(insert.error());
        for (long g = 0; st && g < count; ++g) {
            st = insert->bind(1, fmt::format("{} {} {}", words[(g * 7 + s) % 14], words[(g / 14 + s) % 14], g));
            if (st) st = insert->bind(2, fmt::format("g{}.zip", g));
            if (st) st = insert->run();
            insert->reset();
        }
        if (st) st = db->conn().exec("COMMIT");
        if (!st) {
            std::fprintf(stderr, "Error: %s\n", st.error().chain().c_str());
            return false;
        }
    }
    return true;
}

// The cabinet finds a game's media by its ROM name (the file name without
// its extension), the desktop by the whole file name first (then by the
// game's name). Every video and picture made under a ROM name is given the
// file name too (a hard link, or a copy where links cannot be made), so
// both programs show it. Existing files are left as they are.
bool add_desktop_media_names(const std::filesystem::path& system_media, const std::string& filename) {
    namespace fs = std::filesystem;
    const std::string rom = fs::path(filename).stem().string();
    for (const char* folder : {"Video", "Table Videos Desktop", "Images/Wheel", "Backglass Images"})
        for (const char* ext : {".mp4", ".png"}) {
            const fs::path dir = system_media / folder;
            const fs::path source = dir / (rom + ext);
            const fs::path target = dir / (filename + ext);
            std::error_code ec;
            if (filename == rom || !fs::exists(source, ec) || fs::exists(target, ec)) continue;
            fs::create_hard_link(source, target, ec);
            if (ec) fs::copy_file(source, target, fs::copy_options::skip_existing, ec);
            if (ec) {
                std::fprintf(stderr, "Error: cannot write %s: %s\n", target.c_str(), ec.message().c_str());
                return false;
            }
        }
    return true;
}

constexpr vlm::cli::Usage kUsage{
    "vlm_make_demo", "FOLDER [--systems N --games M]",
    "Lays out a demo data folder in FOLDER: two small system databases, wheel\n"
    "pictures, artwork, backglass pictures, a DirectB2S backglass and\n"
    "controls.json. Existing files are left as they are.\n"
    "\n"
    "  --systems N   also N generated systems (for measures on a large collection)\n"
    "  --games M     sharing M generated games (needs --systems)\n"
    "  -h, --help    this text\n"};

// A whole decimal number of at least 0, else nothing.
std::optional<long> count_of(const std::string& text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is read whole before anything is written.
    constexpr vlm::cli::Option kOptions[] = {{"--systems", true}, {"--games", true}};
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, kOptions, 1, 1);
    if (!parsed.arguments) return parsed.exit_code;
    const auto& args = *parsed.arguments;
    long extra_systems = 0, extra_games = 0;
    for (auto [name, count] : {std::pair{"--systems", &extra_systems}, std::pair{"--games", &extra_games}}) {
        const auto given = args.options.find(name);
        if (given == args.options.end()) continue;
        const auto value = count_of(given->second);
        if (!value || *value > 1'000'000'000)
            return vlm::cli::refuse(kUsage, fmt::format("{} needs a whole number, not '{}'", name, given->second));
        *count = *value;
    }
    if (extra_games > 0 && extra_systems == 0) return vlm::cli::refuse(kUsage, "--games needs --systems");
    namespace fs = std::filesystem;
    const fs::path folder = args.positional.front();
    fs::path databases = folder / "Databases";
    std::error_code ec;
    fs::create_directories(databases, ec);
    if (ec) {
        std::fprintf(stderr, "Error: cannot create %s: %s\n", databases.c_str(), ec.message().c_str());
        return 1;
    }
    struct Game {
        const char* name;
        const char* filename;
        const char* year;
    };
    struct System {
        const char* name;
        std::vector<Game> games;
    };
    const System systems[] = {
        {"Arcade Classics",
         {{"Asteroid Belt", "astbelt.zip", "1979"}, {"Galaxy Raiders", "galraid.zip", "1981"},
          {"Pac Runner", "pacrun.zip", "1980"}, {"Space Duel", "spduel.zip", "1982"},
          {"Star Blaster", "stblast.zip", "1983"}, {"Tank Command", "tankcmd.zip", "1980"},
          {"Warp Zone", "warpzone.zip", "1984"},
          // Names in other scripts, drawn with their own glyphs by both programs.
          {"\u0397 \u039C\u03AC\u03C7\u03B7 \u03C4\u03C9\u03BD \u03A4\u03B9\u03C4\u03AC\u03BD\u03C9\u03BD", "titanes.zip", "1985"},
          {"\u0422\u0435\u0442\u0440\u0438\u0441", "tetris.zip", "1984"},
          {"\u05DE\u05DC\u05D7\u05DE\u05EA \u05D4\u05DB\u05D5\u05DB\u05D1\u05D9\u05DD", "kochavim.zip", "1983"},
          {"\u062D\u0631\u0628 \u0627\u0644\u0646\u062C\u0648\u0645", "nujum.zip", "1983"},
          {"\u5927\u9B54\u754C\u6751", "daimakai.zip", "1988"},
          {"\u30B9\u30C8\u30EA\u30FC\u30C8\u30D5\u30A1\u30A4\u30BF\u30FC", "sf.zip", "1987"},
          {"\uC2A4\uD2B8\uB9AC\uD2B8 \uD30C\uC774\uD130", "sfkorea.zip", "1987"},
          // Thai with a mark the shaper moves off the tall letter under it.
          {"\u0E41\u0E0A\u0E21\u0E1B\u0E4C\u0E21\u0E27\u0E22\u0E44\u0E17\u0E22", "muaythai.zip", "1989"},
          {"\u0915\u094D\u0930\u093F\u0915\u0947\u091F", "cricket.zip", "1990"},
          {"Pixel Hearts \u2665 \U0001F600", "pxhearts.zip", "1986"}}},
        {"Pinball Tables",
         {{"Medieval Quest", "mquest.vpx", "1997"}, {"Space Station", "sstation.vpx", "1987"},
          {"Twilight Ride", "tride.vpx", "1993"}}},
    };
    // Wheel logos of the systems, a pointer, and wheel art for some games
    // (the others show their names).
    const fs::path media = folder / "Media";
    struct Picture {
        fs::path path;
        int w, h;
        unsigned colour;
    };
    const Picture pictures[] = {
        {media / "Main Menu" / "Images" / "Wheel" / "Arcade Classics.png", 400, 150, 0xC83232},
        {media / "Main Menu" / "Images" / "Wheel" / "Pinball Tables.png", 400, 150, 0x3264C8},
        {media / "Main Menu" / "Images" / "Other" / "pointer.png", 64, 64, 0x32C832},
        {media / "Arcade Classics" / "Images" / "Other" / "pointer.png", 64, 64, 0x32C832},
        {media / "Arcade Classics" / "Images" / "Wheel" / "astbelt.png", 400, 150, 0xC8A032},
        {media / "Arcade Classics" / "Images" / "Wheel" / "galraid.png", 400, 150, 0xA032C8},
        {media / "Arcade Classics" / "Images" / "Wheel" / "spduel.png", 400, 150, 0x32C8C8},
        {media / "Pinball Tables" / "Images" / "Wheel" / "mquest.png", 400, 150, 0xC86432},
        // Artwork the desktop's detail band shows beside its card when the
        // window is maximised.
        {media / "Arcade Classics" / "Images" / "Artwork1" / "Asteroid Belt.png", 300, 400, 0x3C78B4},
        {media / "Arcade Classics" / "Images" / "Artwork2" / "Asteroid Belt.png", 400, 300, 0xB4783C},
        {media / "Arcade Classics" / "Images" / "Artwork1" / "Galaxy Raiders.jpg", 300, 400, 0x78B43C},
        // Pictures of the desktop's artwork grid (Wheel view), named by the
        // games' file names (the ones above get these names as well, below);
        // "Warp Zone" gets a broken file, so the placeholder shows too.
        {media / "Arcade Classics" / "Images" / "Wheel" / "pacrun.zip.png", 400, 150, 0xE0C020},
        {media / "Arcade Classics" / "Images" / "Wheel" / "stblast.zip.png", 400, 150, 0x20A0E0},
        {media / "Arcade Classics" / "Images" / "Wheel" / "tankcmd.zip.png", 400, 150, 0x40B040},
        // Backglass pictures: one table's own, and the system's for the rest.
        {media / "Pinball Tables" / "Backglass Images" / "sstation.png", 1280, 720, 0x2850A0},
        {media / "Pinball Tables" / "Backglass Images" / "- system -.png", 1280, 720, 0x503C28},
        // Icons of the desktop's systems browser, where RocketLauncherUI
        // keeps them in RocketLauncher's folder.
        {folder / "RocketLauncher" / "RocketLauncherUI" / "Media" / "Icons" / "Arcade Classics.png", 32, 32,
         0xE0A020},
        {folder / "RocketLauncher" / "RocketLauncherUI" / "Media" / "Icons" / "Pinball Tables.png", 32, 32,
         0x2090E0},
    };
    for (const auto& p : pictures)
        if (!write_picture(p.path, p.w, p.h, p.colour)) return 1;
    {
        const fs::path broken = media / "Arcade Classics" / "Images" / "Wheel" / "warpzone.zip.png";
        std::ofstream out(broken, std::ios::binary);
        out << "not a picture";
        if (!out) {
            std::fprintf(stderr, "Error: cannot write %s\n", broken.c_str());
            return 1;
        }
    }
    for (const auto& system : systems)
        for (const auto& game : system.games)
            if (!add_desktop_media_names(media / system.name, game.filename)) return 1;
    for (const auto& system : systems) {
        fs::path path = databases / (std::string(system.name) + ".sqlite");
        if (fs::exists(path)) continue;
        auto db = vlm_desktop::db::open_system_db(path.string());
        if (!db) {
            std::fprintf(stderr, "Error: %s\n", db.error().chain().c_str());
            return 1;
        }
        for (const auto& game : system.games) {
            auto sql = fmt::format("INSERT INTO games (name, filename) VALUES ('{}', '{}')", game.name, game.filename);
            if (auto st = db->conn().exec(sql); !st) {
                std::fprintf(stderr, "Error: %s\n", st.error().chain().c_str());
                return 1;
            }
        }
        std::printf("%s\n", path.c_str());
    }
    // A DirectB2S backglass for "Medieval Quest" in B2S/ beside the
    // programs, named by the pinball system's b2s_path setting. The cabinet
    // looks it up by the file name's stem ("mquest"), the desktop by the
    // whole file name as the database holds it ("mquest.vpx"): the demo
    // ships it under both, as it does the media.
    const fs::path b2s = folder / "B2S" / "mquest.directb2s";
    if (!fs::exists(b2s, ec)) {
        fs::create_directories(b2s.parent_path(), ec);
        std::ofstream out(b2s, std::ios::binary);
        out << vlm_directb2s::testing::showcase_directb2s("Medieval Quest", 1280, 720, {40, 20, 90, 255},
                                                          {120, 30, 30, 255}, 12);
        if (!out) {
            std::fprintf(stderr, "Error: cannot write %s\n", b2s.c_str());
            return 1;
        }
    }
    if (const fs::path desktop_b2s = folder / "B2S" / "mquest.vpx.directb2s"; !fs::exists(desktop_b2s, ec)) {
        fs::copy_file(b2s, desktop_b2s, ec);
        if (ec) {
            std::fprintf(stderr, "Error: cannot write %s: %s\n", desktop_b2s.c_str(), ec.message().c_str());
            return 1;
        }
    }
    if (extra_systems > 0 && !write_generated_systems(databases, extra_systems, extra_games)) return 1;
    auto pinball = vlm_desktop::db::open_system_db((databases / "Pinball Tables.sqlite").string());
    if (!pinball) {
        std::fprintf(stderr, "Error: %s\n", pinball.error().chain().c_str());
        return 1;
    }
    // The pinball tables sit under their category in the desktop's systems
    // browser; the arcade system has none.
    if (auto st = pinball->conn().exec("INSERT OR IGNORE INTO app_state (key, value) VALUES ('b2s_path', 'B2S'), "
                                       "('category', 'Pinballs')");
        !st) {
        std::fprintf(stderr, "Error: %s\n", st.error().chain().c_str());
        return 1;
    }
    // Two favourites, marked in their databases and in vlm_state.db, for
    // the desktop's global favourites view.
    auto state = vlm_desktop::db::Connection::open((databases / "vlm_state.db").string(),
                                                   vlm_desktop::db::OpenFlags::read_write_create);
    if (!state || !vlm_core::database::create_state_schema(state->raw())) {
        std::fprintf(stderr, "Error: cannot prepare %s\n", (databases / "vlm_state.db").c_str());
        return 1;
    }
    vlm_core::database::migrate_state_schema(state->raw());
    // Some play time, so the desktop's Play Statistics has rankings to show.
    for (const char* system : {"Arcade Classics", "Pinball Tables"}) {
        auto db = vlm_desktop::db::open_system_db((databases / (std::string(system) + ".sqlite")).string());
        if (db) (void)db->conn().exec("UPDATE games SET play_minutes_total = (id * 53) % 300 + 12 WHERE play_minutes_total = 0");
    }
    // A clone and an adult game, so the cabinet's "c" and "a" keys each
    // take one game off the arcade wheel.
    if (auto db = vlm_desktop::db::open_system_db((databases / "Arcade Classics.sqlite").string())) {
        (void)db->conn().exec("UPDATE games SET clone_of = 'astbelt' WHERE filename = 'tankcmd.zip'");
        (void)db->conn().exec("UPDATE games SET is_adult = 1 WHERE filename = 'warpzone.zip'");
    }
    // The arcade system opens in the desktop's artwork grid of its wheel
    // pictures (one of them broken on purpose, some games without one).
    if (auto db = vlm_desktop::db::open_system_db((databases / "Arcade Classics.sqlite").string()))
        (void)vlm_desktop::db::set_app_state(*db, "media_view", "Wheel");
    const std::pair<const char*, const char*> favourites[] = {{"Arcade Classics", "Galaxy Raiders"},
                                                             {"Pinball Tables", "Medieval Quest"}};
    for (const auto& [system, game] : favourites) {
        const fs::path path = fs::weakly_canonical(databases / (std::string(system) + ".sqlite"), ec);
        auto db = vlm_desktop::db::open_system_db(path.string());
        if (!db) continue;
        (void)db->conn().exec(fmt::format("UPDATE games SET is_fav = 1 WHERE name = '{}'", game));
        auto stmt = state->prepare(
            "INSERT OR IGNORE INTO favorites (game_id, game_name, system_name, db_path) "
            "SELECT ?1, ?2, ?3, ?4");
        auto id = db->conn().prepare(fmt::format("SELECT id FROM games WHERE name = '{}'", game));
        const bool found = id && id->step().value_or(false);
        if (!stmt || !found || !stmt->bind(1, id->i64(0).value_or(0)) || !stmt->bind(2, game) ||
            !stmt->bind(3, system) || !stmt->bind(4, path.string()) || !stmt->run())
            std::fprintf(stderr, "Warning: favourite %s not stored\n", game);
    }
    if (!write_controls(folder)) std::fprintf(stderr, "Warning: controls.json not written\n");
    return 0;
}
