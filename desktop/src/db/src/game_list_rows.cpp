// The compact game list: rows of numbers over one text buffer. Each text
// is its length (seven bits a byte, low bits first, the top bit set on
// every byte but the last) followed by its bytes.
#include "desktop/src/db/game_list_rows.h"

namespace vlm_desktop::db {

namespace {

// One bit for each flag, so the four share a byte: a favourite that has a file is stored as 1 | 4
// = 5.
constexpr std::uint8_t kFav = 1, kClassic = 2, kHasFile = 4, kHasExtras = 8;

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::optional<std::string> copy_of(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

}  // namespace

// Borrows the row's strings without copying them, so the row must outlive the view and keep its
// texts unchanged.
GameListRowView::GameListRowView(const GameListRow& row)
    : id(row.id),
      name(row.name),
      year(view_of(row.year)),
      publisher(view_of(row.publisher)),
      genre(view_of(row.genre)),
      is_fav(row.is_fav),
      is_classic(row.is_classic),
      has_file(row.has_file),
      has_extras(row.has_extras),
      clone_of(view_of(row.clone_of)),
      filename(view_of(row.filename)),
      rl_name(view_of(row.rl_name)) {}

// Copies each text, so the result stays valid after the strings or buffer behind the view are
// gone.
GameListRow GameListRowView::row() const {
    GameListRow out;
    out.id = id;
    out.name = std::string(name);
    out.year = copy_of(year);
    out.publisher = copy_of(publisher);
    out.genre = copy_of(genre);
    out.is_fav = is_fav;
    out.is_classic = is_classic;
    out.has_file = has_file;
    out.has_extras = has_extras;
    out.clone_of = copy_of(clone_of);
    out.filename = copy_of(filename);
    out.rl_name = copy_of(rl_name);
    return out;
}

// Rows that no longer fit are dropped without an error here; full() tells the caller.
GameListRows::GameListRows(const std::vector<GameListRow>& rows) {
    rows_.reserve(rows.size());
    ids_.reserve(rows.size());
    for (const auto& row : rows) push_back(GameListRowView(row));
    finish();
}

// Needs an offset that add_text returned, not kNoText, as nothing is checked here. The result
// points into text_, so adding texts or calling finish() can leave it dangling.
std::string_view GameListRows::text(TextRef at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data()) + at;
    std::size_t size = 0;
    for (unsigned shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        // The bytes AC 02 give 44 + (2 << 7) = 300.
        size |= static_cast<std::size_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) break;
    }
    return {reinterpret_cast<const char*>(p), size};
}

GameListRowView GameListRows::view(std::size_t i) const {
    const Packed& p = rows_[i];
    GameListRowView v;
    v.id = ids_[i];
    v.name = text(p.name);
    v.year = opt_text(p.year);
    v.publisher = opt_text(p.publisher);
    v.genre = opt_text(p.genre);
    v.is_fav = p.flags & kFav;
    v.is_classic = p.flags & kClassic;
    v.has_file = p.flags & kHasFile;
    v.has_extras = p.flags & kHasExtras;
    v.clone_of = opt_text(p.clone_of);
    v.filename = opt_text(p.filename);
    v.rl_name = opt_text(p.rl_name);
    return v;
}

std::vector<GameListRow> GameListRows::to_vector() const {
    std::vector<GameListRow> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(row(i));
    return out;
}

// Once full_ is set, even a short text that would fit is refused. The text's own size is tested
// first so that the subtraction after it cannot wrap. The text must not lie in this object's
// buffer, which may move while the length is written.
GameListRows::TextRef GameListRows::add_text(std::string_view text) {
    // Room for the text and the longest length ahead of it.
    if (full_ || text.size() > kNoText - 16 || text_.size() > kNoText - 16 - text.size()) {
        full_ = true;
        return kNoText;
    }
    const auto at = static_cast<TextRef>(text_.size());
    std::size_t size = text.size();
    // Runs at least once, so an empty text still gets a zero length byte and stays distinct from
    // kNoText. A size of 300 is written as AC 02.
    do {
        const auto b = static_cast<unsigned char>(size & 0x7f);
        size >>= 7;
        text_.push_back(static_cast<char>(size ? b | 0x80 : b));
    } while (size);
    text_.append(text);
    return at;
}

// Equal short texts get the same offset, so a publisher repeated over many rows is stored once.
GameListRows::TextRef GameListRows::add_shared_text(const std::optional<std::string_view>& text) {
    if (!text) return kNoText;
    // Short texts only: a long one is rarely repeated.
    if (text->size() > 64) return add_text(*text);
    const auto known = shared_.find(std::string(*text));
    if (known != shared_.end()) return known->second;
    const TextRef at = add_text(*text);
    // A refused text is not remembered, as kNoText would then pass for its offset.
    if (at != kNoText) shared_.emplace(std::string(*text), at);
    return at;
}

// The offsets must come from this object's own buffer. A row whose name fitted but whose later
// text did not is still kept, lacking that text, so full() has to be checked before the rows are
// used.
void GameListRows::push_back(const Fields& f) {
    Packed p{f.name, f.year, f.publisher, f.genre, f.clone_of, f.filename, f.rl_name, 0};
    if (p.name == kNoText) {
        // Only a full buffer leaves a row without its name.
        full_ = true;
        return;
    }
    p.flags = static_cast<std::uint8_t>((f.is_fav ? kFav : 0) | (f.is_classic ? kClassic : 0) |
                                        (f.has_file ? kHasFile : 0) | (f.has_extras ? kHasExtras : 0));
    // Both vectors grow together: index i names the same game in each.
    rows_.push_back(p);
    ids_.push_back(f.id);
}

void GameListRows::push_back(const GameListRowView& row) {
    Fields f;
    f.id = row.id;
    f.name = add_text(row.name);
    f.year = add_shared_text(row.year);
    f.publisher = add_shared_text(row.publisher);
    f.genre = add_shared_text(row.genre);
    f.clone_of = add_shared_text(row.clone_of);
    f.filename = add_text(row.filename);
    f.rl_name = add_text(row.rl_name);
    f.is_fav = row.is_fav;
    f.is_classic = row.is_classic;
    f.has_file = row.has_file;
    f.has_extras = row.has_extras;
    push_back(f);
}

void GameListRows::reserve(std::size_t rows, std::size_t text_bytes) {
    rows_.reserve(rows);
    ids_.reserve(rows);
    text_.reserve(text_bytes);
}

// Position k receives the old row order[k], so {2, 0, 1} puts the third row first. Indexes are not
// checked, and rows left out of the order are dropped. The texts stay where they are, so offsets
// remain valid.
void GameListRows::reorder(const std::vector<std::uint32_t>& order) {
    std::vector<Packed> out;
    std::vector<std::int64_t> ids;
    out.reserve(order.size());
    ids.reserve(order.size());
    for (std::uint32_t i : order) {
        out.push_back(rows_[i]);
        ids.push_back(ids_[i]);
    }
    rows_ = std::move(out);
    ids_ = std::move(ids);
}

void GameListRows::finish() {
    // Needed only while adding; a text added after this is stored anew even if an equal one
    // exists.
    shared_ = {};
    rows_.shrink_to_fit();
    ids_.shrink_to_fit();
    text_.shrink_to_fit();
}

// Compares the texts themselves, as equal lists may hold them at different offsets.
bool GameListRows::operator==(const GameListRows& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (!(view(i) == other.view(i))) return false;
    return true;
}

}  // namespace vlm_desktop::db
