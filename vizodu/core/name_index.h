#pragma once
// The game names of every system kept in memory for the search over all
// systems. Each system's database is read once (name order, the columns of
// a wheel entry); a search then scans memory instead of opening every
// database after each key. A database whose file or write-ahead log has
// changed since its read is read again by the next search that needs it.
// The wheel takes a large system's whole list from here too.
// Safe to use from several threads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vizodu/core/database.h"
#include "vizodu/core/packed_wheel_list.h"
#include "vizodu/core/system.h"

namespace vlm_core::search {

class NameIndex {
public:
    // Reads every system not read yet or changed since its read.
    void refresh(const std::vector<system::SystemEntry>& systems);

    // The system's games whose names contain `text` (ASCII case ignored),
    // in name order, at most `limit`: exactly what
    // GameDb::query_name_hits(text, limit) answers for the same database.
    // Nothing when memory cannot answer (the file is missing or unreadable,
    // a name the scan cannot compare like the database does, an odd
    // text): the caller then asks the database itself.
    std::optional<std::vector<database::WheelItem>> name_hits(const system::SystemEntry& system, std::string_view text,
                                                              std::size_t limit);

    // The system's whole list in name order, as
    // GameDb::query_wheel_items_filtered gives it with the default filter:
    // the names held when its files are unchanged, else read again; packed
    // and shared with the index rather than copied, handed to `deliver` as
    // soon as it is known (null when the database cannot be read). A list read again is handed over before its names are
    // prepared for the search, so the caller does not wait for that work;
    // this call returns after it.
    using SharedList = std::shared_ptr<const database::PackedWheelList>;
    using ListDelivery = std::function<void(SharedList)>;
    void whole_list(const system::SystemEntry& system, const ListDelivery& deliver);

    // Identity of a database's files: size, modification time and inode of
    // the file and of its write-ahead log (-1 when missing).
    struct Stamp {
        std::int64_t values[6] = {-1, -1, -1, -1, -1, -1};
        bool operator==(const Stamp&) const = default;
    };

    // The system's whole list when its names are held and its files are
    // unchanged since they were read, else null; never reads. `stamp`,
    // when given, gets the stamp of the files the list was read from.
    SharedList held_list(const system::SystemEntry& system, Stamp* stamp = nullptr) const;

private:
    struct Names {
        Stamp stamp;
        bool fresh = false;      // the stamp was the same before and after the read
        bool scannable = true;   // every name compares in memory as in the database
        SharedList items;                        // name order, never null
        // Names, ASCII lower-cased, each ended by '\0', and where each begins;
        // mapped of their own, as the list.
        std::basic_string<char, std::char_traits<char>, vlm::platform::MappedAllocator<char>> folded;
        std::vector<std::uint32_t, vlm::platform::MappedAllocator<std::uint32_t>> starts;
    };

    // The system's names, read again when its files changed; null when
    // the database cannot be read. A list read again is first handed to
    // `deliver` when one is given.
    std::shared_ptr<const Names> names_of(const system::SystemEntry& system, const ListDelivery* deliver = nullptr);
    static std::shared_ptr<const Names> read_names(const system::SystemEntry& system, const ListDelivery* deliver);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Names>> by_path_;
};

// The stamp of a database path now.
NameIndex::Stamp stamp_database_files(const std::filesystem::path& path);

}  // namespace vlm_core::search
