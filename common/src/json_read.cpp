/*
 * Pull-style JSON reading over one text: a Reader moves a single byte position forward, and each
 * read checks syntax, converts one value and leaves the position just past it. Objects and arrays
 * are walked by a begin call followed by repeated next calls, with one value read or skipped
 * between them; first_ remembers whether a comma is due and depth_ limits the nesting. Failures
 * travel back as Error values that carry a line and column worked out from the position, and
 * callers stop at the first one. On top of the Reader, read_record fills a described set of fields
 * and object_members splits an object into keys and raw values.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/json.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vlm::json {

namespace {

// Just the four whitespace bytes of the JSON grammar; a form feed or a non-breaking space is not
// skipped and ends up as an unexpected character.
bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is no hex digit, which hex4 tests before it uses the value. For
// instance 'c' gives 'c' - 'a' + 10 = 12.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The wording follows the count: one name gives `a`, two give `a` or `b`, three give: one of `a`,
// `b`, `c`. An empty list is handled before names[0] is touched.
std::string join_variants(std::span<const std::string_view> names) {
    std::string out;
    if (names.empty()) return "no variants";
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

// Wraps an Error so that it converts to any Result or Status, whatever its value type; this is how
// an error from one result type is passed on as another.
std::unexpected<Error> err(Error e) { return std::unexpected(std::move(e)); }

}  // namespace

std::string Error::to_string() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

// Used when the kind of value does not fit, such as a string where a number is due. A value of a
// fitting kind but outside the range goes through invalid_value_message instead, as in: invalid
// value: integer `300`, expected u8.
std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length_message(std::size_t count, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", count, expected);
}
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> accepted) {
    return fmt::format("unknown variant `{}`, expected {}", name, join_variants(accepted));
}
std::string duplicate_field_message(std::string_view key) { return fmt::format("duplicate field `{}`", key); }
std::string missing_field_message(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string found_integer(std::uint64_t v) { return fmt::format("integer `{}`", v); }
std::string found_integer(std::int64_t v) { return fmt::format("integer `{}`", v); }
std::string found_float(double v) { return fmt::format("floating point `{}`", format_f64(v)); }
std::string found_string(std::string_view s) { return "string " + text::debug_quote(s); }

// Integers beyond 2^53 are rounded to a neighbouring double here: 9007199254740993 becomes
// 9007199254740992. Code that needs exact integers has to look at kind and use u or i.
double Number::as_double() const {
    switch (kind) {
        case Kind::unsigned_int: return static_cast<double>(u);
        case Kind::negative_int: return static_cast<double>(i);
        case Kind::floating: return f;
    }
    return f;
}

std::string Number::found() const {
    switch (kind) {
        case Kind::unsigned_int: return found_integer(u);
        case Kind::negative_int: return found_integer(i);
        case Kind::floating: return found_float(f);
    }
    return {};
}

// ---------------------------------------------------------------------------

Reader::Reader(std::string_view text, int depth_budget) : text_(text), depth_(depth_budget) {
    // A UTF-8 byte order mark is dropped before any position is counted, so columns start after
    // it. The Reader holds a view and not a copy, so the caller's text must outlive the Reader and
    // the views that skip_value hands out.
    if (text_.size() >= 3 && static_cast<unsigned char>(text_[0]) == 0xEF &&
        static_cast<unsigned char>(text_[1]) == 0xBB && static_cast<unsigned char>(text_[2]) == 0xBF) {
        text_.remove_prefix(3);
    }
}

namespace {
Error positioned(std::string_view text, std::size_t index, std::string message) {
    Error e{std::move(message), 1, 0};
    for (std::size_t i = 0; i < index && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++e.line;
            e.column = 0;
        } else {
            ++e.column;
        }
    }
    return e;
}
}  // namespace

// Points at the last byte consumed, which suits failures found after the position has moved past
// the offending byte. At the very start of the text it gives column 0.
Error Reader::error(std::string message) const { return positioned(text_, pos_, std::move(message)); }

// Points at the end of the latest key. key_end_ is overwritten by each member read, nested ones
// included, so this must be called before the member's value is read.
Error Reader::key_error(std::string message) const { return positioned(text_, key_end_, std::move(message)); }

// Points at the byte that was looked at but not consumed, hence the + 1. The clamp keeps the
// position at the end of the text when there is no such byte.
Error Reader::peek_error(std::string message) const {
    return positioned(text_, std::min(pos_ + 1, text_.size()), std::move(message));
}

// The byte is widened through unsigned char, so -1 cannot collide with a real byte: 0xFF comes
// back as 255 and a NUL as 0.
int Reader::next_byte_or_eof() const {
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

void Reader::skip_ws() {
    while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

// The budget is lowered before it is tested, so a budget of N allows N - 1 containers inside one
// another: with 3, the third one brings depth_ to 0 and is refused. Each successful call needs a
// leave() when the container closes. Callers enter before consuming the bracket, so the error
// points at that bracket.
Status Reader::enter() {
    if (--depth_ <= 0) return err(peek_error(std::string(msg::recursion_limit)));
    return {};
}

// Judges by the first byte alone and consumes nothing but whitespace. A text such as nope is
// therefore reported as null, and the read that follows is what rejects it.
Peek Reader::peek() {
    skip_ws();
    switch (next_byte_or_eof()) {
        case -1: return Peek::end;
        case 'n': return Peek::null;
        case 't':
        case 'f': return Peek::boolean;
        case '"': return Peek::string;
        case '[': return Peek::array;
        case '{': return Peek::object;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': return Peek::number;
        default: return Peek::other;
    }
}

// Matches the remainder of null, true or false after the caller has consumed the first letter. It
// does not look at what follows the word, so in nullx the x is left for the next call to reject.
Status Reader::parse_ident(std::string_view rest) {
    for (const char ch : rest) {
        if (pos_ >= text_.size()) return err(error(std::string(msg::eof_value)));
        if (text_[pos_++] != ch) return err(error(std::string(msg::expected_ident)));
    }
    return {};
}

Result<std::uint16_t> Reader::hex4() {
    // With fewer than four bytes left the position moves to the end, so that the error is placed
    // where the text stops rather than at the escape.
    if (pos_ + 4 > text_.size()) {
        pos_ = text_.size();
        return err(error(std::string(msg::eof_string)));
    }
    std::uint16_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = hex_value(static_cast<unsigned char>(text_[pos_++]));
        if (v < 0) return err(error(std::string(msg::invalid_escape)));
        // Each digit shifts the earlier ones up by four bits: 00e9 passes through 0, 0, 0xE and
        // ends as 0xE9.
        n = static_cast<std::uint16_t>((n << 4) | v);
    }
    return n;
}

Status Reader::parse_unicode_escape(std::string* out) {
    auto n = hex4();
    if (!n) return err(n.error());
    // A trailing surrogate may not come first; it has no meaning without the leading one before
    // it.
    if (*n >= 0xDC00 && *n <= 0xDFFF) return err(error(std::string(msg::lone_surrogate)));
    if (*n < 0xD800 || *n > 0xDBFF) {
        if (out) utf8::append(*out, *n);
        return {};
    }
    // A leading surrogate: a trailing one must follow as another \u escape.
    for (const char want : {'\\', 'u'}) {
        if (pos_ >= text_.size()) return err(error(std::string(msg::eof_string)));
        if (text_[pos_++] != want) return err(error(std::string(msg::end_of_hex_escape)));
    }
    auto n2 = hex4();
    if (!n2) return err(n2.error());
    if (*n2 < 0xDC00 || *n2 > 0xDFFF) return err(error(std::string(msg::lone_surrogate)));
    const std::uint32_t cp = ((static_cast<std::uint32_t>(*n - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
    if (out) utf8::append(*out, cp);
    return {};
}

// Expects the opening quote to be consumed already and stops just past the closing one. Plain
// stretches are appended as whole runs, and the loop comes back for each escape. On failure out
// may hold a part of the string.
Status Reader::parse_string_into(std::string& out) {
    out.clear();
    while (true) {
        std::size_t run = pos_;
        while (run < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[run]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++run;
        }
        out.append(text_.substr(pos_, run - pos_));
        pos_ = run;
        if (pos_ >= text_.size()) return err(error(std::string(msg::eof_string)));
        const auto c = static_cast<unsigned char>(text_[pos_++]);
        if (c == '"') break;
        // A raw control byte, a line break among them, has to be written as an escape inside a
        // string.
        if (c < 0x20) return err(error(std::string(msg::control_character)));
        // Backslash escape.
        if (pos_ >= text_.size()) return err(error(std::string(msg::eof_string)));
        switch (text_[pos_++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                if (auto st = parse_unicode_escape(&out); !st) return st;
                break;
            default: return err(error(std::string(msg::invalid_escape)));
        }
    }
    // The check covers the finished string, so malformed UTF-8 is reported at the closing quote
    // and not at the bad byte itself.
    if (!utf8::valid(out)) return err(error(std::string(msg::invalid_code_point)));
    return {};
}

// Accepts and refuses the same strings as parse_string_into but builds no copy. The two must
// change together, or a value could pass when skipped and fail when read.
Status Reader::skip_string() {
    const std::size_t start = pos_;
    while (true) {
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++pos_;
        }
        if (pos_ >= text_.size()) return err(error(std::string(msg::eof_string)));
        const auto c = static_cast<unsigned char>(text_[pos_++]);
        if (c == '"') break;
        if (c < 0x20) return err(error(std::string(msg::control_character)));
        if (pos_ >= text_.size()) return err(error(std::string(msg::eof_string)));
        const char e = text_[pos_++];
        if (e == 'u') {
            if (auto st = parse_unicode_escape(nullptr); !st) return st;
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
                   e != 't') {
            return err(error(std::string(msg::invalid_escape)));
        }
    }
    // Raw bytes must be UTF-8 too; escapes always decode to valid text.
    if (!utf8::valid(text_.substr(start, pos_ - start - 1))) return err(error(std::string(msg::invalid_code_point)));
    return {};
}

// The position must be on a minus sign or a digit, since the first byte is read without a bounds
// check. The first half checks the grammar and moves past the number; the second half converts it
// if asked. With convert false out is not touched and may be null, and the size is not judged:
// 1e999 can be skipped but not read.
Status Reader::scan_number(bool convert, Number* out) {
    const std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    if (pos_ >= text_.size()) return err(error(std::string(msg::eof_value)));
    const auto first = static_cast<unsigned char>(text_[pos_++]);
    // A leading zero must stand alone before the fraction or exponent, so 0.5 passes and 05 is
    // refused at the 5.
    if (first == '0') {
        if (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_])))
            return err(peek_error(std::string(msg::invalid_number)));
    } else if (is_digit(first)) {
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    } else {
        return err(error(std::string(msg::invalid_number)));
    }
    const std::size_t int_end = pos_;
    bool is_float = false;
    // Both stay 0 when there is no fraction, which makes the later search through the fraction
    // digits an empty loop.
    std::size_t frac_begin = 0, frac_end = 0;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        frac_begin = pos_;
        if (pos_ >= text_.size()) return err(peek_error(std::string(msg::eof_value)));
        if (!is_digit(static_cast<unsigned char>(text_[pos_]))) return err(peek_error(std::string(msg::invalid_number)));
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        frac_end = pos_;
        is_float = true;
    }
    long long exp10 = 0;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        bool exp_negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            exp_negative = text_[pos_] == '-';
            ++pos_;
        }
        if (pos_ >= text_.size()) return err(error(std::string(msg::eof_value)));
        if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) return err(error(std::string(msg::invalid_number)));
        exp10 = text_[pos_ - 1] - '0';
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
            // Digits past this bound are still consumed but no longer added, so an absurdly long
            // exponent cannot overflow exp10. The value kept stays below ten thousand million,
            // which is already far outside what a double can hold.
            if (exp10 < 1'000'000'000) exp10 = exp10 * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        if (exp_negative) exp10 = -exp10;
        is_float = true;
    }
    if (!convert) return {};

    Number n;
    const std::size_t digits_begin = negative ? start + 1 : start;
    if (!is_float) {
        std::uint64_t v = 0;
        bool overflow = false;
        for (std::size_t k = digits_begin; k < int_end; ++k) {
            const unsigned d = static_cast<unsigned char>(text_[k]) - '0';
            // Tests before multiplying, so v itself never wraps. At v = 1844674407370955161 a
            // final 5 still fits and gives the largest 64-bit value, while a 6 counts as overflow
            // and sends the number on to the float path.
            if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                overflow = true;
                break;
            }
            v = v * 10 + d;
        }
        if (!overflow) {
            if (!negative) {
                n.kind = Number::Kind::unsigned_int;
                n.u = v;
                *out = n;
                return {};
            }
            // Negative integers reach down to -2^63, one further than the positive limit of the
            // signed type. Zero is left out because an integer cannot keep the sign of -0.
            if (v != 0 && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                n.kind = Number::Kind::negative_int;
                // The lowest value is named directly, because 2^63 does not fit the signed type
                // and could not be negated after the cast.
                n.i = v == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                          ? std::numeric_limits<std::int64_t>::min()
                          : -static_cast<std::int64_t>(v);
                *out = n;
                return {};
            }
        }
    }
    // A float: fraction, exponent, -0, or an integer too large for 64 bits.
    double d = 0.0;
    // The whole token is converted again from its text, sign included, so an integer that
    // overflowed above loses nothing from the partial sum.
    const char* b = text_.data() + start;
    const char* e = text_.data() + pos_;
    const auto res = std::from_chars(b, e, d);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: judge by the decimal magnitude.
        long long magnitude = 0;
        bool found = false;
        // from_chars reports too large and too small with the same code, so the power of ten of
        // the first non-zero digit decides. In 123.4 it is 2, in 0.00123 it is -3; the exponent is
        // added afterwards.
        for (std::size_t k = digits_begin; k < int_end && !found; ++k) {
            if (text_[k] != '0') {
                magnitude = static_cast<long long>(int_end - k) - 1;
                found = true;
            }
        }
        for (std::size_t k = frac_begin; k < frac_end && !found; ++k) {
            if (text_[k] != '0') {
                magnitude = -static_cast<long long>(k - frac_begin) - 1;
                found = true;
            }
        }
        // 1e400 has magnitude 0 + 400 and is refused. 0.001e-400 has -3 - 400 = -403 and becomes
        // zero, with the sign kept.
        if (found && magnitude + exp10 > 0) return err(error(std::string(msg::number_out_of_range)));
        d = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || res.ptr != e) {
        return err(error(std::string(msg::invalid_number)));
    }
    if (!std::isfinite(d)) return err(error(std::string(msg::number_out_of_range)));
    n.kind = Number::Kind::floating;
    n.f = d;
    *out = n;
    return {};
}

// Inherits the precondition of scan_number: callers have already seen a minus sign or a digit at
// the position.
Result<Number> Reader::parse_number() {
    Number n;
    if (auto st = scan_number(true, &n); !st) return err(st.error());
    return n;
}

// Reads the value that is there in order to name it in the message. If that value is itself
// malformed, its syntax error is returned instead of the type error. Scalars are consumed, so the
// error points at their last byte.
Error Reader::invalid_type(std::string_view expected) {
    skip_ws();
    std::string found;
    switch (next_byte_or_eof()) {
        case -1: return peek_error(std::string(msg::eof_value));
        case 'n':
            ++pos_;
            if (auto st = parse_ident("ull"); !st) return st.error();
            found = "null";
            break;
        case 't':
            ++pos_;
            if (auto st = parse_ident("rue"); !st) return st.error();
            found = "boolean `true`";
            break;
        case 'f':
            ++pos_;
            if (auto st = parse_ident("alse"); !st) return st.error();
            found = "boolean `false`";
            break;
        case '"': {
            ++pos_;
            std::string s;
            if (auto st = parse_string_into(s); !st) return st.error();
            found = found_string(s);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            auto n = parse_number();
            if (!n) return n.error();
            found = n->found();
            break;
        }
        default: return peek_error(std::string(msg::expected_value));
    }
    return error(invalid_type_message(found, expected));
}

// The end of the text is reported as such before the type is judged, so a cut-off document does
// not read as a wrong type.
Result<std::string> Reader::read_string(std::string_view expected) {
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_value)));
    if (c != '"') return err(invalid_type(expected));
    ++pos_;
    std::string out;
    if (auto st = parse_string_into(out); !st) return err(st.error());
    return out;
}

Result<bool> Reader::read_bool() {
    skip_ws();
    switch (next_byte_or_eof()) {
        case -1: return err(peek_error(std::string(msg::eof_value)));
        case 't':
            ++pos_;
            if (auto st = parse_ident("rue"); !st) return err(st.error());
            return true;
        case 'f':
            ++pos_;
            if (auto st = parse_ident("alse"); !st) return err(st.error());
            return false;
        default: return err(invalid_type("a boolean"));
    }
}

// Accepts any JSON number; narrowing to a particular type is left to the callers, which give the
// name of that type in expected.
Result<Number> Reader::read_number(std::string_view expected) {
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_value)));
    if (c == '-' || is_digit(static_cast<unsigned char>(c))) return parse_number();
    return err(invalid_type(expected));
}

namespace {
// The kind decides the message. For u8, 300 and -1 are invalid values, while 1.0, 1e2 and -0 are
// invalid types, because scan_number yields them as floats even though they have no fractional
// part. An integer beyond 64 bits arrives as a float too and is refused the same way.
template <class T>
Result<T> unsigned_from(Reader& r, std::string_view what) {
    auto n = r.read_number(what);
    if (!n) return err(n.error());
    switch (n->kind) {
        case Number::Kind::floating: return err(r.error(invalid_type_message(n->found(), what)));
        case Number::Kind::negative_int: return err(r.error(invalid_value_message(n->found(), what)));
        case Number::Kind::unsigned_int:
            if (n->u > std::numeric_limits<T>::max()) return err(r.error(invalid_value_message(n->found(), what)));
            return static_cast<T>(n->u);
    }
    return T{};
}
}  // namespace

Result<std::uint8_t> Reader::read_u8() { return unsigned_from<std::uint8_t>(*this, "u8"); }
Result<std::uint32_t> Reader::read_u32() { return unsigned_from<std::uint32_t>(*this, "u32"); }
Result<std::uint64_t> Reader::read_u64() { return unsigned_from<std::uint64_t>(*this, "u64"); }

Result<float> Reader::read_f32() {
    auto n = read_number("f32");
    if (!n) return err(n.error());
    // Beyond the double range the number was refused as out of range;
    // beyond the float range it becomes an infinity of its sign, and below
    // it zero. The writer keeps such a value a finite number.
    return static_cast<float>(n->as_double());
}

Result<double> Reader::read_f64() {
    auto n = read_number("f64");
    if (!n) return err(n.error());
    return n->as_double();
}

// The parameter says what the caller wanted, so a mismatch can be reported as, for example,
// expected unit.
Status Reader::read_null(std::string_view expected) {
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_value)));
    if (c != 'n') return err(invalid_type(expected));
    ++pos_;
    return parse_ident("ull");
}

// Returns false without consuming the value, so the caller can go on to read it. The end of the
// text also gives false and is left to that next read to report. Once an n is seen the word must
// be null: anything else is an error and not a false.
Result<bool> Reader::read_if_null() {
    skip_ws();
    if (next_byte_or_eof() != 'n') return false;
    ++pos_;
    if (auto st = parse_ident("ull"); !st) return err(st.error());
    return true;
}

// The target is assigned only after a successful read, so on failure it keeps its earlier value.
// The macro below gives the other types the same rule.
Status Reader::read_string_into(std::string& out) {
    auto v = read_string();
    if (!v) return err(v.error());
    out = std::move(*v);
    return {};
}

#define VLM_JSON_INTO(name, type, reader)   \
    Status Reader::name(type& out) {        \
        auto v = reader();                  \
        if (!v) return err(v.error());      \
        out = *v;                           \
        return {};                          \
    }
VLM_JSON_INTO(read_bool_into, bool, read_bool)
VLM_JSON_INTO(read_u8_into, std::uint8_t, read_u8)
VLM_JSON_INTO(read_u32_into, std::uint32_t, read_u32)
VLM_JSON_INTO(read_u64_into, std::uint64_t, read_u64)
VLM_JSON_INTO(read_f32_into, float, read_f32)
VLM_JSON_INTO(read_f64_into, double, read_f64)
#undef VLM_JSON_INTO

Result<std::string_view> Reader::skip_value() {
    // Each turn of the outer loop takes one scalar or one opening bracket; the inner loop then
    // closes containers and consumes commas and keys until another value is due. In [1,{"a":2}]
    // the key and its colon are taken by the inner loop and the 2 by the next turn. The result is
    // a view of the value's bytes without the whitespace around it. Strings and syntax are fully
    // checked, but repeated keys are not noticed.
    skip_ws();
    const std::size_t start = pos_;
    std::vector<char> stack;  // own stack: depth is not limited here
    while (true) {
        // A value is due.
        skip_ws();
        const int c = next_byte_or_eof();
        bool opened = false;
        switch (c) {
            case -1: return err(peek_error(std::string(msg::eof_value)));
            case 'n': ++pos_; if (auto st = parse_ident("ull"); !st) return err(st.error()); break;
            case 't': ++pos_; if (auto st = parse_ident("rue"); !st) return err(st.error()); break;
            case 'f': ++pos_; if (auto st = parse_ident("alse"); !st) return err(st.error()); break;
            case '"': ++pos_; if (auto st = skip_string(); !st) return err(st.error()); break;
            case '[':
            case '{':
                ++pos_;
                stack.push_back(static_cast<char>(c));
                opened = true;
                break;
            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                if (auto st = scan_number(false, nullptr); !st) return err(st.error());
                break;
            default: return err(peek_error(std::string(msg::expected_value)));
        }
        // After the value (or right after an opening bracket): close what
        // ends here, stop at a separator that asks for another value.
        bool first = opened;
        bool want_value = false;
        while (!stack.empty() && !want_value) {
            skip_ws();
            const char frame = stack.back();
            const char close = frame == '[' ? ']' : '}';
            const int n = next_byte_or_eof();
            if (n == -1)
                return err(peek_error(std::string(frame == '[' ? msg::eof_list : msg::eof_object)));
            if (n == close) {
                ++pos_;
                stack.pop_back();
                // The container just closed was itself an element of the one around it, so that
                // one now needs a comma or its own end: [[] 1] is refused at the 1.
                first = false;
                continue;
            }
            if (!first) {
                if (n != ',')
                    return err(peek_error(std::string(frame == '[' ? msg::expected_list_comma_or_end
                                                                   : msg::expected_object_comma_or_end)));
                ++pos_;
                skip_ws();
                const int a = next_byte_or_eof();
                if (a == -1) return err(peek_error(std::string(msg::eof_value)));
                // After a comma a value or key must follow; without this test [1,] would be
                // reported only as a missing value.
                if (a == close) return err(peek_error(std::string(msg::trailing_comma)));
            }
            // Inside an object the key and colon belong to the member and are consumed here, so
            // the outer loop can treat what follows like an array element.
            if (frame == '{') {
                skip_ws();
                const int k = next_byte_or_eof();
                if (k == -1) return err(peek_error(std::string(msg::eof_object)));
                if (k != '"') return err(peek_error(std::string(msg::key_must_be_string)));
                ++pos_;
                if (auto st = skip_string(); !st) return err(st.error());
                skip_ws();
                const int colon = next_byte_or_eof();
                if (colon == -1) return err(peek_error(std::string(msg::eof_object)));
                if (colon != ':') return err(peek_error(std::string(msg::expected_colon)));
                ++pos_;
            }
            want_value = true;
        }
        // Reached with an empty stack, so the outermost value is complete. A scalar at the top
        // level gets here without entering the inner loop.
        if (!want_value) break;
    }
    return text_.substr(start, pos_ - start);
}

// Pushes one entry on frames_ and one on first_, and takes one level of depth; next_member gives
// all three back when it consumes the closing brace.
Status Reader::begin_object(std::string_view expected) {
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_value)));
    if (c != '{') return err(invalid_type(expected));
    if (auto st = enter(); !st) return st;
    ++pos_;
    frames_.push_back('{');
    first_.push_back(true);
    return {};
}

// Returns the decoded key with its colon consumed, or an empty optional once the closing brace is
// consumed. The caller must read or skip exactly one value before calling again, and must not call
// again after the empty result, since the entry in first_ is gone by then.
Result<std::optional<std::string>> Reader::next_member() {
    skip_ws();
    int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_object)));
    if (c == '}') {
        ++pos_;
        frames_.pop_back();
        first_.pop_back();
        leave();
        return std::optional<std::string>{};
    }
    if (first_.back()) {
        first_.back() = false;
        if (c != '"') return err(peek_error(std::string(msg::key_must_be_string)));
    } else if (c == ',') {
        ++pos_;
        skip_ws();
        c = next_byte_or_eof();
        if (c == -1) return err(peek_error(std::string(msg::eof_value)));
        if (c == '}') return err(peek_error(std::string(msg::trailing_comma)));
        if (c != '"') return err(peek_error(std::string(msg::key_must_be_string)));
    } else {
        return err(peek_error(std::string(msg::expected_object_comma_or_end)));
    }
    ++pos_;
    std::string key;
    if (auto st = parse_string_into(key); !st) return err(st.error());
    // Saved before the colon is looked for, so that key_error can point at the key's closing
    // quote.
    key_end_ = pos_;
    skip_ws();
    c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_object)));
    if (c != ':') return err(peek_error(std::string(msg::expected_colon)));
    ++pos_;
    return std::optional<std::string>(std::move(key));
}

Status Reader::begin_array(std::string_view expected) {
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_value)));
    if (c != '[') return err(invalid_type(expected));
    if (auto st = enter(); !st) return st;
    ++pos_;
    frames_.push_back('[');
    first_.push_back(true);
    return {};
}

// True means an element follows and must be read or skipped before the next call. False means the
// closing bracket was consumed and the array's state dropped, so end_array must not be called as
// well.
Result<bool> Reader::next_element() {
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_list)));
    if (c == ']') {
        ++pos_;
        frames_.pop_back();
        first_.pop_back();
        leave();
        return false;
    }
    if (first_.back()) {
        first_.back() = false;
        return true;
    }
    if (c != ',') return err(peek_error(std::string(msg::expected_list_comma_or_end)));
    ++pos_;
    skip_ws();
    const int a = next_byte_or_eof();
    if (a == -1) return err(peek_error(std::string(msg::eof_value)));
    if (a == ']') return err(peek_error(std::string(msg::trailing_comma)));
    return true;
}

// For a caller that has read all the elements it wants and accepts no more. With two wanted,
// [1,2,3] fails at the 3 as trailing characters, and [1,2,] is named as a trailing comma.
Status Reader::end_array() {
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == ']') {
        ++pos_;
        frames_.pop_back();
        first_.pop_back();
        leave();
        return {};
    }
    if (c == -1) return err(peek_error(std::string(msg::eof_list)));
    if (c == ',') {
        ++pos_;
        skip_ws();
        if (next_byte_or_eof() == ']') return err(peek_error(std::string(msg::trailing_comma)));
    }
    return err(peek_error(std::string(msg::trailing_characters)));
}

// The bracket returned tells the caller how to go on: next_member after a brace, next_element
// after a square bracket. The opening bracket has been consumed by then.
Result<char> Reader::begin_record(std::string_view expected) {
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_value)));
    if (c == '{') {
        if (auto st = begin_object(expected); !st) return err(st.error());
        return '{';
    }
    if (c == '[') {
        if (auto st = begin_array(expected); !st) return err(st.error());
        return '[';
    }
    return err(invalid_type(expected));
}

// Takes either a bare string, "A", or an object with one member, {"A": value}. In the second form
// the position is left just before the value, which the caller reads and then closes with
// end_variant. That form takes a level of depth but pushes nothing on frames_ or first_, so
// next_member cannot be used to walk it.
Result<Reader::Variant> Reader::begin_variant() {
    skip_ws();
    int c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_value)));
    Variant v;
    if (c == '"') {
        ++pos_;
        if (auto st = parse_string_into(v.name); !st) return err(st.error());
        return v;
    }
    if (c != '{') return err(peek_error(std::string(msg::expected_value)));
    if (auto st = enter(); !st) return err(st.error());
    ++pos_;
    v.object_form = true;
    skip_ws();
    c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_value)));
    if (c == '}') return err(peek_error(std::string(msg::expected_value)));
    if (c != '"') return err(peek_error(std::string(msg::key_must_be_string)));
    ++pos_;
    if (auto st = parse_string_into(v.name); !st) return err(st.error());
    skip_ws();
    c = next_byte_or_eof();
    if (c == -1) return err(peek_error(std::string(msg::eof_object)));
    if (c != ':') return err(peek_error(std::string(msg::expected_colon)));
    ++pos_;
    return v;
}

// Does nothing for the bare string. For the object form only a closing brace may follow the value,
// so a second member is refused at its comma.
Status Reader::end_variant(const Variant& v) {
    if (!v.object_form) return {};
    skip_ws();
    const int c = next_byte_or_eof();
    if (c == '}') {
        ++pos_;
        leave();
        return {};
    }
    if (c == -1) return err(error(std::string(msg::eof_object)));
    return err(error(std::string(msg::expected_value)));
}

// Returns the place of the name in names, so the order of that list gives the result its meaning.
// The object form is accepted when its value is null: {"A": null} equals "A".
Result<std::size_t> Reader::read_unit_variant(std::span<const std::string_view> names) {
    auto v = begin_variant();
    if (!v) return err(v.error());
    // The size of the list stands for no match. An unknown name is reported before the value of
    // the object form is looked at.
    std::size_t index = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == v->name) {
            index = i;
            break;
        }
    }
    if (index == names.size()) return err(error(unknown_variant_message(v->name, names)));
    if (v->object_form) {
        if (auto st = read_null("unit"); !st) return err(st.error());
        if (auto st = end_variant(*v); !st) return err(st.error());
    }
    return index;
}

// Reads stop right after their value, so it takes this call to notice leftover text: in 1 2 the
// first number reads without complaint and the 2 is refused here.
Status Reader::finish() {
    skip_ws();
    if (pos_ < text_.size()) return err(peek_error(std::string(msg::trailing_characters)));
    return {};
}

// ---------------------------------------------------------------------------

std::optional<std::vector<std::pair<std::string, std::string_view>>> object_members(std::string_view text) {
    // Keys are decoded copies, but the values are raw views into text and are valid only as long
    // as it is. Members keep their order and repeated keys are kept. Any syntax error, or text
    // after the object, gives nullopt without saying where.
    Reader r(text);
    if (!r.begin_object("a map")) return std::nullopt;
    std::vector<std::pair<std::string, std::string_view>> members;
    while (true) {
        auto key = r.next_member();
        if (!key) return std::nullopt;
        if (!*key) break;
        auto raw = r.skip_value();
        if (!raw) return std::nullopt;
        members.emplace_back(std::move(**key), *raw);
    }
    if (!r.finish()) return std::nullopt;
    return members;
}

// Fills fields from an object, matched by key in any order, or from an array, matched by position.
// Each field's own read consumes its value. Fields are written as they are met, so a failure may
// leave the earlier ones already changed.
Status read_record(Reader& r, std::string_view record_name, std::span<const Field> fields) {
    auto kind = r.begin_record(fmt::format("struct {}", record_name));
    if (!kind) return err(kind.error());
    if (*kind == '{') {
        std::vector<bool> seen(fields.size(), false);
        while (true) {
            auto key = r.next_member();
            if (!key) return err(key.error());
            if (!*key) break;
            std::size_t index = fields.size();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // The key was decoded first, so one written with escapes matches its plain
                // spelling.
                if (fields[i].key == **key) {
                    index = i;
                    break;
                }
            }
            // An unknown key is not an error, but its value must still be well-formed JSON, and it
            // has to be consumed for next_member to find the following comma.
            if (index == fields.size()) {
                if (auto skipped = r.skip_value(); !skipped) return err(skipped.error());
                continue;
            }
            // Tested before the value is read, while key_error still refers to this key. Unknown
            // keys may repeat, since they never get here.
            if (seen[index]) return err(r.key_error(duplicate_field_message(**key)));
            seen[index] = true;
            if (auto st = fields[index].read(r); !st) return st;
        }
        // Known only once the closing brace is reached. Fields are checked in their listed order,
        // so the first required one that is absent is the one named.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].is_required && !seen[i]) return err(r.error(missing_field_message(fields[i].key)));
        }
        return {};
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto more = r.next_element();
        if (!more) return err(more.error());
        if (!*more) {
            // A short array is accepted when the fields left over are all optional. Otherwise the
            // length reported is the index of the first required one: with three fields, of which
            // only the second is optional, [1] gives: invalid length 2.
            for (std::size_t j = i; j < fields.size(); ++j) {
                if (fields[j].is_required)
                    return err(r.error(invalid_length_message(
                        j, fmt::format("struct {} with {} elements", record_name, fields.size()))));
            }
            // next_element has already consumed the closing bracket here, unlike after a full run
            // of the loop, where end_array still has to.
            return {};
        }
        if (auto st = fields[i].read(r); !st) return st;
    }
    return r.end_array();
}

}  // namespace vlm::json
