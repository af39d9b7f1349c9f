#pragma once
// Records of the collection-wide state the application keeps: rows of the
// cross-system lists, what the central panel shows and how, a system's
// media views and the list loader's answer.
#include <array>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/db/games.h"

namespace vlm_desktop::app {

struct DesktopApp;

// The players the selection drives, replaced in tests; a missing member
// uses the application's own player.
struct MediaHooks {
    std::function<void(DesktopApp&, const std::filesystem::path&, bool audio)> load_preview;
    std::function<void(DesktopApp&)> stop_preview;
    std::function<void(DesktopApp&, const std::filesystem::path&)> start_backglass_video;
};

// One row of a cross-system list: the global favourites and recent views
// and the all-systems search results.
struct FavoriteEntry {
    std::string game_name;
    std::string system_name;
    std::string category;  // of the listed system with this database; empty when none
    std::shared_ptr<const std::filesystem::path> db_path;
    std::int64_t game_id = 0;
    bool is_fav = false;
};

// The answer of the search over every system: the rows listed and how many
// games match in all (more than the rows where a system had more matches
// than it lists, kSearchHitsPerSystem in list_jobs.h).
struct AllSystemsHits {
    std::vector<FavoriteEntry> rows;
    std::uint64_t matched = 0;
};

// What the central panel lists.
enum class ListView { All, Favorites, Category, Recent, GlobalFavorites };

// How the central panel shows it: the table or one artwork slot.
enum class MediaView { List, Artwork1, Artwork2, Artwork3, Artwork4, Wheel };

// The stored text of a view ("List", "Artwork1" … "Wheel").
std::string_view media_view_text(MediaView view);
// The view a stored text names; any other text gives List.
MediaView media_view_from_text(std::string_view text);

// A system's five media views (Artwork1 to Artwork4, Wheel): names and
// switches, stored as JSON under the system database's "media_config".
struct SystemMediaConfig {
    std::array<std::string, 5> names{"Artwork1", "Artwork2", "Artwork3", "Artwork4", "Wheel"};
    std::array<bool, 5> enabled{true, true, true, true, true};
    bool operator==(const SystemMediaConfig&) const = default;
};

// Rows read by a list job with their names lower-cased as the list shows
// them (same order); shared, never changed once made.
struct ListRowsStore {
    db::GameListRows rows;
    // Name i lower-cased is lower_text from lower_starts[i] to
    // lower_starts[i + 1]; one more start ends the last.
    std::string lower_text;
    std::vector<std::uint32_t> lower_starts;
    // No row's id is above this one (a game added since is found without
    // looking through a million ids); the largest id when set_max_id ran.
    std::int64_t max_id = INT64_MAX;

    std::string_view lower_name(std::size_t i) const {
        return std::string_view(lower_text).substr(lower_starts[i], lower_starts[i + 1] - lower_starts[i]);
    }
    // Adds the lower-cased names of every row; false when they pass 4 GiB.
    bool lower_names();
    void set_max_id();
};

// The rows the central panel lists, each with its name lower-cased: places
// in rows shared with the list jobs, so that another order or a search is
// a vector of row numbers rather than a copy of the rows, and a row put in
// or taken out moves four bytes a row. Rows changed or added here are kept
// apart from the shared ones. The shared rows are held compactly: a row
// read through [] is made whole for the caller, and id(), name() and
// view() read one in place.
class GameRows {
public:
    using value_type = db::GameListRow;
    using size_type = std::size_t;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = db::GameListRow;
        using difference_type = std::ptrdiff_t;
        using reference = db::GameListRow;
        struct pointer {
            db::GameListRow row;
            const db::GameListRow* operator->() const { return &row; }
        };
        const_iterator() = default;
        const_iterator(const GameRows* rows, std::size_t at) : rows_(rows), at_(static_cast<difference_type>(at)) {}
        reference operator*() const { return (*rows_)[static_cast<std::size_t>(at_)]; }
        pointer operator->() const { return {**this}; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++at_; return old; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { auto old = *this; --at_; return old; }
        const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const GameRows* rows_ = nullptr;
        difference_type at_ = 0;
    };
    using iterator = const_iterator;

