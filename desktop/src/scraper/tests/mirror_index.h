#pragma once
// Mirror indexes made by the tests: a `media` table serialised to bytes.
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vlm_desktop::scraper::testing {

struct MirrorRow {
    std::string system, kind, name_lower, quick_key;
};

inline std::string make_mirror_plaintext(const std::vector<MirrorRow>& rows) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE media (system TEXT, kind TEXT, name_lower TEXT, quick_key TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO media VALUES (?1, ?2, ?3, ?4)", -1, &st, nullptr);
    for (const auto& r : rows) {
        int i = 1;
        for (const std::string* v : {&r.system, &r.kind, &r.name_lower, &r.quick_key})
            sqlite3_bind_text(st, i++, v->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    if (!bytes) throw std::runtime_error("serialise");
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    sqlite3_close(db);
    return out;
}

}  // namespace vlm_desktop::scraper::testing
