/*
 * Collects the media one game can get from the mirror, in two phases. The first looks up each
 * wanted kind in the index and gathers quick keys without touching the network; the second skips
 * kinds already on disk and resolves the remaining keys to addresses, one page request each.
 * Nothing is downloaded here: the caller receives addresses with their kinds.
 */
#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "desktop/src/scraper/local_mirror/mirror.h"
#include "desktop/src/scraper/names.h"

namespace vlm_desktop::scraper {

namespace fs = std::filesystem;
using config::ArtworkKind;
using config::VideoKind;
using config::WheelKind;

const std::array<std::string, 4>& artwork_folders_of(const ScrapeTarget& target) {
    // Static because a reference is returned. When the target has its own names, the reference
    // lasts only as long as the target.
    static const std::array<std::string, 4> defaults{"Artwork1", "Artwork2", "Artwork3", "Artwork4"};
    return target.artwork_folders ? *target.artwork_folders : defaults;
}

namespace {

void warn_mirror(std::string_view text) { vlm::log::warn(mirror_log_target, text); }

// Extensions under which an existing file of the kind counts as present.
std::vector<std::string_view> present_extensions(MediaKind kind) {
    switch (kind.type) {
        // Images count too, since the video kind may be filled by a screenshot. An existing png
        // therefore stops a later mp4 unless overwriting is on.
        case MediaKind::Type::Video: return {"mp4", "png", "jpg", "jpeg"};
        case MediaKind::Type::BackglassVideo: return {"mp4"};
        case MediaKind::Type::Theme: return {"zip"};
        default: return {"png", "jpg", "jpeg"};
    }
}

}  // namespace

// An empty list can mean no index, no match, files already present or addresses that did not
// resolve; the log tells them apart.
std::vector<MediaItem> mirror_media_for_game(const ScrapeTarget& target, const ScraperConfig& cfg,
                                             ScraperAgent& agent) {
    const std::string& game = target.name;
    // The ROM name is preferred for both the lookup and the file name, while the target's name
    // serves the log messages.
    const std::string name = target.rom_name.value_or(target.name);
    const std::string name_clean = vlm::text::unicode_lower(clean_title(name));
    // The canonical name is for the index only; paths on disk use the target's own system name.
    const std::string system(canonical_platform_name(target.system));
    warn_mirror(fmt::format("[local_mirror] '{}': buscando — sistema='{}' name_clean='{}'", game, system, name_clean));

    const auto& plaintext = init_local_mirror_once(agent.env);
    std::optional<IndexDb> index;
    if (plaintext) index = IndexDb::open(*plaintext);
    if (!index) {
        warn_mirror(fmt::format("[local_mirror] '{}': manifest no disponible", game));
        return {};
    }

    struct Hit {
        std::string quick_key;
        MediaKind kind;
    };
    std::vector<Hit> hits;
    // Records a hit and reports whether there was one, so that callers can log it or try a
    // fallback.
    auto look = [&](std::string_view kind_text, std::string_view lookup_name, MediaKind kind) {
        auto key = mirror_lookup(index->raw(), system, kind_text, lookup_name);
        if (key) hits.push_back({std::move(*key), kind});
        return key.has_value();
    };
    // Two slots set to the same kind find the same file, and each gets its own hit for its own
    // folder.
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        const ArtworkKind k = cfg.artwork_kind[slot - 1];
        if (k == ArtworkKind::None) continue;
        const auto kind_text = config::enum_name(k);
        if (look(kind_text, name_clean, MediaKind::artwork(slot)))
            warn_mirror(fmt::format("[local_mirror] '{}': match Artwork({}) kind={}", game, slot, kind_text));
    }
    // The setting is tested first, so a disabled wheel costs no lookup and leaves no hit.
    if (cfg.wheel_kind != WheelKind::None && look("Wheel", name_clean, MediaKind::of(MediaKind::Type::Wheel)))
        warn_mirror(fmt::format("[local_mirror] '{}': match Wheel", game));
    if (cfg.video_kind == VideoKind::Image) {
        if (look("VideoImage", name_clean, MediaKind::of(MediaKind::Type::Video)))
            warn_mirror(fmt::format("[local_mirror] '{}': match VideoImage (.png)", game));
    } else if (cfg.video_kind == VideoKind::Video) {
        if (look("VideoVideo", name_clean, MediaKind::of(MediaKind::Type::Video))) {
            // A found video ends the search; the still image is looked up only when there is none,
            // so at most one hit has the video kind.
            warn_mirror(fmt::format("[local_mirror] '{}': match VideoVideo (.mp4)", game));
        } else if (look("VideoImage", name_clean, MediaKind::of(MediaKind::Type::Video))) {
            warn_mirror(fmt::format("[local_mirror] '{}': sin .mp4 disponible, fallback a screenshot (.png)", game));
        }
    }
    if (look("BackglassImage", name_clean, MediaKind::of(MediaKind::Type::BackglassImage)))
        warn_mirror(fmt::format("[local_mirror] '{}': match BackglassImage", game));
    if (look("BackglassVideo", name_clean, MediaKind::of(MediaKind::Type::BackglassVideo)))
        warn_mirror(fmt::format("[local_mirror] '{}': match BackglassVideo", game));
    // Looked up by a fixed word instead of the game's name, because the pointer belongs to the
    // system and is the same for all its games.
    if (look("Pointer", "pointer", MediaKind::of(MediaKind::Type::Pointer)))
        warn_mirror(fmt::format("[local_mirror] '{}': match Pointer (asset de sistema)", game));
    if (look("Theme", name_clean, MediaKind::of(MediaKind::Type::Theme)))
        warn_mirror(fmt::format("[local_mirror] '{}': match Theme", game));
    // Frees the database copy before the slow network phase. The hits own their keys, so nothing
    // refers to it any more.
    index.reset();

