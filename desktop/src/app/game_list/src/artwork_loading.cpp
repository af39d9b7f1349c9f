// The artwork grid's pictures: where they are looked for, how they are
// reduced, and the worker that decodes them off the interface thread.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include <SDL.h>
#include <fmt/format.h>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/game_list/artwork_grid.h"
#include "desktop/src/app/game_list/routines.h"
#include "desktop/src/app/game_list/text_list.h"

namespace vlm_desktop::ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vlm_desktop::ui::game_list";
// Longest side of a stored picture. Larger ones are reduced to it, smaller ones keep their size.
constexpr int kArtworkMaxSide = 320;

// The list view yields an empty name, which artwork_folders takes to mean that there are no
// pictures to look for.
std::string_view folder_of_view(app::MediaView view) {
    switch (view) {
        case app::MediaView::Artwork1: return "Artwork1";
        case app::MediaView::Artwork2: return "Artwork2";
        case app::MediaView::Artwork3: return "Artwork3";
        case app::MediaView::Artwork4: return "Artwork4";
        case app::MediaView::Wheel: return "Wheel";
        case app::MediaView::List: break;
    }
    return {};
}

// `folder`/`file` when `file` is one plain name; empty otherwise, so a
// game name can never point outside the folder.
fs::path join_plain(const fs::path& folder, const std::string& file) {
    if (folder.empty() || file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos ||
        file.find('\0') != std::string::npos)
        return {};
    return folder / file;
}

// The product sinc(x) * sinc(x / 3), written as one fraction. It is 1 at the centre and 0 from 3
// outwards, with negative stretches between, so filtered values can leave the 0 to 255 range.
double lanczos3(double x) {
    x = std::abs(x);
    // At zero the fraction below would be 0 / 0.
    if (x < 1e-9) return 1;
    if (x >= 3) return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Per output pixel: the first source pixel and the normalised weights.
struct Taps {
    // weights[k] belongs to source pixel first + k.
    int first = 0;
    std::vector<float> weights;
};
// Reducing 640 to 320 gives scale 0.5 and support 6. Output pixel 0 has its centre at source
// position 1, so it reads from -5 up to 7, cut to 0 to 7: eight weights.
std::vector<Taps> lanczos_taps(int source, int target) {
    const double scale = static_cast<double>(target) / source;
    const double stretch = std::min(scale, 1.0);  // widens the kernel when reducing
    const double support = 3 / stretch;
    std::vector<Taps> taps(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i) {
        // The half steps line up pixel centres and not their edges; without them the picture would
        // shift slightly when resized.
        const double centre = (i + 0.5) / scale;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(source - 1, static_cast<int>(std::ceil(centre + support)));
        Taps& t = taps[static_cast<std::size_t>(i)];
        t.first = lo;
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double w = lanczos3((j + 0.5 - centre) * stretch);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // Makes the weights add up to 1, so an even area keeps its brightness. At the borders it
        // also makes up for the part of the kernel that falls outside the picture.
        if (sum != 0)
            for (float& w : t.weights) w = static_cast<float>(w / sum);
    }
    return taps;
}

}  // namespace

// ---- Lookup.

std::optional<ArtworkFolders> artwork_folders(const app::DesktopApp& app, const UiTexts& texts) {
    const std::string_view kind = folder_of_view(app.media_view);
    if (kind.empty()) return std::nullopt;
    const fs::path root = app::media_root_dir(app);
    if (root.empty()) return std::nullopt;
    // The system's folder is named after the current database file, without its extension.
    const std::string system = app::file_stem_string(app.current_db_path, texts.unknown_system);
    const fs::path system_folder = find_file_ignore_case(root, system);
    if (system_folder.empty()) return std::nullopt;
    ArtworkFolders folders;
    // For Artwork1 this is Images/Artwork1 below the system's folder. An empty result is not
    // refused here: join_plain turns it into an empty path, and the wheel view can still find its
    // picture in the fallback folder.
    folders.folder = find_file_ignore_case(find_file_ignore_case(system_folder, "Images"), kind);
    if (app.media_view == app::MediaView::Wheel) folders.fallback = find_file_ignore_case(system_folder, "Wheel Images");
    return folders;
}

