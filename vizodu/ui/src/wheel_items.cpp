/*
 * Lets a wheel read a list that may be held only in part. The entries come from a vector with
 * blanks around its run, or from a shared packed list, whole or picked by places, whose edits are
 * kept beside it. Packed entries are made on demand into a fixed ring of slots, so a reference to
 * one has a limited life.
 */
#include "vizodu/ui/wheel_items.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vlm_ui {

WheelItems::WheelItems(std::vector<WheelItem> all) : held_(std::move(all)), count_(held_.size()) {}

WheelItems::WheelItems(SharedList all) : shared_(std::move(all)), count_(shared_ ? shared_->size() : 0) {}

WheelItems::WheelItems(SharedList all, SharedPlaces places)
    : shared_(std::move(all)), places_(shared_ ? std::move(places) : nullptr) {
    count_ = shared_ ? run() : 0;
}

WheelItems WheelItems::partial(std::size_t count, std::size_t first, std::vector<WheelItem> run) {
    WheelItems list;
    list.count_ = count;
    if (first < count) {
        // A run past the end is cut: with count 50 and first 20, 100 entries become 30.
        if (run.size() > count - first) run.resize(count - first);
        list.held_ = std::move(run);
        list.first_ = list.held_.empty() ? 0 : first;
    }
    return list;
}

const WheelItem& WheelItems::MadeEntries::of(const vlm_core::database::PackedWheelList& list, std::size_t index) {
    if (auto known = by_index_.find(index); known != by_index_.end()) return known->second->item;
    Made* slot = nullptr;
    if (slots_.size() < kMadeEntries) {
        slot = slots_.emplace_back(std::make_unique<Made>()).get();
    } else {
        slot = slots_[next_].get();
        next_ = (next_ + 1) % kMadeEntries;
        // The slot is about to hold another entry, so its old index must go first; otherwise a
        // later lookup would return the wrong item.
        by_index_.erase(slot->index);
    }
    Made& made = *slot;
    made.index = index;
    list.item_into(index, made.item);
    by_index_[index] = &made;
    return made.item;
}

void WheelItems::MadeEntries::clear() {
    slots_.clear();
    by_index_.clear();
    next_ = 0;
}

const WheelItem& WheelItems::blank() {
    static const WheelItem none;
    return none;
}

std::optional<std::size_t> WheelItems::index_of_place(std::size_t place) const {
    if (!shared_ || first_ != 0) return std::nullopt;
    std::size_t index = place;
    if (places_) {
        // Needs the places in ascending order. With places 3, 6 and 9, place 6 gives index 1 and
        // place 4 gives nothing.
        const auto it = std::lower_bound(places_->begin(), places_->end(), place);
        if (it == places_->end() || *it != place) return std::nullopt;
        index = static_cast<std::size_t>(it - places_->begin());
    }
    if (index >= count_ || edits_.contains(index)) return std::nullopt;
    return index;
}

void WheelItems::hold_all() {
    if (complete()) return;
    std::vector<WheelItem> all(count_);
    std::move(held_.begin(), held_.end(), all.begin() + static_cast<std::ptrdiff_t>(first_));
    held_ = std::move(all);
    first_ = 0;
}

WheelItem& WheelItems::edit(std::size_t index) {
    if (shared_) {
        // A copy of a long shared list would cost a frame: the entry is
        // kept beside it instead.
        auto [edited, added] = edits_.try_emplace(index);
        if (added) edited->second = shared_->item(place(index));
        return edited->second;
    }
    // A blank outside the run has no storage of its own, so the whole list is made before one can
    // be changed.
    if (index < first_ || index - first_ >= held_.size()) hold_all();
    return held_[index - first_];
}

bool operator==(const WheelItems& a, const WheelItems& b) {
    // Equal sizes are checked first because the walk below reads as many entries of b as a has.
    if (a.size() != b.size()) return false;
    if (a.shared_ && a.shared_ == b.shared_ && a.places_ == b.places_ && a.edits_.empty() && b.edits_.empty()) return true;
    return std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const WheelItems& a, const std::vector<WheelItem>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace vlm_ui
