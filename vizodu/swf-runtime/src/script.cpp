// The ActionScript 1 and 2 stack machine.
#include "vizodu/swf-runtime/src/script.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

namespace vlm_swf_runtime::script {

namespace detail {

struct Function {
    Code code;
    std::vector<std::pair<uint8_t, std::string>> params;  // register (0: none) and name
    bool v2 = false;
    uint8_t registers = 0;
    uint16_t flags = 0;
    std::weak_ptr<ClipBox> scope;  // the timeline the function was defined on
    std::shared_ptr<const std::vector<std::string>> pool;
};

enum class Builtin : uint8_t { None, ExternalInterface };

}  // namespace detail

struct Object {
    std::unordered_map<std::string, Value> members;
    std::optional<detail::Function> fn;
    detail::Builtin builtin = detail::Builtin::None;
    bool array = false;
};

namespace {

using detail::Builtin;
using detail::Function;
using Type = Value::Type;

constexpr std::pair<std::string_view, int> kPropertyNames[] = {
    {"_x", kX}, {"_y", kY}, {"_xscale", kXScale}, {"_yscale", kYScale}, {"_currentframe", kCurrentFrame},
    {"_totalframes", kTotalFrames}, {"_alpha", kAlpha}, {"_visible", kVisible}, {"_width", kWidth},
    {"_height", kHeight}, {"_rotation", kRotation}, {"_target", kTarget}, {"_framesloaded", kFramesLoaded},
    {"_name", kName},
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::optional<int> property_index(std::string_view name) {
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
    uint8_t u8() { return pos < d.size() ? d[pos++] : (pos++, uint8_t(0)); }
    uint16_t u16() {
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
        ++pos;
        return s;
    }
};

// Numbers as Flash writes them: 15 significant digits, and exponents
// written "1e+21", "1e-7".
std::string number_text(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    if (n == 0) return "0";
    if (n == std::trunc(n) && std::abs(n) < 1e15) return fmt::format("{}", int64_t(n));
    std::string t = fmt::format("{:.15g}", n);
    const size_t e = t.find('e');
    if (e == std::string::npos) return t;
    std::string mant = t.substr(0, e), exp = t.substr(e + 1);
    const char sign = exp[0] == '-' ? '-' : '+';
    if (exp[0] == '-' || exp[0] == '+') exp.erase(0, 1);
    exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
    return mant + "e" + sign + exp;
}

double text_number(std::string_view s, uint8_t version) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return version >= 7 ? NAN : 0;
    std::string t(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        char* end = nullptr;
        const long long v = std::strtoll(t.c_str() + 2, &end, 16);
        return *end == 0 ? double(v) : NAN;
    }
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != 0) return NAN;
    // strtod takes "inf" and "nan"; the bytecode's numbers do not.
    if (std::isinf(v) && t.find_first_of("iI") != std::string::npos && t.find("Infinity") == std::string::npos)
        return NAN;
    if (std::isnan(v)) return NAN;
    return v;
}

int32_t to_int32(double d) {
    if (!std::isfinite(d)) return 0;
    const double m = std::fmod(std::trunc(d), 4294967296.0);
    return int32_t(uint32_t(int64_t(m < 0 ? m + 4294967296.0 : m)));
}

}  // namespace

struct Machine::Impl {
    Host& host;
    uint8_t version;
    MachineLimits limits;
    std::vector<std::unique_ptr<Object>> objects;
    Object* global = nullptr;
    std::map<std::string, std::pair<Value, Value>, std::less<>> published;  // name -> function, this
    uint32_t steps_left = 0;
    bool stopped = false;  // the frame's budget is gone: everything unwinds
    uint64_t random_state = 0x2545F4914F6CDD1DULL;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    Impl(Host& h, uint8_t v, const MachineLimits& l) : host(h), version(v), limits(l) {
        global = make_object();
        Object* ei = make_object();
        ei->builtin = Builtin::ExternalInterface;
        ei->members[key("available")] = Value::boolean(true);
        Object* external = make_object();
        external->members[key("ExternalInterface")] = Value::obj(ei);
        Object* flash = make_object();
        flash->members[key("external")] = Value::obj(external);
        global->members[key("flash")] = Value::obj(flash);
        global->members[key("ExternalInterface")] = Value::obj(ei);
    }

