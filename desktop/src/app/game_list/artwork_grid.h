#pragma once
// The game list's artwork grid: the current system's games as picture
// cells (one of the four artwork folders or the wheel logos) with their
// names. Geometry, keys, the picture lookup and the reduction of pictures
// are plain functions; pictures are decoded and reduced on a worker
// thread so a screen of new cells never holds up a frame, and the grid
// draws a cell's frame until its texture arrives.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "common/channel.h"
#include "common/thread.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/game/side_art.h"
#include "desktop/src/config/image_cache.h"
#include "desktop/src/db/games.h"
#include "desktop/src/app/preview_panel/image_file.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

// ---- Geometry.

// The wanted number of columns held to 5..8.
std::size_t grid_columns_used(unsigned wanted);

struct GridGeometry {
    std::size_t columns = 5;
    float cell_width = 0, picture_width = 0, picture_height = 0, row_height = 0;
    std::size_t rows_drawn = 0;  // ceil(h / row height)
    std::size_t rows_full = 0;   // floor(h / row height)
    std::size_t total_rows = 0;
    std::size_t max_top = 0;     // the largest first row
};
// For an area `width` x `height` (the right-hand 12 points hold the
// scroll bar) showing `count` games.
GridGeometry grid_geometry(unsigned wanted_columns, float width, float height, std::size_t count);

// The grid's keys for this frame (the caller checked that the list takes
// keys): arrows, PageUp/PageDown, Home/End and the launch keys, taken
// from `input`. Moves the selection and keeps it on screen; true when
// something changed.
bool artwork_grid_keys(app::DesktopApp& app, FrameInput& input, const GridGeometry& g);

// The first row after a wheel delta (points; up is positive): one row
// per turn beyond 10 points, within 0..max_top.
std::size_t grid_wheel_scroll(std::size_t top, float delta, std::size_t max_top);

// The name under a cell: cut to n = floor((picture width - 4) / 6.5)
// characters (n - 1 and "…") when it is longer and n > 3.
std::string grid_cell_name(std::string_view name, float picture_width);

// The colours of a cell without a picture (none found, or a file that is
// not a picture): fill, outline, and the sign and caption drawn on it. The
// same in every theme.
struct GridPlaceholderLook {
    Rgba fill, outline, glyph;
};
GridPlaceholderLook grid_placeholder_look(bool selected, bool invalid);

// ---- Picture lookup.

// The picture folder of the current media view and, in the Wheel view,
// the "Wheel Images" fallback folder; none without a media root (or in
// the text list).
struct ArtworkFolders {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> fallback;
};
std::optional<ArtworkFolders> artwork_folders(const app::DesktopApp& app, const UiTexts& texts);

// Whether a picture is to be had for `path` without decoding it: cached
// (a texture or a failure) counts, a path known missing does not, else
// the file system decides. An empty path never.
bool artwork_exists(const config::ImageCache& cache, const std::set<std::filesystem::path>& missing,
                    const std::filesystem::path& path);

// The first of "<stem>.png", "<stem>.jpg", "<stem>.jpeg" in `folder`
// (letter case of the stored names ignored) that exists.
std::optional<std::filesystem::path> find_image_any_extension(const std::filesystem::path& folder,
                                                              std::string_view stem);

struct ArtworkChoice {
    std::filesystem::path path;
    bool from_fallback = false;
    bool operator==(const ArtworkChoice&) const = default;
};
// The picture of one game: "<name>.png" (the file name, else the shown
// name), else its parent's "<clone_of>.png", else, in the Wheel view, any
// picture of either name in the fallback folder.
ArtworkChoice choose_artwork_path(const config::ImageCache& cache, const std::set<std::filesystem::path>& missing,
                                  const ArtworkFolders& folders, const db::GameListRow& row, bool show_rl_names);

// ---- Reduction.

// The upload size: unchanged when both sides are at most 320, else scaled
// to fit 320 x 320 with its proportions kept (each side at least 1).
std::pair<int, int> reduced_artwork_size(int width, int height);
// A Lanczos3 resampling of 8-bit RGBA (filtered with alpha premultiplied,
// so transparent pixels do not bleed their colour).
DecodedImage lanczos3_resize(const DecodedImage& image, int width, int height);

// The worker's answer for one picture: the reduced pixels, or the
// decoder's reason (a file that cannot be read counts as undecodable,
// since only existing files are asked for).
struct ArtworkFailure {
    std::string reason;
    bool zero_size = false;
};
using ArtworkPixels = std::variant<DecodedImage, ArtworkFailure>;
ArtworkPixels decode_artwork(const std::filesystem::path& path);

// ---- Loading.

// Decodes pictures on one worker thread. Requests are keyed by the
// cache's key for the path; a request already under way is not repeated.
class ArtworkLoader {
public:
    explicit ArtworkLoader(app::TextureMaker maker);
    ~ArtworkLoader();
    ArtworkLoader(const ArtworkLoader&) = delete;
    ArtworkLoader& operator=(const ArtworkLoader&) = delete;

    struct Result {
        std::filesystem::path path;
        std::uint64_t generation = 0;
        ArtworkPixels pixels;
    };

    bool pending(const std::filesystem::path& path) const;
    bool busy() const { return !pending_.empty(); }
    // Queues a decode; `generation` is the cache's clear count at the time.
    void request(const std::filesystem::path& path, std::uint64_t generation);
    // The answers that arrived (none waits); they stop being pending.
    std::vector<Result> take_results();
    const app::TextureMaker& maker() const { return maker_; }

private:
    struct Job {
        std::filesystem::path path;
        std::uint64_t generation = 0;
    };
    struct Shared;
    app::TextureMaker maker_;
    std::shared_ptr<Shared> shared_;
    vlm::Sender<Job> jobs_;
    vlm::Receiver<Result> results_;
    std::set<std::string> pending_;
    // Answers made on the spot when the worker could not start.
    std::optional<std::vector<Result>> inline_results_;
    vlm::Thread worker_;
};

// Takes the loader's answers into the image cache: a texture, or the
// undecodable mark with one warning in the log (and the path noted as
// missing). Answers made before the cache was last cleared are dropped.
// True when something arrived.
bool store_artwork_results(app::DesktopApp& app, std::vector<ArtworkLoader::Result> results);

// The cache entry of a cell's picture; a missing file is marked at once,
// a file not yet decoded is requested and null comes back.
const config::CachedImage* artwork_cell_entry(app::DesktopApp& app, const ArtworkChoice& choice);

// The application's loader, made on first use with OpenGL textures.
ArtworkLoader& artwork_loader(app::DesktopApp& app);

// ---- The view.

// The toolkit identity of a game's item in the current window: the same
// game keeps it between frames whatever its place in the list.
ImGuiID game_item_id(std::int64_t game_id, const char* label);

// One frame of the grid in the area `min`..`max` of the current window.
void artwork_grid(app::DesktopApp& app, const UiTexts& texts, FrameInput* input, ImVec2 min, ImVec2 max);

}  // namespace vlm_desktop::ui
