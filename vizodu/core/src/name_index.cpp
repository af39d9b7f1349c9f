#include "vizodu/core/name_index.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "common/utf8.h"

namespace vlm_core::search {

namespace {

using database::GameDb;
using database::WheelItem;

// Names the database compares in another form than the text kept: a
// number or a blob in the name column.
constexpr std::string_view kOddNamesSql =
    "SELECT EXISTS (SELECT 1 FROM games WHERE typeof(name) NOT IN ('text', 'null'))";

// The database's LIKE ignores the case of ASCII letters only.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void stamp_one(const std::filesystem::path& path, std::int64_t* out, bool empty_is_missing) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if (empty_is_missing && st.st_size == 0) return;
    out[0] = static_cast<std::int64_t>(st.st_size);
    out[1] = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out[2] = static_cast<std::int64_t>(st.st_ino);
}

// Longer patterns than this the database refuses as too complex; such a
// text is left to it so that its answer (an error) stays the same.
constexpr std::size_t kLongestText = 40000;

}  // namespace

NameIndex::Stamp stamp_database_files(const std::filesystem::path& path) {
    NameIndex::Stamp stamp;
    stamp_one(path, &stamp.values[0], false);
    // An empty log holds nothing: every reader that opens the file makes
    // one and the last one to close removes it.
    auto wal = path;
    wal += "-wal";
    stamp_one(wal, &stamp.values[3], true);
    return stamp;
}

std::shared_ptr<const NameIndex::Names> NameIndex::read_names(const system::SystemEntry& system) {
    auto names = std::make_shared<Names>();
    const Stamp before = stamp_database_files(system.db_path);
    if (before.values[0] < 0) return nullptr;
    {
        auto db = GameDb::open_read_only(system.db_path, system.name);
        if (!db) return nullptr;
        // The wheel's own list: the order of the name index, which is also
        // the order the database's name search walks.
        auto list = db->query_wheel_items_filtered(database::WheelFilter{});
        if (!list) return nullptr;
        auto odd = db->connection().scalar_int64(kOddNamesSql);
        if (!odd || *odd != 0) names->scannable = false;
        names->items = std::move(*list);
        std::size_t bytes = 0;
        for (const auto& item : names->items) bytes += item.name.size() + 1;
        if (bytes > UINT32_MAX) names->scannable = false;
        names->folded.reserve(bytes);
        names->starts.reserve(names->items.size());
        for (const auto& item : names->items) {
            const std::string& name = item.name;
            if (name.find('\0') != std::string::npos || !vlm::utf8::valid(name)) names->scannable = false;
            names->starts.push_back(static_cast<std::uint32_t>(names->folded.size()));
            for (char c : name) names->folded.push_back(fold_ascii(c));
            names->folded.push_back('\0');
        }
    }  // closed here: the last connection to close may fold the log into the file
    names->stamp = stamp_database_files(system.db_path);
    names->fresh = names->stamp == before;
    return names;
}

std::shared_ptr<const NameIndex::Names> NameIndex::names_of(const system::SystemEntry& system) {
    const std::string key = system.db_path.string();
    const Stamp now = stamp_database_files(system.db_path);
    {
        std::lock_guard lock(mutex_);
        auto known = by_path_.find(key);
        if (known != by_path_.end() && known->second->fresh && known->second->stamp == now) return known->second;
    }
    // Read without the lock: a search of another system goes on meanwhile.
    auto names = read_names(system);
    std::lock_guard lock(mutex_);
    if (names) by_path_[key] = names;
    else by_path_.erase(key);
    return names;
}

std::optional<std::vector<WheelItem>> NameIndex::whole_list(const system::SystemEntry& system) {
    auto names = names_of(system);
    if (!names) return std::nullopt;
    return names->items;
}

void NameIndex::refresh(const std::vector<system::SystemEntry>& systems) {
    for (const auto& system : systems) (void)names_of(system);
}

std::size_t NameIndex::systems_held() const {
    std::lock_guard lock(mutex_);
    return by_path_.size();
}

std::optional<std::vector<WheelItem>> NameIndex::name_hits(const system::SystemEntry& system, std::string_view text,
                                                           std::size_t limit) {
    std::vector<WheelItem> out;
    if (text.empty() || limit == 0) return out;
    if (text.size() > kLongestText || text.find('\0') != std::string_view::npos || !vlm::utf8::valid(text))
        return std::nullopt;
    auto names = names_of(system);
    if (!names || !names->scannable) return std::nullopt;

    std::string needle(text);
    for (char& c : needle) c = fold_ascii(c);
    const std::string& hay = names->folded;
    const auto& starts = names->starts;
    std::size_t from = 0;
    while (out.size() < limit && from < hay.size()) {
        const void* hit = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
        if (!hit) break;
        const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - hay.data());
        // The name holding the hit: a hit never spans two names, since the
        // text holds no '\0'.
        const auto index = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        out.push_back(names->items[index]);
        from = index + 1 < starts.size() ? starts[index + 1] : hay.size();
    }
    return out;
}

}  // namespace vlm_core::search