    // Names are case-insensitive before version 7.
    std::string key(std::string_view name) const { return version < 7 ? lower(name) : std::string(name); }

    Object* make_object() {
        if (objects.size() >= limits.max_objects) return nullptr;
        objects.push_back(std::make_unique<Object>());
        return objects.back().get();
    }

    // Bytes the stored members and variables hold, as counted since the
    // last collection (a member written again counts again).
    size_t held = 0;
    size_t objects_after_collection = 0;
    static size_t cost(const std::string& k, const Value& v) { return k.size() + v.text.size() + sizeof(Value); }

    void put(std::unordered_map<std::string, Value>& members, std::string k, Value v) {
        if (members.size() >= limits.max_members && !members.contains(k)) return;
        const size_t c = cost(k, v);
        if (held + c > limits.max_held) return;
        held += c;
        members[std::move(k)] = std::move(v);
    }

    // Drops the objects no live value reaches, and counts again what the
    // live ones hold. Runs between scripts only, when no stack holds a
    // value.
    void collect() {
        std::vector<Object*> todo{global};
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
        std::unordered_set<Object*> marked;
        while (!todo.empty()) {
            Object* o = todo.back();
            todo.pop_back();
            if (!marked.insert(o).second) continue;
            for (const auto& [k, v] : o->members) {
                held += cost(k, v);
                reach(v);
            }
        }
        std::erase_if(objects, [&](const std::unique_ptr<Object>& o) { return !marked.contains(o.get()); });
        objects_after_collection = objects.size();
    }

    // Before a script: collects when the objects have doubled, or the
    // bytes held reached half their cap, since the last collection.
    void maybe_collect() {
        if (objects.size() >= std::max<size_t>(2 * objects_after_collection, 1024) || held > limits.max_held / 2)
            collect();
    }

    Value clip_value(const std::weak_ptr<ClipBox>& c) { return Value::of_clip(c.lock()); }

    // ----- conversions -----

