#pragma once
// A pull lexer for Theme.xml over text in memory. It checks what the theme
// reader relies on (tags, comments, CDATA, processing instructions and
// DOCTYPE terminated; end tags matching the open element) and accepts
// elements still open at the end of the text, which stock XML readers
// refuse. No entity is expanded.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vlm_theme::xml {

enum class EventKind { Start, Empty, End, Text, CData, Comment, Decl, PI, DocType, Eof, Error };

struct Event {
    EventKind kind = EventKind::Eof;
    std::string_view name;   // tag name (Start, Empty, End)
    std::string_view attrs;  // raw attribute text of a Start or Empty tag
    std::string error;       // description (Error)
};

struct Attribute {
    std::string_view key;
    std::string_view value;  // raw, between the quotes
};

// Attributes of one tag in document order. Values must be quoted with
// " or ', every key must be followed by '=', and a key repeated byte for
// byte is an error. After an error the iterator resumes with the next
// attribute where it can.
class AttributeReader {
public:
    explicit AttributeReader(std::string_view text) : text_(text) {}
    struct Item {
        std::optional<Attribute> attribute;
        std::string error;  // set when attribute is absent
    };
    // Nothing once the attributes are exhausted.
    std::optional<Item> next();

private:
    std::string_view text_;
    size_t pos_ = 0;
    std::unordered_set<std::string_view> seen_;
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}
    // After an Error or Eof event every further call repeats it.
    Event next();

private:
    Event fail(std::string message);
    std::string_view text_;
    size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::optional<Event> final_;
};

}  // namespace vlm_theme::xml