// Asks the cheapest source first: the cache, then the known misses, then the disk. A cached entry
// counts whatever its kind, failures included, so a game whose picture failed keeps the same path
// from frame to frame. A disk error counts as not there.
bool artwork_exists(const config::ImageCache& cache, const std::set<fs::path>& missing, const fs::path& path) {
    if (path.empty()) return false;
    if (cache.get(path.string())) return true;
    if (missing.contains(path)) return false;
    std::error_code ec;
    return fs::exists(path, ec);
}

// The first extension that is found wins, so a png goes before a jpg of the same name.
std::optional<fs::path> find_image_any_extension(const fs::path& folder, std::string_view stem) {
    if (folder.empty() || stem.empty()) return std::nullopt;
    for (const char* extension : {"png", "jpg", "jpeg"}) {
        const fs::path found = find_file_ignore_case(folder, fmt::format("{}.{}", stem, extension));
        std::error_code ec;
        if (!found.empty() && fs::exists(found, ec)) return found;
    }
    return std::nullopt;
}

ArtworkChoice choose_artwork_path(const config::ImageCache& cache, const std::set<fs::path>& missing,
                                  const ArtworkFolders& folders, const db::GameListRow& row, bool show_rl_names) {
    // The display name, and with it show_rl_names, matters only for a row without a file name.
    const std::string name = row.filename ? *row.filename : std::string(display_name(row, show_rl_names));
    // For a clone "a" of "b" in the wheel view the order is: a.png, b.png, then a and b with any
    // of the extensions in the fallback folder. If none exists, the path stays at a.png, and
    // artwork_cell_entry records the failure under that one.
    ArtworkChoice choice{join_plain(folders.folder, fmt::format("{}.png", name)), false};
    if (!artwork_exists(cache, missing, choice.path) && row.clone_of) {
        const fs::path parent = join_plain(folders.folder, fmt::format("{}.png", *row.clone_of));
        if (artwork_exists(cache, missing, parent)) choice.path = parent;
    }
    if (!artwork_exists(cache, missing, choice.path) && folders.fallback) {
        auto found = find_image_any_extension(*folders.fallback, name);
        if (!found && row.clone_of) found = find_image_any_extension(*folders.fallback, *row.clone_of);
        if (found) choice = {*found, true};
    }
    return choice;
}

// ---- Reduction.

std::pair<int, int> reduced_artwork_size(int width, int height) {
    // Both sides share one factor: 1000x500 gets min(0.32, 0.64) = 0.32 and becomes 320x160. A
    // strip of 4000x3 would round to a height of 0, so each side is kept at 1 or more.
    if (width <= kArtworkMaxSide && height <= kArtworkMaxSide) return {width, height};
    const double s = std::min(static_cast<double>(kArtworkMaxSide) / width,
                              static_cast<double>(kArtworkMaxSide) / height);
    return {std::max(1, static_cast<int>(std::lround(width * s))),
            std::max(1, static_cast<int>(std::lround(height * s)))};
}

// Two passes, across and then down, which need far fewer reads per pixel than a square kernel.
// Expects positive sizes and four bytes a pixel; an unchanged size returns a plain copy.
DecodedImage lanczos3_resize(const DecodedImage& image, int width, int height) {
    const int sw = image.width, sh = image.height;
    if (width == sw && height == sh) return image;
    // Filtered with alpha premultiplied, so a transparent pixel's colour
    // does not bleed; the across pass reads the bytes directly so a large
    // picture needs no full-size copy.
    const auto across = lanczos_taps(sw, width), down = lanczos_taps(sh, height);
    // Holds the picture between the passes: already the new width, still the old height, four
    // floats a pixel.
    std::vector<float> wide(static_cast<std::size_t>(width) * sh * 4, 0);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < width; ++x) {
            const Taps& t = across[static_cast<std::size_t>(x)];
            float* out = &wide[(static_cast<std::size_t>(y) * width + x) * 4];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* in = &image.rgba[(static_cast<std::size_t>(y) * sw + t.first + k) * 4];
                // A colour of 200 with alpha 128 and weight 0.5 adds about 50. The alpha itself is
                // summed with the plain weight, so that it can be divided out again at the end.
                const float alpha_weight = in[3] / 255.0f * t.weights[k];
                for (int c = 0; c < 3; ++c) out[c] += in[c] * alpha_weight;
                out[3] += in[3] * t.weights[k];
            }
        }
    DecodedImage result{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        const Taps& t = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            float px[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                // The down pass steps through rows: t.first + k is a row of the source height and
                // x stays the same.
                const float* in = &wide[((t.first + k) * static_cast<std::size_t>(width) + x) * 4];
                for (int c = 0; c < 4; ++c) px[c] += in[c] * t.weights[k];
            }
            // The negative weights can push a sum past either end, and the conversion to a byte
            // needs it back in range.
            const float a = std::clamp(px[3], 0.0f, 255.0f);
            std::uint8_t* out = &result.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // Undoes the premultiplying: a sum of 100 at alpha 128 gives about 199. A fully
                // transparent pixel becomes black, as there is no alpha to divide by.
                const float straight = a > 0 ? px[c] * 255.0f / a : 0.0f;
                out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0f, 255.0f)));
            }
            out[3] = static_cast<std::uint8_t>(std::lround(a));
        }
    }
    return result;
}

