#pragma once
// The emulator catalogue (emulators.json): its entries, the strict reading
// with its checks, the fetch job and the logo job.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/channel.h"
#include "common/json.h"
#include "desktop/src/updater/env.h"

namespace vlm_desktop::updater {

struct EmuEntry {
    std::string name;
    std::string display_name;
    std::string install_name;
    std::string dest_relative;
    std::vector<std::string> systems;
    std::string url;
    std::string filename;
    std::string extract;
    std::string version;
    std::unordered_map<std::string, std::string> notes;
    std::string logo;
    std::string sha256;
    bool strip_subfolder = false;
    std::string homepage;
    std::uint8_t featured_level = 0;
    std::string tab;
};

// The one text every catalogue failure shows.
inline constexpr std::string_view kCatalogueError = "Error descargando información";

using CatalogueResult = std::expected<std::vector<EmuEntry>, std::string>;
// A logo's bytes, or nothing when it could not be fetched.
using LogoBytes = std::optional<std::string>;

// The catalogue text as a JSON array of entries (object or array form each).
vlm::json::Result<std::vector<EmuEntry>> parse_catalogue(std::string_view text);

// The per-entry check of a read catalogue: false when the entry must be
// refused (the bad-scheme warning is logged here).
bool catalogue_entry_ok(const EmuEntry& entry);

// Logs the refused entry and gives the catalogue's error text.
std::string reject_catalogue_entry(const EmuEntry& entry);

// Reads and checks a fetched body as the fetch does (too short, not JSON,
// a bad entry: the error text, with the reason in the log).
CatalogueResult read_catalogue_body(std::string_view text);

// "{code_raw}/{release_account}/assets/main/emulators.json".
std::string catalogue_address(const UpdaterEnv& env);

// One request for the catalogue (15 s, at most 10 MiB): blocks.
CatalogueResult fetch_emulator_catalogue(const UpdaterEnv& env);

// Thread body: one fetch, one message.
void catalogue_fetch_job(UpdaterEnv env, vlm::Sender<CatalogueResult> sender);

// The entry's note in the given language, else in English, else any.
std::string_view map_lookup_by_short_key(const EmuEntry& entry, std::string_view code);

// "es", "en", "pt", "de", "fr", "it" for the language index (English past the end).
std::string_view language_code(std::uint8_t language);

// Thread body: the logo at `url` (http or https only, 10 s, a 2xx answer,
// at most 2 MiB), or nothing.
inline constexpr std::size_t kLogoCap = 2u * 1024 * 1024;
void http_get_no_cache_job(UpdaterEnv env, std::string url, vlm::Sender<LogoBytes> sender);

// The folder an entry installs into: the program folder joined with
// `dest_relative`, else with "Emulators" and `install_name` (or `name`).
std::filesystem::path emulator_install_folder(const std::filesystem::path& program_folder, const EmuEntry& entry);

// Whether the entry can be downloaded here: a url and a filename, the url
// https or a release reference (plain http entries are only shown).
bool is_downloadable(const EmuEntry& entry);

}  // namespace vlm_desktop::updater
