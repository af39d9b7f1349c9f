/*
 * Turns script text into the bytes of one action block. The constructor splits the source into
 * tokens, then run() walks them once: record() picks the encoding for each op, and braced bodies
 * come back through block(). Everything is appended to one buffer, and a length, count or flag
 * byte that is not known yet is written as zero and patched in place. Branch targets wait until
 * the whole text has been read, so a label may be used before it is defined. An unknown record or
 * a missing token throws.
 */
#pragma once
// A small assembler for action records, so script tests read as the
// bytecode they run. One record a line (or ';' between records):
//
//   push 'text' 1 2.5 true false null undef r1   (r1: register 1)
//   getvar  setvar  getmember  callmethod  trace  ...  (records without a body)
//   gotoframe 3   gotolabel 'x'   settarget 'a'   geturl 'url' 'target'
//   storereg 1    constants 'a' 'b'   goto2 1   geturl2 0
//   loop:   jump loop   if loop            (labels and branches)
//   func name a b { ... }                   (DefineFunction)
//   func2 name 4 0x2A a b:2 { ... }         (DefineFunction2: registers, flags,
//                                            parameters with their register)
//   with { ... }
//   try e { ... } catch { ... } finally { ... }   (try r1: caught into a register)
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace swf_asm {

using Bytes = std::vector<uint8_t>;

class Assembler {
public:
    explicit Assembler(std::string_view source) { tokenize(source); }

    // Emits all records first and only then fills in the branches, since a forward label has no
    // position until the text is used up. Call it once for each object: the tokens are consumed as
    // it goes.
    Bytes run() {
        block(false);
        for (const auto& [at, label] : fixups_) {
            const auto it = labels_.find(label);
            if (it == labels_.end()) throw std::runtime_error("no label " + label);
            // A branch counts from the byte after its own two-byte operand. For "loop: jump loop"
            // at the start, the label is 0 and the operand is at 3, so the offset is 0 - 5 = -5,
            // stored as FB FF.
            const int64_t offset = int64_t(it->second) - int64_t(at + 2);
            out_[at] = uint8_t(offset & 0xFF);
            out_[at + 1] = uint8_t((offset >> 8) & 0xFF);
        }
        // A label on the last line has the position of this End byte, so a branch to it stops the
        // script.
        out_.push_back(0);
        return out_;
    }

private:
    // Put in front of every quoted token, so that '12', 'null' or '}' in quotes is not mistaken
    // for a number, a keyword or a brace.
    static constexpr char kText = '\x01';
    std::vector<std::string> toks_;
    size_t i_ = 0;
    Bytes out_;
    std::map<std::string, size_t> labels_;
    // Position of a branch operand in out_, with the label it waits for. Labels share one
    // namespace across nested bodies, and a repeated name keeps its last position.
    std::vector<std::pair<size_t, std::string>> fixups_;

    void tokenize(std::string_view s) {
        size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            // Line breaks stay as tokens because records with a variable number of operands read
            // until one turns up.
            if (c == '\n' || c == ';') {
                toks_.emplace_back(";");
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                ++i;
            } else if (c == '{' || c == '}') {
                toks_.emplace_back(1, c);
                ++i;
            } else if (c == '\'') {
                std::string t(1, kText);
                for (++i; i < s.size() && s[i] != '\''; ++i) {
                    // A backslash takes the next character as it is, so a quote can stand inside a
                    // text; only \n is translated.
                    if (s[i] == '\\' && i + 1 < s.size()) {
                        ++i;
                        t += s[i] == 'n' ? '\n' : s[i];
                    } else {
                        t += s[i];
                    }
                }
                ++i;
                toks_.push_back(std::move(t));
            } else {
                // These delimiters are the characters handled by the branches above, so a word has
                // at least one character and the loop moves on. A colon is not among them, which
                // keeps "loop:" and "b:2" whole.
                const size_t b = i;
                while (i < s.size() && std::string_view(" \t\r\n;,{}'").find(s[i]) == std::string_view::npos) ++i;
                toks_.emplace_back(s.substr(b, i - b));
            }
        }
    }

    bool at_end() const { return i_ >= toks_.size(); }
    // Gives an empty string at the end of input, which no real token equals, so callers can
    // compare without a bounds check.
    const std::string& peek() const {
        static const std::string none;
        return at_end() ? none : toks_[i_];
    }
    std::string next() {
        if (at_end()) throw std::runtime_error("unexpected end");
        return toks_[i_++];
    }
    // Braces end a record too, so parameters stop at "{" and a body can be written on one line.
    bool line_end() const { return at_end() || peek() == ";" || peek() == "}" || peek() == "{"; }
    static bool is_text(const std::string& t) { return !t.empty() && t[0] == kText; }
    std::string text() {
        std::string t = next();
        if (!is_text(t)) throw std::runtime_error("expected a text, got " + t);
        return t.substr(1);
    }
    // Base 0 accepts 0x2A as 42, but also reads a leading zero as octal: 010 is 8.
    long number() { return std::stol(next(), nullptr, 0); }

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
    }
    void put_text(const std::string& t) {
        out_.insert(out_.end(), t.begin(), t.end());
        out_.push_back(0);
    }
    void patch16(size_t at, size_t v) {
        out_[at] = uint8_t(v);
        out_[at + 1] = uint8_t(v >> 8);
    }
    // A record with a body: its code, then a length patched by end_record.
    size_t begin_record(uint8_t code) {
        u8(code);
        u16(0);
        return out_.size();
    }
    // The length covers what was written since begin_record, so the moment of this call decides
    // what counts as body. "push true" gives 96 02 00 05 01.
    void end_record(size_t body) { patch16(body - 2, out_.size() - body); }

    void expect(const char* t) {
        if (next() != t) throw std::runtime_error(std::string("expected ") + t);
    }
    // "{ ... }": the records inside, and their size in bytes.
    size_t braced() {
        // The brace must be on the same line as its header, because a line break would arrive here
        // as ";" and throw.
        expect("{");
        const size_t start = out_.size();
        block(true);
        expect("}");
        return out_.size() - start;
    }

    void block(bool braces) {
        while (!at_end()) {
            if (peek() == ";") {
                ++i_;
                continue;
            }
            if (peek() == "}") {
                // The closing brace is left for braced() to consume.
                if (braces) return;
                throw std::runtime_error("unmatched }");
            }
            record();
        }
    }

    void record() {
        const std::string op = next();
        // A label emits nothing and takes the position of the next record, which may follow on the
        // same line.
        if (op.size() > 1 && op.back() == ':') {
            labels_[op.substr(0, op.size() - 1)] = out_.size();
            return;
        }
        // These codes are all below 0x80, the range that has no length field, so a single byte is
        // the whole record.
        static const std::map<std::string, uint8_t> kPlain = {
            {"nextframe", 0x04}, {"prevframe", 0x05}, {"play", 0x06}, {"stop", 0x07}, {"add", 0x0A},
            {"subtract", 0x0B}, {"multiply", 0x0C}, {"divide", 0x0D}, {"equals", 0x0E}, {"less", 0x0F},
            {"and", 0x10}, {"or", 0x11}, {"not", 0x12}, {"strequals", 0x13}, {"strlength", 0x14},
            {"substring", 0x15}, {"pop", 0x17}, {"toint", 0x18}, {"getvar", 0x1C}, {"setvar", 0x1D},
            {"settarget2", 0x20}, {"concat", 0x21}, {"getprop", 0x22}, {"setprop", 0x23}, {"trace", 0x26},
            {"strless", 0x29}, {"throw", 0x2A}, {"cast", 0x2B}, {"implements", 0x2C}, {"random", 0x30},
            {"mbstrlength", 0x31}, {"ord", 0x32}, {"chr", 0x33}, {"gettime", 0x34}, {"mbsubstring", 0x35},
            {"mbord", 0x36}, {"mbchr", 0x37}, {"delete", 0x3A}, {"delete2", 0x3B}, {"definelocal", 0x3C},
            {"callfunc", 0x3D}, {"return", 0x3E}, {"mod", 0x3F}, {"new", 0x40}, {"definelocal2", 0x41},
            {"initarray", 0x42}, {"initobject", 0x43}, {"typeof", 0x44}, {"targetpath", 0x45},
            {"enumerate", 0x46}, {"add2", 0x47}, {"less2", 0x48}, {"equals2", 0x49}, {"tonumber", 0x4A},
            {"tostring", 0x4B}, {"dup", 0x4C}, {"swap", 0x4D}, {"getmember", 0x4E}, {"setmember", 0x4F},
            {"inc", 0x50}, {"dec", 0x51}, {"callmethod", 0x52}, {"newmethod", 0x53}, {"instanceof", 0x54},
            {"enumerate2", 0x55}, {"bitand", 0x60}, {"bitor", 0x61}, {"bitxor", 0x62}, {"shl", 0x63},
            {"shr", 0x64}, {"ushr", 0x65}, {"strictequals", 0x66}, {"greater", 0x67}, {"strgreater", 0x68},
            {"extends", 0x69},
        };
        if (const auto it = kPlain.find(op); it != kPlain.end()) return u8(it->second);
        if (op == "push") {
            const size_t body = begin_record(0x96);
            while (!line_end()) push_value(next());
            return end_record(body);
        }
        if (op == "gotoframe" || op == "storereg" || op == "geturl2" || op == "goto2") {
            const uint8_t code = op == "gotoframe" ? 0x81 : op == "storereg" ? 0x87 : op == "geturl2" ? 0x9A : 0x9F;
            const size_t body = begin_record(code);
            if (code == 0x81) u16(uint16_t(number())); else u8(uint8_t(number()));
            if (code == 0x9F && !line_end()) u16(uint16_t(number()));
            return end_record(body);
        }
        if (op == "gotolabel" || op == "settarget") {
            const size_t body = begin_record(op == "gotolabel" ? 0x8C : 0x8B);
            put_text(text());
            return end_record(body);
        }
        if (op == "geturl") {
            const size_t body = begin_record(0x83);
            put_text(text());
            // The body holds two terminated strings either way; a missing target is written as an
            // empty one.
            put_text(line_end() ? std::string() : text());
            return end_record(body);
        }
        if (op == "constants") {
            const size_t body = begin_record(0x88);
            // The count precedes the strings but is known only after them, so its place is kept
            // and patched.
            const size_t count = out_.size();
            u16(0);
            uint16_t n = 0;
            while (!line_end()) {
                put_text(text());
                ++n;
            }
            patch16(count, n);
            return end_record(body);
        }
        if (op == "jump" || op == "if") {
            const size_t body = begin_record(op == "jump" ? 0x99 : 0x9D);
            fixups_.emplace_back(out_.size(), next());
            u16(0);
            return end_record(body);
        }
        if (op == "func" || op == "func2") return function(op == "func2");
        if (op == "with") {
            const size_t body = begin_record(0x94);
            const size_t size_at = out_.size();
            u16(0);
            // The record is closed before the block is assembled, because its length covers only
            // the size field. "with { pop }" gives 94 02 00 01 00 17.
            end_record(body);
            patch16(size_at, braced());
            return;
        }
        if (op == "try") return try_block();
        throw std::runtime_error("unknown record " + op);
    }

    // Writes a type byte, then the value. Quoted text is tested first, so 'true' in quotes stays a
    // string.
    void push_value(const std::string& v) {
        if (is_text(v)) {
            u8(0);
            return put_text(v.substr(1));
        }
        if (v == "true" || v == "false") {
            u8(5);
            return u8(v == "true");
        }
        if (v == "null") return u8(2);
        if (v == "undef") return u8(3);
        if (v.size() > 1 && v[0] == 'r' && v[1] >= '0' && v[1] <= '9') {
            u8(4);
            return u8(uint8_t(std::stoi(v.substr(1))));
        }
        const double d = std::stod(v);
        // Only a number written without a point or exponent becomes an integer, so 1 and 1.0
        // choose different encodings. -0 stays a double because an integer would lose its sign.
        if (d == double(int32_t(d)) && v.find_first_of(".eE") == std::string::npos && v != "-0") {
            u8(7);
            const uint32_t bits = uint32_t(int32_t(d));
            for (int s = 0; s < 32; s += 8) u8(uint8_t(bits >> s));
            return;
        }
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        u8(6);
        // The high half of the double goes first, each half low byte first: 1.0 is stored as 00 00
        // F0 3F 00 00 00 00.
        for (int s : {32, 40, 48, 56, 0, 8, 16, 24}) u8(uint8_t(bits >> s));
    }

    void function(bool v2) {
        const size_t body = begin_record(v2 ? 0x8E : 0x9B);
        const std::string name = next();
        // "_" stands for a function without a name.
        put_text(name == "_" ? std::string() : name);
        const size_t count_at = out_.size();
        u16(0);
        if (v2) {
            u8(uint8_t(number()));
            u16(uint16_t(number()));
        }
        uint16_t n = 0;
        while (!line_end()) {
            std::string p = next();
            uint8_t reg = 0;
            // "b:2" is split into the name b and register 2; without a colon the register is 0.
            // Plain func writes no register byte.
            if (const size_t colon = p.find(':'); colon != std::string::npos) {
                reg = uint8_t(std::stoi(p.substr(colon + 1)));
                p.resize(colon);
            }
            if (v2) u8(reg);
            put_text(p);
            ++n;
        }
        patch16(count_at, n);
        const size_t size_at = out_.size();
        u16(0);
        // The header ends with the code size, and the body lies outside the record length. "func f
        // a { return }" has a length of 8 and a code size of 1.
        end_record(body);
        patch16(size_at, braced());
    }

    // try NAME { ... } catch { ... } finally { ... }: NAME (or rN, a
    // register) takes the thrown value; "-" when there is no catch.
    void try_block() {
        // The header comes before the three bodies, so flags and sizes start as zeros. Positions
        // are kept as indexes, which stay valid when out_ grows.
        const size_t body = begin_record(0x8F);
        const size_t flags_at = out_.size();
        u8(0);
        const size_t sizes = out_.size();
        u16(0);
        u16(0);
        u16(0);
        const std::string target = next();
        uint8_t flags = 0;
        if (target.size() > 1 && target[0] == 'r' && target[1] >= '0' && target[1] <= '9') {
            flags |= 4;
            u8(uint8_t(std::stoi(target.substr(1))));
        } else {
            put_text(target == "-" ? std::string() : target);
        }
        end_record(body);
        patch16(sizes, braced());
        // "catch" and "finally" must follow the closing brace on the same line; after a line break
        // they would be read as unknown records. An absent part keeps size 0.
        if (peek() == "catch") {
            ++i_;
            flags |= 1;
            patch16(sizes + 2, braced());
        }
        if (peek() == "finally") {
            ++i_;
            flags |= 2;
            patch16(sizes + 4, braced());
        }
        // Written last, when the parts are known: a register target with both catch and finally
        // gives 4 + 1 + 2 = 7.
        out_[flags_at] = flags;
    }
};

// The action records of `source` and the End action: a DoAction body.
inline Bytes assemble(std::string_view source) { return Assembler(source).run(); }

}  // namespace swf_asm
