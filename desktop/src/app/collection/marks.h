#pragma once
// The games marked in the list. A write over the marks (a deletion, a
// multi-edit) shares them as they are instead of copying a hundred thousand
// ids in the frame of the click: `share` hands over the set itself, and a
// change made while a job still holds it goes to a copy of its own. The
// revision tells whether the marks changed since they were shared.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <utility>

namespace vlm_desktop::app {

class Marks {
public:
    using Ids = std::set<std::int64_t>;
    using const_iterator = Ids::const_iterator;

    Marks() = default;
    Marks(const Marks&) = default;
    Marks(Marks&&) = default;
    // Marks set anew are a change like any other.
    Marks& operator=(const Marks& other) {
        ids_ = other.ids_;
        ++revision_;
        return *this;
    }
    Marks& operator=(Marks&& other) noexcept {
        ids_ = std::move(other.ids_);
        ++revision_;
        return *this;
    }
    Marks(std::initializer_list<std::int64_t> ids) : ids_(std::make_shared<Ids>(ids)) {}
    template <class It>
    Marks(It first, It last) : ids_(std::make_shared<Ids>(first, last)) {}

    bool empty() const { return !ids_ || ids_->empty(); }
    std::size_t size() const { return ids_ ? ids_->size() : 0; }
    bool contains(std::int64_t id) const { return ids_ && ids_->contains(id); }
    const_iterator begin() const { return ids().begin(); }
    const_iterator end() const { return ids().end(); }
    const Ids& ids() const { return ids_ ? *ids_ : empty_ids(); }

    // Whether `id` was not marked before.
    bool insert(std::int64_t id) { return own().insert(id).second; }
    std::size_t erase(std::int64_t id) {
        if (!contains(id)) return 0;
        return own().erase(id);
    }
    template <class Pred>
    std::size_t erase_if(Pred pred) {
        return std::erase_if(own(), pred);
    }
    // Nothing marked; the set itself goes with its last holder.
    void clear() {
        if (empty()) return;
        ids_.reset();
        ++revision_;
    }
    // The marks as they are now, for a job to read on its own thread,
    // without a copy. Later changes here leave them as they were.
    std::shared_ptr<const Ids> share() const { return ids_; }
    // Takes the marks away (nothing marked), for whoever frees them.
    std::shared_ptr<const Ids> take() {
        if (!ids_) return nullptr;
        ++revision_;
        return std::exchange(ids_, nullptr);
    }
    // Counts the changes: the same revision, the same marks.
    std::uint64_t revision() const { return revision_; }

    friend bool operator==(const Marks& a, const Ids& b) { return a.ids() == b; }
    friend bool operator==(const Marks& a, const Marks& b) { return a.ids() == b.ids(); }

private:
    static const Ids& empty_ids() {
        static const Ids none;
        return none;
    }
    // The set to change: a copy when a job shares this one.
    Ids& own() {
        ++revision_;
        if (!ids_) ids_ = std::make_shared<Ids>();
        else if (ids_.use_count() > 1) ids_ = std::make_shared<Ids>(*ids_);
        return *ids_;
    }

    std::shared_ptr<Ids> ids_;
    std::uint64_t revision_ = 0;
};

}  // namespace vlm_desktop::app
