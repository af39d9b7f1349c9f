#pragma once
// The local media mirror: an enciphered index (tools/master_index.dat)
// of media files kept on a file-hosting service, deciphered once per
// process and only ever held in memory; a graded fuzzy lookup of names
// in it; the media of one game; the download address of a file from the
// service's page; and where each downloaded kind is stored.
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/service_endpoints.h"
#include "desktop/src/scraper/types.h"
#include "desktop/src/scraper/web.h"

struct sqlite3;

namespace vlm_desktop::scraper {

inline constexpr std::string_view mirror_log_target = "vlm_desktop::scraper::local_mirror";

// The index file beside the program, or the relative "tools/master_index.dat".
std::filesystem::path mirror_index_path(const std::optional<std::filesystem::path>& exe_folder);

// Deciphers an index file's bytes (12-byte nonce, ciphertext, 16-byte tag;
// ChaCha20-Poly1305, key = SHA-256 of the key text); nothing when the
// file is shorter than 28 bytes or does not authenticate.
std::optional<std::string> decipher_mirror_index(std::string_view file, std::string_view key_text);

// Reads and deciphers the index, with its warnings; nothing when the file
// is missing, the key is not set or the bytes do not decipher.
std::optional<std::string> open_mirror_index(const std::filesystem::path& path, std::string_view key_text);

// The process-wide deciphered index: set on first use, kept until exit.
class MirrorCell {
public:
    // Deciphers the index on the first call; later calls return at once.
    const std::optional<std::string>& get(const ScraperEnv& env);
    static MirrorCell& process();

private:
    std::once_flag once_;
    std::optional<std::string> plaintext_;
};

// The cell `env` names (or the process's), prepared.
const std::optional<std::string>& init_local_mirror_once(const ScraperEnv& env);

// An in-memory, read-only SQLite database over a copy of the plaintext.
class IndexDb {
public:
    static std::optional<IndexDb> open(const std::string& plaintext);
    IndexDb(IndexDb&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    IndexDb& operator=(IndexDb&& other) noexcept {
        std::swap(db_, other.db_);
        return *this;
    }
    ~IndexDb();
    sqlite3* raw() const { return db_; }

private:
    explicit IndexDb(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// The quick key of the best match of `name` among the rows of one system
// and kind; nothing when no row scores at least 0.5.
std::optional<std::string> mirror_lookup(sqlite3* index, std::string_view system, std::string_view kind,
                                         std::string_view name);
// The lookup's score of one stored name against a query (0 when rejected).
float mirror_score(std::string_view query, std::string_view stored_name_lower);

// Lower case, "&" as " and ", every run of other characters one space.
std::string normalize_name(std::string_view text);
std::vector<std::string> name_words(std::string_view name);

// Standard Base64 with white space and "=" ignored; nothing when the bytes
// are not UTF-8.
std::optional<std::string> base64_decode(std::string_view text);

// An https address on one of the service's download servers.
bool is_mirror_cdn_url(std::string_view url, const vlm::ServiceEndpoints& endpoints);

// The direct download address of a file from its page.
std::optional<std::string> resolve_mirror_download_link(ScraperAgent& agent, std::string_view quick_key);
// The search of a page body for the download address (after the page
// itself did not redirect to a download server).
std::optional<std::string> find_download_link(std::string_view body, const vlm::ServiceEndpoints& endpoints);

// The media of one game the mirror offers, with resolved addresses.
std::vector<MediaItem> mirror_media_for_game(const ScrapeTarget& target, const ScraperConfig& cfg,
                                             ScraperAgent& agent);

// The target's artwork folder names, or "Artwork1" to "Artwork4".
const std::array<std::string, 4>& artwork_folders_of(const ScrapeTarget& target);

// Where a kind's file of a game goes below the media root.
std::filesystem::path media_target_path(const std::filesystem::path& media_root, std::string_view system,
                                        MediaKind kind, std::string_view stem, std::string_view extension,
                                        const std::array<std::string, 4>& artwork_folders);

}  // namespace vlm_desktop::scraper
