/*
 * Turns a game's name into the path of an existing media file by trying folders under the system's
 * media folder in a fixed order, the first hit winning. The folder steps are chained: one that
 * isn't found gives an empty path, which passes through the later steps and ends as no result, so
 * no step needs its own check. The table lookups choose their folders by the rotation flag in the
 * context, and the by-names versions run the same lookup over several candidate names.
 */
#include "desktop/src/app/preview/media_lookup.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/app/game_list/routines.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMediaLookupTarget = "vlm_desktop::app";
constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg"};

// X in F; a folder already not found (empty) stays not found.
fs::path in(const fs::path& folder, std::string_view name) {
    return folder.empty() ? fs::path() : ui::find_file_ignore_case(folder, name);
}

bool present(const fs::path& path) {
    std::error_code ec;
    // The `error_code` form makes a file system error count as "not there" instead of throwing.
    // The empty path is ruled out first because it stands for an earlier step that found nothing.
    return !path.empty() && fs::exists(path, ec);
}

MaybePath found(const fs::path& path) { return present(path) ? MaybePath(path) : std::nullopt; }

// Tries all extensions in one folder before the caller moves to the next, so a jpeg in an earlier
// folder beats a png in a later one.
MaybePath first_image(const fs::path& folder, const std::string& key) {
    for (auto ext : kImageExtensions)
        if (auto hit = found(in(folder, key + "." + std::string(ext)))) return hit;
    return std::nullopt;
}

// Hands the hit on unchanged and logs only when there is one, so it can wrap a lookup inside a
// condition or a return.
MaybePath logged(MaybePath hit, std::string_view what) {
    if (hit) vlm::log::debug(kMediaLookupTarget, fmt::format("[media] {}: {}", what, hit->string()));
    return hit;
}

template <class Find>
MaybePath by_names(Find find, std::string_view title, const std::optional<std::string>& rom,
                   const std::optional<std::string>& third, const std::optional<std::string>& fourth) {
    // With title "Foo", ROM "foo_1" and third name "bar.v2", the tries are "foo_1", "Foo", "bar",
    // then the fourth name. Without a ROM name the title takes its place and isn't tried twice.
    const std::string rom_name = rom ? *rom : std::string(title);
    if (auto hit = find(rom_name)) return hit;
    if (rom && title != rom_name)
        if (auto hit = find(title)) return hit;
    if (third) {
        // A name without a "." is kept whole: `find` gives `npos`, and `substr` then takes
        // everything.
        const std::string cut = third->substr(0, third->find('.'));
        if (cut != rom_name && cut != title)
            if (auto hit = find(cut)) return hit;
    }
    if (fourth)
        if (auto hit = find(*fourth)) return hit;
    return std::nullopt;
}

}  // namespace

// "AC/DC" becomes "AC-DC"; left in, the slash would be read as a folder level when the name is
// joined to a path.
std::string media_file_key(std::string_view name) {
    std::string key(name);
    std::replace(key.begin(), key.end(), '\\', '-');
    std::replace(key.begin(), key.end(), '/', '-');
    return key;
}

bool main_display_rotated(const config::AppConfig& config) {
    // Any value other than 2 or 3 falls back to the first display, so the index stays within 0 to
    // 2.
    const std::size_t slot = config.desktop_principal == 2 ? 1 : config.desktop_principal == 3 ? 2 : 0;
    return config.desktop_displays[slot].rotation != config::DisplayRotation::Landscape;
}

MaybePath find_table_video(const MediaContext& ctx, std::string_view name, std::string_view system) {
    if (!ctx.program_dir_known) return std::nullopt;
    const std::string file = media_file_key(name) + ".mp4";
    const fs::path sys = in(ctx.media_root, system);
    // Rotated display: "Table Videos", then "Video", then nothing. Landscape: "Video", then "Table
    // Videos Desktop". The early return further down keeps a rotated display from getting the
    // desktop video.
    if (ctx.main_display_rotated)
        if (auto hit = logged(found(in(in(sys, "Table Videos"), file)), "Table Videos (rotado)")) return hit;
    // The cached folder counts only for exactly the same system name, letter case included;
    // otherwise the folder is searched for again.
    const fs::path video = ctx.video_dir_cache && ctx.video_dir_cache->first == system ? ctx.video_dir_cache->second
                                                                                         : in(sys, "Video");
    if (auto hit = found(in(video, file))) return hit;
    if (ctx.main_display_rotated) return std::nullopt;
    return logged(found(in(in(sys, "Table Videos Desktop"), file)), "Table Videos Desktop (fallback)");
}

MaybePath find_table_image(const MediaContext& ctx, std::string_view name, std::string_view system) {
    if (!ctx.program_dir_known) return std::nullopt;
    const std::string key = media_file_key(name);
    const fs::path sys = in(ctx.media_root, system);
    // Same order as the videos, with one more landscape step: "Video", "Table Videos Images",
    // "Table Images Desktop". The "Video" folder is looked up here without the cache.
    if (ctx.main_display_rotated)
        if (auto hit = logged(first_image(in(sys, "Table Images"), key), "Table Images (rotado)")) return hit;
    if (auto hit = first_image(in(sys, "Video"), key)) return hit;
    if (ctx.main_display_rotated) return std::nullopt;
    if (auto hit = logged(first_image(in(sys, "Table Videos Images"), key), "Table Videos Images (fallback)"))
        return hit;
    return logged(first_image(in(sys, "Table Images Desktop"), key), "Table Images Desktop (fallback)");
}

MaybePath find_table_video_by_names(const MediaContext& ctx, std::string_view title,
                                    const std::optional<std::string>& rom, const std::optional<std::string>& third,
                                    const std::optional<std::string>& fourth, std::string_view system) {
    return by_names([&](std::string_view n) { return find_table_video(ctx, n, system); }, title, rom, third, fourth);
}

MaybePath find_table_image_by_names(const MediaContext& ctx, std::string_view title,
                                    const std::optional<std::string>& rom, const std::optional<std::string>& third,
                                    const std::optional<std::string>& fourth, std::string_view system) {
    return by_names([&](std::string_view n) { return find_table_image(ctx, n, system); }, title, rom, third, fourth);
}

NoVideoMedia find_no_video(const MediaContext& ctx) {
    if (!ctx.program_dir_known) return {};
    const fs::path dir = in(in(ctx.media_root, "Frontend"), "Video");
    // Both video types are tried before any image, so a video hides an image beside it, and flv
    // wins over mp4.
    for (auto ext : {"flv", "mp4"})
        if (auto hit = found(in(dir, std::string("No Video.") + ext))) return {hit, std::nullopt};
    if (auto hit = first_image(dir, "No Video")) return {std::nullopt, hit};
    return {};
}

MaybePath find_backglass_video(const MediaContext& ctx, std::string_view name, std::string_view system) {
    // One folder and one extension, with no fallback; neither the rotation nor `program_dir_known`
    // plays a part in the backglass lookups.
    return found(in(in(in(ctx.media_root, system), "Backglass Videos"), media_file_key(name) + ".mp4"));
}

MaybePath find_backglass_image(const MediaContext& ctx, std::string_view name, std::string_view system) {
    // Only png is accepted here, unlike the table images, which may also be jpg or jpeg.
    return found(in(in(in(ctx.media_root, system), "Backglass Images"), media_file_key(name) + ".png"));
}

}  // namespace vlm_desktop::app
