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

std::shared_ptr<const NameIndex::Names> NameIndex::read_names(const system::SystemEntry& system,
                                                              const ListDelivery* deliver) {
    auto names = std::make_shared<Names>();
    const Stamp before = stamp_database_files(system.db_path);
    if (before.values[0] < 0) return nullptr;
    {
        // The wheel's own list: the order of the name index, which is also
        // the order the database's name search walks. The same walk tells
        // whether a name is stored as something the scan cannot compare.
        // Read over several handles at once; when the files changed
        // meanwhile those may have seen different moments, and the list is
        // read again in one snapshot.
        auto db = GameDb::open_read_only(system.db_path, system.name);
        if (!db) return nullptr;
        (void)db->connection().batch(database::kOnePassPragmas);
        bool plain_names = false;
        auto list = database::read_packed_by_name_spread(*db, system.name, plain_names);
        if (!list || stamp_database_files(system.db_path) != before) {
            auto again = db->query_all_by_name(&plain_names);
            if (!again) return nullptr;
            list = database::PackedWheelList(*again);
        }
        names->items = std::make_shared<const database::PackedWheelList>(std::move(*list));
        if (deliver) (*deliver)(names->items);
        if (!plain_names) names->scannable = false;
        const auto& items = *names->items;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < items.size(); ++i) bytes += items.name(i).size() + 1;
        if (bytes > UINT32_MAX) names->scannable = false;
        names->folded.resize(bytes);
        names->starts.reserve(items.size());
        char* out = names->folded.data();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string_view name = items.name(i);
            if (name.find('\0') != std::string_view::npos || !vlm::utf8::valid(name)) names->scannable = false;
            names->starts.push_back(static_cast<std::uint32_t>(out - names->folded.data()));
            for (char c : name) *out++ = fold_ascii(c);
            *out++ = '\0';
        }
    }  // closed here: the last connection to close may fold the log into the file
    names->stamp = stamp_database_files(system.db_path);
    names->fresh = names->stamp == before;
    return names;
}

std::shared_ptr<const NameIndex::Names> NameIndex::names_of(const system::SystemEntry& system,
                                                            const ListDelivery* deliver) {
    const std::string key = system.db_path.string();
    const Stamp now = stamp_database_files(system.db_path);
    {
        std::lock_guard lock(mutex_);
        auto known = by_path_.find(key);
        if (known != by_path_.end() && known->second->fresh && known->second->stamp == now) return known->second;
    }
    // Read without the lock: a search of another system goes on meanwhile.
    auto names = read_names(system, deliver);
    std::lock_guard lock(mutex_);
    if (names) by_path_[key] = names;
    else by_path_.erase(key);
    return names;
}

void NameIndex::whole_list(const system::SystemEntry& system, const ListDelivery& deliver) {
    bool delivered = false;
    const ListDelivery once = [&](SharedList got) {
        delivered = true;
        deliver(std::move(got));
    };
    auto names = names_of(system, &once);
    if (delivered) return;
    deliver(names ? names->items : nullptr);
}

NameIndex::SharedList NameIndex::held_list(const system::SystemEntry& system, Stamp* stamp) const {
    const Stamp now = stamp_database_files(system.db_path);
    std::lock_guard lock(mutex_);
    auto known = by_path_.find(system.db_path.string());
    if (known == by_path_.end() || !known->second->fresh || known->second->stamp != now) return nullptr;
    if (stamp) *stamp = now;
    return known->second->items;
}

void NameIndex::refresh(const std::vector<system::SystemEntry>& systems) {
    for (const auto& system : systems) (void)names_of(system);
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
    const auto& hay = names->folded;
    const auto& starts = names->starts;
    std::size_t from = 0;
    while (out.size() < limit && from < hay.size()) {
        const void* hit = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
        if (!hit) break;
        const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - hay.data());
        // The name holding the hit: a hit never spans two names, since the
        // text holds no '\0'.
        const auto index = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        out.push_back(names->items->item(index));
        from = index + 1 < starts.size() ? starts[index + 1] : hay.size();
    }
    return out;
}

}  // namespace vlm_core::search
