#pragma once
// The records that pass between the scraper's callers, its job and its
// sources: one game to scrape, the caller's handle, the messages of the
// job, the metadata of a found game and the kinds of media.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "desktop/src/config/app_config.h"

namespace vlm_desktop::scraper {

using config::ScraperConfig;
using config::ScraperSource;
using config::ScraperTexts;

// One game to scrape, built by the caller.
struct ScrapeTarget {
    std::string name;    // the game's name in its database
    std::string system;  // the system's name (its database file stem)
    std::filesystem::path media_root;
    std::optional<std::string> rom_name;
    std::optional<std::string> filename;
    std::optional<std::uint32_t> igdb_platform;
    std::optional<std::uint32_t> tgdb_platform;
    // Folder names of the artwork slots 1 to 4, shared by a job's targets.
    std::shared_ptr<const std::array<std::string, 4>> artwork_folders;
    std::int64_t game_id = 0;
};

// Seven optional texts, in this order.
struct ScrapedMetadata {
    std::optional<std::string> year, publisher, developer, genre, players, description, rating;
    bool operator==(const ScrapedMetadata&) const = default;
};

namespace msg {
struct Scraping {
    std::string name;
    std::int64_t game_id = 0;
};
struct Status {
    std::string text;
    std::int64_t game_id = 0;
};
struct Done {
    std::vector<std::filesystem::path> files;
    ScrapedMetadata metadata;
    std::int64_t game_id = 0;
};
struct NotFound {
    std::string name;
    std::int64_t game_id = 0;
};
struct Error {
    std::string text;
    std::int64_t game_id = 0;
};
struct DiskFull {
    std::string text;
};
struct Finished {
    std::uint64_t total = 0, found = 0, errors = 0;
};
struct Token {
    std::string access_token;
    std::uint64_t expiry = 0;
};
}  // namespace msg

// The job's messages, in the order of their variants.
using ScraperMsg = std::variant<msg::Scraping, msg::Status, msg::Done, msg::NotFound, msg::Error, msg::DiskFull,
                                msg::Finished, msg::Token>;

// What the caller keeps: the receiving end of the job's messages and the
// cancel flag (set it to stop the job before its next game).
struct ScrapeHandle {
    vlm::Receiver<ScraperMsg> rx;
    std::shared_ptr<std::atomic<bool>> cancel;
};

using MsgSender = vlm::Sender<ScraperMsg>;

// The display text of the error that stops a job for lack of space.
inline constexpr std::string_view disk_full_text = "DISK_FULL";

// Kinds of media; Artwork carries its slot (1 to 4).
struct MediaKind {
    enum class Type : std::uint8_t { Artwork, Wheel, Screenshot, Video, BackglassImage, BackglassVideo, Pointer, Theme };
    Type type = Type::Artwork;
    std::uint8_t slot = 1;  // Artwork only

    static MediaKind artwork(std::uint8_t n) { return {Type::Artwork, n}; }
    static MediaKind of(Type t) { return {t, 0}; }
    bool operator==(const MediaKind&) const = default;
};

// The occupancy slot of a kind (0 to 10).
std::size_t occupancy_slot(MediaKind kind);
// "png", "mp4" or "zip": the extension when the address gives none.
std::string_view default_extension(MediaKind kind);
// The kind in log lines: its variant name, Artwork with the slot, "Artwork(2)".
std::string kind_log_name(MediaKind kind);
// The kind's label from the job's texts ("Artwork {n}" filled in).
std::string kind_label(MediaKind kind, const ScraperTexts& texts);

struct MediaItem {
    std::string url;
    MediaKind kind;
    bool operator==(const MediaItem&) const = default;
};

// Replaces every "{key}" in `text` by `value`, without rescanning what was inserted.
std::string fill(std::string text, std::string_view key, std::string_view value);

}  // namespace vlm_desktop::scraper
