// The ActionScript 1 and 2 stack machine.
#include "vizodu/swf-runtime/src/script.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

namespace vlm_swf_runtime::script {

namespace detail {

// Code and data of a script function, filled in by opcodes 0x8E and 0x9B in run() and read by
// call(). The defining timeline is held weakly, so a function doesn't keep its clip alive, while
// the activations in `scopes` are plain pointers that collect() must follow.
struct Function {
    Code code;
    std::vector<std::pair<uint8_t, std::string>> params;  // register (0: none) and name
    bool v2 = false;
    // Used when `v2` is set: call() then makes this many registers, at least one. Other functions
    // get four.
    uint8_t registers = 0;
    // Bits from the 0x8E record that say which values call() puts in registers before the body
    // runs. Stays 0 for 0x9B functions.
    uint16_t flags = 0;
    std::weak_ptr<ClipBox> scope;  // the timeline the function was defined on
    std::vector<Object*> scopes;   // the activations of the functions it was made in, outermost first
    // The constant pool in force where the function was defined. It is shared and kept here
    // because a later 0x88 record gives the defining frame a new pool, and the body's pool indexes
    // must still mean the old one.
    std::shared_ptr<const std::vector<std::string>> pool;
    bool uses_arguments = false;  // names `arguments`: each call makes the array
};

// Objects the player makes itself, whose methods it runs.
enum class Builtin : uint8_t { None, ExternalInterface, Math, String, Number, Array, Object, Boolean, Super };

}  // namespace detail

// A script object, array, function or built-in. Impl::objects owns those that outlive a call, and
// pointers between objects own nothing, so cycles are harmless. A pointer held somewhere collect()
// doesn't look is left dangling by the next collection.
struct Object {
    std::unordered_map<std::string, Value> members;
    std::optional<detail::Function> fn;
    // Anything but None makes call_method try the player's own methods for that kind first, and
    // makes opcode 0x3A refuse to delete members.
    detail::Builtin builtin = detail::Builtin::None;
    // Set by make_array. Elements sit in `members` under their decimal index, next to a "length"
    // member that array_written and set_items keep in step.
    bool array = false;
    // A super object: the prototype its lookups start at and the `this`
    // its calls keep.
    Object* super_home = nullptr;
    Value super_this;
};

namespace {

using detail::Builtin;
using detail::Function;
using Type = Value::Type;

// The properties a script can reach by name. Opcodes 0x22 and 0x23 go by number instead and hand
// the host indexes 0 to 21 without looking here.
constexpr std::pair<std::string_view, int> kPropertyNames[] = {
    {"_x", kX}, {"_y", kY}, {"_xscale", kXScale}, {"_yscale", kYScale}, {"_currentframe", kCurrentFrame},
    {"_totalframes", kTotalFrames}, {"_alpha", kAlpha}, {"_visible", kVisible}, {"_width", kWidth},
    {"_height", kHeight}, {"_rotation", kRotation}, {"_target", kTarget}, {"_framesloaded", kFramesLoaded},
    {"_name", kName},
};

// Folds A to Z and leaves other bytes alone, so the bytes of a multi-byte UTF-8 character pass
// through unchanged and no locale plays a part.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::optional<int> property_index(std::string_view name) {
    // Names in the table start with an underscore, so an ordinary variable name leaves here before
    // the lowered copy is made. This runs on many variable lookups. Property names ignore case
    // whatever the movie's version.
    if (name.empty() || name[0] != '_') return std::nullopt;
    const std::string low = lower(name);
    for (auto [n, i] : kPropertyNames)
        if (n == low) return i;
    return std::nullopt;
}

// Reads the body of one action record; a short read gives zeros.
struct Body {
    Code d;
    size_t pos = 0;
    size_t left() const { return pos < d.size() ? d.size() - pos : 0; }
    // Moves `pos` on even past the end, where it returns 0. left() therefore compares before it
    // subtracts, and loops that test left() still stop on a cut record.
    uint8_t u8() { return pos < d.size() ? d[pos++] : (pos++, uint8_t(0)); }
    uint16_t u16() {
        // The low byte is read in a statement of its own because the order in which the two sides
        // of `|` are evaluated is not fixed. Bytes 34 12 read as 0x1234.
        const uint16_t lo = u8();
        return uint16_t(lo | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    std::string str() {
        std::string s;
        while (pos < d.size() && d[pos] != 0) s.push_back(char(d[pos++]));
        // Steps over the ending zero. When the text runs to the end of the record with no zero,
        // `pos` ends one past the data, which left() counts as nothing left.
        ++pos;
        return s;
    }
};

// Texts are UTF-8; scripts count and index them by characters. A byte
// that is not UTF-8 reads as the character of its value.
std::u32string chars(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        // `n` is the number of continuation bytes the lead byte asks for, or -1 when it can't
        // start a character. For C3 A9, n is 1, the lead gives 3, and (3 << 6) | 0x29 is 0xE9, one
        // character.
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = n == 0 ? c : n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
        bool ok = n >= 0;
        for (int k = 1; ok && k <= n; ++k) {
            // A sequence cut short by the end or by a byte that doesn't continue it is dropped as
            // a whole. Just its first byte is then taken as a character, and reading goes on at
            // the byte after, so valid text behind a bad byte still reads properly.
            if (i + k >= s.size() || (uint8_t(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(n) + 1;
    }
    return out;
}

void put_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past 0x10FFFF have no UTF-8 form, so they are written as U+FFFD. This
    // keeps the output well formed for whatever number a script turns into a character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) put_utf8(out, c);
    return out;
}

// Numbers as Flash writes them: 15 significant digits, and exponents
// written "1e+21", "1e-7".
std::string number_text(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    if (n == 0) return "0";
    // Whole numbers below 1e15 take the integer path, so they get no exponent and no decimal
    // point. From 1e15 on the general format below takes over and writes "1e+15". Fifteen digits
    // also hide rounding noise: 0.1 + 0.2 comes out as "0.3".
    if (n == std::trunc(n) && std::abs(n) < 1e15) return fmt::format("{}", int64_t(n));
    std::string t = fmt::format("{:.15g}", n);
    const size_t e = t.find('e');
    if (e == std::string::npos) return t;
    std::string mant = t.substr(0, e), exp = t.substr(e + 1);
    const char sign = exp[0] == '-' ? '-' : '+';
    if (exp[0] == '-' || exp[0] == '+') exp.erase(0, 1);
    // fmt pads exponents to two digits. "1e-07" is split into "1", the sign and "07", the zeros
    // go, and "1e-7" results. The min() keeps the last digit should the exponent be nothing but
    // zeros.
    exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
    return mant + "e" + sign + exp;
}

double text_number(std::string_view s, uint8_t version) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Blank text is where versions differ: NaN from version 7, 0 before. Text that isn't blank but
    // isn't a number is NaN in each version.
    if (b == std::string_view::npos) return version >= 7 ? NAN : 0;
    std::string t(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
    // Hexadecimal needs at least one character after "0x", and the whole rest must be digits:
    // "0x1F" is 31 and "0x1G" is NaN.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        char* end = nullptr;
        const long long v = std::strtoll(t.c_str() + 2, &end, 16);
        return *end == 0 ? double(v) : NAN;
    }
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Unlike parse_float, the whole trimmed text has to be a number, so "12px" is NaN here and 12
    // there.
    if (end == t.c_str() || *end != 0) return NAN;
    // strtod takes "inf" and "nan"; the bytecode's numbers do not.
    if (std::isinf(v) && t.find_first_of("iI") != std::string::npos && t.find("Infinity") == std::string::npos)
        return NAN;
    if (std::isnan(v)) return NAN;
    return v;
}

int32_t to_int32(double d) {
    // Wraps modulo 2 to the 32nd, as the bit operations need: 4294967295 becomes -1, and 1.9
    // becomes 1. NaN and infinities give 0. fmod brings the value into range first, since casting
    // a double too large for the integer type is undefined in C++.
    if (!std::isfinite(d)) return 0;
    const double m = std::fmod(std::trunc(d), 4294967296.0);
    return int32_t(uint32_t(int64_t(m < 0 ? m + 4294967296.0 : m)));
}

bool mentions(Code code, std::string_view word) {
    // A plain search of the bytes, with no decoding of records. A match inside unrelated data just
    // means an `arguments` array gets made for nothing.
    return std::search(code.begin(), code.end(), word.begin(), word.end()) != code.end();
}

// parseInt: leading blanks and a sign, then the digits of the radix
// ("0x" makes it 16 and a leading 0 makes it 8 when none is given).
double parse_int(std::string_view s, double radix_arg) {
    size_t i = s.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos) return NAN;
    bool negative = false;
    if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
    int radix = std::isfinite(radix_arg) ? int(radix_arg) : 0;
    if (radix != 0 && (radix < 2 || radix > 36)) return NAN;
    // The prefix is also skipped when the caller passes 16, so "0x1F" gives 31 either way. With
    // radix 10 the "0" is read and the "x" ends the number, giving 0.
    if ((radix == 0 || radix == 16) && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        radix = 16;
        i += 2;
    } else if (radix == 0) {
        // A lone "0" has nothing after it and stays decimal. "010" is read in base 8 and gives 8;
        // "08" stops at the 8, which is no octal digit, and gives 0.
        radix = i + 1 < s.size() && s[i] == '0' ? 8 : 10;
    }
    double v = 0;
    size_t digits = 0;
    for (; i < s.size(); ++i, ++digits) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        // Characters that are no digit map to 99, above the largest radix of 36, so one test ends
        // the loop for them and for digits too big for the radix. "12px" gives 12.
        if (d >= radix) break;
        v = v * radix + d;
    }
    if (digits == 0) return NAN;
    return negative ? -v : v;
}

// parseFloat: the longest number at the start, after blanks.
double parse_float(std::string_view s) {
    size_t i = s.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos) return NAN;
    const size_t start = i;
    if (s[i] == '-' || s[i] == '+') ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return NAN;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent counts only if a digit follows it. For "2em" the scan looks past the "e",
        // finds no digit, and leaves `i` where it was, so the result is 2.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            i = j;
        }
    }
    // strtod gets just the part scanned above, so its own extras, such as hexadecimal or "inf",
    // can't be reached from here.
    return std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
}

}  // namespace


// State and workings of one machine. It owns the script objects, the globals, the timers and the
// callbacks the host can call. Machine's entry points set the step budget and a caller Frame, then
// go through exec() or call() into run(), which executes records and calls back into the same
// methods for nested functions.
struct Machine::Impl {
    Host& host;
    uint8_t version;
    MachineLimits limits;
    // Objects are held by pointer so that their addresses stay the same when the vector grows;
    // Values, scopes and activations refer to them by raw pointer.
    std::vector<std::unique_ptr<Object>> objects;
    Object* global = nullptr;
    Object* object_proto = nullptr;  // Object.prototype, where every object's lookups end
    // Filled by publish() and read by Machine::call_published. Each function and its `this` are
    // roots for collect(), so a callback survives even when the script keeps no other reference to
    // it.
    std::map<std::string, std::pair<Value, Value>, std::less<>> published;  // name -> function, this
    // Records the current entry from the host may still run. It is set again for each list, timer
    // call, callback or handler, and shared by the functions called inside.
    uint32_t steps_left = 0;
    // Set in run() when the host's count_action() refuses. The entry points that run scripts
    // return early while it is set.
    bool stopped = false;  // the frame's budget is gone: everything unwinds
    // exec() puts an uncaught throw here because call() can return only a plain Value. The calling
    // run() sees it before its next record and turns it back into a Throw completion. Entry points
    // clear it, so one script's throw doesn't hit the next.
    std::optional<Value> thrown;  // a throw on its way to the nearest catch
    // Must not be zero: the shifts and xors in next_random would then give zero for good. The
    // start value is fixed, so a new machine repeats the same sequence.
    uint64_t random_state = 0x2545F4914F6CDD1DULL;
    // Last number given to a newly made member by put(). enumerate() sorts by these, since an
    // unordered_map keeps no order of its own.
    uint64_t member_seq = 0;
    // Each open block is a nested run() on the C++ stack. Counting them across calls, and not per
    // function, is what bounds that recursion together with the call depth.
    uint32_t blocks_open = 0;  // with and try blocks open, in every call
    // Mirrors Frame::depth for code that has no frame at hand. text() needs it to call a script's
    // toString without starting again from depth zero.
    uint32_t depth_now = 0;    // calls open

    // setInterval and setTimeout.
    struct Timer {
        Value fn, self;
        std::string method;  // setInterval(object, "method", ...)
        std::vector<Value> args;
        double interval = 10, due = 0;
        bool repeat = true;
    };
    std::map<int, Timer> timers;
    int next_timer = 1;

