/*
 * Builds JSON text by appending to one output string, in compact or pretty style. A stack with one
 * flag per open container records whether that container already has a member, which decides
 * commas, and its depth sets the indentation. Values and container openings first pass through a
 * shared step that writes the separator, unless a key has just written it. Begin and end calls
 * must therefore balance, and inside an object a key must come before its value.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/json.h"

namespace vlm::json {

namespace {

// Lays out the shortest digits of a finite, non-zero value: fixed notation
// for decimal exponents -6 to 12, scientific otherwise.
template <class T>
std::string format_float(T v) {
    // Zero leaves early, keeping its sign, so the code below can rely on a non-zero leading digit.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    // Shortest round-trip digits, as "d.ddde+XX".
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const auto epos = s.find('e');
    std::string digits;
    for (const char c : s.substr(0, epos)) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int e = std::atoi(std::string(s.substr(epos + 1)).c_str());
    const int n = static_cast<int>(digits.size());
    if (e >= -6 && e <= 12) {
        // All digits fall before the point, so zeros pad the integer: 1500 has digits "15" and e =
        // 3, gets two zeros and becomes "1500.0". The ".0" keeps it recognisable as a
        // floating-point number.
        if (n <= e + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(e + 1 - n), '0');
            out += ".0";
        } else if (e >= 0) {
            // The point falls inside the digits: 12.5 has digits "125" and e = 1, so two digits go
            // before it.
            out += digits.substr(0, static_cast<std::size_t>(e + 1));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(e + 1));
        } else {
            out += "0.";
            // 0.00125 has digits "125" and e = -3, so two zeros follow the point.
            out.append(static_cast<std::size_t>(-e - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out += digits.substr(1);
    }
    // e cannot be 0 here, since the fixed branch took it; 1.5e-7 comes out as "1.5e-7", without
    // exponent padding.
    out += e > 0 ? "e+" : "e-";
    out += std::to_string(std::abs(e));
    return out;
}

}  // namespace

std::string format_f64(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return format_float(v);
}

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the pending bytes that need no escape; they are copied in one piece when an escape
    // or the end is reached.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as below 0x20 where char is
        // signed; they pass through unchanged.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(s.substr(run));
    out += '"';
}

void Writer::newline_indent() {
    out_ += '\n';
    out_.append(has_member_.size() * 2, ' ');
}

void Writer::begin_element() {
    // key() has already written the comma and indentation, so the value follows directly on the
    // same line.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_member_.empty()) return;  // the top value
    if (has_member_.back()) out_ += ',';
    if (style_ == Style::pretty) newline_indent();
    has_member_.back() = true;
}

void Writer::begin_object() {
    begin_element();
    out_ += '{';
    has_member_.push_back(false);
}

void Writer::end_object() {
    const bool had = has_member_.back();
    // Popping before the indent lines the closing brace up with the parent level; an empty object
    // stays "{}".
    has_member_.pop_back();
    if (had && style_ == Style::pretty) newline_indent();
    out_ += '}';
}

void Writer::begin_array() {
    begin_element();
    out_ += '[';
    has_member_.push_back(false);
}

void Writer::end_array() {
    const bool had = has_member_.back();
    has_member_.pop_back();
    if (had && style_ == Style::pretty) newline_indent();
    out_ += ']';
}

// Needs an open object, because back() on an empty stack is undefined. Sets after_key_ so that the
// next value adds no separator.
void Writer::key(std::string_view k) {
    if (has_member_.back()) out_ += ',';
    if (style_ == Style::pretty) newline_indent();
    has_member_.back() = true;
    append_quoted(out_, k);
    out_ += style_ == Style::pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::value(std::string_view s) {
    begin_element();
    append_quoted(out_, s);
}

void Writer::value(bool b) {
    begin_element();
    out_ += b ? "true" : "false";
}

void Writer::value(std::uint64_t v) {
    begin_element();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
}

void Writer::value(std::int64_t v) {
    begin_element();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
}

void Writer::value(float f) {
    begin_element();
    // JSON has no NaN or infinity, so NaN becomes 0.0 and infinities clamp to the largest finite
    // value of their sign.
    if (std::isnan(f)) f = 0.0f;
    if (std::isinf(f)) f = f > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    // Formatting as float keeps the digits short: 0.1f gives "0.1", whereas widening to double
    // first would expose its rounding error.
    out_ += format_float(f);
}

void Writer::value(double d) {
    begin_element();
    if (std::isnan(d)) d = 0.0;
    if (std::isinf(d)) d = d > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
    out_ += format_float(d);
}

void Writer::null() {
    begin_element();
    out_ += "null";
}

// Only the separator is handled here; the text goes in unescaped and unchecked, so the caller must
// supply one complete JSON value.
void Writer::raw(std::string_view json) {
    begin_element();
    out_ += json;
}

}  // namespace vlm::json