    bool truth(const Value& v) const {
        switch (v.type) {
            case Type::Undefined: case Type::Null: return false;
            case Type::Boolean: return v.flag;
            case Type::Number: return v.number != 0 && !std::isnan(v.number);
            case Type::String: {
                if (version >= 7) return !v.text.empty();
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
            default: return NAN;
        }
    }

    uint32_t join_left = 0;  // elements one conversion of nested arrays may still join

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
                if (!v.object->array) return "[object Object]";
                if (depth > 4) return "";
                std::string out;
                const auto len = v.object->members.find("length");
                const double n = len == v.object->members.end() ? 0 : number(len->second);
                if (depth == 0) join_left = limits.max_members;
                for (uint32_t i = 0; i < n && i < limits.max_members && join_left > 0; ++i, --join_left) {
                    if (i) out += ',';
                    const auto it = v.object->members.find(std::to_string(i));
                    if (it != v.object->members.end() && it->second.type != Type::Undefined &&
                        it->second.type != Type::Null)
                        out += text(it->second, depth + 1);
                    if (out.size() > limits.max_text) break;
                }
                return capped(std::move(out));
            }
        }
        return "";
    }

    std::string capped(std::string s) const {
        if (s.size() > limits.max_text) s.resize(limits.max_text);
        return s;
    }

    bool primitive_string(const Value& v) const {
        return v.type == Type::String || (v.type == Type::Object && !v.object->fn) || v.type == Type::Clip;
    }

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
            case Type::Clip: return !a.clip.owner_before(b.clip) && !b.clip.owner_before(a.clip);
        }
        return false;
    }

    // a < b: true, false or undefined (a NaN).
    Value less(const Value& a, const Value& b) {
        if (a.type == Type::String && b.type == Type::String) return Value::boolean(a.text < b.text);
        const double x = number(a), y = number(b);
        if (std::isnan(x) || std::isnan(y)) return Value{};
        return Value::boolean(x < y);
    }

    // ----- the timeline tree -----

    struct Frame {
        Value self;
        std::weak_ptr<ClipBox> clip;    // the timeline the code belongs to
        std::weak_ptr<ClipBox> target;  // where tellTarget points (the clip when not set)
        bool target_lost = false;
        std::unordered_map<std::string, Value>* locals = nullptr;
        std::vector<Value> registers;
        std::shared_ptr<const std::vector<std::string>> pool;
        uint32_t depth = 0;
        int chain = 0;
    };

    std::shared_ptr<ClipBox> current(const Frame& f) {
        if (auto t = f.target.lock()) return t;
        return f.clip.lock();
    }

    // A path of clips ("/a/b", "a.b", "_root.a", "../b", "_parent") from `base`.
    std::shared_ptr<ClipBox> resolve(std::string_view path, std::shared_ptr<ClipBox> base) {
        std::shared_ptr<ClipBox> at = std::move(base);
        if (path.starts_with("/")) {
            at = host.root_clip();
            path.remove_prefix(1);
        }
        uint32_t parts = 0;
        while (!path.empty() && at) {
            if (++parts > 64) return nullptr;
            std::string_view name;
            if (path.starts_with("..")) {
                name = "..";
                path.remove_prefix(2);
                if (!path.empty() && (path.front() == '/' || path.front() == '.')) path.remove_prefix(1);
            } else {
                const size_t cut = path.find_first_of("/.");
                name = path.substr(0, cut);
                path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
            }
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
        if (f.target_lost) return;
        auto c = current(f);
        if (c && c->timeline) host.control(*c, what, frame, label, play, f.chain);
    }

    // gotoAndStop / gotoAndPlay / GotoFrame2 with a frame given as a value.
    void goto_value(const std::shared_ptr<ClipBox>& c, const Value& where, bool play, int chain, uint32_t bias = 0) {
        if (!c || !c->timeline) return;
        if (where.type == Type::String) {
            const std::string& s = where.text;
            if (!s.empty() && s.size() < 9 && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                const uint32_t n = uint32_t(std::stoul(s)) + bias;
                host.control(*c, FrameControl::Goto, n > 0 ? n - 1 : 0, {}, play, chain);
            } else {
                host.control(*c, FrameControl::GotoLabel, 0, lower(s), play, chain);
            }
            return;
        }
        const double n = number(where);
        if (std::isfinite(n) && n >= 1 && n < 1e6) host.control(*c, FrameControl::Goto, uint32_t(n) - 1 + bias, {}, play, chain);
    }

    // ----- variables and members -----

    Value lookup(Frame& f, std::string_view name) {
        const std::string low = lower(name);
        if (low == "this") return f.self.type != Type::Undefined ? f.self : clip_value(f.clip);
        if (low == "_root" || low == "_level0") return Value::of_clip(host.root_clip());
        if (low == "_global") return Value::obj(global);
        const auto cur = current(f);
        if (low == "_parent") return cur && cur->timeline ? Value::of_clip(host.parent(*cur)) : Value{};
        const std::string k = key(name);
        if (f.locals)
            if (auto it = f.locals->find(k); it != f.locals->end()) return it->second;
        if (cur) {
            if (auto it = cur->vars.find(k); it != cur->vars.end()) return it->second;
            if (cur->timeline) {
                if (auto child = host.child(*cur, name)) return Value::of_clip(child);
                if (auto p = property_index(name)) return host.property(*cur, *p);
            }
        }
        if (auto it = global->members.find(k); it != global->members.end()) return it->second;
        return {};
    }

    Value get_variable(Frame& f, const std::string& name) {
        if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
            auto c = resolve(std::string_view(name).substr(0, colon), current(f));
            return c ? get_member(Value::of_clip(c), name.substr(colon + 1)) : Value{};
        }
        if (name.find('/') != std::string::npos) return Value::of_clip(resolve(name, current(f)));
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
        if (f.locals)
            if (auto it = f.locals->find(k); it != f.locals->end()) {
                it->second = std::move(v);
                return;
            }
        auto cur = current(f);
        if (!cur) return;
        if (auto p = property_index(name); p && cur->timeline) return host.set_property(*cur, *p, v);
        put(cur->vars, k, std::move(v));
    }

    void define_local(Frame& f, const std::string& name, Value v) {
        if (f.locals) return put(*f.locals, key(name), std::move(v));
        if (auto cur = current(f)) put(cur->vars, key(name), std::move(v));
    }

    Value get_member(const Value& o, const std::string& name) {
        if (o.type == Type::String) {
            if (name == "length") {
                // Characters, not bytes: the lead bytes of the UTF-8 text.
                const auto n = std::count_if(o.text.begin(), o.text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; });
                return Value::num(double(n));
            }
            return {};
        }
        if (o.type == Type::Object) {
            auto it = o.object->members.find(key(name));
            return it == o.object->members.end() ? Value{} : it->second;
        }
        if (o.type == Type::Clip) {
            auto c = o.clip.lock();
            if (!c) return {};
            if (auto it = c->vars.find(key(name)); it != c->vars.end()) return it->second;
            if (!c->timeline) return {};
            if (auto p = property_index(name)) return host.property(*c, *p);
            return Value::of_clip(host.child(*c, name));
        }
        return {};
    }

    void set_member(const Value& o, const std::string& name, Value v) {
        if (o.type == Type::Object) {
            if (o.object->builtin != Builtin::None) return;
            return put(o.object->members, key(name), std::move(v));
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

    // ----- calls -----

    Value call(const Value& fv, const Value& self, std::vector<Value> args, const Frame& caller) {
        if (fv.type != Type::Object || !fv.object->fn || caller.depth + 1 >= limits.max_depth) return {};
        const Function fn = *fv.object->fn;
        std::unordered_map<std::string, Value> locals;
        Frame f;
        f.self = self;
        f.clip = fn.scope;
        f.locals = &locals;
        f.pool = fn.pool;
        f.depth = caller.depth + 1;
        f.chain = caller.chain;
        f.registers.resize(fn.v2 ? std::max<size_t>(fn.registers, 1) : 4);
        if (fn.v2) {
            size_t r = 1;
            auto preload = [&](Value v) {
                if (r < f.registers.size()) f.registers[r] = std::move(v);
                ++r;
            };
            if (fn.flags & 0x01) preload(self.type != Type::Undefined ? self : clip_value(fn.scope));
            if (fn.flags & 0x04) preload(Value::obj(make_array(args)));
            if (fn.flags & 0x10) preload(Value{});
            if (fn.flags & 0x40) preload(Value::of_clip(host.root_clip()));
            if (fn.flags & 0x80) {
                auto s = fn.scope.lock();
                preload(s && s->timeline ? Value::of_clip(host.parent(*s)) : Value{});
            }
            if (fn.flags & 0x100) preload(Value::obj(global));
        }
        for (size_t i = 0; i < fn.params.size(); ++i) {
            Value a = i < args.size() ? args[i] : Value{};
            const auto& [reg, name] = fn.params[i];
            if (fn.v2 && reg != 0) {
                if (reg < f.registers.size()) f.registers[reg] = std::move(a);
            } else {
                put(locals, key(name), std::move(a));
            }
        }
        return exec(fn.code, f);
    }

    Object* make_array(const std::vector<Value>& items) {
        Object* a = make_object();
        if (!a) return nullptr;
        a->array = true;
        for (size_t i = 0; i < items.size() && i < limits.max_members; ++i) a->members[std::to_string(i)] = items[i];
        a->members["length"] = Value::num(double(std::min<size_t>(items.size(), limits.max_members)));
        return a;
    }

    Value string_method(const std::string& s, const std::string& name, const std::vector<Value>& args) {
        auto arg = [&](size_t i) { return i < args.size() ? number(args[i]) : NAN; };
        auto index = [&](double d, size_t dflt) {
            if (std::isnan(d)) return dflt;
            if (d < 0) return size_t(0);
            return size_t(std::min(d, double(s.size())));
        };
        if (name == "toUpperCase" || name == "toLowerCase") {
            std::string out = s;
            for (char& c : out)
                c = name == "toUpperCase" ? (c >= 'a' && c <= 'z' ? char(c - 32) : c) : (c >= 'A' && c <= 'Z' ? char(c + 32) : c);
            return Value::str(out);
        }
        if (name == "charAt") {
            const size_t i = index(arg(0), 0);
            return Value::str(i < s.size() ? s.substr(i, 1) : "");
        }
        if (name == "indexOf") {
            if (args.empty()) return Value::num(-1);
            const size_t at = s.find(text(args[0]), index(arg(1), 0));
            return Value::num(at == std::string::npos ? -1 : double(at));
        }
        if (name == "substr") {
            double start = arg(0);
            if (std::isnan(start)) start = 0;
            if (start < 0) start = std::max(0.0, double(s.size()) + start);
            const size_t from = size_t(std::min(start, double(s.size())));
            const double n = args.size() > 1 ? arg(1) : double(s.size());
            return Value::str(s.substr(from, std::isnan(n) || n < 0 ? 0 : size_t(std::min(n, double(s.size())))));
        }
        if (name == "substring") {
            size_t a = index(arg(0), 0), b = args.size() > 1 ? index(arg(1), s.size()) : s.size();
            if (a > b) std::swap(a, b);
            return Value::str(s.substr(a, b - a));
        }
        return {};
    }

    Value call_method(Frame& f, const Value& o, const std::string& name, std::vector<Value> args) {
        if (name.empty()) return call(o, Value{}, std::move(args), f);
        if (o.type == Type::String) return string_method(o.text, name, args);
        if (o.type == Type::Clip) {
            Value m = get_member(o, name);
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
            return {};
        }
        if (o.type == Type::Object) {
            if (o.object->builtin == Builtin::ExternalInterface) {
                if (name == "addCallback") return Value::boolean(publish(args));
                return {};
            }
            return call(get_member(o, name), o, std::move(args), f);
        }
        return {};
    }

    // ExternalInterface.addCallback(name, instance, function).
    bool publish(const std::vector<Value>& args) {
        if (args.size() < 3 || args[0].type != Type::String || args[0].text.empty()) return false;
        if (args[2].type != Type::Object || !args[2].object->fn) return false;
        if (!published.contains(args[0].text) && published.size() >= limits.max_callbacks) return false;
        published[args[0].text] = {args[2], args[1]};
        return true;
    }

    Value call_global(Frame& f, const std::string& name, std::vector<Value> args) {
        Value fn = get_variable(f, name);
        if (fn.type == Type::Object && fn.object->fn) return call(fn, Value{}, std::move(args), f);
        const Value a = args.empty() ? Value{} : args[0];
        const std::string low = lower(name);
        if (low == "string") return Value::str(text(a));
        if (low == "number") return Value::num(number(a));
        if (low == "boolean") return Value::boolean(truth(a));
        if (low == "isnan") return Value::boolean(std::isnan(number(a)));
        if (low == "int") return Value::num(std::isfinite(number(a)) ? std::trunc(number(a)) : 0);
        if (low == "parseint" || low == "parsefloat") {
            const std::string t = text(a);
            char* end = nullptr;
            const double v = low == "parseint" ? double(std::strtoll(t.c_str(), &end, 10)) : std::strtod(t.c_str(), &end);
            return Value::num(end == t.c_str() ? NAN : v);
        }
        return {};
    }

    // ----- the interpreter -----

    Value exec(Code code, Frame& f) {
        std::vector<Value> stack;
        auto pop = [&] {
            if (stack.empty()) return Value{};
            Value v = std::move(stack.back());
            stack.pop_back();
            return v;
        };
        auto push = [&](Value v) {
            if (stack.size() < limits.max_stack) stack.push_back(std::move(v));
        };
        auto pop_args = [&] {
            const double n = number(pop());
            std::vector<Value> args;
            const size_t count = n > 0 ? size_t(std::min(n, double(stack.size()))) : 0;
            for (size_t i = 0; i < count; ++i) args.push_back(pop());
            return args;
        };
        size_t pc = 0;
        while (pc < code.size()) {
            const uint8_t op = code[pc];
            if (op == 0) break;
            if (stopped || steps_left == 0) return {};
            --steps_left;
            if (!host.count_action()) {
                stopped = true;
                return {};
            }
            size_t body = pc + 1, len = 0;
            if (op >= 0x80) {
                if (pc + 3 > code.size()) break;
                len = size_t(code[pc + 1]) | (size_t(code[pc + 2]) << 8);
                body = pc + 3;
                if (body + len > code.size()) break;
            }
            size_t next = body + len;
            Body r{code.subspan(body, len)};
            switch (op) {
                case 0x04: control(f, FrameControl::Next); break;
                case 0x05: control(f, FrameControl::Prev); break;
                case 0x06: control(f, FrameControl::Play); break;
                case 0x07: control(f, FrameControl::Stop); break;
                case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x3F: {
                    const double b = number(pop()), a = number(pop());
                    const double v = op == 0x0A ? a + b : op == 0x0B ? a - b : op == 0x0C ? a * b : op == 0x0D ? a / b
                                                                                                              : std::fmod(a, b);
                    push(Value::num(v));
                    break;
                }
                case 0x0E: {
                    const double b = number(pop()), a = number(pop());
                    push(Value::boolean(a == b));
                    break;
                }
                case 0x0F: {
                    const double b = number(pop()), a = number(pop());
                    push(Value::boolean(a < b));
                    break;
                }
                case 0x10: case 0x11: {
                    const bool b = truth(pop()), a = truth(pop());
                    push(Value::boolean(op == 0x10 ? a && b : a || b));
                    break;
                }
                case 0x12: push(Value::boolean(!truth(pop()))); break;
                case 0x13: case 0x29: case 0x68: {
                    const std::string b = text(pop()), a = text(pop());
                    push(Value::boolean(op == 0x13 ? a == b : op == 0x29 ? a < b : a > b));
                    break;
                }
                case 0x14: push(Value::num(double(text(pop()).size()))); break;
                case 0x15: {
                    const double count = number(pop()), index = number(pop());
                    const std::string s = text(pop());
                    const size_t from = index > 1 ? size_t(std::min(index - 1, double(s.size()))) : 0;
                    const size_t n = std::isfinite(count) && count >= 0 ? size_t(std::min(count, double(s.size()))) : s.size();
                    push(Value::str(s.substr(from, n)));
                    break;
                }
                case 0x17: pop(); break;
                case 0x18: {
                    const double n = number(pop());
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
                    host.trace(v.type == Type::Undefined ? "undefined" : text(v));
                    break;
                }
                case 0x30: {
                    const double max = number(pop());
                    random_state ^= random_state << 13;
                    random_state ^= random_state >> 7;
                    random_state ^= random_state << 17;
                    push(Value::num(std::isfinite(max) && max >= 1 ? double(random_state % uint64_t(std::min(max, 1e9))) : 0));
                    break;
                }
                case 0x32: {
                    const std::string s = text(pop());
                    push(Value::num(s.empty() ? 0 : double(uint8_t(s[0]))));
                    break;
                }
                case 0x33: {
                    const double n = number(pop());
                    push(Value::str(std::string(1, char(uint8_t(to_int32(n))))));
                    break;
                }
                case 0x34:
                    push(Value::num(double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count())));
                    break;
                case 0x3A: {
                    const std::string name = text(pop());
                    const Value o = pop();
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
                    bool gone = f.locals && f.locals->erase(k) > 0;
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
                    if (!f.locals || !f.locals->contains(key(name))) define_local(f, name, Value{});
                    break;
                }
                case 0x3D: {
                    const std::string name = text(pop());
                    push(call_global(f, name, pop_args()));
                    break;
                }
                case 0x3E: return pop();
                case 0x40: {
                    const std::string name = text(pop());
                    std::vector<Value> args = pop_args();
                    if (name == "Array") {
                        push(Value::obj(make_array(args.size() == 1 && args[0].type == Type::Number ? std::vector<Value>{} : args)));
                        break;
                    }
                    Object* o = make_object();
                    const Value ctor = name == "Object" ? Value{} : get_variable(f, name);
                    if (o && ctor.type == Type::Object && ctor.object->fn) call(ctor, Value::obj(o), std::move(args), f);
                    push(Value::obj(o));
                    break;
                }
                case 0x42: push(Value::obj(make_array(pop_args()))); break;
                case 0x43: {
                    const double n = number(pop());
                    Object* o = make_object();
                    const size_t pairs = n > 0 ? size_t(std::min(n, double(stack.size()))) : 0;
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
                case 0x47: {
                    const Value b = pop(), a = pop();
                    if (primitive_string(a) || primitive_string(b))
                        push(Value::str(capped(text(a) + text(b))));
                    else
                        push(Value::num(number(a) + number(b)));
                    break;
                }
                case 0x48: case 0x67: {
                    const Value b = pop(), a = pop();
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
                case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: {
                    const int32_t b = to_int32(number(pop())), a = to_int32(number(pop()));
                    double v = 0;
                    switch (op) {
                        case 0x60: v = a & b; break;
                        case 0x61: v = a | b; break;
                        case 0x62: v = a ^ b; break;
                        case 0x63: v = int32_t(uint32_t(a) << (b & 31)); break;
                        case 0x64: v = a >> (b & 31); break;
                        default: v = uint32_t(a) >> (b & 31); break;
                    }
                    push(Value::num(v));
                    break;
                }
                case 0x81: control(f, FrameControl::Goto, r.u16()); break;
                case 0x87: {
                    const uint8_t reg = r.u8();
                    if (reg < f.registers.size() && !stack.empty()) f.registers[reg] = stack.back();
                    break;
                }
                case 0x88: {
                    auto pool = std::make_shared<std::vector<std::string>>();
                    const uint16_t n = r.u16();
                    for (uint32_t i = 0; i < n && r.left() > 0; ++i) pool->push_back(r.str());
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
                    const size_t end = std::min(code.size(), next + size);
                    fn.code = code.subspan(next, end - next);
                    fn.scope = f.clip;
                    fn.pool = f.pool;
                    next = end;
                    Object* o = make_object();
                    if (o) o->fn = std::move(fn);
                    if (name.empty())
                        push(Value::obj(o));
                    else if (o)
                        define_local(f, name, Value::obj(o));
                    break;
                }
                case 0x96:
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
                                push(f.pool && i < f.pool->size() ? Value::str((*f.pool)[i]) : Value{});
                                break;
                            }
                            default: r.pos = r.d.size(); break;
                        }
                    }
                    break;
                case 0x99: next = branch(next, int16_t(r.u16()), code.size()); break;
                case 0x9A: {
                    const std::string target = text(pop());
                    const std::string url = text(pop());
                    fscommand(url, target);
                    break;
                }
                case 0x83: {
                    const std::string url = r.str();
                    fscommand(url, r.str());
                    break;
                }
                case 0x9D: {
                    const int16_t offset = int16_t(r.u16());
                    if (truth(pop())) next = branch(next, offset, code.size());
                    break;
                }
                case 0x9E: pop(); break;
                case 0x9F: {
                    const uint8_t flags = r.u8();
                    const uint32_t bias = (flags & 2) ? r.u16() : 0;
                    const Value where = pop();
                    if (!f.target_lost) goto_value(current(f), where, flags & 1, f.chain, bias);
                    break;
                }
                default:
                    // Skipped by its length (GetURL, WaitForFrame: every frame is loaded).
                    break;
            }
            pc = next;
        }
        return {};
    }

    // A GetURL to "FSCommand:name" hands the command to the host; other
    // addresses are not opened.
    void fscommand(const std::string& url, const std::string& args) {
        if (url.size() < 10 || lower(url.substr(0, 10)) != "fscommand:") return;
        host.fscommand(url.substr(10), args);
    }

    static size_t branch(size_t next, int16_t offset, size_t size) {
        const int64_t to = int64_t(next) + offset;
        return to < 0 || to > int64_t(size) ? size : size_t(to);
    }

    void set_target(Frame& f, const std::string& path) {
        if (path.empty()) {
            f.target.reset();
            f.target_lost = false;
            return;
        }
        auto c = resolve(path, f.clip.lock());
        f.target = c;
        f.target_lost = !c;
    }
};

