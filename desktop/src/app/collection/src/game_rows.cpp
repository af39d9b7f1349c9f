/*
 * Presents a list of games as an order of numbers over two stores: a number below shared_size_ is
 * a row of the shared, read-only store, and a higher one is a row this list owns. Sorting,
 * filtering and inserting therefore touch only the order, and changing a shared row first copies
 * it into the owned rows, so other lists on the same store do not see it. Lower-case names are
 * kept beside both kinds of row. The last id lookup is remembered until an edit drops it.
 */
#include <algorithm>
#include <numeric>
#include <utility>

#include "common/text.h"
#include "desktop/src/app/collection/collection_types.h"

namespace vlm_desktop::app {

// Joins the names into one text with a start for each and a final end: "Doom" and "Zelda" give
// "doomzelda" and 0, 4, 9. Past the 32-bit range it gives up, and equal starts make each name
// empty.
bool ListRowsStore::lower_names() {
    lower_text.clear();
    lower_starts.clear();
    lower_starts.reserve(rows.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        lower_starts.push_back(static_cast<std::uint32_t>(lower_text.size()));
        lower_text += vlm::text::unicode_lower(rows.name(i));
        // Checked before the next start is stored, so the casts to 32 bits do not cut a value.
        if (lower_text.size() > UINT32_MAX) {
            lower_text.clear();
            lower_starts.assign(rows.size() + 1, 0);
            return false;
        }
    }
    lower_starts.push_back(static_cast<std::uint32_t>(lower_text.size()));
    lower_text.shrink_to_fit();
    return true;
}

// Must run after the rows are final: find_id_in_rows skips the store for any id above this value.
void ListRowsStore::set_max_id() {
    const std::vector<std::int64_t>& ids = rows.ids();
    max_id = ids.empty() ? INT64_MIN : *std::max_element(ids.begin(), ids.end());
}

GameRows::GameRows(const std::vector<db::GameListRow>& rows) : GameRows(db::GameListRows(rows)) {}

GameRows::GameRows(db::GameListRows rows) {
    auto store = std::make_shared<ListRowsStore>();
    store->rows = std::move(rows);
    store->lower_names();
    store->set_max_id();
    *this = GameRows(std::shared_ptr<const ListRowsStore>(std::move(store)));
}

namespace {

// Room for rows added later, made where the list is made (by the list
// jobs), so that a game added to a million does not move 4 MB into a new
// block on the interface thread.
constexpr std::size_t kSpareRows = 1024;

}  // namespace

// `order` may leave out or rearrange rows, but its numbers must be below shared_size_, as the list
// owns no rows yet.
GameRows::GameRows(std::shared_ptr<const ListRowsStore> store, std::vector<std::uint32_t> order)
    : store_(std::move(store)), shared_size_(store_ ? store_->rows.size() : 0), order_(std::move(order)) {
    order_.reserve(order_.size() + kSpareRows);
}

GameRows::GameRows(std::shared_ptr<const ListRowsStore> store)
    : store_(std::move(store)), shared_size_(store_ ? store_->rows.size() : 0) {
    order_.reserve(shared_size_ + kSpareRows);
    order_.resize(shared_size_);
    std::iota(order_.begin(), order_.end(), 0u);
}

// Writes found_ although it is const, so two threads must not call it on the same list at once. A
// miss is not remembered.
std::optional<std::size_t> GameRows::find_id(std::int64_t id) const {
    if (found_ && found_->first == id) return found_->second;
    auto at = find_id_in_rows(id);
    if (at) found_ = std::pair{id, *at};
    return at;
}

std::optional<std::size_t> GameRows::find_id_in_rows(std::int64_t id) const {
    // The places holding the id (one, as a rule), found in the ids one
    // after another, then the first row at one of them: two straight passes
    // rather than a row's lookup for each of a million rows.
    std::vector<std::uint32_t> places;
    if (store_ && id <= store_->max_id) {
        const std::vector<std::int64_t>& ids = store_->rows.ids();
        for (auto at = std::find(ids.begin(), ids.end(), id); at != ids.end(); at = std::find(at + 1, ids.end(), id))
            places.push_back(static_cast<std::uint32_t>(at - ids.begin()));
    }
    // A changed row is found twice, in the store and as its own copy. With 3 shared rows and row 1
    // changed, the places are 1 and 3 and the order is 0, 3, 2, so the answer is 1.
    for (std::size_t i = 0; i < own_rows_.size(); ++i)
        if (own_rows_[i].id == id) places.push_back(static_cast<std::uint32_t>(shared_size_ + i));
    if (places.empty()) return std::nullopt;
    if (places.size() == 1) {
        const auto at = std::find(order_.begin(), order_.end(), places.front());
        // The store has the id, but this list does not show that row.
        if (at == order_.end()) return std::nullopt;
        return static_cast<std::size_t>(at - order_.begin());
    }
    for (std::size_t k = 0; k < order_.size(); ++k)
        if (std::find(places.begin(), places.end(), order_[k]) != places.end()) return k;
    return std::nullopt;
}

std::vector<db::GameListRow> GameRows::to_vector() const { return {begin(), end()}; }

void GameRows::clear() { *this = GameRows(); }

void GameRows::assign(std::size_t n, const db::GameListRow& row) { *this = GameRows(std::vector<db::GameListRow>(n, row)); }

void GameRows::resize(std::size_t n) {
    found_.reset();
    if (n <= size()) {
        order_.resize(n);
        return;
    }
    while (size() < n) push_back({});
}

void GameRows::insert(std::size_t k, db::GameListRow row) {
    found_.reset();
    // Taken before the row is moved away on the next line.
    own_names_.push_back(vlm::text::unicode_lower(row.name));
    own_rows_.push_back(std::move(row));
    const auto at = static_cast<std::uint32_t>(shared_size_ + own_rows_.size() - 1);
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(k), at);
}

// Changing the name through the returned row leaves its lower-case copy stale; use rename() for
// that.
db::GameListRow& GameRows::change(std::size_t k) {
    found_.reset();
    std::uint32_t& at = order_[k];
    if (at < shared_size_) {
        own_rows_.push_back(store_->rows.row(at));
        own_names_.emplace_back(store_->lower_name(at));
        at = static_cast<std::uint32_t>(shared_size_ + own_rows_.size() - 1);
    }
    return own_rows_[at - shared_size_];
}

void GameRows::rename(std::size_t k, std::string name) {
    db::GameListRow& row = change(k);
    // Works only after change(), which makes the number at k an owned one; for a shared row the
    // subtraction would wrap around.
    own_names_[order_[k] - shared_size_] = vlm::text::unicode_lower(name);
    row.name = std::move(name);
}

bool GameRows::operator==(const GameRows& other) const {
    if (size() != other.size()) return false;
    for (std::size_t k = 0; k < size(); ++k)
        if (!(view(k) == other.view(k))) return false;
    return true;
}

bool operator==(const GameRows& a, const std::vector<db::GameListRow>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!(a.view(k) == db::GameListRowView(b[k]))) return false;
    return true;
}

}  // namespace vlm_desktop::app
