#pragma once
// Finding a game's preview video, preview image and backglass media in the
// media tree by its names, every folder and file name matched in any letter
// case; and the front end's own "No Video" media. The lookups only test
// whether files exist. They are pure functions of a `MediaContext` and the
// file system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vlm_desktop::config {
struct AppConfig;
}

namespace vlm_desktop::app {

struct MediaContext {
    std::filesystem::path media_root;
    bool program_dir_known = true;      // false: the table and No Video lookups find nothing
    bool main_display_rotated = false;  // portrait or flipped main display
    // The last system's "Video" folder: (system name, folder).
    std::optional<std::pair<std::string, std::filesystem::path>> video_dir_cache;
};

// A name as a media file name: every "\" and "/" becomes "-".
std::string media_file_key(std::string_view name);

// The rotation of the main display (`desktop_principal` 2 or 3 picks the
// second or third display's) is not landscape.
bool main_display_rotated(const config::AppConfig& config);

using MaybePath = std::optional<std::filesystem::path>;

MaybePath find_table_video(const MediaContext& ctx, std::string_view name, std::string_view system);
MaybePath find_table_image(const MediaContext& ctx, std::string_view name, std::string_view system);

// The ROM name, then the title when it differs (the title alone without a
// ROM name); a third name cut at its first "." when it differs from both;
// a fourth name as it is.
MaybePath find_table_video_by_names(const MediaContext& ctx, std::string_view title,
                                    const std::optional<std::string>& rom, const std::optional<std::string>& third,
                                    const std::optional<std::string>& fourth, std::string_view system);
MaybePath find_table_image_by_names(const MediaContext& ctx, std::string_view title,
                                    const std::optional<std::string>& rom, const std::optional<std::string>& third,
                                    const std::optional<std::string>& fourth, std::string_view system);

// "Frontend/Video/No Video.<ext>": flv, mp4 (a video), png, jpg, jpeg (an
// image); at most one of the two is present.
struct NoVideoMedia {
    MaybePath video, image;
};
NoVideoMedia find_no_video(const MediaContext& ctx);

MaybePath find_backglass_video(const MediaContext& ctx, std::string_view name, std::string_view system);
MaybePath find_backglass_image(const MediaContext& ctx, std::string_view name, std::string_view system);

}  // namespace vlm_desktop::app
