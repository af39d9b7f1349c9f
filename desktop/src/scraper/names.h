#pragma once
// Naming rules that make one game findable in several sources, and the
// local metadata database (tools/master_metadata.db) beside them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/config/enums.h"

namespace vlm_desktop::db {
class Connection;
}

namespace vlm_desktop::scraper {

using config::ScraperSource;

// The configured path when it names an existing regular file; else
// tools/master_metadata.db beside the executable (`exe_folder`), or the
// relative "tools/master_metadata.db" when that folder is unknown.
std::filesystem::path resolve_local_db_path(std::string_view configured,
                                            const std::optional<std::filesystem::path>& exe_folder);
// The same for the running program.
std::filesystem::path resolve_local_db_path(std::string_view configured);

// The platform name the local databases use for a system as the user
// named it ("  Visual Pinball " → "Pinball"); the name itself when no
// rule knows it.
std::string_view canonical_platform_name(std::string_view system);

// A bare title: a short extension, bracketed and parenthesised parts,
// repeated spaces and edge dashes and underscores removed.
std::string clean_title(std::string_view title);

// One lookup value of a game in its system database: the name in `table`
// that the games row's `column` refers to. Nothing when `overwrite` is
// set (no query is made), the value is NULL or missing, or on any error.
struct LookupContext {
    bool overwrite = false;
    db::Connection* connection = nullptr;
    std::int64_t game_id = 0;
};
std::optional<std::string> load_lookup_name(const LookupContext& ctx, std::string_view table, std::string_view column);

}  // namespace vlm_desktop::scraper
