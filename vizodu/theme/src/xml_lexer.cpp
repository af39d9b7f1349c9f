/*
 * Scans XML text forward into events, and splits attribute text into key and value pairs on
 * request. The lexer keeps a stack of open element names to match end tags, and hands a tag's
 * attributes over as raw text that it has not checked. The two differ on errors: a lexer error is
 * final and comes back on every later call, whereas the attribute reader reports one bad item and
 * carries on after it.
 */
#include "vizodu/theme/xml_lexer.h"

#include <fmt/format.h>

namespace vlm_theme::xml {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<AttributeReader::Item> AttributeReader::next() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    const size_t key_start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != '=') ++pos_;
    const std::string_view key = text_.substr(key_start, pos_ - key_start);
    // Looks ahead with p and leaves pos_ at the end of the key. When no '=' follows, the next call
    // then starts at the following word: in a b="1", a is an error and b still reads.
    size_t p = pos_;
    while (p < text_.size() && is_space(text_[p])) ++p;
    if (key.empty() || p >= text_.size() || text_[p] != '=') {
        // Without this step pos_ would stay on the '=' and every later call would report the same
        // error.
        if (key.empty()) ++pos_;  // a stray '=': step over it
        return Item{std::nullopt, fmt::format("attribute \"{}\" has no value (expected '=')", key)};
    }
    ++p;
    while (p < text_.size() && is_space(text_[p])) ++p;
    if (p >= text_.size() || (text_[p] != '"' && text_[p] != '\'')) {
        while (p < text_.size() && !is_space(text_[p])) ++p;
        // Skips the unquoted value up to the next space, so its text is not taken for another key.
        pos_ = p;
        return Item{std::nullopt, fmt::format("value of attribute \"{}\" is not quoted", key)};
    }
    const char quote = text_[p];
    const size_t close = text_.find(quote, p + 1);
    if (close == std::string_view::npos) {
        // With no closing quote the rest cannot be split reliably, so the next call reports the
        // end.
        pos_ = text_.size();
        return Item{std::nullopt, fmt::format("value of attribute \"{}\" has no closing quote", key)};
    }
    pos_ = close + 1;
    // pos_ has already moved past the value, so a duplicate costs one error item and reading
    // continues behind it.
    if (!seen_.insert(key).second) return Item{std::nullopt, fmt::format("duplicate attribute \"{}\"", key)};
    // The value is the text between the quotes, with entities left undecoded.
    return Item{Attribute{key, text_.substr(p + 1, close - p - 1)}, {}};
}

Event Lexer::fail(std::string message) {
    Event e;
    e.kind = EventKind::Error;
    e.error = std::move(message);
    // Keeping the event is what makes the error final, as next() looks at final_ before anything
    // else.
    final_ = e;
    return e;
}

Event Lexer::next() {
    if (final_) return *final_;
    if (pos_ >= text_.size()) {
        final_ = Event{};
        return *final_;
    }
    Event e;
    const size_t start = pos_;
    if (text_[pos_] != '<') {
        const size_t lt = text_.find('<', pos_);
        // Text runs to the next '<' or to the end of the input, and holds at least one character.
        pos_ = lt == std::string_view::npos ? text_.size() : lt;
        e.kind = EventKind::Text;
        e.name = text_.substr(start, pos_ - start);
        return e;
    }
    const std::string_view rest = text_.substr(pos_);
    auto until = [&](std::string_view opener, std::string_view closer, EventKind kind,
                     std::string_view what) -> Event {
        // The search starts behind the opener, so the dashes of "<!-->" cannot serve as its own
        // closer. For "<!--a-->" end is 5, the name is "a" and pos_ moves by 8.
        const size_t end = rest.find(closer, opener.size());
        if (end == std::string_view::npos) return fail(fmt::format("unterminated {} at byte {}", what, start));
        pos_ += end + closer.size();
        Event ev;
        ev.kind = kind;
        ev.name = rest.substr(opener.size(), end - opener.size());
        return ev;
    };
    if (rest.starts_with("<!--")) return until("<!--", "-->", EventKind::Comment, "comment");
    if (rest.starts_with("<![CDATA[")) return until("<![CDATA[", "]]>", EventKind::CData, "CDATA section");
    if (rest.starts_with("<?")) {
        Event ev = until("<?", "?>", EventKind::PI, "processing instruction");
        // Other targets that begin with xml, such as xml-stylesheet, stay processing instructions.
        // Testing the kind first leaves an error event alone.
        if (ev.kind == EventKind::PI && (ev.name.starts_with("xml ") || ev.name == "xml")) ev.kind = EventKind::Decl;
        return ev;
    }
    if (rest.starts_with("<!DOCTYPE")) {
        // Up to the '>' outside quotes and outside the internal subset.
        int depth = 0;
        char quote = 0;
        // Starts behind the nine characters of "<!DOCTYPE". A '>' that closes a declaration inside
        // [...] is passed over because depth is then 1.
        for (size_t i = 9; i < rest.size(); ++i) {
            const char c = rest[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                if (depth > 0) --depth;
            } else if (c == '>' && depth == 0) {
                pos_ += i + 1;
                e.kind = EventKind::DocType;
                return e;
            }
        }
        return fail(fmt::format("unterminated DOCTYPE at byte {}", start));
    }
    // Must come after the comment, CDATA and DOCTYPE tests, which share this prefix.
    if (rest.starts_with("<!")) return fail(fmt::format("unknown markup \"<!\" at byte {}", start));

    // A tag: up to the '>' outside quoted values.
    char quote = 0;
    // Stays npos when the input ends first, including inside an open quote. In <a b="x>y"> the
    // first '>' is passed over.
    size_t gt = std::string_view::npos;
    for (size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            gt = i;
            break;
        }
    }
    if (gt == std::string_view::npos) return fail(fmt::format("unterminated tag at byte {}", start));
    pos_ += gt + 1;
    std::string_view inner = rest.substr(1, gt - 1);
    if (!inner.empty() && inner[0] == '/') {
        std::string_view name = inner.substr(1);
        while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
        if (open_.empty())
            return fail(fmt::format("end tag </{}> at byte {} closes no open element", name, start));
        // Elements must close in reverse order of opening, so only the innermost name is compared,
        // case included.
        if (open_.back() != name)
            return fail(fmt::format("end tag </{}> at byte {} does not match <{}>", name, start, open_.back()));
        open_.pop_back();
        e.kind = EventKind::End;
        e.name = name;
        return e;
    }
    const bool empty = !inner.empty() && inner.back() == '/';
    // The slash goes before the name is split off, so <a/> is named "a" and the attribute text
    // never ends in it.
    if (empty) inner.remove_suffix(1);
    size_t name_end = 0;
    while (name_end < inner.size() && !is_space(inner[name_end])) ++name_end;
    e.name = inner.substr(0, name_end);
    if (e.name.empty()) return fail(fmt::format("tag without a name at byte {}", start));
    e.attrs = inner.substr(name_end);
    e.kind = empty ? EventKind::Empty : EventKind::Start;
    // An empty element has no end tag, so pushing it would make the next end tag mismatch.
    if (!empty) open_.push_back(e.name);
    return e;
}

}  // namespace vlm_theme::xml
