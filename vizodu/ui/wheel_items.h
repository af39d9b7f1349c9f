#pragma once
// The entries of a wheel. Usually every entry is held, either owned or
// shared, packed, with the names kept for the search (a long list is not
// copied, and costs its packed size); an entry of a packed list is made
// when it is read, and a reference to it stays good while fewer than
// kMadeEntries other entries of that list have been read since (a frame
// reads a few dozen). Not for use from several threads at once;
// while a long list is still being read only a run of it is (the entries
// around the selection), and every other entry reads as a blank one. Such
// a list costs its run, not its length, so that a million-game system's
// first frame does not wait for a million blank entries to be made.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vizodu/core/database.h"
#include "vizodu/core/packed_wheel_list.h"

namespace vlm_ui {

using vlm_core::database::WheelItem;

class WheelItems {
public:
    // Read-only walk over every entry, blank ones included.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = WheelItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const WheelItem*;
        using reference = const WheelItem&;

        const_iterator() = default;
        const_iterator(const WheelItems* list, std::size_t at) : list_(list), at_(at) {}
        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        reference operator[](difference_type d) const { return (*list_)[at_ + static_cast<std::size_t>(d)]; }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++at_; return old; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { auto old = *this; --at_; return old; }
        const_iterator& operator+=(difference_type d) { at_ += static_cast<std::size_t>(d); return *this; }
        const_iterator& operator-=(difference_type d) { at_ -= static_cast<std::size_t>(d); return *this; }
        friend const_iterator operator+(const_iterator it, difference_type d) { return it += d; }
        friend const_iterator operator+(difference_type d, const_iterator it) { return it += d; }
        friend const_iterator operator-(const_iterator it, difference_type d) { return it -= d; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const WheelItems* list_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = const_iterator;
    using value_type = WheelItem;
    using size_type = std::size_t;

    using SharedList = std::shared_ptr<const vlm_core::database::PackedWheelList>;
    static constexpr std::size_t kMadeEntries = 1024;

    WheelItems() = default;
    // Every entry held.
    WheelItems(std::vector<WheelItem> all);  // NOLINT: a list is a wheel's entries
    // Every entry of a list others hold too (null reads as an empty list).
    explicit WheelItems(SharedList all);
    // The entries of such a list at `places` (in their order), as a
    // filter in memory picks them: the list is neither copied nor changed.
    using SharedPlaces = std::shared_ptr<const vlm_core::database::ListPlaces>;
    WheelItems(SharedList all, SharedPlaces places);
    // `count` entries of which only `run`, from `first` on, are held (what
    // lies beyond `count` is dropped).
    static WheelItems partial(std::size_t count, std::size_t first, std::vector<WheelItem> run);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // False while some entries are blank stand-ins for ones not read yet.
    bool complete() const { return first_ == 0 && run() == count_; }

    // The entry at `index` (below size()); a blank one where none is held.
    const WheelItem& operator[](std::size_t index) const {
        if (!edits_.empty())
            if (auto edited = edits_.find(index); edited != edits_.end()) return edited->second;
        const std::size_t k = index - first_;
        if (index < first_ || k >= run()) return blank();
        return shared_ ? made_.of(*shared_, place(k)) : held_[k];
    }
    // The name and id of the entry at `index` (below size()), read without
    // making the entry: for walks over a whole long list.
    std::string_view name_at(std::size_t index) const {
        if (shared_ && edits_.empty() && index >= first_ && index - first_ < run()) return shared_->name(place(index - first_));
        return (*this)[index].name;
    }
    std::int64_t id_at(std::size_t index) const {
        if (shared_ && edits_.empty() && index >= first_ && index - first_ < run()) return shared_->id(place(index - first_));
        return (*this)[index].id;
    }
    // The packed list the entries are read from, null when they are held.
    const SharedList& shared_list() const { return shared_; }
    // Where the entry at `index` stands in that list; nothing for an entry
    // not read from it unchanged.
    std::optional<std::size_t> shared_place(std::size_t index) const {
        if (!shared_ || index < first_ || index - first_ >= run() || edits_.contains(index)) return std::nullopt;
        return place(index - first_);
    }
    // The index of the entry read from `place` of that list; nothing when
    // none is (the places picked are in the list's order).
    std::optional<std::size_t> index_of_place(std::size_t place) const;
    const WheelItem& front() const { return (*this)[0]; }
    const WheelItem& back() const { return (*this)[count_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }

    // The entry at `index` to change. A blank entry is made a held one
    // first, which makes every entry held; a shared list keeps the changed
    // entry beside it.
    WheelItem& edit(std::size_t index);

    friend bool operator==(const WheelItems& a, const WheelItems& b);
    friend bool operator==(const WheelItems& a, const std::vector<WheelItem>& b);

private:
    // The entries made from a packed list, the oldest made again first. A
    // copied list starts without any.
    class MadeEntries {
    public:
        MadeEntries() = default;
        MadeEntries(const MadeEntries&) {}
        MadeEntries& operator=(const MadeEntries&) {
            clear();
            return *this;
        }
        MadeEntries(MadeEntries&&) noexcept = default;
        MadeEntries& operator=(MadeEntries&&) noexcept = default;
        const WheelItem& of(const vlm_core::database::PackedWheelList& list, std::size_t index);
        void clear();

    private:
        struct Made {
            std::size_t index = 0;
            WheelItem item;
        };
        std::vector<std::unique_ptr<Made>> slots_;
        std::unordered_map<std::size_t, Made*> by_index_;
        std::size_t next_ = 0;
    };

    static const WheelItem& blank();
    std::size_t run() const { return places_ ? places_->size() : shared_ ? shared_->size() : held_.size(); }
    // Where the entry `k` of the run is in the shared list.
    std::size_t place(std::size_t k) const { return places_ ? (*places_)[k] : k; }
    void hold_all();

    std::vector<WheelItem> held_;  // owned entries, when nothing is shared
    SharedList shared_;            // every entry, when shared
    SharedPlaces places_;          // the shared entries shown, when not all
    mutable MadeEntries made_;     // entries read from the shared list
    std::map<std::size_t, WheelItem> edits_;  // changed entries of a shared list
    std::size_t first_ = 0;                   // the index of the first held entry
    std::size_t count_ = 0;
};

}  // namespace vlm_ui
