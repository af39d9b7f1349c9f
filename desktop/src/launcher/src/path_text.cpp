/*
 * Takes paths apart and puts them together as plain text, without asking the file system, so
 * Windows paths can be handled on any platform. split_path_text decides from the text itself which
 * rules apply and yields a prefix, a root flag and names; tokens_of and join_tokens turn such
 * parts back into text. Parent, normalised and relative paths are built from these parts, while
 * join_path_text keeps the base as written and splits the tail to append its names.
 */
#include "desktop/src/launcher/path_text.h"

#include <cctype>

namespace vlm_desktop::launcher {

namespace {

bool is_sep(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// The cast matters: isalpha is undefined for a negative char, which a UTF-8 byte can be.
bool is_drive(std::string_view text) {
    return text.size() == 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

// A backslash anywhere or a leading drive is enough, so "a\b" and "C:/x" follow Windows rules,
// while "//server/share" counts as a POSIX path.
bool looks_windows(std::string_view path) {
    return path.find('\\') != std::string_view::npos ||
           (path.size() >= 2 && is_drive(path.substr(0, 2)));
}

// The end of the next component of a share ("server" of "\\server\share").
std::size_t component_end(std::string_view path, std::size_t from) {
    while (from < path.size() && path[from] != '\\' && path[from] != '/') ++from;
    return from;
}

// The written prefix of a Windows path, and where the rest starts.
std::size_t windows_prefix_length(std::string_view path) {
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
        std::size_t pos = 4;
        // The prefix test above guarantees four characters, so substr(4, 4) cannot throw; on a
        // shorter rest it just yields less.
        const bool unc = path.substr(4, 4) == "UNC\\" || path.substr(4, 4) == "unc\\";
        if (unc) {
            // In "\\?\UNC\server\share\x" the server starts at 8 and ends at 14, the share runs
            // from 15 to 20, and the prefix is those 20 characters.
            pos = component_end(path, 8);  // server
            if (pos < path.size()) pos = component_end(path, pos + 1);  // share
            return pos;
        }
        // "\\?\C:\Games" gives the prefix "\\?\C:"; the backslash after it is left for the caller
        // to read as the root.
        return component_end(path, 4);
    }
    if (path.size() >= 2 && is_sep(path[0], true) && is_sep(path[1], true)) {
        std::size_t pos = component_end(path, 2);                      // server
        if (pos < path.size()) pos = component_end(path, pos + 1);    // share
        return pos;
    }
    if (path.size() >= 2 && is_drive(path.substr(0, 2))) return 2;
    return 0;
}

enum class Kind { Prefix, Root, Name };
struct Token {
    Kind kind;
    std::string text;
};

// Order is prefix, root, names, which join_tokens and the comparison in make_relative_path both
// rely on. Without keep_dots, "." names are dropped so that they cannot count as a level.
std::vector<Token> tokens_of(const PathParts& parts, bool keep_dots) {
    std::vector<Token> out;
    if (!parts.prefix.empty()) out.push_back({Kind::Prefix, parts.prefix});
    if (parts.rooted) out.push_back({Kind::Root, {}});
    for (const auto& name : parts.names)
        if (keep_dots || name != ".") out.push_back({Kind::Name, name});
    return out;
}

// Joins tokens the way a path join does: a drive-only prefix takes the
// next name without a separator ("C:x"), every other prefix or name with one.
std::string join_tokens(const std::vector<Token>& tokens, bool windows) {
    const char sep = windows ? '\\' : '/';
    std::string out;
    bool after_drive = false;
    for (const auto& t : tokens) {
        switch (t.kind) {
            case Kind::Prefix:
                out += t.text;
                after_drive = is_drive(t.text);
                // Goes straight to the next token, past the reset below, so that after_drive is
                // still set when the name arrives.
                continue;
            case Kind::Root:
                out += sep;
                break;
            case Kind::Name:
                // A root has already left a separator at the end, so none is doubled; a share
                // prefix has not, so one is added.
                if (!out.empty() && out.back() != sep && !after_drive) out += sep;
                out += t.text;
                break;
        }
        after_drive = false;
    }
    return out;
}

// Drive letters match in either case; shares, names and every other text must match exactly.
// Despite its name it is used for all positions, not just the first.
bool same_first(const Token& a, const Token& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::Prefix && is_drive(a.text) && is_drive(b.text))
        return std::tolower(static_cast<unsigned char>(a.text[0])) ==
               std::tolower(static_cast<unsigned char>(b.text[0]));
    return a.text == b.text;
}

}  // namespace

// Repeated separators yield no empty names, but "." and ".." stay as names: "C:/Games//x" becomes
// prefix "C:", rooted, names "Games" and "x".
PathParts split_path_text(std::string_view path) {
    PathParts parts;
    parts.windows = looks_windows(path);
    std::size_t pos = 0;
    if (parts.windows) {
        pos = windows_prefix_length(path);
        parts.prefix = std::string(path.substr(0, pos));
    }
    if (pos < path.size() && is_sep(path[pos], parts.windows)) {
        parts.rooted = true;
        ++pos;
    }
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !is_sep(path[end], parts.windows)) ++end;
        if (end > pos) parts.names.emplace_back(path.substr(pos, end - pos));
        // This may step one past the end of the text, which the loop condition catches before
        // anything is read.
        pos = end + 1;
    }
    return parts;
}

