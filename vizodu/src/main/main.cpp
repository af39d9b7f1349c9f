// vlm_vizodu: the cabinet front end.
#include "common/cli.h"
#include "vizodu/src/main/shell/shell.h"

namespace {

constexpr vlm::cli::Usage kUsage{
    "vlm_vizodu", "",
    "The cabinet front end. Its folder is its data folder (velmora.json,\n"
    "Databases, Media); it takes no arguments. For scripts and tests:\n"
    "  VLM_EXIT_AFTER_FRAMES=N   leave through the normal exit after N frames\n"
    "  VLM_SCREENSHOT=FILE.png   save the last drawn frame\n"
    "\n"
    "  -h, --help    this text\n"};

}  // namespace

int main(int argc, char** argv) {
    // Read before anything starts: an unknown option opens no window.
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, {}, 0, 0);
    if (!parsed.arguments) return parsed.exit_code;
    return vlm_vizodu::user_main();
}