    if (hits.empty()) {
        warn_mirror(fmt::format("[local_mirror] '{}': sin match en manifest", game));
        return {};
    }
    warn_mirror(fmt::format("[local_mirror] '{}': {} match(es) local(es) — pasando a fase 2 (resolución por red)", game,
                     hits.size()));
    std::string stem = name;
    for (char& c : stem) {
        // A separator would turn part of the name into a folder: "AC/DC" becomes "AC-DC".
        if (c == '/' || c == '\\') c = '-';
    }
    std::vector<MediaItem> items;
    for (const auto& hit : hits) {
        const std::string kind_name = kind_log_name(hit.kind);
        if (!cfg.overwrite_existing_media) {
            bool exists = false;
            for (auto ext : present_extensions(hit.kind)) {
                std::error_code ec;
                // The error_code form does not throw; a path that cannot be checked counts as
                // absent. After one extension is found the others are not tested.
                exists = exists || fs::exists(media_target_path(target.media_root, target.system, hit.kind, stem, ext,
                                                                artwork_folders_of(target)),
                                              ec);
            }
            if (exists) {
                warn_mirror(fmt::format("[local_mirror] '{}' ({}): destino ya existe en disco, se omite", game, kind_name));
                // Skipping here, before resolving, saves the page request.
                continue;
            }
        }
        // A key that does not resolve loses only its own item; the other hits are still tried.
        if (auto url = resolve_mirror_download_link(agent, hit.quick_key)) {
            warn_mirror(fmt::format("[local_mirror] '{}' ({}): URL resuelta OK", game, kind_name));
            items.push_back({std::move(*url), hit.kind});
        } else {
            warn_mirror(fmt::format("[local_mirror] '{}' ({}): quick_key matcheó en manifest pero no resolvió por red", game,
                             kind_name));
        }
    }
    warn_mirror(fmt::format("[local_mirror] '{}': {} media lista(s) para descargar", game, items.size()));
    return items;
}

}  // namespace vlm_desktop::scraper