Machine::Machine(Host& host, uint8_t version, const MachineLimits& limits)
    : impl_(std::make_unique<Impl>(host, version, limits)) {}
Machine::~Machine() = default;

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
}

bool Machine::call_published(std::string_view name, std::span<const std::string> args, int chain) {
    const auto it = impl_->published.find(name);
    if (it == impl_->published.end()) return false;
    if (impl_->stopped) return true;
    const auto [fn, self] = it->second;
    std::vector<Value> values;
    impl_->maybe_collect();
    for (const auto& a : args) values.push_back(Value::str(impl_->capped(a)));
    impl_->steps_left = impl_->limits.steps_per_run;
    Impl::Frame caller;
    caller.chain = chain;
    impl_->call(fn, self.type == Type::Undefined || self.type == Type::Null ? Value{} : self, std::move(values), caller);
    return true;
}

bool Machine::has_published(std::string_view name) const { return impl_->published.find(name) != impl_->published.end(); }

bool Machine::has_function(const ClipBox& clip, std::string_view name) const {
    const auto it = clip.vars.find(impl_->key(name));
    return it != clip.vars.end() && it->second.type == Type::Object && it->second.object && it->second.object->fn;
}

void Machine::call_handler(const std::shared_ptr<ClipBox>& clip, std::string_view name, int chain) {
    if (impl_->stopped || !clip || !clip->timeline || !has_function(*clip, name)) return;
    impl_->maybe_collect();
    const Value fn = clip->vars.find(impl_->key(name))->second;
    impl_->steps_left = impl_->limits.steps_per_run;
    Impl::Frame caller;
    caller.chain = chain;
    impl_->call(fn, Value::of_clip(clip), {}, caller);
}

bool runs_all(Code code) {
    static constexpr uint8_t kRun[] = {
        0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14,
        0x15, 0x17, 0x18, 0x1C, 0x1D, 0x20, 0x21, 0x22, 0x23, 0x26, 0x29, 0x30, 0x32, 0x33, 0x34, 0x3A, 0x3B,
        0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D,
        0x4E, 0x4F, 0x50, 0x51, 0x52, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x81, 0x83, 0x87,
        0x88, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x96, 0x99, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F,
    };
    size_t pc = 0;
    while (pc < code.size()) {
        const uint8_t op = code[pc];
        if (op == 0) return true;
        if (std::find(std::begin(kRun), std::end(kRun), op) == std::end(kRun)) return false;
        if (op < 0x80) {
            ++pc;
            continue;
        }
        if (pc + 3 > code.size()) return true;
        pc += 3 + (size_t(code[pc + 1]) | (size_t(code[pc + 2]) << 8));
    }
    return true;
}

}  // namespace vlm_swf_runtime::script