    // Order matters here: the global object must exist before the first built-in is stored in it,
    // and object_proto before "Object" is given its prototype. Names go through key(), so that
    // before version 7 they are stored in the lower-case form lookups ask for.
    Impl(Host& h, uint8_t v, const MachineLimits& l) : host(h), version(v), limits(l) {
        global = make_object();
        object_proto = make_object();
        auto builtin = [&](Builtin kind, std::string_view name) {
            Object* o = make_object();
            o->builtin = kind;
            global->members[key(name)] = Value::obj(o);
            return o;
        };
        Object* ei = builtin(Builtin::ExternalInterface, "ExternalInterface");
        ei->members[key("available")] = Value::boolean(true);
        Object* external = make_object();
        // The same object is reachable as ExternalInterface and as
        // flash.external.ExternalInterface, so both spellings reach the same methods.
        external->members[key("ExternalInterface")] = Value::obj(ei);
        Object* flash = make_object();
        flash->members[key("external")] = Value::obj(external);
        global->members[key("flash")] = Value::obj(flash);
        Object* math = builtin(Builtin::Math, "Math");
        for (auto [name, value] : {std::pair{"PI", M_PI}, {"E", M_E}, {"LN2", M_LN2}, {"LN10", M_LN10},
                                   {"LOG2E", M_LOG2E}, {"LOG10E", M_LOG10E}, {"SQRT2", M_SQRT2}, {"SQRT1_2", M_SQRT1_2}})
            math->members[key(name)] = Value::num(value);
        Object* number = builtin(Builtin::Number, "Number");
        for (auto [name, value] : {std::pair{"MAX_VALUE", 1.79769313486231e+308}, {"MIN_VALUE", 4.94065645841247e-324},
                                   {"NaN", double(NAN)}, {"POSITIVE_INFINITY", double(INFINITY)},
                                   {"NEGATIVE_INFINITY", -double(INFINITY)}})
            number->members[key(name)] = Value::num(value);
        Object* array = builtin(Builtin::Array, "Array");
        for (auto [name, value] : {std::pair{"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4},
                                   {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16}})
            array->members[key(name)] = Value::num(value);
        builtin(Builtin::String, "String");
        builtin(Builtin::Boolean, "Boolean");
        builtin(Builtin::Object, "Object")->members[key("prototype")] = Value::obj(object_proto);
        global->members[key("NaN")] = Value::num(NAN);
        global->members[key("Infinity")] = Value::num(INFINITY);
    }

    // Names are case-insensitive before version 7.
    std::string key(std::string_view name) const { return version < 7 ? lower(name) : std::string(name); }

    Object* make_object() {
        // At the cap the answer is null, and script code goes on without the object. New callers
        // have to allow for that, as make_array and construct do.
        if (objects.size() >= limits.max_objects) return nullptr;
        objects.push_back(std::make_unique<Object>());
        return objects.back().get();
    }

    // Bytes the stored members and variables hold, as counted since the
    // last collection (a member written again counts again).
    size_t held = 0;
    // Objects alive after the last collection, the base for the doubling test in maybe_collect().
    size_t objects_after_collection = 0;
    static size_t cost(const std::string& k, const Value& v) { return k.size() + v.text.size() + sizeof(Value); }

    // The way scripts store members and variables. A write that would pass the member cap or the
    // byte cap is dropped without an error, so the old value, if there is one, stays. Replacing an
    // existing member is allowed even when the object is full.
    void put(std::unordered_map<std::string, Value>& members, std::string k, Value v) {
        const auto it = members.find(k);
        if (members.size() >= limits.max_members && it == members.end()) return;
        const size_t c = cost(k, v);
        if (held + c > limits.max_held) return;
        held += c;
        // A member written again keeps its number, so its place in a for..in loop follows its
        // first write. Erasing and setting it again gives it a new number and a new place.
        v.seq = it == members.end() ? ++member_seq : it->second.seq;
        members[std::move(k)] = std::move(v);
    }

    // Drops the objects no live value reaches, and counts again what the
    // live ones hold. Runs between scripts only, when no stack holds a
    // value.
    void collect() {
        // Marks from the roots with a work list in place of recursion, so a long chain of objects
        // can't exhaust the C++ stack. Roots are the globals, Object.prototype, clip variables,
        // published callbacks and timers. Frames, stacks and registers are not among them. A new
        // place that keeps object pointers between scripts must be added here.
        std::vector<Object*> todo{global, object_proto};
        held = 0;
        auto reach = [&](const Value& v) {
            if (v.type == Type::Object && v.object) todo.push_back(v.object);
        };
        host.each_clip([&](ClipBox& c) {
            for (const auto& [k, v] : c.vars) {
                held += cost(k, v);
                reach(v);
            }
        });
        for (const auto& [name, fn] : published) {
            reach(fn.first);
            reach(fn.second);
        }
        for (const auto& [id, t] : timers) {
            reach(t.fn);
            reach(t.self);
            for (const auto& a : t.args) reach(a);
        }
        std::unordered_set<Object*> marked;
        while (!todo.empty()) {
            Object* o = todo.back();
            todo.pop_back();
            // The insert fails for an object already marked, which is what ends the walk on cycles
            // such as a prototype and its constructor. Null pointers, which super_home often is,
            // are dropped here too.
            if (!o || !marked.insert(o).second) continue;
            for (const auto& [k, v] : o->members) {
                held += cost(k, v);
                reach(v);
            }
            if (o->fn)
                for (Object* s : o->fn->scopes) todo.push_back(s);
            todo.push_back(o->super_home);
            reach(o->super_this);
        }
        std::erase_if(objects, [&](const std::unique_ptr<Object>& o) { return !marked.contains(o.get()); });
        objects_after_collection = objects.size();
    }

    // Before a script: collects when the objects have doubled, or the
    // bytes held reached half their cap, since the last collection.
    void maybe_collect() {
        // With 3000 objects left after a collection the next starts at 6000, so its cost stays in
        // proportion to what scripts create. Under 1024 objects the count alone doesn't start one.
        // The byte test matters for scripts that rewrite long texts, as `held` grows with each
        // write and falls only in collect().
        if (objects.size() >= std::max<size_t>(2 * objects_after_collection, 1024) || held > limits.max_held / 2)
            collect();
    }

    Value clip_value(const std::weak_ptr<ClipBox>& c) { return Value::of_clip(c.lock()); }

    // ----- conversions -----

    // Results of comparisons: numbers 1 and 0 in version 4 movies.
    Value boolean(bool b) const { return version < 5 ? Value::num(b ? 1 : 0) : Value::boolean(b); }

    bool truth(const Value& v) const {
        switch (v.type) {
            case Type::Undefined: case Type::Null: return false;
            case Type::Boolean: return v.flag;
            case Type::Number: return v.number != 0 && !std::isnan(v.number);
            case Type::String: {
                if (version >= 7) return !v.text.empty();
                // Before version 7 a text is true when its number is neither 0 nor NaN, so "1" is
                // true but "hello" and "true" are false. From version 7 whatever isn't empty is
                // true, "0" included.
                const double n = text_number(v.text, version);
                return n != 0 && !std::isnan(n);
            }
            case Type::Object: return v.object != nullptr;
            case Type::Clip: return !v.clip.expired();
        }
        return false;
    }

    double number(const Value& v) const {
        switch (v.type) {
            case Type::Undefined: return version >= 7 ? NAN : 0;
            case Type::Null: return version >= 7 ? NAN : 0;
            case Type::Boolean: return v.flag ? 1 : 0;
            case Type::Number: return v.number;
            case Type::String: return text_number(v.text, version);
            // Objects and clips have no number here: neither valueOf nor toString is called for
            // them.
            default: return NAN;
        }
    }

    // A shared budget across all nesting levels. An array that holds itself several times would
    // otherwise multiply its output at each level. text() sets it at depth 0 and array_method sets
    // it before join and toString.
    uint32_t join_left = 0;  // elements one conversion of nested arrays may still join

    // Text form of a value, used for concatenation, names and comparisons. It can run script code,
    // through an object's toString, so members found before a call to it may have changed after
    // it. `depth` counts nested arrays and stops the walk below level 4 with an empty text.
    std::string text(const Value& v, int depth = 0) {
        switch (v.type) {
            case Type::Undefined: return version >= 7 ? "undefined" : "";
            case Type::Null: return "null";
            case Type::Boolean: return v.flag ? "true" : "false";
            case Type::Number: return number_text(v.number);
            case Type::String: return v.text;
            case Type::Clip: {
                auto c = v.clip.lock();
                if (!c || !c->timeline) return "";
                return host.path(*c);
            }
            case Type::Object: {
                if (v.object->fn) return "[type Function]";
                if (!v.object->array) {
                    // An object whose class gives it a toString writes what it returns.
                    const Value* m = v.object->builtin == Builtin::None ? find(v.object, key("toString")) : nullptr;
                    // The depth is tested here as well as in call(). Past the limit call() would
                    // return undefined, which would read as the result of toString; testing first
                    // gives "[object Object]" instead.
                    if (m && m->type == Type::Object && m->object->fn && depth_now + 1 < limits.max_depth) {
                        Frame caller;
                        caller.depth = depth_now;
                        const Value r = call(*m, v, {}, caller);
                        // A toString that returns an object or clip is ignored. Taking its text in
                        // turn could go on without end when the object returns itself.
                        if (r.type != Type::Object && r.type != Type::Clip) return text(r, depth + 1);
                    }
                    return "[object Object]";
                }
                if (depth > 4) return "";
                if (depth == 0) join_left = limits.max_members;
                return capped(join(v.object, ",", depth));
            }
        }
        return "";
    }

    std::string join(Object* a, const std::string& sep, int depth = 0) {
        std::string out;
        const uint32_t n = length(a);
        for (uint32_t i = 0; i < n && join_left > 0; ++i, --join_left) {
            if (i) out += sep;
            const auto it = a->members.find(std::to_string(i));
            // Missing, undefined and null elements add nothing between the separators, so [1,
            // undefined, 3] joins to "1,,3".
            if (it != a->members.end() && it->second.type != Type::Undefined && it->second.type != Type::Null)
                out += text(it->second, depth + 1);
            // Stops soon after the limit so that a huge array isn't joined in full just to be cut;
            // the callers cut the exact length with capped().
            if (out.size() > limits.max_text) break;
        }
        return out;
    }

    std::string capped(std::string s) const {
        if (s.size() > limits.max_text) s.resize(limits.max_text);
        return s;
    }

    bool primitive_string(const Value& v) const {
        // Decides whether opcode 0x47 adds or joins. Functions are left out, so adding a number to
        // a function gives NaN, not a text.
        return v.type == Type::String || (v.type == Type::Object && !v.object->fn) || v.type == Type::Clip;
    }

    // Undefined and null equal each other and nothing else. Values of one type compare strictly.
    // An object or clip against a plain value is turned into text and compared again, so [5] == 5
    // goes through "5" to 5 and is true. What remains compares as numbers: "3" equals 3.
    bool loose_equal(const Value& a, const Value& b) {
        const bool a_nil = a.type == Type::Undefined || a.type == Type::Null;
        const bool b_nil = b.type == Type::Undefined || b.type == Type::Null;
        if (a_nil || b_nil) return a_nil && b_nil;
        if (a.type == b.type) return strict_equal(a, b);
        if (a.type == Type::Object || b.type == Type::Object || a.type == Type::Clip || b.type == Type::Clip) {
            if ((a.type == Type::Object || a.type == Type::Clip) && (b.type == Type::Object || b.type == Type::Clip))
                return false;
            const Value& o = a.type == Type::Object || a.type == Type::Clip ? a : b;
            const Value& p = &o == &a ? b : a;
            return loose_equal(Value::str(text(o)), p);
        }
        return number(a) == number(b);
    }

    bool strict_equal(const Value& a, const Value& b) const {
        if (a.type != b.type) return false;
        switch (a.type) {
            case Type::Undefined: case Type::Null: return true;
            case Type::Boolean: return a.flag == b.flag;
            case Type::Number: return a.number == b.number;
            case Type::String: return a.text == b.text;
            case Type::Object: return a.object == b.object;
            // Two clip references are the same when neither orders before the other by ownership.
            // This looks at the shared control block, so it also works after the clip has gone,
            // when lock() would give null for both.
            case Type::Clip: return !a.clip.owner_before(b.clip) && !b.clip.owner_before(a.clip);
        }
        return false;
    }

    // a < b: true, false or undefined (a NaN).
    Value less(const Value& a, const Value& b) {
        // Two texts compare byte by byte, so "10" is less than "9". If either side is not a text
        // both become numbers, and 10 is not less than "9".
        if (a.type == Type::String && b.type == Type::String) return Value::boolean(a.text < b.text);
        const double x = number(a), y = number(b);
        if (std::isnan(x) || std::isnan(y)) return Value{};
        return Value::boolean(x < y);
    }

    // ----- arrays -----

    uint32_t length(Object* a) const {
        const auto it = a->members.find("length");
        const double n = it == a->members.end() || it->second.type != Type::Number ? 0 : it->second.number;
        // The stored length can be whatever a script wrote. Negative, NaN or non-number lengths
        // read as 0 and large ones are held to the member cap, which bounds the loops built on
        // this.
        return n > 0 ? uint32_t(std::min<double>(n, limits.max_members)) : 0;
    }

    // A copy in index order. Holes come out as undefined, and callers can change the array or run
    // script code without disturbing the copy.
    std::vector<Value> items(Object* a) const {
        std::vector<Value> out(length(a));
        for (size_t i = 0; i < out.size(); ++i)
            if (const auto it = a->members.find(std::to_string(i)); it != a->members.end()) out[i] = it->second;
        return out;
    }

    void set_items(Object* a, const std::vector<Value>& values) {
        // Old elements are erased first, so none is left behind when the new list is shorter.
        // Since they are erased, the elements get fresh sequence numbers and their bytes count
        // again in `held` until the next collection.
        const uint32_t old = length(a);
        for (uint32_t i = 0; i < old; ++i) a->members.erase(std::to_string(i));
        const size_t n = std::min<size_t>(values.size(), limits.max_members);
        for (size_t i = 0; i < n; ++i) put(a->members, std::to_string(i), values[i]);
        put(a->members, "length", Value::num(double(n)));
    }

    Object* make_array(const std::vector<Value>& values) {
        Object* a = make_object();
        if (!a) return nullptr;
        a->array = true;
        set_items(a, values);
        return a;
    }

    // An index member written past the end makes the array longer; a
    // shorter length drops what lies past it.
    void array_written(Object* a, const std::string& name, const Value& v) {
        if (name == "length") {
            const double n = number(v);
            const uint32_t to = std::isfinite(n) && n > 0 ? uint32_t(std::min<double>(n, limits.max_members)) : 0;
            for (uint32_t i = to, old = length(a); i < old; ++i) a->members.erase(std::to_string(i));
            put(a->members, "length", Value::num(to));
            return;
        }
        // Only a plain decimal index below counts as one. Nine digits always fit in 32 bits, so
        // stoul can't overflow the type.
        if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return;
        // "07" is an ordinary member name and leaves the length alone, because elements are stored
        // under "7".
        if (name.size() > 1 && name[0] == '0') return;
        const uint32_t i = uint32_t(std::stoul(name));
        // Writing index 4 in an array of length 2 makes the length 5. Indexes 2 and 3 get no
        // member and read as undefined.
        if (i < limits.max_members && i >= length(a)) put(a->members, "length", Value::num(double(i) + 1));
    }

    // ----- scopes and the timeline tree -----

    struct Frame {
        // Left undefined when a function is called on nothing. lookup() then takes the defining
        // timeline as `this`.
        Value self;
        std::weak_ptr<ClipBox> clip;    // the timeline the code belongs to
        std::weak_ptr<ClipBox> target;  // where tellTarget points (the clip when not set)
        bool target_lost = false;
        Object* locals = nullptr;       // the function's activation; none on a timeline
        std::vector<Object*> scopes;    // the activations around the function, outermost first
        std::vector<Value> withs;       // with blocks, innermost last
        // Needed for `super`: make_super starts at the prototype above this one and not above the
        // object's own. This is how a method that was itself reached through super goes one step
        // further up.
        Object* home = nullptr;         // the prototype the running method was found on
        std::vector<Value> registers;
        std::shared_ptr<const std::vector<std::string>> pool;
        uint32_t depth = 0;
        bool locals_on_stack = false;   // the activation lives in call() until a closure takes it
        // Passed on from caller to callee and handed to the host with each frame control; nothing
        // here changes it.
        int chain = 0;
    };

    std::shared_ptr<ClipBox> current(const Frame& f) {
        // Falls back to the script's own clip when the target is unset or its clip has gone.
        // Variables still use that fallback while target_lost is set; frame controls check
        // target_lost first and do nothing.
        if (auto t = f.target.lock()) return t;
        return f.clip.lock();
    }

    // A path of clips ("/a/b", "a.b", "_root.a", "../b", "_parent") from `base`.
    std::shared_ptr<ClipBox> resolve(std::string_view path, std::shared_ptr<ClipBox> base) {
        // Walks one name at a time. "/a/b" starts at the root and asks for child a, then b; "../b"
        // goes to the parent first. An empty path gives the base itself. The answer is null when a
        // step fails or the clip found has no timeline.
        std::shared_ptr<ClipBox> at = std::move(base);
        if (path.starts_with("/")) {
            at = host.root_clip();
            path.remove_prefix(1);
        }
        uint32_t parts = 0;
        while (!path.empty() && at) {
            if (++parts > 64) return nullptr;
            std::string_view name;
            // Tested before the split below, since a dot is also a separator and ".." would
            // otherwise fall apart into two empty names.
            if (path.starts_with("..")) {
                name = "..";
                path.remove_prefix(2);
                if (!path.empty() && (path.front() == '/' || path.front() == '.')) path.remove_prefix(1);
            } else {
                const size_t cut = path.find_first_of("/.");
                name = path.substr(0, cut);
                path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
            }
            // Empty names come from doubled or trailing separators, so "a//b/" means the same as
            // "a/b".
            if (name.empty() || name == "this") continue;
            const std::string low = lower(name);
            if (low == "_root" || low == "_level0")
                at = host.root_clip();
            else if (low == "_parent" || low == "..")
                at = at->timeline ? host.parent(*at) : nullptr;
            else
                at = at->timeline ? host.child(*at, name) : nullptr;
        }
        return at && at->timeline ? at : nullptr;
    }

    void control(Frame& f, FrameControl what, uint32_t frame = 0, const std::string& label = {}, bool play = false) {
        // When tellTarget named a clip that doesn't exist, the controls inside it must not fall
        // through to the script's own clip and move that instead.
        if (f.target_lost) return;
        auto c = current(f);
        if (c && c->timeline) host.control(*c, what, frame, label, play, f.chain);
    }

    // gotoAndStop / gotoAndPlay / GotoFrame2 with a frame given as a value:
    // a number, a label, or "path:frame" on the clip the path names.
    void goto_value(std::shared_ptr<ClipBox> c, const Value& where, bool play, int chain, uint32_t bias = 0) {
        if (!c || !c->timeline) return;
        if (where.type == Type::String) {
            std::string s = where.text;
            // The last colon splits path from frame: "/menu:5" goes to frame 5 of the clip /menu.
            // Without a colon the clip passed in is used.
            if (const size_t colon = s.rfind(':'); colon != std::string::npos) {
                c = resolve(std::string_view(s).substr(0, colon), c);
                if (!c) return;
                s = s.substr(colon + 1);
            }
            if (!s.empty() && s.size() < 9 && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                // Scripts count frames from 1 and the host from 0, so "5" sends 4. With a bias of
                // 10 it sends 14. "0" stays at 0 and doesn't wrap around.
                const uint32_t n = uint32_t(std::stoul(s)) + bias;
                host.control(*c, FrameControl::Goto, n > 0 ? n - 1 : 0, {}, play, chain);
            } else {
                host.control(*c, FrameControl::GotoLabel, 0, lower(s), play, chain);
            }
            return;
        }
        const double n = number(where);
        // Numbers below 1, NaN and anything from a million up are ignored, which also keeps the
        // cast to 32 bits within range.
        if (std::isfinite(n) && n >= 1 && n < 1e6) host.control(*c, FrameControl::Goto, uint32_t(n) - 1 + bias, {}, play, chain);
    }

    // ----- variables and members -----

    // The names every clip answers besides its variables, children and
    // properties.
    std::optional<Value> clip_name(ClipBox& c, const std::string& low) {
        if (low == "_root" || low == "_level0") return Value::of_clip(host.root_clip());
        if (low == "_global") return Value::obj(global);
        if (low == "_parent") return c.timeline ? Value::of_clip(host.parent(c)) : Value{};
        // Just level 0 exists, so _level1 and the like are undefined. That differs from nullopt,
        // which tells the caller the name isn't special and the search should go on.
        if (low.starts_with("_level")) return Value{};
        return std::nullopt;
    }

    // A member of an object, its own or one its prototypes give; `home`
    // is told the object it was found on.
    const Value* find(Object* o, const std::string& k, Object** home = nullptr) const {
        // Follows __proto__ for at most 32 steps, which ends the search when a script links
        // prototypes in a circle. The pointer returned refers into a member table, so it holds
        // only until that member is erased.
        for (int hops = 0; o && hops < 32; ++hops) {
            if (const auto it = o->members.find(k); it != o->members.end()) {
                if (home) *home = o;
                return &it->second;
            }
            const auto p = o->members.find("__proto__");
            Object* next = p != o->members.end() && p->second.type == Type::Object ? p->second.object : nullptr;
            // Every object ends at Object.prototype.
            o = next ? next : (o != object_proto ? object_proto : nullptr);
        }
        return nullptr;
    }

    // Whether a with block's object or clip answers `name`.
    bool has_name(const Value& scope, const std::string& name) {
        if (scope.type == Type::Object) return find(scope.object, key(name)) != nullptr;
        if (scope.type == Type::Clip) {
            auto c = scope.clip.lock();
            if (!c) return false;
            if (c->vars.contains(key(name))) return true;
            // Children and properties count as names of a clip too, so inside a with block `_x`
            // means the x of that clip.
            return c->timeline && (host.child(*c, name) || property_index(name));
        }
        return false;
    }

    // Search order for a bare name: the reserved names, with blocks from the inside out, the
    // function's locals, the enclosing activations from the inside out, the current clip, then the
    // globals. On the clip, variables come first, so a variable hides a child clip of the same
    // name. Nothing found gives undefined.
    Value lookup(Frame& f, std::string_view name) {
        const std::string low = lower(name);
        if (low == "this") return f.self.type != Type::Undefined ? f.self : clip_value(f.clip);
        if (low == "_global") return Value::obj(global);
        if (low == "super" && f.locals) return make_super(f.self, f.home);
        const std::string k = key(name);
        for (auto w = f.withs.rbegin(); w != f.withs.rend(); ++w)
            if (has_name(*w, std::string(name))) return get_member(*w, std::string(name));
        if (f.locals)
            if (auto it = f.locals->members.find(k); it != f.locals->members.end()) return it->second;
        for (auto s = f.scopes.rbegin(); s != f.scopes.rend(); ++s)
            if (auto it = (*s)->members.find(k); it != (*s)->members.end()) return it->second;
        const auto cur = current(f);
        if (cur) {
            if (auto it = cur->vars.find(k); it != cur->vars.end()) return it->second;
            if (auto special = clip_name(*cur, low)) return *special;
            if (cur->timeline) {
                if (auto child = host.child(*cur, name)) return Value::of_clip(child);
                if (auto p = property_index(name)) return host.property(*cur, *p);
            }
        }
        if (auto it = global->members.find(k); it != global->members.end()) return it->second;
        return {};
    }

    Value get_variable(Frame& f, const std::string& name) {
        // Names can carry a path. "/a/b:x" reads x on the clip /a/b, "/a/b" alone is the clip
        // itself, and "a.b.c" looks up a and then takes members b and c. The colon is tested first
        // because the path before it may hold slashes and dots.
        if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
            auto c = resolve(std::string_view(name).substr(0, colon), current(f));
            return c ? get_member(Value::of_clip(c), name.substr(colon + 1)) : Value{};
        }
        if (name.find('/') != std::string::npos) return Value::of_clip(resolve(name, current(f)));
        // A dot at the very start is not taken as a separator, as there would be no name before it
        // to look up.
        if (const size_t dot = name.find('.'); dot != std::string::npos && dot > 0) {
            Value v = lookup(f, std::string_view(name).substr(0, dot));
            std::string_view rest = std::string_view(name).substr(dot + 1);
            while (!rest.empty()) {
                const size_t cut = rest.find('.');
                v = get_member(v, std::string(rest.substr(0, cut)));
                rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
            }
            return v;
        }
        return lookup(f, name);
    }

