// The intro video's lookup and start.
#include "vizodu/src/main/frame/intro.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

namespace {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;

// Compared with a lowered stem, so it has to stay in lower case.
constexpr std::string_view kIntroStem = "intro_vizodu";

struct Candidate {
    unsigned rank;
    std::filesystem::path path;
};

// Stem and extension by the usual rule: the text after the last dot; a
// name without a dot, or whose only dot leads it, has no extension.
bool split_name(const std::string& name, std::string& stem, std::string& ext) {
    const auto dot = name.rfind('.');
    // The test for ".." is needed because its last dot is not at the front. "a.b.mp4" passes and
    // splits into "a.b" and "mp4".
    if (dot == std::string::npos || dot == 0 || name == "..") return false;
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
    return true;
}

}  // namespace

// The position in the list is the rank, lower being preferred. It expects a lower-case extension
// without its dot; one not listed gets 7, behind all the listed ones.
unsigned intro_extension_rank(std::string_view extension) {
    static constexpr std::array<std::string_view, 7> kRanks{"mp4", "avi", "mkv", "wmv", "mov", "flv", "m4v"};
    auto it = std::find(kRanks.begin(), kRanks.end(), extension);
    return static_cast<unsigned>(it - kRanks.begin());
}

std::optional<std::filesystem::path> find_intro_video(const std::filesystem::path& base_dir) {
    namespace fs = std::filesystem;
    auto joined = vlm::join_path_case_insensitive(base_dir, {"Media", "Frontend", "Video"});
    // When no folder matches, the plain spelling is used, so that the check and the log below
    // still have a path to name.
    const fs::path dir = joined ? *joined : base_dir / "Media" / "Frontend" / "Video";
    std::error_code ec;
    // With the error code a failed query does not throw; it counts as a missing folder.
    const bool exists = fs::exists(dir, ec);
    info(kLogTarget, "[intro] buscando directorio Media\\Frontend\\Video",
         {{"root", base_dir.string()}, {"video_dir", dir.string()}, {"dir_exists", exists}});
    if (!exists) {
        warn(kLogTarget, "[intro] directorio no encontrado — coloca Intro.mp4 en Media\\Frontend\\Video\\",
             {{"video_dir", dir.string()}});
        return std::nullopt;
    }
    fs::directory_iterator it(dir, ec);
    if (ec) {
        warn(kLogTarget, "[intro] error al leer directorio", {{"dir", dir.string()}, {"error", ec.message()}});
        return std::nullopt;
    }
    std::vector<Candidate> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A read error ends the scan, but the candidates found so far still count.
        if (ec) break;
        const fs::path path = it->path();
        std::string stem, ext;
        if (!split_name(vlm::utf8::lossy(path.filename().string()), stem, ext)) continue;
        stem = vlm::text::unicode_lower(stem);
        ext = vlm::text::unicode_lower(ext);
        debug(kLogTarget, "[intro] archivo en directorio", {{"file", path.string()}, {"stem", stem}, {"ext", ext}});
        if (stem == kIntroStem) candidates.push_back({intro_extension_rank(ext), path});
    }
    if (candidates.empty()) {
        warn(kLogTarget,
             "[intro] directorio existe pero no hay archivo intro_vizodu.mp4/avi/mkv/etc. (busqueda case-insensitive)",
             {{"dir", dir.string()}});
        return std::nullopt;
    }
    // An avi goes before an mkv whatever order the folder lists them in; files of equal rank keep
    // the folder's order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    info(kLogTarget, "[intro] archivo encontrado — iniciando reproduccion", {{"path", candidates.front().path.string()}});
    return candidates.front().path;
}

// Only prepares the intro: the player is created and the path noted, while start_intro_decoding
// loads the video later. When the intro is disabled, there is no video layer or no file is found,
// intro_playing is left as it was.
void try_play_intro(App& app) {
    if (!app.config.vlm_intro_video_enabled) {
        debug(kLogTarget, "[intro] deshabilitado en velmora.json (hs_intro_video_enabled=false)");
        return;
    }
    // A running transition is dropped before the file is looked for, so it is gone even when there
    // is no intro; a progress of 1 reports it as complete.
    app.transition.reset();
    app.frame_stats.transition_progress = 1.0f;
    if (!app.video) {
        vlm::log::error(kLogTarget, "[intro] self.video es None al llamar try_play_intro — abortando");
        return;
    }
    auto path = find_intro_video(app.base_dir);
    if (!path) return;
    const std::string text = vlm::utf8::lossy(path->string());
    // The system video's player is let go of here, on the main thread.
    app.video->player = MpvPlayer(app.base_dir);
    // While this is set, run_tick holds back theme replies and picture arrivals.
    app.intro_to_decode = text;
    app.intro_playing = true;
    app.intro_skip_requested = false;
    // intro_stage measures from here the two seconds before a key may skip the intro.
    app.intro_started_at = Clock::now();
    warn(kLogTarget, "[intro] INICIANDO reproduccion", {{"path", text}});
    warn("vlm_user", "[intro] Reproduciendo video de introducción");
}

void start_intro_decoding(App& app) {
    // Taking the path out makes a second call do nothing. It is also dropped if the intro has
    // ended in the meantime, so a stale path cannot start later.
    auto path = std::exchange(app.intro_to_decode, std::nullopt);
    if (!path || !app.intro_playing || !app.video || !app.video->player) return;
    app.video->player->load_once(*path, true);
}

}  // namespace vlm_vizodu
