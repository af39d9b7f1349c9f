#pragma once
// Row counts of every table of any SQLite file (the repair job compares a
// damaged file with the one rebuilt from it).
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vlm_desktop::db {

// Opens the file read-only, so a missing file is not created and a damaged
// one is never changed. Tables that cannot be counted are left out; a file
// that cannot be opened gives an empty map.
std::unordered_map<std::string, std::uint64_t> count_table_rows(const std::string& path);

}  // namespace vlm_desktop::db
