/*
 * Holds three independent helpers: one turns key names into SDL key codes, one finds a file in a
 * folder whatever its letter case, and one prepares text as a CSV field. The key table and the
 * folder listings are built on first use and kept for the life of the program; the listings can
 * change and are guarded by a mutex, while the key table is constant once built.
 */
#include "desktop/src/app/game_list/routines.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/config/keys.h"

namespace vlm_desktop::ui {

namespace fs = std::filesystem;

namespace {

bool is_side_or_lock_key(std::string_view name) {
    static constexpr std::string_view kSideKeys[] = {"LShift", "RShift", "LControl", "RControl", "LAlt",
                                                     "RAlt",   "CapsLock", "NumLock", "ScrollLock"};
    for (auto k : kSideKeys)
        if (k == name) return true;
    return false;
}

// The reverse of `config::key_name_for_sdl`, built once. Where two keys share a name the first
// added wins, so the order of the `add` calls matters.
const std::map<std::string, SDL_Keycode, std::less<>>& key_names() {
    static const auto names = [] {
        std::map<std::string, SDL_Keycode, std::less<>> m;
        auto add = [&](SDL_Keycode key) {
            const std::string_view name = config::key_name_for_sdl(key);
            if (!name.empty() && !is_side_or_lock_key(name)) m.emplace(std::string(name), key);  // first wins
        };
        for (SDL_Keycode k = SDLK_a; k <= SDLK_z; ++k) add(k);
        for (SDL_Keycode k = SDLK_0; k <= SDLK_9; ++k) add(k);
        for (SDL_Keycode k = SDLK_F1; k <= SDLK_F12; ++k) add(k);
        // A loop of its own, because SDL's codes for F13 to F24 do not follow on from F12.
        for (SDL_Keycode k = SDLK_F13; k <= SDLK_F24; ++k) add(k);
        for (SDL_Keycode k : {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_ESCAPE, SDLK_TAB, SDLK_BACKSPACE,
                              SDLK_RETURN, SDLK_SPACE, SDLK_INSERT, SDLK_DELETE, SDLK_HOME, SDLK_END, SDLK_PAGEUP,
                              SDLK_PAGEDOWN, SDLK_COPY, SDLK_CUT, SDLK_PASTE, SDLK_COLON, SDLK_COMMA,
                              SDLK_BACKSLASH, SDLK_SLASH, SDLK_QUESTION, SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET,
                              SDLK_BACKQUOTE, SDLK_MINUS, SDLK_PERIOD, SDLK_PLUS, SDLK_EQUALS, SDLK_SEMICOLON,
                              SDLK_PRINTSCREEN, SDLK_PAUSE})
            add(k);
        return m;
    }();
    return names;
}

struct FolderIndex {
    // The folder's write time when it was listed; a different time makes the listing stale.
    fs::file_time_type modified;
    std::vector<std::pair<std::string, std::string>> entries;  // lower-cased, as stored; listing order
};

std::mutex index_mutex;
std::map<fs::path, FolderIndex>& folder_indexes() {
    static std::map<fs::path, FolderIndex> indexes;
    return indexes;
}

}  // namespace

std::optional<SDL_Keycode> parse_key_name(std::string_view name) {
    const auto& names = key_names();
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

// Tries the exact name first and the cached listing after it. An unsafe name gives an empty path;
// no match, or an unreadable folder, gives the name as asked, so a non-empty result does not prove
// that the file exists. Asked for "Cover.PNG" with "cover.png" stored, both sides lower to
// "cover.png" and the stored spelling is returned.
fs::path find_file_ignore_case(const fs::path& folder, std::string_view name) {
    if (!vlm::is_safe_component(name)) return {};
    const fs::path candidate = folder / fs::path(std::string(name));
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link counts as found.
    if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && !ec) return candidate;

    const auto modified = fs::last_write_time(folder, ec);
    if (ec) return candidate;
    const std::string target = vlm::text::unicode_lower(name);
    std::lock_guard lock(index_mutex);
    auto& indexes = folder_indexes();
    auto it = indexes.find(folder);
    if (it == indexes.end() || it->second.modified != modified) {
        FolderIndex index{modified, {}};
        fs::directory_iterator walk(folder, ec), end;
        if (ec) return candidate;
        for (; !ec && walk != end; walk.increment(ec)) {
            const std::string stored = walk->path().filename().string();
            index.entries.emplace_back(vlm::text::unicode_lower(stored), stored);
        }
        it = indexes.insert_or_assign(folder, std::move(index)).first;
    }
    for (const auto& [lower, stored] : it->second.entries)
        if (lower == target) return folder / stored;
    return candidate;
}

// A leading character that a spreadsheet could take for a formula gets an apostrophe before it:
// =1+2 becomes '=1+2. The text is then quoted only if it holds a comma, a quote or a line break,
// with inner quotes doubled: a,"b" becomes "a,""b""".
std::string csv_escape_field(std::string_view field) {
    std::string text;
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                           field[0] == '\t' || field[0] == '\r'))
        text = "'";
    text += vlm::utf8::lossy(field);
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace vlm_desktop::ui