// Touches neither the app nor the graphics context, so it can run on the worker. The texture is
// made later, in store_artwork_results.
ArtworkPixels decode_artwork(const fs::path& path) {
    ImageFileResult read = read_image_file(path);
    if (auto* failed = std::get_if<ImageReadError>(&read)) return ArtworkFailure{failed->reason, false};
    if (auto* failed = std::get_if<ImageDecodeError>(&read)) return ArtworkFailure{failed->reason, false};
    DecodedImage& image = std::get<DecodedImage>(read);
    // Tested before the reduction, which would let 0x0 through as small enough. The flag gives
    // this case its own log line.
    if (image.width <= 0 || image.height <= 0) return ArtworkFailure{"0x0", true};
    const auto [w, h] = reduced_artwork_size(image.width, image.height);
    // Moved out here because lanczos3_resize would return a copy for an unchanged size.
    if (w == image.width && h == image.height) return std::move(image);
    return lanczos3_resize(image, w, h);
}

// ---- The worker.

struct ArtworkLoader::Shared {
    // Set by the destructor and read by the worker, which holds its own reference to it.
    std::atomic<bool> stop{false};
};

// One channel carries jobs to the worker and the other brings results back; the loader keeps the
// sending end of the first and the receiving end of the second. The worker captures its two ends
// and the stop flag, not the loader itself.
ArtworkLoader::ArtworkLoader(app::TextureMaker maker) : maker_(std::move(maker)), shared_(std::make_shared<Shared>()) {
    auto [job_tx, job_rx] = vlm::unbounded_channel<Job>();
    auto [result_tx, result_rx] = vlm::unbounded_channel<Result>();
    jobs_ = std::move(job_tx);
    results_ = std::move(result_rx);
    auto inbox = std::make_shared<vlm::Receiver<Job>>(std::move(job_rx));
    auto outbox = std::make_shared<vlm::Sender<Result>>(std::move(result_tx));
    auto spawned = vlm::Thread::spawn("artwork", [inbox, outbox, shared = shared_] {
        while (!shared->stop.load()) {
            auto job = inbox->recv();
            if (!job) return;
            // Asked again because the flag may have been set while recv was waiting. Jobs still
            // queued at that point are dropped without being decoded.
            if (shared->stop.load()) return;
            (void)outbox->send(Result{job->path, job->generation, decode_artwork(job->path)});
        }
    });
    if (spawned) {
        worker_ = std::move(*spawned);
    } else {
        // Without a thread the pictures are decoded as they are asked for.
        vlm::log::error(kTarget, fmt::format("[artwork] no se pudo iniciar el hilo: {}", spawned.error().chain()));
        jobs_ = {};
        // Having a value here is what tells request and take_results that there is no worker.
        inline_results_.emplace();
    }
}

// The order matters: the flag first, so queued jobs are skipped, then the close, so a worker
// waiting for a job wakes up, then the join. A picture being decoded is finished first, so this
// can wait for one decode.
ArtworkLoader::~ArtworkLoader() {
    shared_->stop.store(true);
    jobs_.close();
    if (worker_.joinable()) worker_.join();
}

bool ArtworkLoader::pending(const fs::path& path) const { return pending_.contains(path.string()); }

// A path already under way is ignored, so a cell may ask again on every frame. Without a worker
// the decoding happens right here, on the caller's thread, and the result still comes out through
// take_results.
void ArtworkLoader::request(const fs::path& path, std::uint64_t generation) {
    if (!pending_.insert(path.string()).second) return;
    if (inline_results_) {
        inline_results_->push_back(Result{path, generation, decode_artwork(path)});
        return;
    }
    (void)jobs_.send(Job{path, generation});
}

