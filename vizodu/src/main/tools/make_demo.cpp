// vlm_make_demo FOLDER: writes FOLDER/Databases with two small system
// databases (a few games each), made with the game database's schema code.
// Existing databases are left as they are.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/db/system_db.h"

// Walks a fixed table of systems, turning each into one SQLite file and each of its games into one
// row of the games table. The first failure ends the run with exit code 1 and a message on stderr,
// and databases finished before it stay on disk. A wrong argument count gives 2, before anything
// is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vlm_make_demo FOLDER\n");
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path databases = fs::path(argv[1]) / "Databases";
    std::error_code ec;
    fs::create_directories(databases, ec);
    // The error code is tested, not the return value, because create_directories also returns
    // false when the folder already exists.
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
          {"Pac Runner", "pacrun.zip", "1980"}, {"Space Duel", "spduel.zip", "1982"}}},
        {"Pinball Tables",
         {{"Medieval Quest", "mquest.vpx", "1997"}, {"Space Station", "sstation.vpx", "1987"},
          {"Twilight Ride", "tride.vpx", "1993"}}},
    };
    for (const auto& system : systems) {
        // The system's name becomes the file name: "Pinball Tables" gives Databases/Pinball
        // Tables.sqlite.
        fs::path path = databases / (std::string(system.name) + ".sqlite");
        // Must come before the open, so a second run inserts no games twice.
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
        // Reached only for databases filled in this run; skipped ones print nothing.
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