    GameRows() = default;
    GameRows(const std::vector<db::GameListRow>& rows);  // NOLINT: a plain list of rows is one
    GameRows(std::initializer_list<db::GameListRow> rows) : GameRows(std::vector<db::GameListRow>(rows)) {}
    explicit GameRows(db::GameListRows rows);
    // The rows of `store` at `order`, each a place in it.
    GameRows(std::shared_ptr<const ListRowsStore> store, std::vector<std::uint32_t> order);
    // Every row of `store`, in its order.
    explicit GameRows(std::shared_ptr<const ListRowsStore> store);

    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    // Row `k`, made whole.
    db::GameListRow operator[](std::size_t k) const {
        const std::uint32_t at = order_[k];
        return at < shared_size_ ? store_->rows.row(at) : own_rows_[at - shared_size_];
    }
    // Row `k` read in place; it lasts until the next change of the list.
    db::GameListRowView view(std::size_t k) const {
        const std::uint32_t at = order_[k];
        return at < shared_size_ ? store_->rows.view(at) : db::GameListRowView(own_rows_[at - shared_size_]);
    }
    std::int64_t id(std::size_t k) const {
        const std::uint32_t at = order_[k];
        return at < shared_size_ ? store_->rows.id(at) : own_rows_[at - shared_size_].id;
    }
    std::string_view name(std::size_t k) const {
        const std::uint32_t at = order_[k];
        return at < shared_size_ ? store_->rows.name(at) : std::string_view(own_rows_[at - shared_size_].name);
    }
    db::GameListRow front() const { return (*this)[0]; }
    db::GameListRow back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // The name of row `k` lower-cased as the list shows it.
    std::string_view lower_name(std::size_t k) const {
        const std::uint32_t at = order_[k];
        return at < shared_size_ ? store_->lower_name(at) : std::string_view(own_names_[at - shared_size_]);
    }
    // The place of the game `id`: the first row with it. The last place
    // found is kept until the list changes: the frame asks for the
    // selected game's row every time it draws.
    std::optional<std::size_t> find_id(std::int64_t id) const;
    std::vector<db::GameListRow> to_vector() const;
    // The rows changed or added here (those taken out again included), in
    // no order: beside the shared rows, the only ones with new texts.
    const std::vector<db::GameListRow>& rows_made_here() const { return own_rows_; }
    // Tells this list from another one (not from an edit of it).
    const void* identity() const { return store_ ? static_cast<const void*>(store_.get()) : own_rows_.data(); }

    void clear();
    void reserve(std::size_t n) { order_.reserve(n); }
    void push_back(db::GameListRow row) { insert(size(), std::move(row)); }
    void assign(std::size_t n, const db::GameListRow& row);
    void resize(std::size_t n);
    void insert(std::size_t k, db::GameListRow row);
    void erase(std::size_t k) {
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(k));
        found_.reset();
    }
    // Row `k` to change in place; its name changes through `rename` only.
    // The reference lasts until the next change of the list.
    db::GameListRow& change(std::size_t k);
    void rename(std::size_t k, std::string name);

    bool operator==(const GameRows& other) const;
    friend bool operator==(const GameRows& a, const std::vector<db::GameListRow>& b);

private:
    std::optional<std::size_t> find_id_in_rows(std::int64_t id) const;

    std::shared_ptr<const ListRowsStore> store_;
    std::size_t shared_size_ = 0;
    std::vector<db::GameListRow> own_rows_;
    std::vector<std::string> own_names_;
    std::vector<std::uint32_t> order_;
    // The last `find_id` answer: the id and its place. Read and written on
    // the thread that owns the list.
    mutable std::optional<std::pair<std::int64_t, std::size_t>> found_;
};

// The answer of a list loader: the rows of one query and the database's
// game count, tagged with the generation of the reload that started it.
struct ListLoadResult {
    std::uint64_t generation = 0;
    GameRows rows;
    std::uint64_t total = 0;
    // The first rows only: the whole list follows on the same channel.
    bool more_to_come = false;
    // The characters of the rows' names, makers, genres and years that the
    // interface texts lack, gathered where the rows were read, for the font
    // atlas (it may hold more: those of the list the rows were narrowed
    // from). None: not gathered.
    std::shared_ptr<const std::vector<char32_t>> characters{};
};

}  // namespace vlm_desktop::app
