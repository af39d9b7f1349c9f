/*
 * Counts the rows of each table in a database file, opened read-only, into a map keyed by table
 * name. The names are collected first, then one COUNT runs per name; a table whose count fails is
 * left out, and a file that cannot be opened gives an empty map.
 */
#include "desktop/src/db/row_counts.h"

#include <vector>

#include "desktop/src/db/sqlite.h"
#include "desktop/src/db/src/queries.h"

namespace vlm_desktop::db {

std::unordered_map<std::string, std::uint64_t> count_table_rows(const std::string& path) {
    std::unordered_map<std::string, std::uint64_t> counts;
    auto conn = Connection::open(path, OpenFlags::read_only);
    if (!conn) return counts;
    std::vector<std::string> names;
    {
        auto q = conn->prepare(sql::kTableNames);
        if (!q) return counts;
        for (;;) {
            auto more = q->step();
            if (!more || !*more) break;
            auto name = q->opt_text(0);
            if (name && *name) names.push_back(std::move(**name));
        }
    }
    for (const auto& name : names) {
        // A table name cannot be bound, so it is quoted with inner quotes doubled: a"b becomes
        // "a""b".
        std::string quoted = "\"";
        for (char ch : name) {
            if (ch == '"') quoted += '"';
            quoted += ch;
        }
        quoted += '"';
        auto q = conn->prepare("SELECT COUNT(*) FROM " + quoted);
        if (!q) continue;
        auto row = q->step();
        if (!row || !*row) continue;
        auto n = q->i64(0);
        if (n && *n >= 0) counts[name] = static_cast<std::uint64_t>(*n);
    }
    return counts;
}

}  // namespace vlm_desktop::db