// On Windows a drive alone ("C:x") or a root alone ("\x") is not enough, because each still
// depends on a current directory or drive.
bool is_absolute_path_text(std::string_view path) {
    const PathParts parts = split_path_text(path);
    if (!parts.windows) return parts.rooted;
    if (parts.prefix.starts_with("\\\\")) return true;  // shares and verbatim forms
    return !parts.prefix.empty() && parts.rooted;
}

// Returns nothing when there is no name to drop, as for "C:\" or "/"; a lone "name" has a parent,
// the empty text. Separators are rewritten to the path's own kind.
std::optional<std::string> parent_path_text(std::string_view path) {
    PathParts parts = split_path_text(path);
    if (parts.names.empty()) return std::nullopt;
    parts.names.pop_back();
    return join_tokens(tokens_of(parts, true), parts.windows);
}

std::string join_path_text(std::string_view base, std::string_view tail) {
    if (base.empty() || is_absolute_path_text(tail)) return std::string(tail);
    const PathParts tail_parts = split_path_text(tail);
    // A tail such as "C:x" or "\x" is not absolute, yet it cannot be appended either, so it
    // replaces the base.
    if (!tail_parts.prefix.empty() || tail_parts.rooted) return std::string(tail);
    const PathParts base_parts = split_path_text(base);
    const char sep = base_parts.windows ? '\\' : '/';
    std::string out(base);
    const bool drive_only = base_parts.names.empty() && !base_parts.rooted && is_drive(base_parts.prefix);
    // The base is not empty here, so back() is valid. A Windows base ending in "/" already has its
    // separator.
    if (!drive_only && out.back() != sep && !(base_parts.windows && out.back() == '/')) out += sep;
    // A Windows tail under a POSIX folder takes the folder's separators.
    for (std::size_t i = 0; i < tail_parts.names.size(); ++i) {
        if (i) out += sep;
        out += tail_parts.names[i];
    }
    return out;
}

std::string lexically_normalize_path(std::string_view path) {
    const PathParts parts = split_path_text(path);
    std::vector<Token> kept;
    for (auto& token : tokens_of(parts, true)) {
        if (token.kind == Kind::Name && token.text == ".") continue;
        if (token.kind == Kind::Name && token.text == "..") {
            // Removes whatever was kept last, be it a name, the root or the prefix. With nothing
            // kept, the ".." itself vanishes, so "..\x" becomes "x".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(token));
    }
    return join_tokens(kept, parts.windows);
}

std::string strip_verbatim_prefix(std::string_view path) {
    // Must be tested before the shorter prefix, which also matches this form and would leave
    // "UNC\server\share".
    if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(path.substr(8));
    if (path.starts_with("\\\\?\\")) return std::string(path.substr(4));
    return std::string(path);
}

// Drops the leading tokens both paths share, writes ".." for each token left in the base, then
// adds the rest of the target. From "/home/u/vlm/sub" to "/home/u/x" the root, "home" and "u" are
// shared, which gives "../../x".
std::string make_relative_path(std::string_view base_text, std::string_view target_text) {
    const std::string base_stripped = strip_verbatim_prefix(base_text);
    const std::string target = strip_verbatim_prefix(target_text);
    const PathParts base_parts = split_path_text(base_stripped);
    const PathParts target_parts = split_path_text(target);
    const auto base = tokens_of(base_parts, false);
    const auto tokens = tokens_of(target_parts, false);
    const bool both_empty = base.empty() && tokens.empty();
    // Paths that start differently, such as on two drives or one relative and one rooted, have no
    // relative form; the target comes back without its verbatim prefix. Two empty paths go on and
    // end as ".".
    if (!both_empty && (base.empty() || tokens.empty() || !same_first(base.front(), tokens.front()))) return target;

    std::size_t common = 0;
    while (common < base.size() && common < tokens.size() && same_first(base[common], tokens[common])) ++common;
    const bool windows = base_parts.windows || target_parts.windows;
    const std::string sep = windows ? "\\" : "/";
    std::string out;
    auto add = [&](const std::string& item) {
        if (!out.empty()) out += sep;
        out += item;
    };
    for (std::size_t i = common; i < base.size(); ++i) add("..");
    for (std::size_t i = common; i < tokens.size(); ++i) add(tokens[i].kind == Kind::Root ? std::string() : tokens[i].text);
    if (windows)
        for (char& c : out)
            if (c == '/') c = '\\';
    return out.empty() ? "." : out;
}

}  // namespace vlm_desktop::launcher
