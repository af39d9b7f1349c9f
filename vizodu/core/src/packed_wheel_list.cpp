/*
 * Keeps a wheel list in little memory: the texts of ordinary items lie end to end in one string,
 * and a fixed-size Entry records where they start and how long they are. Items that do not fit an
 * Entry are stored unpacked in whole_. A list is filled in order by push_back, or merged from
 * several runs by gathering and then place_from for each slot. flags_ repeats the flags of the
 * entries, so that places_kept_by can filter by walking bytes alone.
 */
#include "vizodu/core/packed_wheel_list.h"

#include <cstdint>
#include <limits>

namespace vlm_core::database {

namespace {

constexpr std::size_t kLongestPackedText = std::numeric_limits<std::uint16_t>::max();

// Guards the narrowing casts in push_back. A text of 65535 bytes still fits its 16-bit length,
// while one of 65536 would be recorded as length 0; ratings must fit 32 signed bits.
bool fits_a_record(const WheelItem& item) {
    return item.name.size() <= kLongestPackedText && item.rom.size() <= kLongestPackedText &&
           item.clone_of.size() <= kLongestPackedText && item.gemus.size() <= kLongestPackedText &&
           item.rating >= std::numeric_limits<std::int32_t>::min() &&
           item.rating <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

PackedWheelList::PackedWheelList(const std::vector<WheelItem>& items) {
    std::size_t bytes = 0;
    for (const auto& item : items) bytes += item.name.size() + item.rom.size() + item.clone_of.size() + item.gemus.size();
    reserve(items.size(), bytes);
    for (const auto& item : items) push_back(item);
}

void PackedWheelList::reserve(std::size_t entries, std::size_t text_bytes) {
    entries_.reserve(entries);
    flags_.reserve(entries);
    texts_.reserve(text_bytes);
}

void PackedWheelList::push_back(const WheelItem& item) {
    // Counts entries added without marks. Their mark bits are zero just like those of a game known
    // to be neither favourite nor adult, so the count is what tells the two apart.
    ++unmarked_;
    push_back(item, FilterMarks{});
}

void PackedWheelList::push_back(const WheelItem& item, FilterMarks marks) {
    Entry entry;
    entry.id = item.id;
    // The item's own is_fav and the caller's favourite mark are separate bits: item_into restores
    // the first, and the only_favorites filter tests the second.
    entry.flags = static_cast<std::uint8_t>((item.is_fav ? kFav : 0) | (item.is_clone ? kClone : 0) |
                                            (marks.favourite ? kMarkedFavourite : 0) | (marks.adult ? kMarkedAdult : 0));
    if (!fits_a_record(item)) {
        entry.flags |= kWhole;
        // For a whole entry, at is an index into whole_, not a byte offset. Rating and lengths
        // stay unset, so readers must test kWhole before using them.
        entry.at = whole_.size();
        whole_.push_back(item);
        entries_.push_back(entry);
        flags_.push_back(entry.flags);
        return;
    }
    entry.at = texts_.size();
    entry.rating = static_cast<std::int32_t>(item.rating);
    // This order is the storage format: text and item_into list the same four fields and must
    // change together with it. With 10 bytes already stored, a 4-byte name starts at 10 and the
    // rom at 14.
    const std::string* texts[4] = {&item.name, &item.rom, &item.clone_of, &item.gemus};
    for (int k = 0; k < 4; ++k) {
        entry.lengths[k] = static_cast<std::uint16_t>(texts[k]->size());
        texts_.append(texts[k]->data(), texts[k]->size());
    }
    entries_.push_back(entry);
    flags_.push_back(entry.flags);
}

// The start is found by adding up the lengths before the wanted text. The view points into the
// list's own storage, so a later push_back may leave it dangling.
std::string_view PackedWheelList::text(std::size_t i, int which) const {
    const Entry& entry = entries_[i];
    if (entry.flags & kWhole) {
        const WheelItem& item = whole_[entry.at];
        const std::string* texts[4] = {&item.name, &item.rom, &item.clone_of, &item.gemus};
        return *texts[which];
    }
    std::uint64_t at = entry.at;
    for (int k = 0; k < which; ++k) at += entry.lengths[k];
    return std::string_view(texts_).substr(at, entry.lengths[which]);
}

// Overwrites every field of out, so one WheelItem can be reused in a loop and its strings keep
// their buffers.
void PackedWheelList::item_into(std::size_t i, WheelItem& out) const {
    const Entry& entry = entries_[i];
    if (entry.flags & kWhole) {
        out = whole_[entry.at];
        return;
    }
    out.id = entry.id;
    out.rating = entry.rating;
    out.is_fav = (entry.flags & kFav) != 0;
    out.is_clone = (entry.flags & kClone) != 0;
    const char* p = texts_.data() + entry.at;
    std::string* texts[4] = {&out.name, &out.rom, &out.clone_of, &out.gemus};
    for (int k = 0; k < 4; ++k) {
        texts[k]->assign(p, entry.lengths[k]);
        p += entry.lengths[k];
    }
}

WheelItem PackedWheelList::item(std::size_t i) const {
    WheelItem out;
    item_into(i, out);
    return out;
}

// Joins the texts and whole items of all runs and notes where each run begins: texts of 100, 50
// and 30 bytes get the bases 0, 100 and 150. The count slots exist at once but hold no real
// entries until place_from fills them.
PackedWheelList PackedWheelList::gathering(std::size_t count, const std::vector<PackedWheelList>& runs) {
    PackedWheelList list;
    std::size_t text_bytes = 0, whole = 0;
    for (const auto& run : runs) {
        list.unmarked_ += run.unmarked_;
        list.text_base_.push_back(text_bytes);
        list.whole_base_.push_back(whole);
        text_bytes += run.texts_.size();
        whole += run.whole_.size();
    }
    list.entries_.resize(count);
    list.flags_.resize(count);
    list.texts_.reserve(text_bytes);
    list.whole_.reserve(whole);
    for (const auto& run : runs) {
        list.texts_ += run.texts_;
        list.whole_.insert(list.whole_.end(), run.whole_.begin(), run.whole_.end());
    }
    return list;
}

// Needs the same runs, in the same order, as gathering was given. An entry at byte 20 of a run
// whose base is 100 moves to 120; whole entries are shifted by the index base instead.
void PackedWheelList::place_from(const std::vector<PackedWheelList>& runs, std::size_t run, std::size_t from,
                                 std::size_t at) {
    Entry entry = runs[run].entries_[from];
    entry.at += (entry.flags & kWhole) ? whole_base_[run] : text_base_[run];
    entries_[at] = entry;
    flags_[at] = entry.flags;
}

// The marks cannot settle the other conditions, and places come out in the list's own order, so
// any sort but by name is turned down.
bool PackedWheelList::answerable(const WheelFilter& filter) {
    return !filter.name_like && !filter.genre && !filter.year && !filter.publisher && !filter.only_classic &&
           filter.sort == WheelSort::Name;
}

bool PackedWheelList::answers(const WheelFilter& filter) const {
    // Places are 32-bit indexes, hence the upper bound on the size.
    return marked() && answerable(filter) && entries_.size() < UINT32_MAX;
}

std::optional<ListPlaces> PackedWheelList::places_kept_by(const WheelFilter& filter) const {
    if (!answers(filter)) return std::nullopt;
    // One test of the flags per entry: an entry is dropped when it has a
    // flag the filter refuses.
    std::uint8_t refused = 0;
    if (filter.hide_clones) refused |= kClone;
    if (filter.hide_adult) refused |= kMarkedAdult;
    // With no favourites filter this is zero, and the second test below passes for every entry.
    const std::uint8_t required = filter.only_favorites ? kMarkedFavourite : 0;
    ListPlaces places;
    // Room for every entry at once: a mapping's untouched pages cost
    // nothing, and growing it would copy it again and again.
    places.reserve(entries_.size());
    const std::uint8_t* flags = flags_.data();
    for (std::size_t i = 0; i < flags_.size(); ++i)
        if ((flags[i] & refused) == 0 && (flags[i] & required) == required) places.push_back(static_cast<std::uint32_t>(i));
    return places;
}

// Compares rebuilt items, so marks and the layout of the texts play no part in equality.
bool PackedWheelList::operator==(const PackedWheelList& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (item(i) != other.item(i)) return false;
    return true;
}

}  // namespace vlm_core::database
