#pragma once
// Strict JSON pull reader and pretty/compact writer for the configuration
// files (velmora.json, controls.json, emulators.json and the like), where
// the error texts and the written bytes are fixed and shown to users.
//
// Reading a record:
//
//   vlm::json::Reader r(text);                 // a leading UTF-8 BOM is skipped
//   Settings s;                                // holds the absent values
//   const vlm::json::Field fields[] = {
//       {"name",   [&](vlm::json::Reader& r) { return r.read_string_into(s.name); }},
//       {"volume", [&](vlm::json::Reader& r) { return r.read_f32_into(s.volume); }},
//       {"rl_path", [&](vlm::json::Reader& r) { return r.read_string_into(s.rl_path); },
//        vlm::json::required},
//   };
//   auto st = vlm::json::read_record(r, "Settings", fields);   // object or array form
//   if (st) st = r.finish();                   // only white space may follow
//   if (!st) log(st.error().to_string());      // "missing field `rl_path` at line 1 column 2"
//
// Reading a map by hand:
//
//   if (auto st = r.begin_object("a map"); !st) return st;
//   while (true) {
//       auto key = r.next_member();            // consumes ',', the key and ':'
//       if (!key) return std::unexpected(key.error());
//       if (!*key) break;                      // '}' consumed
//       ... read the value ...
//   }
//
// Writing:
//
//   vlm::json::Writer w;                       // pretty: 2 spaces, ": ", no final newline
//   w.begin_object();
//   w.member("volume", 0.8f);                  // floats in the shortest form: 0.8, 1.0, 1e-7
//   w.key("pads"); w.begin_array(); w.value(true); w.end_array();
//   w.end_object();
//   std::string text = w.take();
//
// Every error leaving a Reader method carries its line and column (line 1
// based, column = bytes of that line consumed). Errors are the first one
// met; no partial value is ever returned.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vlm::json {

// A reading error: a message and where reading stopped. Line 0 means no
// position.
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "message at line L column C", or the message alone without position.
    std::string to_string() const;
    // The same text as a common error value.
    vlm::Error to_error() const { return vlm::Error(to_string()); }
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Fixed texts of the error messages.
namespace msg {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view expected_double_quote = "expected `\"`";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace msg

// Message builders for the data errors.
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t count, std::string_view expected);
// "unknown variant `x`, expected `A`" / "`A` or `B`" / "one of `A`, `B`, `C`".
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> accepted);
std::string duplicate_field_message(std::string_view key);
std::string missing_field_message(std::string_view key);

// Found parts: "integer `5`", "floating point `1.5`", "string \"x\"", ...
std::string found_integer(std::uint64_t v);
std::string found_integer(std::int64_t v);
std::string found_float(double v);
std::string found_string(std::string_view s);

// A JSON number as the reader met it: an unsigned integer, a negative
// integer, or a float (fraction, exponent, -0 or too big for 64 bits).
struct Number {
    enum class Kind { unsigned_int, negative_int, floating } kind = Kind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;

    double as_double() const;
    std::string found() const;  // the found part of a type or value error
};

// What the next value is, judged by its first byte.
enum class Peek { end, null, boolean, number, string, array, object, other };

class Reader {
public:
    static constexpr int default_depth = 128;

    // The text is not copied: it must outlive the reader. A leading UTF-8
    // byte-order mark is skipped (and not counted in columns).
    explicit Reader(std::string_view text, int depth_budget = default_depth);

    // Skips white space and tells what the next value starts with.
    Peek peek();

    // Scalars. On a wrong kind of value: the invalid-type error with the
    // given expected part.
    Result<std::string> read_string(std::string_view expected = "a string");
    Result<bool> read_bool();
    Result<std::uint8_t> read_u8();
    Result<std::uint32_t> read_u32();
    Result<std::uint64_t> read_u64();
    // Any number, integer or not. Beyond the double range it is refused
    // ("number out of range"); read_f32 takes the nearest float, so a
    // value beyond the float range is an infinity and a tiny one zero.
    Result<float> read_f32();
    Result<double> read_f64();
    Result<Number> read_number(std::string_view expected);
    // The literal null.
    Status read_null(std::string_view expected = "unit");
    // True (and null consumed) when the next value is null.
    Result<bool> read_if_null();

    // Convenience forms that store into an existing variable.
    Status read_string_into(std::string& out);
    Status read_bool_into(bool& out);
    Status read_u8_into(std::uint8_t& out);
    Status read_u32_into(std::uint32_t& out);
    Status read_u64_into(std::uint64_t& out);
    Status read_f32_into(float& out);
    Status read_f64_into(double& out);

    // Skips one well-formed value of any kind and returns its raw text.
    // Not limited by the nesting budget.
    Result<std::string_view> skip_value();

    // Objects. begin_object consumes '{' and takes one nesting level (the
    // invalid-type error with `expected` on another value). next_member
    // reads the separator, the key and ':' and returns the key, or nullopt
    // once '}' has been consumed (the level is given back).
    Status begin_object(std::string_view expected);
    Result<std::optional<std::string>> next_member();

