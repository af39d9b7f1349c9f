// Times `mame -listxml > /dev/null` alone and the whole MAME import (the
// output classified while MAME runs, then the database written), and
// prints their ratio and the importer's peak resident memory (this
// process only, MAME excluded). Targets: ratio at most 1.2, memory at most
// 100 MB.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "common/process.h"
#include "desktop/src/db/mame_import.h"

namespace fs = std::filesystem;
using namespace vlm_desktop::db;

int main() {
    auto mame = find_mame(fs::path());
    if (!mame) {
        std::fprintf(stderr, "mame not found (install the Debian package mame)\n");
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    vlm::ProcessOptions opts;
    opts.argv = {mame->string(), "-listxml"};
    opts.out = vlm::Stdio::discard;
    opts.err = vlm::Stdio::discard;
    auto proc = vlm::Process::spawn(opts);
    if (!proc) return 1;
    proc->wait();
    double alone = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::string tmpl = (fs::temp_directory_path() / "vlm-mame-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    MameImportOptions options;
    options.system_name = "MAME";
    auto state = make_import_state();
    auto t1 = std::chrono::steady_clock::now();
    auto result = import_mame_listxml(mame->string(), options, state, tmpl);
    double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    if (!result) {
        std::fprintf(stderr, "import failed: %s\n", result.error().to_string().c_str());
        fs::remove_all(tmpl);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s", fmt::format("mame -listxml alone: {:.2f} s\nwhole import: {:.2f} s\nratio: {:.2f} (target <= 1.2)\n"
                                  "importer peak RSS: {:.1f} MB (target <= 100)\ndatabase: {:.1f} MiB\n",
                                  alone, whole, whole / alone, usage.ru_maxrss / 1024.0,
                                  fs::file_size(*result) / 1048576.0)
                          .c_str());
    fs::remove_all(tmpl);
    return 0;
}
