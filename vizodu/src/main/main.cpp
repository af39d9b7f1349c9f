// vlm_vizodu: the cabinet front end.
#if defined(__GLIBC__) || __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "common/cli.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/shell/startup.h"

namespace {

constexpr vlm::cli::Usage kUsage{
    "vlm_vizodu", "",
    "The cabinet front end. Its folder is its data folder (velmora.json,\n"
    "Databases, Media); it takes no arguments. For scripts and tests:\n"
    "  VLM_EXIT_AFTER_FRAMES=N   leave through the normal exit after N frames\n"
    "  VLM_SCREENSHOT=FILE.png   save the last drawn frame\n"
    "  VLM_FRAME_DELAY_MS=N      make every frame N ms longer (a slow machine)\n"
    "\n"
    "  -h, --help    this text\n"
    "  --version     the version, without opening a window\n",
    vlm_vizodu::startup::kVersion};

}  // namespace

int main(int argc, char** argv) {
    // Read before anything starts: an unknown option opens no window.
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, {}, 0, 0);
    if (!parsed.arguments) return parsed.exit_code;
#ifdef M_ARENA_MAX
    // Some sixty threads (decoders, image and theme workers, pipes) each
    // took a heap arena of their own, and every arena keeps the pages its
    // freed frames and pictures leave: two arenas hold the same work in
    // about a quarter less memory, at no cost to the frame.
    mallopt(M_ARENA_MAX, 2);
#endif
    return vlm_vizodu::user_main();
}