std::vector<ArtworkLoader::Result> ArtworkLoader::take_results() {
    std::vector<Result> out;
    if (inline_results_) out = std::exchange(*inline_results_, {});
    else
        while (auto r = results_.try_recv()) out.push_back(std::move(*r));
    // A path stays pending until its result is collected, not just until it is decoded. The caller
    // should store the results at once, or the cells will ask for the same paths again.
    for (const auto& r : out) pending_.erase(r.path.string());
    return out;
}

ArtworkLoader& artwork_loader(app::DesktopApp& app) {
    if (!app.artwork_loader) {
        // Without a GL context (a headless toolkit) pictures are decoded
        // but get no texture.
        app.artwork_loader = std::make_shared<ArtworkLoader>(SDL_GL_GetCurrentContext() ? app::gl_texture_maker()
                                                                                        : app::TextureMaker{});
    }
    return *app.artwork_loader;
}

// Makes the textures, so it belongs on the thread that owns the graphics context. Returns true if
// at least one result went into the cache, failures included.
bool store_artwork_results(app::DesktopApp& app, std::vector<ArtworkLoader::Result> results) {
    config::ImageCache& cache = app.game_list_image_cache;
    bool stored = false;
    for (auto& r : results) {
        // If a job was sent at count 4 and the cache has been emptied since, the count is 5 and
        // the result is dropped. take_results has already cleared its pending mark, so the cell
        // can ask anew.
        if (r.generation != cache.clears()) continue;  // asked for before the cache was emptied
        config::CachedImage entry;
        // Starts out as a failure; only a texture that was really made replaces it below.
        entry.kind = config::CachedImage::Kind::NotAnImage;
        const std::string shown = vlm::utf8::lossy(r.path.string());
        if (auto* failed = std::get_if<ArtworkFailure>(&r.pixels)) {
            if (failed->zero_size)
                vlm::log::warn(kTarget, fmt::format("Artwork con dimensiones cero: {}", shown));
            else
                vlm::log::warn(kTarget, fmt::format("Artwork corrupto '{}': {}", shown, failed->reason));
        } else {
            const DecodedImage& image = std::get<DecodedImage>(r.pixels);
            const auto& maker = app.artwork_loader ? app.artwork_loader->maker() : app::TextureMaker{};
            std::optional<std::uint64_t> texture;
            if (maker.make) texture = maker.make(image.width, image.height, image.rgba);
            if (texture)
                entry = {config::CachedImage::Kind::Texture, *texture, image.width, image.height};
            else
                vlm::log::warn(kTarget, fmt::format("Artwork corrupto '{}': {}", shown, "no texture"));
        }
        if (entry.kind != config::CachedImage::Kind::Texture) app.missing_artwork.insert(r.path);
        cache.insert(r.path.string(), entry);
        stored = true;
    }
    return stored;
}

// Null means nothing to draw yet: no usable path, or a picture still on its way. Otherwise it
// returns the cached entry, which may be a failure that draw_picture shows as a placeholder.
const config::CachedImage* artwork_cell_entry(app::DesktopApp& app, const ArtworkChoice& choice) {
    if (choice.path.empty()) return nullptr;
    config::ImageCache& cache = app.game_list_image_cache;
    const std::string key = choice.path.string();
    if (const config::CachedImage* cached = cache.get(key)) return cached;
    ArtworkLoader& loader = artwork_loader(app);
    // Comes before the disk check, so a picture being decoded costs no file access on each frame.
    if (loader.pending(choice.path)) return nullptr;
    std::error_code ec;
    // A fallback path was found on disk a moment ago by find_image_any_extension, so only the
    // others are checked. The miss goes into the cache, and later frames stop at the lookup above.
    if (!choice.from_fallback && !fs::exists(choice.path, ec)) {
        app.missing_artwork.insert(choice.path);
        cache.insert(key, config::CachedImage{config::CachedImage::Kind::ReadFailed, 0, 0, 0});
        return cache.get(key);
    }
    // The clear count goes along with the job so that store_artwork_results can tell whether the
    // cache was emptied in the meantime.
    loader.request(choice.path, cache.clears());
    return nullptr;
}

}  // namespace vlm_desktop::ui
