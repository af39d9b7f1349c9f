#pragma once
// The game list held compactly: each row a few numbers, its texts in one
// buffer shared by all rows, and the texts many games repeat (year,
// publisher, genre) kept once. A row reads back in place as views into the
// buffer, or as a whole GameListRow.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/src/db/games.h"

namespace vlm_desktop::db {

// One list row read in place: its texts point into the rows holding it
// and last as long as they do, unchanged.
struct GameListRowView {
    std::int64_t id = 0;
    std::string_view name;
    std::optional<std::string_view> year;
    std::optional<std::string_view> publisher;
    std::optional<std::string_view> genre;
    bool is_fav = false;
    bool is_classic = false;
    bool has_file = false;
    bool has_extras = false;
    std::optional<std::string_view> clone_of;
    std::optional<std::string_view> filename;
    std::optional<std::string_view> rl_name;

    GameListRowView() = default;
    GameListRowView(const GameListRow& row);  // NOLINT: the same row, viewed
    GameListRow row() const;
    bool operator==(const GameListRowView&) const = default;
};

class GameListRows {
public:
    // A text in the buffer (or none).
    using TextRef = std::uint32_t;
    static constexpr TextRef kNoText = UINT32_MAX;

    // The numbers and texts of one row to append.
    struct Fields {
        std::int64_t id = 0;
        TextRef name = kNoText;
        TextRef year = kNoText;
        TextRef publisher = kNoText;
        TextRef genre = kNoText;
        TextRef clone_of = kNoText;
        TextRef filename = kNoText;
        TextRef rl_name = kNoText;
        bool is_fav = false;
        bool is_classic = false;
        bool has_file = false;
        bool has_extras = false;
    };

    GameListRows() = default;
    explicit GameListRows(const std::vector<GameListRow>& rows);

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    std::int64_t id(std::size_t i) const { return ids_[i]; }
    // Every row's id, in row order.
    const std::vector<std::int64_t>& ids() const { return ids_; }
    std::string_view name(std::size_t i) const { return text(rows_[i].name); }
    std::optional<std::string_view> year(std::size_t i) const { return opt_text(rows_[i].year); }
    std::optional<std::string_view> publisher(std::size_t i) const { return opt_text(rows_[i].publisher); }
    std::optional<std::string_view> genre(std::size_t i) const { return opt_text(rows_[i].genre); }
    GameListRowView view(std::size_t i) const;
    GameListRow row(std::size_t i) const { return view(i).row(); }
    std::vector<GameListRow> to_vector() const;

    // Puts a text in the buffer; `add_shared_text` gives an equal text
    // already added that way the same place. kNoText, and full() from
    // then on, once the buffer would pass 4 GiB.
    TextRef add_text(std::string_view text);
    TextRef add_text(const std::optional<std::string_view>& text) { return text ? add_text(*text) : kNoText; }
    TextRef add_shared_text(const std::optional<std::string_view>& text);
    void push_back(const Fields& fields);
    void push_back(const GameListRowView& row);
    // Too many texts for the buffer: some rows lost theirs.
    bool full() const { return full_; }

    void reserve(std::size_t rows, std::size_t text_bytes);
    // The rows put at `order`, a list of their places (a row may be left
    // out); their texts stay where they are.
    void reorder(const std::vector<std::uint32_t>& order);
    // Frees what only adding rows needs.
    void finish();
    bool operator==(const GameListRows& other) const;

private:
    friend struct GameListRowsProbe;  // the measurements' look at the memory held
    // The ids apart, so that finding one walks eight bytes a row.
    struct Packed {
        TextRef name, year, publisher, genre, clone_of, filename, rl_name;
        std::uint8_t flags;
    };
    std::string_view text(TextRef at) const;
    std::optional<std::string_view> opt_text(TextRef at) const {
        return at == kNoText ? std::nullopt : std::optional<std::string_view>(text(at));
    }

    std::string text_;
    std::vector<Packed> rows_;
    std::vector<std::int64_t> ids_;
    std::unordered_map<std::string, TextRef> shared_;
    bool full_ = false;
};

// The list as get_game_list reads it, held compactly: the same rows in the
// same order. A list whose texts pass 4 GiB fails.
vlm::Result<GameListRows> get_game_list_rows(SystemDb& db, const GameListFilter& filter);

}  // namespace vlm_desktop::db
