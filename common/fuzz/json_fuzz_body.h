#pragma once
// One fuzz iteration over the JSON reader and writer, shared by the
// libFuzzer target and the corpus replay test. Aborts on any broken
// invariant; returns normally for both accepted and rejected inputs.
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace vlm::json::fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

// Copies the value ahead from the reader to the writer through the typed
// readers (objects, arrays, strings, numbers, literals).
inline Status copy_value(Reader& r, Writer& w) {
    switch (r.peek()) {
        case Peek::object: {
            if (auto st = r.begin_object("a map"); !st) return st;
            w.begin_object();
            while (true) {
                auto key = r.next_member();
                if (!key) return std::unexpected(key.error());
                if (!*key) break;
                w.key(**key);
                if (auto st = copy_value(r, w); !st) return st;
            }
            w.end_object();
            return {};
        }
        case Peek::array: {
            if (auto st = r.begin_array("a sequence"); !st) return st;
            w.begin_array();
            while (true) {
                auto more = r.next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) break;
                if (auto st = copy_value(r, w); !st) return st;
            }
            w.end_array();
            return {};
        }
        case Peek::string: {
            auto s = r.read_string();
            if (!s) return std::unexpected(s.error());
            w.value(*s);
            return {};
        }
        case Peek::boolean: {
            auto b = r.read_bool();
            if (!b) return std::unexpected(b.error());
            w.value(*b);
            return {};
        }
        case Peek::null: {
            if (auto st = r.read_null(); !st) return st;
            w.null();
            return {};
        }
        case Peek::number: {
            auto n = r.read_number("a number");
            if (!n) return std::unexpected(n.error());
            switch (n->kind) {
                case Number::Kind::unsigned_int: w.value(n->u); break;
                case Number::Kind::negative_int: w.value(n->i); break;
                case Number::Kind::floating: w.value(n->f); break;
            }
            return {};
        }
        default: return std::unexpected(r.invalid_type("any value"));
    }
}

inline void one_input(std::string_view text) {
    // 1. Skipping: either fails with a positioned error or returns a prefix.
    {
        Reader r(text);
        auto raw = r.skip_value();
        if (raw) {
            check(raw->data() >= text.data() && raw->data() + raw->size() <= text.data() + text.size());
        } else {
            check(raw.error().line >= 1);
        }
    }
    // 2. Typed copy; whatever reads must write, read back and write the same.
    {
        Reader r(text, 64);
        Writer w;
        auto st = copy_value(r, w);
        if (st) st = r.finish();
        if (!st) {
            check(st.error().line >= 1 && !st.error().message.empty());
        } else {
            // Whatever was read must be accepted by skipping too.
            Reader again(text);
            check(again.skip_value().has_value());
            const std::string first = w.take();
            Reader r2(first, 64);
            Writer w2;
            auto st2 = copy_value(r2, w2);
            check(st2.has_value() && r2.finish().has_value());
            check(w2.take() == first);
        }
    }
    // 3. A record reader with all value kinds and a variant.
    {
        Reader r(text);
        std::string s;
        bool b = false;
        std::uint8_t u8 = 0;
        std::uint64_t u64 = 0;
        float f = 0;
        std::size_t variant = 0;
        const std::string_view names[] = {"A", "B", "C"};
        const Field fields[] = {
            {"s", [&](Reader& r) { return r.read_string_into(s); }},
            {"b", [&](Reader& r) { return r.read_bool_into(b); }},
            {"u8", [&](Reader& r) { return r.read_u8_into(u8); }},
            {"u64", [&](Reader& r) { return r.read_u64_into(u64); }},
            {"f", [&](Reader& r) { return r.read_f32_into(f); }},
            {"v", [&](Reader& r) -> Status {
                 auto v = r.read_unit_variant(names);
                 if (!v) return std::unexpected(v.error());
                 variant = *v;
                 return {};
             }},
        };
        auto st = read_record(r, "Fuzz", fields);
        if (st) st = r.finish();
        if (st) {
            check(variant < 3);
            Writer w;
            w.value(f);
            const std::string written = w.take();
            Reader back(written);
            auto f2 = back.read_f32();
            // A value beyond the float range reads as an infinity; the
            // writer keeps it a number: the largest float of its sign.
            const float want = std::isinf(f) ? std::copysign(std::numeric_limits<float>::max(), f) : f;
            check(f2.has_value() && *f2 == want);
        } else {
            check(st.error().line >= 1);
        }
    }
}

}  // namespace vlm::json::fuzz
