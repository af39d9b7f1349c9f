#pragma once
// A long list of wheel entries held compactly: the texts of every entry in
// one buffer, and a record of 32 bytes per entry that points into it. A
// million-game system costs its texts and those records, not a million
// `WheelItem`s with four strings each. An entry whose texts or rating do
// not fit a record (a text over 65,535 bytes, a rating beyond 32 bits) is
// kept whole beside the records, so every list packs and reads back as it
// was given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/heap.h"
#include "vizodu/core/database.h"

namespace vlm_core::database {

// What the wheel's favourites and adult filters ask of a game, answered as
// the database's own conditions answer them: `favourite` for "is_fav = 1",
// `adult` where "is_adult = 0 OR is_adult IS NULL" does not hold. The
// entry's `is_fav` reads the stored value more leniently, so these are
// kept beside it.
struct FilterMarks {
    bool favourite = false;
    bool adult = false;
};

// Places in a list, in its order.
using ListPlaces = std::vector<std::uint32_t, vlm::platform::MappedAllocator<std::uint32_t>>;

class PackedWheelList {
public:
    PackedWheelList() = default;
    explicit PackedWheelList(const std::vector<WheelItem>& items);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    void reserve(std::size_t entries, std::size_t text_bytes);
    void push_back(const WheelItem& item);
    // The same with the entry's marks: a list whose every entry has them
    // answers the favourites, clones and adult filters from memory.
    void push_back(const WheelItem& item, FilterMarks marks);
    bool marked() const { return unmarked_ == 0; }

    std::int64_t id(std::size_t i) const { return entries_[i].id; }
    std::string_view name(std::size_t i) const { return text(i, 0); }
    // The whole entry at `i` (below size()), made afresh.
    WheelItem item(std::size_t i) const;
    // The same into `out`, reusing the storage of its strings.
    void item_into(std::size_t i, WheelItem& out) const;

    // A list of `count` entries gathered from `runs` (lists read apart):
    // each run's texts are taken over as they are, and place_from() then
    // puts every entry in its place. Distinct places may be filled from
    // several threads at once.
    static PackedWheelList gathering(std::size_t count, const std::vector<PackedWheelList>& runs);
    void place_from(const std::vector<PackedWheelList>& runs, std::size_t run, std::size_t from, std::size_t at);

    // The places of the entries that `filter` keeps, when this list is the
    // unfiltered one in name order (ties by id, as the database orders
    // them): the list the database gives for the filter, without reading
    // it. Nothing when memory cannot answer: a condition other than
    // favourites only, no clones and no adult games, another order, or an
    // entry without its marks.
    std::optional<ListPlaces> places_kept_by(const WheelFilter& filter) const;
    // Whether places_kept_by answers `filter`, asked without the walk; and
    // whether a list read with every entry's marks would.
    bool answers(const WheelFilter& filter) const;
    static bool answerable(const WheelFilter& filter);

    bool operator==(const PackedWheelList& other) const;

private:
    enum Flags : std::uint8_t { kFav = 1, kClone = 2, kWhole = 4, kMarkedFavourite = 8, kMarkedAdult = 16 };
    struct Entry {
        std::int64_t id = 0;
        std::uint64_t at = 0;  // where its texts begin, or its place in whole_
        std::uint16_t lengths[4] = {0, 0, 0, 0};  // name, rom, clone_of, gemus
        std::int32_t rating = 0;
        std::uint8_t flags = 0;
    };
    static_assert(sizeof(Entry) == 32);

    std::string_view text(std::size_t i, int which) const;

    // Mapped of their own: a long list's buffers go back to the system as
    // soon as it is let go, and the growing runs of a read leave no free
    // stretch in the heap of the thread that read them.
    std::vector<Entry, vlm::platform::MappedAllocator<Entry>> entries_;
    std::basic_string<char, std::char_traits<char>, vlm::platform::MappedAllocator<char>> texts_;
    // Each entry's flags again, side by side: the filters' walk over a
    // long list reads these instead of every record.
    std::vector<std::uint8_t, vlm::platform::MappedAllocator<std::uint8_t>> flags_;
    std::vector<WheelItem> whole_;  // entries that do not fit a record
    std::size_t unmarked_ = 0;      // entries given without their marks
    // While gathering: where each run's texts and whole entries begin.
    std::vector<std::uint64_t> text_base_, whole_base_;
};

}  // namespace vlm_core::database
