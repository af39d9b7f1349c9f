// bench_desktop_startup [RUNS]: lays out a data folder holding a copy of
// vlm_desktop and one system database of 45,000 games, starts the desktop
// RUNS times (default 5) and prints the time from the process start to its
// first presented frame (target: within 500 ms) and to its exit. Needs a
// display (xvfb-run -a). Run it from a Release build (build-rel).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/process.h"
#include "bench/display_hold.h"
#include "bench/first_frame_runs.h"
#include "desktop/src/db/sqlite.h"
#include "desktop/src/db/system_db.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTargetMs = 500;

bool make_big_system(const fs::path& path, int games) {
    using namespace vlm_desktop::db;
    if (!open_system_db(path.string())) return false;
    auto conn = Connection::open(path.string(), OpenFlags::read_write_create);
    if (!conn || !conn->exec("BEGIN")) return false;
    auto insert = conn->prepare("INSERT INTO games (name, filename) VALUES (?1, ?2)");
    if (!insert) return false;
    for (int i = 0; i < games; ++i) {
        insert->reset();
        if (!insert->bind(1, fmt::format("Game {:05}", i)) || !insert->bind(2, fmt::format("game{:05}.zip", i)) ||
            !insert->run())
            return false;
    }
    return static_cast<bool>(conn->exec("COMMIT"));
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const vlm_bench::DisplayHold display;
    const fs::path bin = fs::path(VLM_BINARY_DIR) / "bin";
    auto dir = vlm::TempDir::create("vlm-bench-desktop");
    auto runtime = vlm::TempDir::create("vlm-bench-runtime");
    if (!dir || !runtime) {
        std::fprintf(stderr, "Error: no temporary folder\n");
        return 1;
    }
    fs::copy_file(bin / "vlm_desktop", dir->path() / "vlm_desktop");
    fs::create_directories(dir->path() / "Databases");
    if (!make_big_system(dir->path() / "Databases" / "Big System.sqlite", 45000)) {
        std::fprintf(stderr, "Error: could not write the 45,000-game database\n");
        return 1;
    }

    const int status = vlm_bench::time_first_frames(dir->path() / "vlm_desktop", dir->path(), runtime->path(), runs);
    fmt::print("target: first frame within {} ms of the start at 45,000 games (the median above)\n", kTargetMs);
    return status;
}