    // Assigns where the name already lives: a with block, a local or an enclosing activation. A
    // name found in none of these goes to the current clip, even from inside a function, so locals
    // must be declared first. A name that exists only among the globals isn't changed there; the
    // clip gets a variable that hides it.
    void set_variable(Frame& f, const std::string& name, Value v) {
        if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
            if (auto c = resolve(std::string_view(name).substr(0, colon), current(f)))
                set_member(Value::of_clip(c), name.substr(colon + 1), std::move(v));
            return;
        }
        if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
            set_member(get_variable(f, name.substr(0, dot)), name.substr(dot + 1), std::move(v));
            return;
        }
        const std::string k = key(name);
        for (auto w = f.withs.rbegin(); w != f.withs.rend(); ++w)
            if (has_name(*w, name)) return set_member(*w, name, std::move(v));
        if (f.locals && f.locals->members.contains(k)) return put(f.locals->members, k, std::move(v));
        for (auto s = f.scopes.rbegin(); s != f.scopes.rend(); ++s)
            if ((*s)->members.contains(k)) return put((*s)->members, k, std::move(v));
        auto cur = current(f);
        if (!cur) return;
        // Property names go to the host and are not stored as variables, so `_x = 5` moves the
        // clip.
        if (auto p = property_index(name); p && cur->timeline) return host.set_property(*cur, *p, v);
        put(cur->vars, k, std::move(v));
    }

    void define_local(Frame& f, const std::string& name, Value v) {
        // With an activation the name becomes a local of this call. Timeline code has none, so its
        // `var` makes a variable on the current clip.
        if (f.locals) return put(f.locals->members, key(name), std::move(v));
        if (auto cur = current(f)) put(cur->vars, key(name), std::move(v));
    }

    // A function's prototype object, made when first asked for.
    Object* prototype_of(Object* fn) {
        // Making it late saves an object for each function that is never used as a class.
        // `constructor` points back to the function, which is what super() looks for. Null comes
        // back when a script has set `prototype` to something that isn't an object.
        if (const auto it = fn->members.find(key("prototype")); it != fn->members.end())
            return it->second.type == Type::Object ? it->second.object : nullptr;
        Object* p = make_object();
        if (!p) return nullptr;
        put(p->members, key("constructor"), Value::obj(fn));
        put(fn->members, key("prototype"), Value::obj(p));
        return p;
    }

    Value get_member(const Value& o, const std::string& name) {
        if (o.type == Type::String) {
            // The length counts characters, not bytes: "é" has length 1. Other text members are
            // undefined here, since string methods run through call_method.
            if (name == "length") return Value::num(double(chars(o.text).size()));
            return {};
        }
        if (o.type == Type::Object) {
            Object* obj = o.object;
            if (obj->builtin == Builtin::Super) return obj->super_home ? get_member(Value::obj(obj->super_home), name) : Value{};
            // Asked before find(), which would see no member until the prototype has been made.
            if (obj->fn && key(name) == key("prototype")) return Value::obj(prototype_of(obj));
            const Value* v = find(obj, key(name));
            return v ? *v : Value{};
        }
        if (o.type == Type::Clip) {
            auto c = o.clip.lock();
            if (!c) return {};
            if (auto it = c->vars.find(key(name)); it != c->vars.end()) return it->second;
            if (auto special = clip_name(*c, lower(name))) return *special;
            if (!c->timeline) return {};
            if (auto p = property_index(name)) return host.property(*c, *p);
            return Value::of_clip(host.child(*c, name));
        }
        return {};
    }

    void set_member(const Value& o, const std::string& name, Value v) {
        if (o.type == Type::Object) {
            Object* obj = o.object;
            // Writes to a super object would be lost with it, as make_super builds a new one for
            // each use, and ExternalInterface keeps what the constructor gave it.
            if (obj->builtin == Builtin::ExternalInterface || obj->builtin == Builtin::Super) return;
            // Goes to the object's own members even if a prototype holds the name, so one instance
            // can't change what the others inherit.
            put(obj->members, key(name), v);
            if (obj->array) array_written(obj, key(name), v);
            return;
        }
        if (o.type == Type::Clip) {
            auto c = o.clip.lock();
            if (!c) return;
            if (auto p = property_index(name)) {
                if (c->timeline) host.set_property(*c, *p, v);
                return;
            }
            put(c->vars, key(name), std::move(v));
        }
    }

    // The names a for..in loop visits, the latest set first; the
    // prototypes' after the object's own.
    std::vector<std::string> enumerate(const Value& o) {
        std::vector<std::pair<uint64_t, std::string>> names;
        std::unordered_set<std::string> seen;
        auto add = [&](const std::unordered_map<std::string, Value>& members, uint64_t base) {
            std::vector<std::pair<uint64_t, std::string>> own;
            for (const auto& [k, v] : members) {
                if (k == "__proto__" || k == key("constructor") || k == key("__constructor__") || k == key("prototype"))
                    continue;
                // A name seen on a nearer level hides the same name further up, so a for..in loop
                // visits it once.
                if (seen.insert(k).second) own.emplace_back(base + v.seq, k);
            }
            names.insert(names.end(), own.begin(), own.end());
        };
        if (o.type == Type::Object) {
            Object* obj = o.object;
            uint64_t level = uint64_t(1) << 62;
            // Each prototype level starts 2^56 lower than the one before, so an object's own names
            // sort above inherited ones whatever their sequence numbers. The first level is 2^62
            // and 32 steps take off at most 2^61, so the base stays positive. The walk stops
            // before Object.prototype, whose members are not listed.
            for (int hops = 0; obj && obj != object_proto && hops < 32; ++hops, level -= uint64_t(1) << 56) {
                add(obj->members, level);
                const auto p = obj->members.find("__proto__");
                obj = p != obj->members.end() && p->second.type == Type::Object ? p->second.object : nullptr;
            }
        } else if (o.type == Type::Clip) {
            if (auto c = o.clip.lock()) add(c->vars, uint64_t(1) << 62);
        }
        std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::string> out;
        for (auto& [seq, k] : names) out.push_back(std::move(k));
        return out;
    }

    // Whether `o` has `ctor.prototype` among its prototypes.
    bool instance_of(const Value& o, const Value& ctor) {
        if (o.type != Type::Object || ctor.type != Type::Object || !ctor.object->fn) return false;
        // The search compares prototype objects by address. It follows explicit __proto__ links
        // only, without the step to Object.prototype that find() adds.
        const Object* proto = prototype_of(ctor.object);
        Object* at = o.object;
        for (int hops = 0; at && hops < 32; ++hops) {
            const auto p = at->members.find("__proto__");
            at = p != at->members.end() && p->second.type == Type::Object ? p->second.object : nullptr;
            if (at && at == proto) return true;
        }
        return false;
    }

    // ----- calls -----

    Value call(const Value& fv, const Value& self, std::vector<Value> args, const Frame& caller, Object* home = nullptr) {
        // Runs a script function and gives its result. Too deep a nesting, or a value that isn't a
        // function, gives undefined without an error. `caller` supplies just the depth and the
        // chain. `fv` may refer to a member that the running code replaces, so nothing after
        // exec() reads it.
        if (fv.type != Type::Object || !fv.object->fn || caller.depth + 1 >= limits.max_depth) return {};
        const Function fn = *fv.object->fn;
        // The activation is an object only once a function made in this
        // call keeps it (see DefineFunction): most calls make none.
        Object stack_locals;
        Object* locals = &stack_locals;
        Frame f;
        f.self = self;
        f.clip = fn.scope;
        f.locals = locals;
        f.locals_on_stack = true;
        f.scopes = fn.scopes;
        f.home = home;
        f.pool = fn.pool;
        f.depth = caller.depth + 1;
        f.chain = caller.chain;
        f.registers.resize(fn.v2 ? std::max<size_t>(fn.registers, 1) : 4);
        // A call without an object, such as f(), uses the timeline the function was defined on as
        // `this`.
        const Value this_value = self.type != Type::Undefined ? self : clip_value(fn.scope);
        if (fn.v2) {
            size_t r = 1;
            auto preload = [&](Value v) {
                // The register number moves on even when the value doesn't fit, so a function with
                // few registers keeps the same layout. Register 0 isn't used.
                if (r < f.registers.size()) f.registers[r] = std::move(v);
                ++r;
            };
            // The order of these tests fixes the register numbers. With flags 0x41, `this` lands
            // in register 1 and _root in register 2; with 0x45 the arguments array takes 2 and
            // _root moves to 3.
            if (fn.flags & 0x01) preload(this_value);
            if (fn.flags & 0x04) preload(Value::obj(make_array(args)));
            if (fn.flags & 0x10) preload(make_super(this_value, home));
            if (fn.flags & 0x40) preload(Value::of_clip(host.root_clip()));
            if (fn.flags & 0x80) {
                auto s = fn.scope.lock();
                preload(s && s->timeline ? Value::of_clip(host.parent(*s)) : Value{});
            }
            if (fn.flags & 0x100) preload(Value::obj(global));
        }
        // Skipped when the body doesn't mention the name, which saves an array on each call, and
        // when either 0x0C bit is set: the function then has the array in a register or has asked
        // not to have it.
        if (fn.uses_arguments && !(fn.v2 && (fn.flags & 0x0C))) {
            if (Object* a = make_array(args)) {
                put(a->members, key("callee"), fv);
                put(locals->members, key("arguments"), Value::obj(a));
            }
        }
        for (size_t i = 0; i < fn.params.size(); ++i) {
            // Parameters without an argument are undefined, and arguments beyond the parameters
            // are reached only through `arguments`. This comes after the preloads, so a parameter
            // assigned to the same register wins.
            Value a = i < args.size() ? args[i] : Value{};
            const auto& [reg, name] = fn.params[i];
            if (fn.v2 && reg != 0) {
                if (reg < f.registers.size()) f.registers[reg] = std::move(a);
            } else {
                put(locals->members, key(name), std::move(a));
            }
        }
        // The old depth is put back after the body, so text() sees the caller's depth again.
        const uint32_t outer_depth = std::exchange(depth_now, f.depth);
        Value result = exec(fn.code, f);
        depth_now = outer_depth;
        return result;
    }

    // `super` in a method found on `home`: lookups start at the prototype
    // above it, calls keep `this`.
    Value make_super(const Value& self, Object* home) {
        // Take B extending A, and b.f() found on B.prototype. `home` is B.prototype, so super_home
        // becomes A.prototype and super.f() finds A's method. Starting from the object b instead
        // would find B's method again and call it without end. Without a home the super object
        // finds nothing.
        Object* s = make_object();
        if (!s) return {};
        s->builtin = Builtin::Super;
        if (home) {
            const auto p = home->members.find("__proto__");
            s->super_home = p != home->members.end() && p->second.type == Type::Object ? p->second.object : nullptr;
        }
        s->super_this = self;
        return Value::obj(s);
    }

    // new ctor(args): an object whose prototype is the constructor's.
    Value construct(Frame& f, const Value& ctor, const std::string& name, std::vector<Value> args) {
        const std::string low = lower(name);
        const Builtin kind = ctor.type == Type::Object ? ctor.object->builtin : Builtin::None;
        if (kind == Builtin::Array || (ctor.type != Type::Object && low == "array")) {
            // One number is a length, not an element: new Array(3) has length 3 and no elements,
            // while new Array("3") holds the text "3".
            if (args.size() == 1 && args[0].type == Type::Number) {
                Object* a = make_array({});
                if (a) array_written(a, "length", args[0]);
                return Value::obj(a);
            }
            return Value::obj(make_array(args));
        }
        // These three give plain values, not wrapper objects, so typeof reports "string", "number"
        // or "boolean" even after `new`.
        if (kind == Builtin::String) return Value::str(args.empty() ? std::string() : text(args[0]));
        if (kind == Builtin::Number) return Value::num(args.empty() ? 0 : number(args[0]));
        if (kind == Builtin::Boolean) return Value::boolean(!args.empty() && truth(args[0]));
        Object* o = make_object();
        if (!o) return {};
        if (ctor.type == Type::Object && ctor.object->fn) {
            Object* proto = prototype_of(ctor.object);
            // Linked before the constructor runs, so its body can already call the methods of the
            // class. What the constructor returns is ignored, and a `ctor` that is no function
            // leaves a plain empty object.
            if (proto) put(o->members, "__proto__", Value::obj(proto));
            put(o->members, key("__constructor__"), ctor);
            call(ctor, Value::obj(o), std::move(args), f, proto);
        }
        return Value::obj(o);
    }

    // Methods of a text, worked out on characters so that indexes don't fall inside a UTF-8
    // sequence. An unknown name gives undefined. Missing arguments read as NaN, which the helpers
    // below turn into 0.
    Value string_method(const std::string& s8, const std::string& name, const std::vector<Value>& args) {
        const std::u32string s = chars(s8);
        const double size = double(s.size());
        auto arg = [&](size_t i) { return i < args.size() ? number(args[i]) : NAN; };
        // An index as Flash takes it: NaN is 0, kept within the text.
        auto clamp = [&](double d) { return std::isnan(d) ? 0.0 : std::clamp(std::trunc(d), 0.0, size); };
        // slice() counts a negative index from the end.
        auto from_end = [&](double d) { return std::isnan(d) ? 0.0 : d < 0 ? std::max(0.0, size + std::trunc(d)) : std::min(std::trunc(d), size); };
        auto sub = [&](double from, double to) { return Value::str(utf8(s.substr(size_t(from), to > from ? size_t(to - from) : 0))); };
        if (name == "toUpperCase" || name == "toLowerCase") {
            std::u32string out = s;
            // Maps character by character, so the length doesn't change; a letter whose upper case
            // would need two characters stays as it is.
            for (char32_t& c : out) c = char32_t(name == "toUpperCase" ? u_toupper(UChar32(c)) : u_tolower(UChar32(c)));
            return Value::str(utf8(out));
        }
        if (name == "charAt" || name == "charCodeAt") {
            const double i = std::isnan(arg(0)) ? 0 : std::trunc(arg(0));
            const bool inside = i >= 0 && i < size;
            if (name == "charAt") return Value::str(inside ? utf8(s.substr(size_t(i), 1)) : "");
            return Value::num(inside ? double(s[size_t(i)]) : NAN);
        }
        if (name == "indexOf" || name == "lastIndexOf") {
            if (args.empty()) return Value::num(-1);
            const std::u32string needle = chars(text(args[0]));
            size_t at;
            if (name == "indexOf") {
                at = s.find(needle, size_t(clamp(arg(1))));
            } else {
                const double from = args.size() > 1 ? arg(1) : size;
                // A negative start finds nothing. The test must come before the cast below, since
                // a negative double can't become a size_t.
                if (from < 0) return Value::num(-1);
                at = s.rfind(needle, std::isnan(from) ? s.size() : size_t(std::min(from, size)));
            }
            return Value::num(at == std::u32string::npos ? -1 : double(at));
        }
        if (name == "substr") {
            // substr takes a start and a count: on "hello", (1, 3) gives "ell" and (-3, 2) starts
            // at 5 - 3 = 2 and gives "ll". A negative count gives an empty text.
            const double from = from_end(arg(0));
            double n = args.size() > 1 ? arg(1) : size;
            if (std::isnan(n) || n < 0) n = 0;
            return sub(from, std::min(size, from + std::trunc(n)));
        }
        if (name == "substring") {
            double a = clamp(arg(0)), b = args.size() > 1 ? clamp(arg(1)) : size;
            // substring takes two positions in either order, so (3, 1) on "hello" is the same as
            // (1, 3) and gives "el". Negative positions count as 0, unlike in slice.
            if (a > b) std::swap(a, b);
            return sub(a, b);
        }
        if (name == "slice") {
            // slice counts negative positions from the end and doesn't swap them: on "hello", (-2)
            // gives "lo" and (3, 1) gives an empty text.
            const double a = from_end(arg(0)), b = args.size() > 1 ? from_end(arg(1)) : size;
            return sub(a, b);
        }
        if (name == "concat") {
            std::string out = s8;
            for (const auto& a : args) out += text(a);
            return Value::str(capped(out));
        }
        if (name == "split") {
            std::vector<Value> parts;
            if (args.empty() || args[0].type == Type::Undefined) {
                parts.push_back(Value::str(s8));
            } else {
                const std::u32string sep = chars(text(args[0]));
                const double limit = args.size() > 1 ? arg(1) : NAN;
                if (sep.empty()) {
                    // An empty separator cuts between characters. It needs its own branch, because
                    // find() matches an empty text at once and the loop below would not move
                    // forward.
                    for (char32_t c : s) parts.push_back(Value::str(utf8(std::u32string(1, c))));
                } else if (!s.empty()) {
                    for (size_t at = 0;;) {
                        const size_t hit = s.find(sep, at);
                        // The piece after the last separator is added too, even when empty: "a,b,"
                        // gives "a", "b" and "".
                        parts.push_back(Value::str(utf8(s.substr(at, hit == std::u32string::npos ? std::u32string::npos : hit - at))));
                        if (hit == std::u32string::npos || parts.size() >= limits.max_members) break;
                        at = hit + sep.size();
                    }
                }
                if (!std::isnan(limit) && limit >= 0 && double(parts.size()) > limit) parts.resize(size_t(limit));
            }
            return Value::obj(make_array(parts));
        }
        if (name == "toString" || name == "valueOf") return Value::str(s8);
        return {};
    }

    Value math_method(const std::string& name, const std::vector<Value>& args) {
        auto arg = [&](size_t i) { return i < args.size() ? number(args[i]) : NAN; };
        const double x = arg(0), y = arg(1);
        if (name == "floor") return Value::num(std::floor(x));
        if (name == "ceil") return Value::num(std::ceil(x));
        // Halves go up, toward positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round
        // would give -3.
        if (name == "round") return Value::num(std::floor(x + 0.5));
        if (name == "abs") return Value::num(std::abs(x));
        if (name == "sqrt") return Value::num(std::sqrt(x));
        if (name == "pow") return Value::num(std::pow(x, y));
        if (name == "exp") return Value::num(std::exp(x));
        if (name == "log") return Value::num(std::log(x));
        if (name == "sin") return Value::num(std::sin(x));
        if (name == "cos") return Value::num(std::cos(x));
        if (name == "tan") return Value::num(std::tan(x));
        if (name == "asin") return Value::num(std::asin(x));
        if (name == "acos") return Value::num(std::acos(x));
        if (name == "atan") return Value::num(std::atan(x));
        if (name == "atan2") return Value::num(std::atan2(x, y));
        // Keeps the top 53 bits and divides by 2^53, so the result is at least 0 and below 1 and
        // each step is exact in a double.
        if (name == "random") return Value::num(double(next_random() >> 11) / 9007199254740992.0);
        if (name == "min" || name == "max") {
            // With no arguments the start value is returned, so min() is Infinity and max() is
            // -Infinity. One NaN argument makes the result NaN.
            double out = name == "min" ? INFINITY : -INFINITY;
            for (size_t i = 0; i < args.size(); ++i) {
                const double v = number(args[i]);
                if (std::isnan(v)) return Value::num(NAN);
                out = name == "min" ? std::min(out, v) : std::max(out, v);
            }
            return Value::num(out);
        }
        return {};
    }

    uint64_t next_random() {
        random_state ^= random_state << 13;
        random_state ^= random_state >> 7;
        random_state ^= random_state << 17;
        return random_state;
    }

    // Array.sort's order: a compare function, or the options (numeric,
    // descending, case-insensitive, unique, indexes returned).
    Value sort(Frame& f, Object* a, const std::vector<Value>& args) {
        // Works on a copy, so a compare function that changes the array can't disturb the sort.
        // The sorted copy then replaces whatever the function wrote.
        std::vector<Value> values = items(a);
        Value compare;
        uint32_t options = 0;
        for (const auto& v : args) {
            if (v.type == Type::Object && v.object->fn) compare = v;
            else if (v.type == Type::Number) options = uint32_t(to_int32(v.number));
        }
        auto before = [&](const Value& x, const Value& y) {
            // The script's function decides alone when given; the numeric, case and descending
            // options are then not looked at. A negative result puts x first.
            if (compare.type == Type::Object) return number(call(compare, Value{}, {x, y}, f)) < 0;
            bool lt, gt;
            if (options & 16) {
                const double p = number(x), q = number(y);
                lt = p < q;
                gt = p > q;
            } else {
                // Without the numeric option elements compare as text, so [10, 9, 1] sorts to 1,
                // 10, 9.
                std::string p = text(x), q = text(y);
                if (options & 1) {
                    p = lower(p);
                    q = lower(q);
                }
                lt = p < q;
                gt = p > q;
            }
            return (options & 2) ? gt : lt;
        };
        // Indices, merged in runs: any compare function gives an order.
        std::vector<size_t> order(values.size()), spare(values.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // A merge sort by hand, because std::sort has undefined behaviour when the order
        // contradicts itself, as a script's function may. Here such a function can only give an
        // odd order. Ties take the left element, so equal elements keep their order. A stop ends
        // between passes, when `order` still holds each index once.
        for (size_t width = 1; width < order.size() && !stopped; width *= 2) {
            for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
                const size_t mid = std::min(lo + width, order.size()), hi = std::min(lo + 2 * width, order.size());
                size_t i = lo, j = mid, k = lo;
                while (i < mid && j < hi) spare[k++] = before(values[order[j]], values[order[i]]) ? order[j++] : order[i++];
                while (i < mid) spare[k++] = order[i++];
                while (j < hi) spare[k++] = order[j++];
            }
            order.swap(spare);
        }
        // After sorting, equal elements are neighbours, so comparing pairs is enough. Any tie
        // gives 0 and leaves the array as it was.
        if (options & 4)
            for (size_t i = 1; i < order.size(); ++i)
                if (!before(values[order[i - 1]], values[order[i]]) && !before(values[order[i]], values[order[i - 1]]))
                    return Value::num(0);
        std::vector<Value> sorted;
        for (size_t i : order) sorted.push_back(options & 8 ? Value::num(double(i)) : values[i]);
        // Returns the old positions in sorted order and leaves the array alone: for [30, 10, 20]
        // with options 24 the result is [1, 2, 0].
        if (options & 8) return Value::obj(make_array(sorted));
        set_items(a, sorted);
        return Value::obj(a);
    }

    // Methods read the elements into a list, change that, and write it back where the array itself
    // should change. Undefined means the name wasn't known, which call_method relies on; pop and
    // shift are its two exceptions, as they can return an undefined element.
    Value array_method(Frame& f, Object* a, const std::string& name, const std::vector<Value>& args) {
        std::vector<Value> v = items(a);
        const double size = double(v.size());
        auto index = [&](size_t i, double dflt) {
            double d = i < args.size() ? number(args[i]) : dflt;
            if (std::isnan(d)) d = 0;
            d = std::trunc(d);
            // Negative positions count from the end and the rest stop at the length, so the
            // iterator sums below stay inside the list. For four elements, slice(1, -1) runs from
            // 1 to 3 and gives the middle two.
            return d < 0 ? std::max(0.0, size + d) : std::min(d, size);
        };
        if (name == "push" || name == "unshift") {
            v.insert(name == "push" ? v.end() : v.begin(), args.begin(), args.end());
            set_items(a, v);
            return Value::num(double(length(a)));
        }
        if (name == "pop" || name == "shift") {
            if (v.empty()) return {};
            Value out = name == "pop" ? v.back() : v.front();
            v.erase(name == "pop" ? v.end() - 1 : v.begin());
            set_items(a, v);
            return out;
        }
        if (name == "join" || name == "toString") {
            join_left = limits.max_members;
            const std::string sep = name == "join" && !args.empty() && args[0].type != Type::Undefined ? text(args[0]) : ",";
            return Value::str(capped(join(a, sep)));
        }
        if (name == "slice") {
            const double from = index(0, 0), to = index(1, size);
            return Value::obj(make_array(to > from ? std::vector<Value>(v.begin() + long(from), v.begin() + long(to)) : std::vector<Value>{}));
        }
        if (name == "splice") {
            const size_t from = size_t(index(0, 0));
            double n = args.size() > 1 ? number(args[1]) : size - double(from);
            // The count is held to what lies after `from`: on four elements, splice(1, 9) removes
            // three. NaN and negative counts remove nothing, though new elements are still
            // inserted.
            n = std::isnan(n) || n < 0 ? 0 : std::min(std::trunc(n), size - double(from));
            std::vector<Value> removed(v.begin() + long(from), v.begin() + long(from + size_t(n)));
            v.erase(v.begin() + long(from), v.begin() + long(from + size_t(n)));
            if (args.size() > 2) v.insert(v.begin() + long(from), args.begin() + 2, args.end());
            set_items(a, v);
            return Value::obj(make_array(removed));
        }
        if (name == "concat") {
            for (const auto& x : args) {
                // An array argument adds its elements, one level deep; an array inside it stays an
                // array.
                if (x.type == Type::Object && x.object->array) {
                    const auto more = items(x.object);
                    v.insert(v.end(), more.begin(), more.end());
                } else {
                    v.push_back(x);
                }
                if (v.size() > limits.max_members) break;
            }
            return Value::obj(make_array(v));
        }
        if (name == "reverse") {
            std::reverse(v.begin(), v.end());
            set_items(a, v);
            return Value::obj(a);
        }
        if (name == "sort") return sort(f, a, args);
        return {};
    }

    // Calls a named method, or the value itself when the name is empty. A script's own function
    // found on a clip or ordinary object comes before the player's methods of that name. `home`
    // travels with the call so that `super` works inside the method.
    Value call_method(Frame& f, const Value& o, const std::string& name, std::vector<Value> args) {
        if (name.empty()) {
            // super(...): the constructor above the method's prototype.
            if (o.type == Type::Object && o.object->builtin == Builtin::Super) {
                Object* home = o.object->super_home;
                const Value* ctor = home ? find(home, key("constructor")) : nullptr;
                // Passing `home` on lets the parent constructor use super() itself. `this` stays
                // the object being made and doesn't become the super object.
                return ctor ? call(*ctor, o.object->super_this, std::move(args), f, home) : Value{};
            }
            return call(o, Value{}, std::move(args), f);
        }
        if (o.type == Type::String) return string_method(o.text, name, args);
        if (o.type == Type::Number) {
            if (name == "toString") {
                const double radix = args.empty() ? 10 : number(args[0]);
                if (radix == 10 || !std::isfinite(o.number) || radix < 2 || radix > 36) return Value::str(number_text(o.number));
                int64_t n = int64_t(std::trunc(o.number));
                const bool negative = n < 0;
                std::string out;
                // Digits come out lowest first and are put in front: 255 in radix 16 gives "f",
                // then "ff". The `out.empty()` test makes the loop run once for 0, which gives
                // "0". Fractions are dropped in radixes other than 10.
                for (uint64_t u = negative ? uint64_t(-n) : uint64_t(n); u > 0 || out.empty(); u /= uint64_t(radix))
                    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % uint64_t(radix)]);
                return Value::str(negative ? "-" + out : out);
            }
            return name == "valueOf" ? o : Value{};
        }
        if (o.type == Type::Boolean) return name == "toString" ? Value::str(text(o)) : name == "valueOf" ? o : Value{};
        if (o.type == Type::Clip) {
            Value m = get_member(o, name);
            // A function the script put on the clip wins, so a movie can replace play() or stop()
            // on one clip.
            if (m.type == Type::Object && m.object->fn) return call(m, o, std::move(args), f);
            auto c = o.clip.lock();
            if (!c || !c->timeline) return {};
            const std::string low = lower(name);
            const Value where = args.empty() ? Value{} : args[0];
            if (low == "play") host.control(*c, FrameControl::Play, 0, {}, false, f.chain);
            else if (low == "stop") host.control(*c, FrameControl::Stop, 0, {}, false, f.chain);
            else if (low == "nextframe") host.control(*c, FrameControl::Next, 0, {}, false, f.chain);
            else if (low == "prevframe") host.control(*c, FrameControl::Prev, 0, {}, false, f.chain);
            else if (low == "gotoandstop") goto_value(c, where, false, f.chain);
            else if (low == "gotoandplay") goto_value(c, where, true, f.chain);
            else if (low == "getbytesloaded" || low == "getbytestotal") return Value::num(1);
            else if (low == "tostring") return Value::str(text(o));
            return {};
        }
        if (o.type != Type::Object) return {};
        Object* obj = o.object;
        switch (obj->builtin) {
            case Builtin::ExternalInterface:
                if (name == "addCallback") return Value::boolean(publish(args));
                if (name == "call") return Value::null();
                return {};
            case Builtin::Math: return math_method(name, args);
            case Builtin::String:
                if (name == "fromCharCode") {
                    std::string out;
                    for (const auto& a : args) put_utf8(out, char32_t(uint32_t(to_int32(number(a))) & 0xFFFF));
                    return Value::str(capped(out));
                }
                break;
            case Builtin::Super: {
                Object* home = nullptr;
                const Value* m = obj->super_home ? find(obj->super_home, key(name), &home) : nullptr;
                return m ? call(*m, obj->super_this, std::move(args), f, home) : Value{};
            }
            default: break;
        }
        Object* home = nullptr;
        if (const Value* m = find(obj, key(name), &home); m && m->type == Type::Object && m->object->fn)
            return call(*m, o, std::move(args), f, home);
        if (obj->fn && (name == "call" || name == "apply")) {
            // A null first argument means no `this`, and the function then falls back to its
            // defining timeline.
            const Value self = args.empty() || args[0].type == Type::Null ? Value{} : args[0];
            std::vector<Value> rest;
            if (name == "call" && args.size() > 1) rest.assign(args.begin() + 1, args.end());
            // apply takes its arguments from an array. Something else in that place means a call
            // without arguments.
            if (name == "apply" && args.size() > 1 && args[1].type == Type::Object && args[1].object->array)
                rest = items(args[1].object);
            return call(o, self, std::move(rest), f);
        }
        if (obj->array) {
            if (Value r = array_method(f, obj, name, args); r.type != Type::Undefined || name == "pop" || name == "shift")
                return r;
        }
        if (name == "hasOwnProperty") return Value::boolean(!args.empty() && obj->members.contains(key(text(args[0]))));
        if (name == "toString") return Value::str(text(o));
        if (name == "valueOf") return o;
        return {};
    }

    // ExternalInterface.addCallback(name, instance, function).
    bool publish(const std::vector<Value>& args) {
        if (args.size() < 3 || args[0].type != Type::String || args[0].text.empty()) return false;
        if (args[2].type != Type::Object || !args[2].object->fn) return false;
        // The cap applies to new names only, so a script can still replace a callback it has
        // already published.
        if (!published.contains(args[0].text) && published.size() >= limits.max_callbacks) return false;
        // Stored as function, then `this`, the reverse of the script's argument order.
        published[args[0].text] = {args[2], args[1]};
        return true;
    }

    // setInterval(function, ms, args...) or (object, "method", ms, args...);
    // setTimeout runs once.
    Value add_timer(std::vector<Value> args, bool repeat) {
        if (timers.size() >= limits.max_timers || args.empty()) return {};
        Timer t;
        t.repeat = repeat;
        size_t at = 1;
        // A function comes first in the tests because it is an object too, and the other form
        // would take it for the owner of a method.
        if (args[0].type == Type::Object && args[0].object->fn) {
            t.fn = args[0];
        } else if (args.size() > 1 && (args[0].type == Type::Object || args[0].type == Type::Clip)) {
            t.self = args[0];
            t.method = text(args[1]);
            at = 2;
        } else {
            return {};
        }
        const double ms = at < args.size() ? number(args[at]) : NAN;
        // At least 10 ms, also when the delay is missing or NaN. Without a floor, a delay of 0
        // would make the timer due again at once.
        t.interval = std::isfinite(ms) ? std::max(ms, 10.0) : 10.0;
        // What follows the delay goes to the function: for (obj, "m", 50, 7) `at` is 2 and the
        // arguments start at index 3. The min() covers a call without a delay.
        t.args.assign(args.begin() + long(std::min(at + 1, args.size())), args.end());
        t.due = host.now_ms() + t.interval;
        const int id = next_timer++;
        timers.emplace(id, std::move(t));
        return Value::num(id);
    }

    void run_timers(int chain) {
        if (stopped || timers.empty()) return;
        // Must come before the first timer call, while no script value is held on the C++ stack.
        // Nothing below collects again.
        maybe_collect();
        const double now = host.now_ms();
        // The ids are copied because a timer's code can add or clear timers while the loop runs.
        // Timers added now wait for the next call.
        std::vector<int> ids;
        for (const auto& [id, t] : timers) ids.push_back(id);
        for (int id : ids) {
            // Each timer runs as often as it is due, up to 16 times a frame.
            for (int n = 0; n < 16 && !stopped; ++n) {
                // Looked up afresh for each run, since the previous run may have cleared this
                // timer. The next due time counts from the last one, not from now, so the pace
                // holds. With an interval of 10 ms and 200 ms gone by, 16 of 20 runs happen now
                // and the others stay due.
                auto it = timers.find(id);
                if (it == timers.end() || it->second.due > now) break;
                // A copy, since a one-shot timer is erased before it runs and a repeating one may
                // clear itself while running.
                Timer t = it->second;
                if (t.repeat)
                    it->second.due += t.interval;
                else
                    timers.erase(it);
                steps_left = limits.steps_per_run;
                Frame caller;
                caller.chain = chain;
                if (t.method.empty())
                    call(t.fn, Value{}, t.args, caller);
                else
                    call_method(caller, t.self, t.method, t.args);
                thrown.reset();
            }
        }
    }

    Value call_global(Frame& f, const std::string& name, std::vector<Value> args) {
        // A function the script defined under this name wins over the player's function. The
        // built-in names below ignore case in each version.
        Value fn = get_variable(f, name);
        if (fn.type == Type::Object && fn.object->fn) return call(fn, Value{}, std::move(args), f);
        const Value a = args.empty() ? Value{} : args[0];
        const std::string low = lower(name);
        if (low == "string") return Value::str(text(a));
        if (low == "number") return Value::num(number(a));
        if (low == "boolean") return Value::boolean(truth(a));
        if (low == "array") return construct(f, fn, name, std::move(args));
        if (low == "object") return a.type == Type::Object || a.type == Type::Clip ? a : construct(f, Value{}, name, {});
        if (low == "isnan") return Value::boolean(std::isnan(number(a)));
        if (low == "isfinite") return Value::boolean(std::isfinite(number(a)));
        if (low == "int") return Value::num(std::isfinite(number(a)) ? std::trunc(number(a)) : 0);
        if (low == "parseint") return Value::num(parse_int(text(a), args.size() > 1 ? number(args[1]) : NAN));
        if (low == "parsefloat") return Value::num(parse_float(text(a)));
        if (low == "setinterval" || low == "settimeout") return add_timer(std::move(args), low == "setinterval");
        if (low == "clearinterval" || low == "cleartimeout") {
            const double id = number(a);
            if (std::isfinite(id)) timers.erase(int(id));
            return {};
        }
        if (low == "escape") {
            std::string out;
            // Works on the UTF-8 bytes, so "a b" gives "a%20b" and "é" gives "%C3%A9". unescape
            // below puts the bytes back together.
            for (unsigned char c : text(a)) {
                if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out += char(c);
                else out += fmt::format("%{:02X}", c);
            }
            return Value::str(capped(out));
        }
        if (low == "unescape") {
            const std::string t = text(a);
            std::string out;
            for (size_t i = 0; i < t.size(); ++i) {
                // A percent sign without two hexadecimal digits after it is kept as it stands.
                if (t[i] == '%' && i + 2 < t.size() && std::isxdigit(uint8_t(t[i + 1])) && std::isxdigit(uint8_t(t[i + 2]))) {
                    out += char(std::stoi(t.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    out += t[i];
                }
            }
            return Value::str(out);
        }
        if (low == "targetpath") {
            auto c = a.type == Type::Clip ? a.clip.lock() : nullptr;
            return c && c->timeline ? Value::str(host.path(*c)) : Value{};
        }
        return {};
    }

    // ----- the interpreter -----

    // How a run of records ended: off its end, by a return or a throw, or
    // by a branch to a record outside it.
    enum class Flow { Normal, Return, Throw, Jump };
    // How a run ended and what it carries: `value` is set for Return and Throw, `target` for Jump,
    // as an offset into the whole list and not into the block that ended.
    struct Completion {
        Flow flow = Flow::Normal;
        Value value;
        size_t target = 0;
    };

    Value exec(Code code, Frame& f) {
        std::vector<Value> stack;
        // Each call gets a stack of its own, so a function can't pop its caller's values. Over the
        // whole list no Jump can come back, because branch_to keeps targets within the code.
        Completion c = run(code, 0, code.size(), f, stack);
        if (c.flow == Flow::Throw) thrown = std::move(c.value);
        return c.flow == Flow::Return ? std::move(c.value) : Value{};
    }

    // Runs the records of code[begin, end), a with or try block inside a
    // list or the whole of it.
    Completion run(Code code, size_t begin, size_t end, Frame& f, std::vector<Value>& stack) {
        auto pop = [&] {
            // Popping an empty stack gives undefined, so an operation with too few operands still
            // has something to work on.
            if (stack.empty()) return Value{};
            Value v = std::move(stack.back());
            stack.pop_back();
            return v;
        };
        auto push = [&](Value v) {
            // A push beyond the cap is dropped, which bounds the memory a loop of pushes can take.
            if (stack.size() < limits.max_stack) stack.push_back(std::move(v));
        };
        auto pop_args = [&] {
            const double n = number(pop());
            std::vector<Value> args;
            // The count comes from the script, so it is held to what the stack has; NaN and
            // negative counts give no arguments. The first value popped is the first argument.
            const size_t count = n > 0 ? size_t(std::min(n, double(stack.size()))) : 0;
            for (size_t i = 0; i < count; ++i) args.push_back(pop());
            return args;
        };
        // A branch: true when it leaves this run for the run that holds
        // its target (`out`); otherwise `pc_next` is the target. Past the
        // list's ends it goes to its end.
        auto branch_to = [&](size_t next, int16_t offset, size_t& pc_next, size_t& out) {
            int64_t to = int64_t(next) + offset;
            if (to < 0 || to > int64_t(code.size())) to = int64_t(code.size());
            // A branch may leave a with or try block for a record of the outer run. Its target is
            // then handed up, so that each block on the way can close itself, dropping its with
            // scope for example.
            if (size_t(to) < begin || size_t(to) > end) {
                out = size_t(to);
                return true;
            }
            pc_next = size_t(to);
            return false;
        };
        size_t pc = begin;
        while (pc < end) {
            // Set when a function called by the previous record threw. Checked before the next
            // record runs, so the undefined result of that call isn't used.
            if (thrown) {
                Completion c{Flow::Throw, std::move(*thrown)};
                thrown.reset();
                return c;
            }
            const uint8_t op = code[pc];
            // Ends this run alone. Inside a with or try block the outer run goes on past the
            // block.
            if (op == 0) break;
            // Running out leaves as Normal, and the runs and calls further out stop at this same
            // test, so everything unwinds without a special signal.
            if (stopped || steps_left == 0) return {};
            --steps_left;
            if (!host.count_action()) {
                stopped = true;
                return {};
            }
            // Records below 0x80 are a single byte. The others carry a 16-bit length, low byte
            // first. One that would reach past `end` stops the run, so a body lies inside this
            // block.
            size_t body = pc + 1, len = 0;
            if (op >= 0x80) {
                if (pc + 3 > end) break;
                len = size_t(code[pc + 1]) | (size_t(code[pc + 2]) << 8);
                body = pc + 3;
                if (body + len > end) break;
            }
            size_t next = body + len;
            Body r{code.subspan(body, len)};
            switch (op) {
                case 0x04: control(f, FrameControl::Next); break;
                case 0x05: control(f, FrameControl::Prev); break;
                case 0x06: control(f, FrameControl::Play); break;
                case 0x07: control(f, FrameControl::Stop); break;
                case 0x08: case 0x09: break;  // quality and sounds: nothing to do
                case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x3F: {
                    // The right operand is on top and comes off first. The comma sequences the two
                    // pops, so the order is fixed. These operations take numbers only; joining
                    // texts is left to 0x21 and 0x47.
                    const double b = number(pop()), a = number(pop());
                    const double v = op == 0x0A ? a + b : op == 0x0B ? a - b : op == 0x0C ? a * b : op == 0x0D ? a / b
                                                                                                              : std::fmod(a, b);
                    push(Value::num(v));
                    break;
                }
                case 0x0E: {
                    const double b = number(pop()), a = number(pop());
                    push(boolean(a == b));
                    break;
                }
                case 0x0F: {
                    const double b = number(pop()), a = number(pop());
                    push(boolean(a < b));
                    break;
                }
                case 0x10: case 0x11: {
                    const bool b = truth(pop()), a = truth(pop());
                    push(boolean(op == 0x10 ? a && b : a || b));
                    break;
                }
                case 0x12: push(boolean(!truth(pop()))); break;
                case 0x13: case 0x29: case 0x68: {
                    const std::string b = text(pop()), a = text(pop());
                    push(boolean(op == 0x13 ? a == b : op == 0x29 ? a < b : a > b));
                    break;
                }
                case 0x14: case 0x31: push(Value::num(double(chars(text(pop())).size()))); break;
                case 0x15: case 0x35: {
                    const double count = number(pop()), index = number(pop());
                    const std::u32string s = chars(text(pop()));
                    // Positions count from 1: on "hello", index 2 and count 3 start at offset 1
                    // and give "ell". Indexes below 1 and NaN start at the beginning, and a
                    // negative or infinite count takes the rest.
                    const size_t from = index > 1 ? size_t(std::min(index - 1, double(s.size()))) : 0;
                    const size_t n = std::isfinite(count) && count >= 0 ? size_t(std::min(count, double(s.size()))) : s.size();
                    push(Value::str(utf8(s.substr(from, n))));
                    break;
                }
                case 0x17: pop(); break;
                case 0x18: {
                    const double n = number(pop());
                    // NaN becomes 0, but an infinity stays what it is.
                    push(Value::num(std::isfinite(n) ? std::trunc(n) : (std::isnan(n) ? 0 : n)));
                    break;
                }
                case 0x1C: push(get_variable(f, text(pop()))); break;
                case 0x1D: {
                    Value v = pop();
                    set_variable(f, text(pop()), std::move(v));
                    break;
                }
                case 0x20: set_target(f, text(pop())); break;
                case 0x21: {
                    const std::string b = text(pop());
                    // The second operand was popped first, so it goes behind. The result is cut to
                    // the text limit, as a loop of joins would otherwise double a text without
                    // end.
                    push(Value::str(capped(text(pop()) + b)));
                    break;
                }
                case 0x22: {
                    const double index = number(pop());
                    auto c = resolve(text(pop()), current(f));
                    push(c && std::isfinite(index) && index >= 0 && index < 22 ? host.property(*c, int(index)) : Value{});
                    break;
                }
                case 0x23: {
                    Value v = pop();
                    const double index = number(pop());
                    auto c = resolve(text(pop()), current(f));
                    if (c && std::isfinite(index) && index >= 0 && index < 22) host.set_property(*c, int(index), v);
                    break;
                }
                case 0x26: {
                    const Value v = pop();
                    // Written out here because text() gives an empty text for undefined before
                    // version 7.
                    host.trace(v.type == Type::Undefined ? "undefined" : text(v));
                    break;
                }
                case 0x2A: return {Flow::Throw, pop()};
                case 0x2B: {
                    const Value o = pop(), ctor = pop();
                    push(instance_of(o, ctor) ? o : Value::null());
                    break;
                }
                case 0x2C: {
                    pop();
                    pop_args();
                    break;
                }
                case 0x30: {
                    const double max = number(pop());
                    const uint64_t v = next_random();
                    // From 0 up to but not including `max`: 6 gives 0 to 5. The cap at 1e9 keeps
                    // the cast in range, and a maximum below 1 or NaN gives 0 with no division by
                    // zero.
                    push(Value::num(std::isfinite(max) && max >= 1 ? double(v % uint64_t(std::min(max, 1e9))) : 0));
                    break;
                }
                case 0x32: case 0x36: {
                    const std::u32string s = chars(text(pop()));
                    push(Value::num(s.empty() ? 0 : double(op == 0x32 && version < 6 ? s[0] & 0xFF : s[0])));
                    break;
                }
                case 0x33: case 0x37: {
                    const uint32_t n = uint32_t(to_int32(number(pop())));
                    std::string out;
                    // Before version 6 a character is one byte. 233 gives the byte E9, which
                    // chars() reads back as 233 because it isn't valid UTF-8 by itself.
                    if (op == 0x33 && version < 6)
                        out = std::string(1, char(uint8_t(n)));
                    else
                        put_utf8(out, char32_t(n & 0x1FFFFF));
                    push(Value::str(out));
                    break;
                }
                case 0x34: push(Value::num(std::floor(host.now_ms()))); break;
                case 0x3A: {
                    const std::string name = text(pop());
                    const Value o = pop();
                    // Built-in objects refuse, so a script can't remove their constants.
                    if (o.type == Type::Object && o.object->builtin == Builtin::None)
                        push(Value::boolean(o.object->members.erase(key(name)) > 0));
                    else if (auto c = o.type == Type::Clip ? o.clip.lock() : nullptr)
                        push(Value::boolean(c->vars.erase(key(name)) > 0));
                    else
                        push(Value::boolean(false));
                    break;
                }
                case 0x3B: {
                    const std::string k = key(text(pop()));
                    // A local goes first, and the clip's variable of the same name is touched only
                    // if there was no such local.
                    bool gone = f.locals && f.locals->members.erase(k) > 0;
                    if (auto c = current(f); !gone && c) gone = c->vars.erase(k) > 0;
                    push(Value::boolean(gone));
                    break;
                }
                case 0x3C: {
                    Value v = pop();
                    define_local(f, text(pop()), std::move(v));
                    break;
                }
                case 0x41: {
                    const std::string name = text(pop());
                    // In a function, `var x;` must not wipe an x that already exists, such as a
                    // parameter.
                    if (!f.locals || !f.locals->members.contains(key(name))) define_local(f, name, Value{});
                    break;
                }
                case 0x3D: {
                    const std::string name = text(pop());
                    push(call_global(f, name, pop_args()));
                    break;
                }
                case 0x3E: return {Flow::Return, pop()};
                case 0x40: {
                    const std::string name = text(pop());
                    std::vector<Value> args = pop_args();
                    push(construct(f, get_variable(f, name), name, std::move(args)));
                    break;
                }
                case 0x53: {
                    const Value name = pop();
                    const Value o = pop();
                    std::vector<Value> args = pop_args();
                    // Without a name the popped value is itself the constructor; with one, the
                    // constructor is that member of it.
                    const bool unnamed = name.type == Type::Undefined || (name.type == Type::String && name.text.empty());
                    const std::string n = unnamed ? std::string() : text(name);
                    push(construct(f, unnamed ? o : get_member(o, n), n, std::move(args)));
                    break;
                }
                case 0x42: push(Value::obj(make_array(pop_args()))); break;
                case 0x43: {
                    const double n = number(pop());
                    Object* o = make_object();
                    const size_t pairs = n > 0 ? size_t(std::min(n, double(stack.size()))) : 0;
                    // The pairs are popped even when no object could be made, so the stack is
                    // level for the records that follow.
                    for (size_t i = 0; i < pairs && !stack.empty(); ++i) {
                        Value v = pop();
                        const std::string name = text(pop());
                        if (o) put(o->members, key(name), std::move(v));
                    }
                    push(Value::obj(o));
                    break;
                }
                case 0x44: {
                    const Value v = pop();
                    // Indexed by the value's type, so the order has to match the enumerators of
                    // Value::Type. Functions are objects by type and need their own test.
                    static constexpr const char* kNames[] = {"undefined", "null", "boolean", "number", "string", "object", "movieclip"};
                    push(Value::str(v.type == Type::Object && v.object->fn ? "function" : kNames[int(v.type)]));
                    break;
                }
                case 0x45: {
                    const Value v = pop();
                    auto c = v.type == Type::Clip ? v.clip.lock() : nullptr;
                    push(c && c->timeline ? Value::str(host.path(*c)) : Value{});
                    break;
                }
                case 0x46: case 0x55: {
                    const Value o = op == 0x46 ? get_variable(f, text(pop())) : pop();
                    // The null marks the end: it lies under the names, and the script's loop stops
                    // when it pops it.
                    push(Value::null());
                    // The loop pops them: the first visited goes on top.
                    auto names = enumerate(o);
                    for (auto it = names.rbegin(); it != names.rend(); ++it) push(Value::str(std::move(*it)));
                    break;
                }
                case 0x47: {
                    const Value b = pop(), a = pop();
                    // One text, object or clip is enough to join: 1 + "2" is "12" and [1, 2] + 3
                    // is "1,23". Otherwise the values add as numbers, so true + 1 is 2.
                    if (primitive_string(a) || primitive_string(b))
                        push(Value::str(capped(text(a) + text(b))));
                    else
                        push(Value::num(number(a) + number(b)));
                    break;
                }
                case 0x48: case 0x67: {
                    const Value b = pop(), a = pop();
                    // Greater-than is less-than with the operands swapped, so a NaN gives
                    // undefined both ways.
                    push(op == 0x48 ? less(a, b) : less(b, a));
                    break;
                }
                case 0x49: {
                    const Value b = pop(), a = pop();
                    push(Value::boolean(loose_equal(a, b)));
                    break;
                }
                case 0x66: {
                    const Value b = pop(), a = pop();
                    push(Value::boolean(strict_equal(a, b)));
                    break;
                }
                case 0x4A: push(Value::num(number(pop()))); break;
                case 0x4B: push(Value::str(text(pop()))); break;
                case 0x4C:
                    if (!stack.empty()) push(Value(stack.back()));
                    break;
                case 0x4D:
                    if (stack.size() >= 2) std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
                    break;
                case 0x4E: {
                    const std::string name = text(pop());
                    push(get_member(pop(), name));
                    break;
                }
                case 0x4F: {
                    Value v = pop();
                    const std::string name = text(pop());
                    set_member(pop(), name, std::move(v));
                    break;
                }
                case 0x50: push(Value::num(number(pop()) + 1)); break;
                case 0x51: push(Value::num(number(pop()) - 1)); break;
                case 0x52: {
                    const Value name = pop();
                    const Value o = pop();
                    std::vector<Value> args = pop_args();
                    push(call_method(f, o, name.type == Type::Undefined ? std::string() : text(name), std::move(args)));
                    break;
                }
                case 0x54: {
                    const Value ctor = pop(), o = pop();
                    push(Value::boolean(instance_of(o, ctor)));
                    break;
                }
                case 0x69: {
                    const Value super_class = pop(), sub_class = pop();
                    if (super_class.type != Type::Object || sub_class.type != Type::Object || !super_class.object->fn ||
                        !sub_class.object->fn)
                        break;
                    Object* proto = make_object();
                    if (!proto) break;
                    // The subclass gets a fresh prototype linked to the parent's. Sharing the
                    // parent's own would put the subclass's methods on the parent. This replaces
                    // the old `prototype`, so methods must be added after it.
                    if (Object* base = prototype_of(super_class.object)) put(proto->members, "__proto__", Value::obj(base));
                    put(proto->members, key("__constructor__"), super_class);
                    put(sub_class.object->members, key("prototype"), Value::obj(proto));
                    break;
                }
                case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: {
                    const int32_t b = to_int32(number(pop())), a = to_int32(number(pop()));
                    double v = 0;
                    switch (op) {
                        case 0x60: v = a & b; break;
                        case 0x61: v = a | b; break;
                        case 0x62: v = a ^ b; break;
                        case 0x63: v = int32_t(uint32_t(a) << (b & 31)); break;
                        // Shifted as unsigned, because a bit moved into the sign of a signed
                        // number was not always defined in C++. The count uses its low five bits,
                        // so a shift by 33 is a shift by 1.
                        case 0x64: v = a >> (b & 31); break;
                        // Here the unsigned value itself is the result, so -1 shifted by 0 gives
                        // 4294967295.
                        default: v = uint32_t(a) >> (b & 31); break;
                    }
                    push(Value::num(v));
                    break;
                }
                case 0x81: control(f, FrameControl::Goto, r.u16()); break;
                case 0x83: {
                    const std::string url = r.str();
                    fscommand(url, r.str());
                    break;
                }
                case 0x87: {
                    const uint8_t reg = r.u8();
                    // The value stays on the stack as well. A register number the function doesn't
                    // have is ignored.
                    if (reg < f.registers.size() && !stack.empty()) f.registers[reg] = stack.back();
                    break;
                }
                case 0x88: {
                    auto pool = std::make_shared<std::vector<std::string>>();
                    const uint16_t n = r.u16();
                    for (uint32_t i = 0; i < n && r.left() > 0; ++i) pool->push_back(r.str());
                    // A new pool replaces the old one and never edits it, since functions made
                    // earlier share the old one.
                    f.pool = std::move(pool);
                    break;
                }
                case 0x8B: set_target(f, r.str()); break;
                case 0x8C: control(f, FrameControl::GotoLabel, 0, lower(r.str())); break;
                case 0x8D: pop(); break;
                case 0x8E: case 0x9B: {
                    Function fn;
                    fn.v2 = op == 0x8E;
                    const std::string name = r.str();
                    const uint16_t params = r.u16();
                    if (fn.v2) {
                        fn.registers = r.u8();
                        fn.flags = r.u16();
                    }
                    for (uint32_t i = 0; i < params && r.left() > 0; ++i) {
                        const uint8_t reg = fn.v2 ? r.u8() : 0;
                        fn.params.emplace_back(reg, r.str());
                    }
                    const size_t size = r.u16();
                    // The body lies behind the record, not in it, and is held to the end of this
                    // run. The function sees just this span as its code, so its branches can't
                    // leave it.
                    const size_t stop_at = std::min(end, next + size);
                    fn.code = code.subspan(next, stop_at - next);
                    // The clip the code belongs to, not the one tellTarget points at.
                    fn.scope = f.clip;
                    // A function made in a function sees its locals, and
                    // those of the functions around that one: the
                    // activation moves to an object that outlives the call.
                    if (f.locals && f.locals_on_stack) {
                        if (Object* kept = make_object()) {
                            // The members move over whole, and later locals of this call go to the
                            // same object. Both the call and its closures therefore see each
                            // other's changes. If no object can be made, the closure goes without
                            // these locals.
                            kept->members = std::move(f.locals->members);
                            f.locals = kept;
                            f.locals_on_stack = false;
                        }
                    }
                    fn.scopes = f.scopes;
                    if (f.locals && !f.locals_on_stack) fn.scopes.push_back(f.locals);
                    // Drops the outermost activation, so functions nested ever deeper don't carry
                    // an ever longer list.
                    if (fn.scopes.size() > limits.max_depth) fn.scopes.erase(fn.scopes.begin());
                    fn.pool = f.pool;
                    // The name can be in the body as plain bytes or only in the pool, where the
                    // body refers to it by index, so both are searched.
                    fn.uses_arguments = mentions(fn.code, "arguments") ||
                                        (f.pool && std::find(f.pool->begin(), f.pool->end(), "arguments") != f.pool->end());
                    // Defining a function must not run it, so the body is stepped over.
                    next = stop_at;
                    Object* o = make_object();
                    if (o) o->fn = std::move(fn);
                    if (name.empty())
                        push(Value::obj(o));
                    else if (o)
                        define_local(f, name, Value::obj(o));
                    break;
                }
                case 0x8F: {
                    const uint8_t flags = r.u8();
                    const size_t try_size = r.u16(), catch_size = r.u16(), finally_size = r.u16();
                    const bool in_register = flags & 4;
                    const uint8_t reg = in_register ? r.u8() : 0;
                    const std::string catch_name = in_register ? std::string() : r.str();
                    const size_t try_end = std::min(end, next + try_size);
                    // An absent catch or finally part takes no room, whatever size the record
                    // gives for it. Both ends are held to this run.
                    const size_t catch_end = std::min(end, try_end + ((flags & 1) ? catch_size : 0));
                    const size_t block_end = std::min(end, catch_end + ((flags & 2) ? finally_size : 0));
                    if (blocks_open >= limits.max_blocks) {
                        // Too many open blocks: the whole statement is skipped, its catch and
                        // finally parts too.
                        next = block_end;
                        break;
                    }
                    ++blocks_open;
                    Completion c = run(code, next, try_end, f, stack);
                    if (c.flow == Flow::Throw && (flags & 1)) {
                        if (in_register) {
                            if (reg < f.registers.size()) f.registers[reg] = c.value;
                        } else if (f.locals) {
                            define_local(f, catch_name, c.value);
                        } else {
                            set_variable(f, catch_name, c.value);
                        }
                        c = run(code, try_end, catch_end, f, stack);
                    }
                    // A pending throw is set aside first; run() would otherwise see it before the
                    // first record of the finally part and leave at once. It is put back if that
                    // part ends normally.
                    if (flags & 2) {
                        // A finally block runs whatever came before, and a
                        // return, throw or branch out of it wins.
                        std::optional<Value> was_thrown = std::exchange(thrown, std::nullopt);
                        Completion after = run(code, catch_end, block_end, f, stack);
                        if (after.flow != Flow::Normal) c = std::move(after);
                        else if (was_thrown) thrown = std::move(was_thrown);
                    }
                    --blocks_open;
                    // Tested after the counter is lowered, so blocks_open is right again even when
                    // a run is cut off.
                    if (stopped) return {};
                    if (!resume(c, begin, end, block_end, next)) return c;
                    break;
                }
                case 0x94: {
                    const size_t size = r.u16();
                    const size_t block_end = std::min(end, next + size);
                    const Value scope = pop();
                    if (blocks_open >= limits.max_blocks || (scope.type != Type::Object && scope.type != Type::Clip)) {
                        // Without an object or clip there is nothing to look names up in, so the
                        // block's records are skipped and not run in the outer scope.
                        next = block_end;
                        break;
                    }
                    ++blocks_open;
                    f.withs.push_back(scope);
                    Completion c = run(code, next, block_end, f, stack);
                    // Taken off before the completion is looked at, so the scope is gone however
                    // the block ended: by its end, a return, a throw or a branch.
                    f.withs.pop_back();
                    --blocks_open;
                    if (stopped) return {};
                    if (!resume(c, begin, end, block_end, next)) return c;
                    break;
                }
                case 0x96:
                    // One record can push several values, each with a type byte in front, so it is
                    // read until its body is used up.
                    while (r.left() > 0) {
                        const uint8_t type = r.u8();
                        switch (type) {
                            case 0: push(Value::str(r.str())); break;
                            case 1: {
                                const uint32_t bits = r.u32();
                                float v;
                                std::memcpy(&v, &bits, 4);
                                push(Value::num(v));
                                break;
                            }
                            case 2: push(Value::null()); break;
                            case 3: push(Value{}); break;
                            case 4: {
                                const uint8_t reg = r.u8();
                                push(reg < f.registers.size() ? f.registers[reg] : Value{});
                                break;
                            }
                            case 5: push(Value::boolean(r.u8() != 0)); break;
                            case 6: {
                                // The high half is stored first, each half with its low byte
                                // first. Halves 0x3FF00000 and 0 make 1.0.
                                const uint64_t hi = r.u32(), lo = r.u32();
                                const uint64_t bits = (hi << 32) | lo;
                                double v;
                                std::memcpy(&v, &bits, 8);
                                push(Value::num(v));
                                break;
                            }
                            case 7: push(Value::num(double(int32_t(r.u32())))); break;
                            case 8: case 9: {
                                const uint16_t i = type == 8 ? r.u8() : r.u16();
                                // An index past the pool, or no pool at all, pushes undefined, so
                                // the stack keeps its expected height.
                                push(f.pool && i < f.pool->size() ? Value::str((*f.pool)[i]) : Value{});
                                break;
                            }
                            // The size of an unknown type isn't known, so the values after it
                            // can't be found and the rest of the record is dropped.
                            default: r.pos = r.d.size(); break;
                        }
                    }
                    break;
                case 0x99: {
                    size_t out = 0;
                    // The offset counts from the end of this record, so 0 goes to the next one and
                    // a negative offset loops back.
                    if (branch_to(next, int16_t(r.u16()), next, out)) return {Flow::Jump, {}, out};
                    break;
                }
                case 0x9A: {
                    const std::string target = text(pop());
                    const std::string url = text(pop());
                    fscommand(url, target);
                    break;
                }
                case 0x9D: {
                    const int16_t offset = int16_t(r.u16());
                    size_t out = 0;
                    // The condition is popped whether or not the branch is taken.
                    if (truth(pop()) && branch_to(next, offset, next, out)) return {Flow::Jump, {}, out};
                    break;
                }
                case 0x9E: pop(); break;
                case 0x9F: {
                    const uint8_t flags = r.u8();
                    // The extra two bytes are in the record only when the flag is set. They give a
                    // number of frames added to the target.
                    const uint32_t bias = (flags & 2) ? r.u16() : 0;
                    const Value where = pop();
                    if (!f.target_lost) goto_value(current(f), where, flags & 1, f.chain, bias);
                    break;
                }
                default:
                    // Skipped by its length (WaitForFrame: every frame is loaded).
                    break;
            }
            pc = next;
        }
        return {};
    }

    // Where a run goes on after a with or try block that ended with `c`:
    // past the block, or at a branch target inside the run; false when `c`
    // leaves the run too.
    static bool resume(const Completion& c, size_t begin, size_t end, size_t block_end, size_t& next) {
        // Jump targets count from the start of the whole list, so they compare directly with this
        // run's bounds. A target outside them goes up one run further. Return and Throw give
        // false, so the caller passes them on after closing its block.
        if (c.flow == Flow::Normal) {
            next = block_end;
            return true;
        }
        if (c.flow == Flow::Jump && c.target >= begin && c.target <= end) {
            next = c.target;
            return true;
        }
        return false;
    }

    // A GetURL to "FSCommand:name" hands the command to the host; other
    // addresses are not opened.
    void fscommand(const std::string& url, const std::string& args) {
        // The ten characters are those of "fscommand:" in upper or lower case. "FSCommand:quit"
        // hands the host "quit", and the arguments go along as they are.
        if (url.size() < 10 || lower(url.substr(0, 10)) != "fscommand:") return;
        host.fscommand(url.substr(10), args);
    }

    void set_target(Frame& f, const std::string& path) {
        if (path.empty()) {
            f.target.reset();
            f.target_lost = false;
            return;
        }
        // Resolved from the script's own clip, not from the previous target, so one tellTarget
        // after another doesn't build on the first.
        auto c = resolve(path, f.clip.lock());
        f.target = c;
        f.target_lost = !c;
    }
};

Machine::Machine(Host& host, uint8_t version, const MachineLimits& limits)
    : impl_(std::make_unique<Impl>(host, version, limits)) {}
Machine::~Machine() = default;

// Runs the actions of a timeline. Its frame has no activation, so `var` makes clip variables.
// Collection comes first, while no value is held by running code.
void Machine::run_list(Code code, const std::shared_ptr<ClipBox>& clip, int chain) {
    if (impl_->stopped || !clip || !clip->timeline) return;
    impl_->maybe_collect();
    impl_->steps_left = impl_->limits.steps_per_run;
    Impl::Frame f;
    f.clip = clip;
    f.self = Value::of_clip(clip);
    f.registers.resize(4);
    f.chain = chain;
    impl_->exec(code, f);
    // A throw no catch took ends the list, and no more.
    impl_->thrown.reset();
}

void Machine::run_timers(int chain) { impl_->run_timers(chain); }

// Tells whether the name is published, not whether the function ran: a stopped machine still
// answers true. The function's result isn't passed back.
bool Machine::call_published(std::string_view name, std::span<const std::string> args, int chain) {
    const auto it = impl_->published.find(name);
    if (it == impl_->published.end()) return false;
    if (impl_->stopped) return true;
    // Copied, because the function may publish the same name again while it runs and so replace
    // this entry.
    const auto [fn, self] = it->second;
    std::vector<Value> values;
    impl_->maybe_collect();
    for (const auto& a : args) values.push_back(Value::str(impl_->capped(a)));
    impl_->steps_left = impl_->limits.steps_per_run;
    Impl::Frame caller;
    caller.chain = chain;
    // An instance given as null or undefined becomes undefined, which makes the function use its
    // defining timeline as `this`.
    impl_->call(fn, self.type == Type::Undefined || self.type == Type::Null ? Value{} : self, std::move(values), caller);
    impl_->thrown.reset();
    return true;
}

bool Machine::has_function(const ClipBox& clip, std::string_view name) const {
    // Looks at the clip's own variables and runs nothing, so it can be asked without using up
    // steps.
    const auto it = clip.vars.find(impl_->key(name));
    return it != clip.vars.end() && it->second.type == Type::Object && it->second.object && it->second.object->fn;
}

void Machine::call_handler(const std::shared_ptr<ClipBox>& clip, std::string_view name, int chain) {
    if (impl_->stopped || !clip || !clip->timeline || !has_function(*clip, name)) return;
    impl_->maybe_collect();
    // Read after the collection and copied, since the handler may assign another function to its
    // own name.
    const Value fn = clip->vars.find(impl_->key(name))->second;
    impl_->steps_left = impl_->limits.steps_per_run;
    Impl::Frame caller;
    caller.chain = chain;
    impl_->call(fn, Value::of_clip(clip), {}, caller);
    impl_->thrown.reset();
}

// Checks a list's opcodes against those run() deals with, without running them. The table has to
// follow the switch in run(): a new case there needs its opcode here.
bool runs_all(Code code) {
    static constexpr uint8_t kRun[] = {
        0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14,
        0x15, 0x17, 0x18, 0x1C, 0x1D, 0x20, 0x21, 0x22, 0x23, 0x26, 0x29, 0x2A, 0x2B, 0x2C, 0x30, 0x31, 0x32,
        0x33, 0x34, 0x35, 0x36, 0x37, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45,
        0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x60,
        0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x81, 0x83, 0x87, 0x88, 0x8A, 0x8B, 0x8C, 0x8D,
        0x8E, 0x8F, 0x94, 0x96, 0x99, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0x08, 0x09,
    };
    size_t pc = 0;
    while (pc < code.size()) {
        const uint8_t op = code[pc];
        // A zero byte ends the list here as it does in run(), so what follows it isn't judged.
        if (op == 0) return true;
        if (std::find(std::begin(kRun), std::end(kRun), op) == std::end(kRun)) return false;
        if (op < 0x80) {
            ++pc;
            continue;
        }
        // A record cut off by the end stops run() as well, so it doesn't count against the list.
        if (pc + 3 > code.size()) return true;
        // For 0x8E and 0x9B the length covers just the header of the function, so the walk goes on
        // into the body and checks its records too.
        pc += 3 + (size_t(code[pc + 1]) | (size_t(code[pc + 2]) << 8));
    }
    return true;
}

}  // namespace vlm_swf_runtime::script
