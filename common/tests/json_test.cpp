/*
 * Exercises the JSON Reader and Writer, mostly through tables that pair an input with its exact
 * result or error text. On the reading side, two helpers turn a whole document into one string:
 * one reads it as a Rec, the other skips over it. Both call finish after the value, since that
 * call reports text left behind it. On the writing side, output is compared byte for byte, and
 * floats and strings are also read back through the Reader, so a change in either class can fail
 * the writer tests.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "common/json.h"

namespace json = vlm::json;

namespace {

// A small record in the style of the configuration readers.
struct Rec {
    // These initial values are what a record keeps for absent keys: small stays 7 unless the text
    // sets it.
    std::string name = "dflt";
    bool flag = false;
    std::uint8_t small = 7;
    std::uint32_t mid = 0;
    float vol = 1.0f;
    std::string must;
};

// The order of this table matters: an object is matched by key, but an array by position, so
// ["n",true,1,2,0.5,"m"] puts 1 in small and 2 in mid. The lambdas write straight into rec, so a
// failed read can leave it partly filled. Only must is marked required and makes the read fail
// when it is absent.
json::Status read_rec(json::Reader& r, Rec& rec) {
    const json::Field fields[] = {
        {"name", [&](json::Reader& r) { return r.read_string_into(rec.name); }},
        {"flag", [&](json::Reader& r) { return r.read_bool_into(rec.flag); }},
        {"small", [&](json::Reader& r) { return r.read_u8_into(rec.small); }},
        {"mid", [&](json::Reader& r) { return r.read_u32_into(rec.mid); }},
        {"vol", [&](json::Reader& r) { return r.read_f32_into(rec.vol); }},
        {"must", [&](json::Reader& r) { return r.read_string_into(rec.must); }, json::required},
    };
    return json::read_record(r, "Rec", fields);
}

// Reads a whole document as Rec; returns the error text or "ok".
std::string rec_outcome(std::string_view text, Rec* out = nullptr) {
    json::Reader r(text);
    // The record is built locally and copied out only after finish succeeds, so a failing document
    // leaves *out as it was.
    Rec rec;
    auto st = read_rec(r, rec);
    if (st) st = r.finish();
    if (!st) return st.error().to_string();
    if (out) *out = rec;
    return "ok";
}

// Skips one value and checks the rest; returns the error text or "ok".
std::string skip_outcome(std::string_view text) {
    json::Reader r(text);
    auto v = r.skip_value();
    if (!v) return v.error().to_string();
    if (auto st = r.finish(); !st) return st.error().to_string();
    return "ok";
}

}  // namespace

TEST(JsonReader, SyntaxErrorsCarryTextLineAndColumn) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The column counts the bytes of the line up to and including the offending one: in {"a" 1}
    // the 1 is byte 6. When the text ends too soon it is the number of bytes there are, so the
    // empty text gives column 0 and [1, 2 gives 5.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{\"must\":\"x\"", "EOF while parsing an object at line 1 column 11"},
        {"[1, 2", "EOF while parsing a list at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\": tru}", "expected ident at line 1 column 10"},
        {"{\"a\": True}", "expected value at line 1 column 7"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"-x", "invalid number at line 1 column 2"},
        {"05", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\u12zz\"", "invalid escape at line 1 column 6"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"+5", "expected value at line 1 column 1"},
        // Line and column: bytes of the line, a multi-byte letter counting twice.
        {"[\n\"\xc3\xa9\",\n\n  x]", "expected value at line 4 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(skip_outcome(c.text), c.error);
    }
}

// Numbers are classed by their spelling before the target type is considered: 1.0, 1e2 and -0 are
// floating point, and a u8 refuses them even where the value would fit. An integer too large for
// 64 bits also becomes floating point, which is why 99999999999999999999 is an invalid type for
// mid while 4294967296 is an invalid value. For vol the limit is that of a double: 1e39 turns into
// an infinite float, 1e400 is an error.
TEST(JsonReader, RecordRulesAndValueErrors) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    // A wrong scalar is reported at its last byte: 256 for small fills bytes 21 to 23, hence
    // column 23. A sequence is refused before its bracket is taken, so [] for flag gives column
    // 19, the colon. The repeated flag is reported at column 30, the closing quote of the second
    // key.
    const Case cases[] = {
        {"{\"must\":\"m\"}", "ok"},
        {"{}", "missing field `must` at line 1 column 2"},
        {"[]", "invalid length 5, expected struct Rec with 6 elements at line 1 column 2"},
        {"null", "invalid type: null, expected struct Rec at line 1 column 4"},
        {"5", "invalid type: integer `5`, expected struct Rec at line 1 column 1"},
        {"\"x\"", "invalid type: string \"x\", expected struct Rec at line 1 column 3"},
        {"{\"must\":\"m\",\"flag\":true,\"flag\":true}", "duplicate field `flag` at line 1 column 30"},
        {"{\"must\":\"m\",\"zz\":[{\"a\":null}],\"zz\":{}}", "ok"},
        {"{\"must\":\"m\"} x", "trailing characters at line 1 column 14"},
        {"{\"must\":\"m\",}", "trailing comma at line 1 column 13"},
        {"{\"must\":null}", "invalid type: null, expected a string at line 1 column 12"},
        {"{\"must\":\"m\",\"small\":255}", "ok"},
        {"{\"must\":\"m\",\"small\":256}", "invalid value: integer `256`, expected u8 at line 1 column 23"},
        {"{\"must\":\"m\",\"small\":-1}", "invalid value: integer `-1`, expected u8 at line 1 column 22"},
        {"{\"must\":\"m\",\"small\":1.0}", "invalid type: floating point `1.0`, expected u8 at line 1 column 23"},
        {"{\"must\":\"m\",\"small\":1e2}", "invalid type: floating point `100.0`, expected u8 at line 1 column 23"},
        {"{\"must\":\"m\",\"small\":-0}", "invalid type: floating point `-0.0`, expected u8 at line 1 column 22"},
        {"{\"must\":\"m\",\"small\":\"5\"}", "invalid type: string \"5\", expected u8 at line 1 column 23"},
        {"{\"must\":\"m\",\"small\":05}", "invalid number at line 1 column 22"},
        {"{\"must\":\"m\",\"mid\":4294967295}", "ok"},
        {"{\"must\":\"m\",\"mid\":4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        {"{\"must\":\"m\",\"mid\":99999999999999999999}",
         "invalid type: floating point `1e+20`, expected u32 at line 1 column 38"},
        {"{\"must\":\"m\",\"flag\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 20"},
        {"{\"must\":\"m\",\"flag\":\"true\"}", "invalid type: string \"true\", expected a boolean at line 1 column 25"},
        {"{\"must\":\"m\",\"flag\":[]}", "invalid type: sequence, expected a boolean at line 1 column 19"},
        {"{\"must\":\"m\",\"vol\":1e39}", "ok"},  // an infinite float, no error
        {"{\"must\":\"m\",\"vol\":1e400}", "number out of range at line 1 column 23"},
        {"{\"must\":\"m\",\"vol\":null}", "invalid type: null, expected f32 at line 1 column 22"},
        // Array form: the values in field order, a short tail takes the absent values.
        {"[\"n\",true,1,2,0.5,\"m\"]", "ok"},
        {"[\"n\",true,1,2,0.5,\"m\",1]", "trailing characters at line 1 column 23"},
        {"[\"n\",true,1,2,0.5,\"m\",]", "trailing comma at line 1 column 23"},
        {"[\"n\"]", "invalid length 5, expected struct Rec with 6 elements at line 1 column 5"},
    };
    // The length 5 in the array errors is the index of must, the first field that may not be
    // missing: with [] or ["n"] the absent fields before it are accepted and the read fails there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rec_outcome(c.text), c.outcome);
    }
}

TEST(JsonReader, ReadsValuesAndKeepsAbsentOnes) {
    Rec rec;
    ASSERT_EQ(rec_outcome("\xEF\xBB\xBF {\"vol\": 1, \"must\": \"a\\u00e9\\ud83d\\ude00\\n\", \"unknown\": [1e999999, {}]}",
                          &rec),
              "ok");
    EXPECT_EQ(rec.name, "dflt");
    EXPECT_EQ(rec.small, 7);
    EXPECT_EQ(rec.vol, 1.0f);
    EXPECT_EQ(rec.must, "a\xc3\xa9\xf0\x9f\x98\x80\n");

    // This replaces the whole of rec, because rec_outcome starts from a fresh Rec and copies all
    // of it.
    ASSERT_EQ(rec_outcome("[\"n\", true, 3, 4, 0.5, \"m\"]", &rec), "ok");
    EXPECT_EQ(rec.name, "n");
    EXPECT_TRUE(rec.flag);

    // A BOM is not counted in columns.
    EXPECT_EQ(rec_outcome("\xEF\xBB\xBF{}"), "missing field `must` at line 1 column 2");
}

TEST(JsonReader, NestingBudget) {
    auto nest = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Reads nested arrays through the budgeted readers.
    auto read_nested = [](std::string_view text) -> std::string {
        json::Reader r(text);
        // A std::function gives the lambda a name by which it can call itself. Each call reads one
        // array whose elements are arrays again, so the call depth equals the nesting depth.
        std::function<json::Status()> one = [&]() -> json::Status {
            if (auto st = r.begin_array("a sequence"); !st) return st;
            while (true) {
                // The result has two layers: an expected without a value is an error, while a
                // false inside it means the array has ended. The outer layer has to be tested
                // first, as the inner one exists only on success.
                auto more = r.next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) return {};
                if (auto st = one(); !st) return st;
            }
        };
        auto st = one();
        if (st) st = r.finish();
        return st ? "ok" : st.error().to_string();
    };
    // 127 open arrays fit the budget. The 128th bracket is refused, at column 128 because each
    // bracket is one byte.
    EXPECT_EQ(read_nested(nest(127)), "ok");
    EXPECT_EQ(read_nested(nest(128)), "recursion limit exceeded at line 1 column 128");
    // A very deep value fails cleanly instead of exhausting the stack, and
    // skipped values are not limited by the budget.
    EXPECT_EQ(read_nested(nest(1'000'000)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(skip_outcome(nest(100'000)), "ok");
    EXPECT_EQ(skip_outcome(std::string(100'000, '[')), "EOF while parsing a list at line 1 column 100000");
}

TEST(JsonReader, Variants) {
    const std::string_view names[] = {"Normal", "Relative"};
    const std::string_view three[] = {"Left", "Right", "Middle"};
    struct Case {
        const char* text;
        std::span<const std::string_view> names;
        const char* outcome;
    };
    // A variant is written as its bare name or as an object holding that one name with null, and
    // both give the index in names, so Relative gives 1. Names match case-sensitively. A second
    // member is refused at column 17, the last byte of the first null, not at the comma after it.
    const Case cases[] = {
        {"\"Relative\"", names, "1"},
        {"{\"Relative\": null}", names, "1"},
        {"{\"Relative\": 0}", names, "invalid type: integer `0`, expected unit at line 1 column 14"},
        {"{\"Relative\": null, \"Normal\": null}", names, "expected value at line 1 column 17"},
        {"\"relative\"", names, "unknown variant `relative`, expected `Normal` or `Relative` at line 1 column 10"},
        {"\"left\"", three, "unknown variant `left`, expected one of `Left`, `Right`, `Middle` at line 1 column 6"},
        {"{}", names, "expected value at line 1 column 2"},
        {"{1: null}", names, "key must be a string at line 1 column 2"},
        {"3", names, "expected value at line 1 column 1"},
        {"null", names, "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json::Reader r(c.text);
        auto v = r.read_unit_variant(c.names);
        // finish runs only if a variant was read, otherwise the first error is carried over. A
        // good st therefore implies that v holds an index to print.
        json::Status st = v ? r.finish() : json::Status(std::unexpected(v.error()));
        EXPECT_EQ(st ? std::to_string(*v) : st.error().to_string(), c.outcome);
    }
}

TEST(JsonReader, MapsWithRepeatedNamesAndRawSkip) {
    json::Reader r(" {\"a\": 1, \"b\": {\"x\": [1, 2]}, \"a\": 3} ");
    ASSERT_TRUE(r.begin_object("a map"));
    std::vector<std::pair<std::string, std::string>> seen;
    while (true) {
        // The outer layer carries an error and the inner one is empty at the end of the object,
        // hence the double dereference for the key. The loop takes each value before it asks for
        // the next key. Repeated names are handed out as they come, so "a" is seen twice.
        auto key = r.next_member();
        ASSERT_TRUE(key) << key.error().to_string();
        if (!*key) break;
        auto raw = r.skip_value();
        ASSERT_TRUE(raw);
        seen.emplace_back(**key, std::string(*raw));
    }
    EXPECT_TRUE(r.finish());
    const std::vector<std::pair<std::string, std::string>> want = {
        {"a", "1"}, {"b", "{\"x\": [1, 2]}"}, {"a", "3"}};
    EXPECT_EQ(seen, want);
}

TEST(JsonWriter, FloatForms) {
    struct Case {
        float value;
        const char* text;
    };
    // In this table 1e-6 and 1e12 are written in plain notation, while 1e-7 and 1e13 get an
    // exponent, with a plus sign when it is positive. Whole numbers keep a .0, so they read back
    // as floating point.
    const Case cases[] = {
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {0.15f, "0.15"},
        {0.8f, "0.8"},
        {12.5f, "12.5"},
        {100.0f, "100.0"},
        {1e12f, "1000000000000.0"},  // the nearest float is 999999995904, shortest digits "1"
        {1e13f, "1e+13"},
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {1e-6f, "0.000001"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {-0.5f, "-0.5"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {123456.7f, "123456.7"},
        {0.3f, "0.3"},
        // Non-finite values have no JSON form: written as the nearest finite value.
        {std::numeric_limits<float>::infinity(), "3.4028235e+38"},
        {-std::numeric_limits<float>::infinity(), "-3.4028235e+38"},
        {std::numeric_limits<float>::quiet_NaN(), "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json::Writer w;
        w.value(c.value);
        const std::string written = w.take();
        EXPECT_EQ(written, c.text);
        // Every written float reads back to the same value.
        json::Reader r(written);
        auto back = r.read_f32();
        ASSERT_TRUE(back) << back.error().to_string();
        // memcmp compares the bits, because == would accept 0.0 for -0.0. Non-finite inputs are
        // left out, as they come back as another value: infinity returns as the largest float.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::memcmp(&*back, &c.value, sizeof(float)), 0);
        }
    }
}

TEST(JsonWriter, FloatRoundTripOverManyValues) {
    // A sweep through the float range: bit patterns spread over all exponents.
    for (std::uint32_t bits = 1; bits < 0x7f800000u; bits += 0x000a3d71u) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        json::Writer w;
        w.value(f);
        const std::string written = w.take();
        json::Reader r(written);
        auto back = r.read_f32();
        ASSERT_TRUE(back) << written;
        ASSERT_EQ(*back, f) << written;
    }
}

TEST(JsonWriter, PrettyLayoutStringsAndIntegers) {
    json::Writer w;
    w.begin_object();
    w.member("text", std::string_view("q\"b\\t\tu\x01/\xc3\xa9\x1b"));
    w.member("u8", std::uint8_t{255});
    w.member("u64", std::numeric_limits<std::uint64_t>::max());
    w.member("zero", std::uint32_t{0});
    w.key("empty_obj");
    w.begin_object();
    w.end_object();
    w.key("empty_arr");
    w.begin_array();
    w.end_array();
    w.key("nested");
    w.begin_object();
    w.key("list");
    w.begin_array();
    w.value(true);
    // A literal must be written as a string. A const char* converts to bool more readily than to
    // string_view, so without a suitable overload this would come out as true.
    w.value("");
    w.begin_object();
    w.member("k", false);
    w.end_object();
    w.end_array();
    w.end_object();
    w.end_object();
    EXPECT_EQ(w.take(),
              "{\n"
              "  \"text\": \"q\\\"b\\\\t\\tu\\u0001/\xc3\xa9\\u001b\",\n"
              "  \"u8\": 255,\n"
              "  \"u64\": 18446744073709551615,\n"
              "  \"zero\": 0,\n"
              "  \"empty_obj\": {},\n"
              "  \"empty_arr\": [],\n"
              "  \"nested\": {\n"
              "    \"list\": [\n"
              "      true,\n"
              "      \"\",\n"
              "      {\n"
              "        \"k\": false\n"
              "      }\n"
              "    ]\n"
              "  }\n"
              "}");

    json::Writer c(json::Writer::Style::compact);
    c.begin_object();
    c.member("a", "x");
    c.member("b", true);
    c.key("c");
    c.begin_array();
    c.value(1);
    c.value(2);
    c.end_array();
    c.end_object();
    EXPECT_EQ(c.take(), "{\"a\":\"x\",\"b\":true,\"c\":[1,2]}");

    // Every escaped text reads back unchanged.
    const std::string all = [] {
        std::string s;
        // Starts at 1, so NUL is not covered. The rest of ASCII is, and the appended bytes add a
        // two-byte and a four-byte character.
        for (int i = 1; i < 0x80; ++i) s += static_cast<char>(i);
        return s + "\xc3\xa9\xf0\x9f\x98\x80";
    }();
    json::Writer t;
    t.value(all);
    const std::string written = t.take();
    json::Reader r(written);
    auto back = r.read_string();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, all);
}