    // Arrays. begin_array consumes '[' and takes one level. next_element
    // reads the separator and returns true before an element, or false
    // once ']' has been consumed. end_array closes an array whose reader
    // wants no more elements: ']' must follow ("trailing characters",
    // or "trailing comma" for a lone comma before it).
    Status begin_array(std::string_view expected);
    Result<bool> next_element();
    Status end_array();

    // Records: consumes '{' or '[' (one level) and returns which; any other
    // value fails with the invalid-type error "struct <name>".
    Result<char> begin_record(std::string_view expected);

    // Enumerations: the bare name "Name", or the one-member object
    // {"Name": payload}. begin_variant reads the name (and, in object
    // form, the ':' after it); the caller then reads the payload, if the
    // variant has one, and calls end_variant.
    struct Variant {
        std::string name;
        bool object_form = false;
    };
    Result<Variant> begin_variant();
    Status end_variant(const Variant& v);
    // A variant without payload: "Name" or {"Name": null}. Returns the
    // index of the name in `names` (unknown-variant error otherwise).
    Result<std::size_t> read_unit_variant(std::span<const std::string_view> names);

    // Only white space may follow the document.
    Status finish();

    // An error at the current position.
    Error error(std::string message) const;
    // Like error(), counting the next byte too (syntax errors found by
    // looking at the next byte).
    Error peek_error(std::string message) const;
    // An error about the member key read last (a repeated key): positioned
    // at the end of the key's text, before its colon.
    Error key_error(std::string message) const;
    // The invalid-type error for the value ahead; scalars are consumed so
    // the position is after them, arrays and objects are not.
    Error invalid_type(std::string_view expected);

    std::string_view text() const { return text_; }

private:
    int next_byte_or_eof() const;
    void skip_ws();
    Status enter();  // takes one nesting level
    void leave() { ++depth_; }
    Status parse_ident(std::string_view rest);
    Status parse_string_into(std::string& out);  // after the opening quote
    Status skip_string();                         // after the opening quote
    Result<Number> parse_number();                // at '-' or a digit
    Status scan_number(bool validate_range, Number* out);
    Status parse_unicode_escape(std::string* out);
    Result<std::uint16_t> hex4();

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_;
    std::size_t key_end_ = 0;    // offset just past the last member key read
    std::vector<char> frames_;   // one per open object/array: '{' or '['
    std::vector<bool> first_;    // whether the innermost container has no member yet
};

// One field of a record for read_record.
inline constexpr bool required = true;
struct Field {
    std::string_view key;
    std::function<Status(Reader&)> read;
    bool is_required = false;
};

// Reads a record in object form (members in any order, unknown keys
// skipped, a known key twice fails, an absent required key fails) or array
// form (the field values in field order, a short array leaves the rest
// absent, more fails). Fields not met keep the value the caller gave them.
Status read_record(Reader& r, std::string_view record_name, std::span<const Field> fields);

// The members of a JSON object text in file order, each key with its
// value's raw text; nothing when the text is not one well-formed object.
std::optional<std::vector<std::pair<std::string, std::string_view>>> object_members(std::string_view text);

// Shortest text naming the same 32-bit float in the configuration files'
// layout: "1.0", "0.15", "100.0", "1e-7", "1e+13". Non-finite values have
// no JSON text; callers never write them (see Writer::value(float)).
// The same layout for a double (used in error texts).
std::string format_f64(double v);
// The JSON string of a text, quotes included.
void append_quoted(std::string& out, std::string_view s);

class Writer {
public:
    enum class Style { pretty, compact };
    explicit Writer(Style style = Style::pretty) : style_(style) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Begins a member: separator, line break and indentation, the key and
    // ": " (":" compact).
    void key(std::string_view k);

    // Values: members after key(), elements directly inside an array.
    void value(std::string_view s);
    void value(const char* s) { value(std::string_view(s)); }
    void value(const std::string& s) { value(std::string_view(s)); }
    void value(bool b);
    void value(std::uint64_t v);
    void value(std::uint32_t v) { value(static_cast<std::uint64_t>(v)); }
    void value(std::uint16_t v) { value(static_cast<std::uint64_t>(v)); }
    void value(std::uint8_t v) { value(static_cast<std::uint64_t>(v)); }
    void value(std::int64_t v);
    void value(int v) { value(static_cast<std::int64_t>(v)); }
    // A float that is not finite has no JSON form: NaN is written as 0.0
    // and an infinity as the largest finite float of its sign, so every
    // written document reads back.
    void value(float f);
    void value(double d);
    void null();
    // Text that is already JSON (a kept member's value), written as is.
    void raw(std::string_view json);

    template <class T>
    void member(std::string_view k, const T& v) {
        key(k);
        value(v);
    }

    std::string take() { return std::move(out_); }

private:
    void begin_element();
    void newline_indent();

    Style style_;
    std::string out_;
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

}  // namespace vlm::json
