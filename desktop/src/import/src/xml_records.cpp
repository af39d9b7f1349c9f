#include "desktop/src/import/src/xml_records.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "common/text.h"
#include "desktop/src/db/text.h"
#include "desktop/src/import/reader_text.h"
#include "desktop/src/import/src/import_common.h"
#include "platform/processors.h"

namespace vlm_desktop::db::import_detail {

namespace {

// A reference longer than this is not one.
constexpr std::size_t kLongestReference = 32;

bool xml_char(std::uint64_t v) {
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
           (v >= 0x10000 && v <= 0x10FFFF);
}

// Whether "&{ref};" is a reference XML reads as it stands.
bool xml_reference(std::string_view ref) {
    if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") return true;
    if (!ref.starts_with('#') || ref.size() < 2) return false;
    const bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint64_t v = 0;
    for (char ch : digits) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (hex && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (hex && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        if (v > 0x10FFFF) return false;
    }
    return xml_char(v);
}

bool ascii_iequal(std::string_view a, std::string_view b) { return vlm::text::ascii_iequals(a, b); }

// The second reading of the named references in a text XML has read once
// (lists edited in tools that escape again hold "&amp;amp;").
void decode_named_again(std::string& text) {
    if (text.find('&') != std::string::npos) text = decode_named_entities(text);
}

}  // namespace

namespace {

// Appends the reference or "&" at text[amp] as XML reads it; the index
// after what it took, or none when the piece ends before it can be judged.
std::optional<std::size_t> repair_reference(std::string_view text, std::size_t amp, bool last, std::string& out) {
    const std::size_t reach = std::min(text.size(), amp + kLongestReference + 1);
    const std::size_t semi = text.substr(0, reach).find(';', amp + 1);
    if (semi == std::string_view::npos && !last && reach == text.size()) return std::nullopt;
    if (semi != std::string_view::npos) {
        const std::string_view ref = text.substr(amp + 1, semi - amp - 1);
        if (xml_reference(ref)) {
            out += text.substr(amp, semi + 1 - amp);
            return semi + 1;
        }
        const std::string_view whole = text.substr(amp, semi + 1 - amp);
        if (std::string named = decode_named_entities(whole); named != whole) {
            out += named;
            return semi + 1;
        }
    }
    out += "&amp;";  // an "&" that starts no reference stands for itself
    return amp + 1;
}

// A byte that may start an element's name (any byte of a character
// beyond ASCII: names may hold letters of every script).
bool name_start(unsigned char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || ch == ':' || ch >= 0x80;
}

constexpr std::string_view kCommentOpen = "<!--", kCDataOpen = "<![CDATA[";

// The bytes a scan stops at, as a table (a text is scanned once, not once
// for each byte of the set).
struct ByteSet {
    std::array<bool, 256> has{};
    constexpr explicit ByteSet(std::string_view bytes) {
        for (char ch : bytes) has[static_cast<unsigned char>(ch)] = true;
    }
};

constexpr ByteSet kTextStops("&<");

// The first byte at or after `from` in `set`; npos when none.
std::size_t find_in(std::string_view text, std::size_t from, const ByteSet& set) {
    const char* p = text.data();
    for (std::size_t i = from, n = text.size(); i < n; ++i)
        if (set.has[static_cast<unsigned char>(p[i])]) return i;
    return std::string_view::npos;
}

}  // namespace

std::string XmlRepair::repair(std::string_view piece, bool last) {
    std::string joined;
    std::string_view text = piece;
    if (!carry_.empty()) {
        joined = std::move(carry_);
        carry_.clear();
        joined += piece;
        text = joined;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    std::size_t i = 0;
    // Keeps the rest for the next piece.
    auto hold = [&](std::size_t from) -> std::string {
        carry_.assign(text.substr(from));
        return std::move(out);
    };
    while (i < text.size()) {
        switch (in_) {
            case In::Text: {
                const std::size_t at = find_in(text, i, kTextStops);
                if (at == std::string_view::npos) {
                    out += text.substr(i);
                    i = text.size();
                    break;
                }
                out += text.substr(i, at - i);
                i = at;
                if (text[i] == '&') {
                    auto next = repair_reference(text, i, last, out);
                    if (!next) return hold(i);
                    i = *next;
                    break;
                }
                const std::string_view rest = text.substr(i);
                if (!last && rest.size() < kCDataOpen.size() &&
                    (kCommentOpen.starts_with(rest) || kCDataOpen.starts_with(rest) || rest.size() < 2))
                    return hold(i);
                const unsigned char next = rest.size() > 1 ? static_cast<unsigned char>(rest[1]) : 0;
                if (rest.starts_with(kCommentOpen)) {
                    out += kCommentOpen;
                    i += kCommentOpen.size();
                    in_ = In::Comment;
                } else if (rest.starts_with(kCDataOpen)) {
                    out += kCDataOpen;
                    i += kCDataOpen.size();
                    in_ = In::CData;
                } else if (next == '!') {
                    out += "<!";
                    i += 2;
                    in_ = In::Declaration;
                    brackets_ = 0;
                    quote_ = 0;
                } else if (next == '?') {
                    out += "<?";
                    i += 2;
                    in_ = In::Instruction;
                } else if (next == '/' || name_start(next)) {
                    out += '<';
                    ++i;
                    in_ = In::Tag;
                    quote_ = 0;
                } else {
                    out += "&lt;";  // a "<" that starts no tag is text
                    ++i;
                }
                break;
            }
            case In::Tag:
            case In::Declaration: {
                // The tag is walked through here, and copied as one span
                // up to its end or to a reference or "<" in a quoted value.
                const char* p = text.data();
                const std::size_t n = text.size();
                std::size_t k = i;
                bool quoted_stop = false;
                while (k < n) {
                    const char ch = p[k];
                    if (quote_) {
                        if (ch == quote_) {
                            quote_ = 0;
                        } else if (ch == '&' || ch == '<') {
                            quoted_stop = true;
                            break;
                        }
                    } else if (ch == '"' || ch == '\'') {
                        quote_ = ch;
                    } else if (in_ == In::Declaration && ch == '[') {
                        ++brackets_;
                    } else if (in_ == In::Declaration && ch == ']') {
                        brackets_ = std::max(0, brackets_ - 1);
                    } else if (ch == '>' && (in_ == In::Tag || brackets_ == 0)) {
                        in_ = In::Text;
                        ++k;
                        break;
                    }
                    ++k;
                }
                out.append(p + i, k - i);
                i = k;
                if (!quoted_stop) break;
                if (text[i] == '&') {
                    auto next = repair_reference(text, i, last, out);
                    if (!next) return hold(i);
                    i = *next;
                } else {
                    out += "&lt;";
                    ++i;
                }
                break;
            }
            case In::Comment: {
                // Anything but its end may stand in a comment ("--" too,
                // which XML refuses there): only its line breaks are kept.
                const std::size_t end = text.find("-->", i);
                const std::size_t stop =
                    end != std::string_view::npos ? end : last ? text.size() : std::max(i, text.size() - 2);
                for (std::size_t k = i; k < stop; ++k)
                    if (text[k] == '\n' || text[k] == '\r') out += text[k];
                if (end == std::string_view::npos) {
                    if (last) return out;  // cut short: expat says where
                    return hold(stop);
                }
                out += "-->";
                i = end + 3;
                in_ = In::Text;
                break;
            }
            case In::CData:
            case In::Instruction: {
                const std::string_view close = in_ == In::CData ? "]]>" : "?>";
                const std::size_t end = text.find(close, i);
                if (end == std::string_view::npos) {
                    const std::size_t stop = last ? text.size() : std::max(i, text.size() - (close.size() - 1));
                    out += text.substr(i, stop - i);
                    if (last) return out;
                    return hold(stop);
                }
                out += text.substr(i, end + close.size() - i);
                i = end + close.size();
                in_ = In::Text;
                break;
            }
        }
    }
    return out;
}

std::string trimmed(const std::string* text) { return text ? std::string(trim(*text)) : std::string(); }

const std::string* XmlRecord::attribute(std::string_view name) const {
    for (std::size_t i = 0; i < attribute_count; ++i)
        if (ascii_iequal(attributes[i].first, name)) return &attributes[i].second;
    return nullptr;
}

const std::string* XmlRecord::child(std::string_view name) const {
    for (std::size_t i = child_count; i-- > 0;)
        if (ascii_iequal(children[i].first, name)) return &children[i].second;
    return nullptr;
}

struct XmlRecordReader::State {
    std::string record;
    OnRecord on_record;
    OnText on_text;
    XML_Parser parser = nullptr;
    std::string source = "XML";
    XmlRepair repair;
    std::vector<std::string> open;  // the names of the elements open outside records, outermost first
    vlm::Status stopped;  // the failure `on_record` stopped the parser with
    bool saw_doctype = false;  // a document type declaration was read

    // While a run is read on its own (`read_run`): the element put around
    // it, and whether anything in it keeps it from reading the same there
    // as in the whole list.
    std::string run_wrapper;
    bool in_run = false, closing_run = false, run_unsafe = false;

    int depth = 0;          // elements open
    int record_depth = 0;   // the depth of the open record, 0 outside one
    XmlRecord current;      // its last child is the open one while depth > record_depth
    std::string outer_text;  // text directly inside an element outside records

    // The next entry of a record's list, written over the room of an
    // earlier record's entry when there is one.
    static std::pair<std::string, std::string>& next_entry(std::vector<std::pair<std::string, std::string>>& list,
                                                           std::size_t& count) {
        if (count == list.size()) list.emplace_back();
        return list[count++];
    }

    static void start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto& s = *static_cast<State*>(data);
        ++s.depth;
        if (s.record_depth == 0) {
            // Only elements outside records can be left open at the end.
            s.open.emplace_back(name);
            s.outer_text.clear();
            if (!ascii_iequal(name, s.record)) return;
            s.record_depth = s.depth;
            s.current.attribute_count = s.current.child_count = 0;
            for (const XML_Char** a = attrs; a && a[0]; a += 2) {
                auto& [key, value] = next_entry(s.current.attributes, s.current.attribute_count);
                key.assign(a[0]);
                value.assign(a[1]);
            }
        } else if (s.depth == s.record_depth + 1) {
            // Listed from its start: a child closes before the next opens.
            auto& [child, text] = next_entry(s.current.children, s.current.child_count);
            child.assign(name);
            text.clear();
        }
    }

    static void end(void* data, const XML_Char* name) {
        auto& s = *static_cast<State*>(data);
        if (s.in_run && s.depth == 1 && !s.closing_run) {
            // The run closes an element it did not open.
            s.refuse_run();
            return;
        }
        const bool listed = s.record_depth == 0 || s.depth == s.record_depth;  // in `open`
        if (s.record_depth == 0) {
            if (s.on_text) {
                decode_named_again(s.outer_text);
                s.on_text(name, s.outer_text);
            }
            s.outer_text.clear();
        } else if (s.depth == s.record_depth) {
            s.record_depth = 0;
            for (std::size_t i = 0; i < s.current.attribute_count; ++i)
                decode_named_again(s.current.attributes[i].second);
            for (std::size_t i = 0; i < s.current.child_count; ++i)
                decode_named_again(s.current.children[i].second);
            if (auto st = s.on_record(s.current); !st) {
                s.stopped = std::move(st);
                XML_StopParser(s.parser, XML_FALSE);
            }
        }
        --s.depth;
        if (listed && !s.open.empty()) s.open.pop_back();
    }

    void refuse_run() {
        run_unsafe = true;
        XML_StopParser(parser, XML_FALSE);
    }
    static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto& s = *static_cast<State*>(data);
        s.saw_doctype = true;
        if (s.in_run) s.refuse_run();
    }
    // Comments, CDATA sections and instructions are read in one piece
    // with the whole list only: a cut may have fallen inside one.
    static void run_comment(void* data, const XML_Char*) { static_cast<State*>(data)->refuse_run(); }
    static void run_cdata(void* data) { static_cast<State*>(data)->refuse_run(); }
    static void run_instruction(void* data, const XML_Char*, const XML_Char*) {
        static_cast<State*>(data)->refuse_run();
    }

    void set_handlers(bool run) {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &State::start, &State::end);
        XML_SetCharacterDataHandler(parser, &State::text);
        XML_SetStartDoctypeDeclHandler(parser, &State::doctype);
        if (!run) return;
        XML_SetCommentHandler(parser, &State::run_comment);
        XML_SetStartCdataSectionHandler(parser, &State::run_cdata);
        XML_SetProcessingInstructionHandler(parser, &State::run_instruction);
    }

    static void text(void* data, const XML_Char* chars, int len) {
        auto& s = *static_cast<State*>(data);
        const std::string_view piece(chars, static_cast<std::size_t>(len));
        if (s.record_depth == 0)
            s.outer_text += piece;
        else if (s.depth > s.record_depth)
            s.current.children[s.current.child_count - 1].second += piece;
    }
};

XmlRecordReader::XmlRecordReader(std::string record, OnRecord on_record, OnText on_text)
    : state_(std::make_unique<State>()) {
    state_->record = std::move(record);
    state_->on_record = std::move(on_record);
    state_->on_text = std::move(on_text);
    // The text is UTF-8 whatever the declaration says: the reader decoded it.
    state_->parser = XML_ParserCreate("UTF-8");
    if (state_->parser) state_->set_handlers(false);
    state_->run_wrapper = ascii_iequal(state_->record, "vlm-run") ? "vlm-runs" : "vlm-run";
}

XmlRecordReader::~XmlRecordReader() {
    if (state_ && state_->parser) XML_ParserFree(state_->parser);
}

void XmlRecordReader::set_source(std::string source) { state_->source = std::move(source); }

bool XmlRecordReader::between_records() const {
    const State& s = *state_;
    return s.parser && s.stopped && s.record_depth == 0 && !s.saw_doctype && !s.in_run;
}

bool XmlRecordReader::read_run(std::string_view run) {
    State& s = *state_;
    if (!s.parser || XML_ParserReset(s.parser, "UTF-8") != XML_TRUE) return false;
    s.set_handlers(true);
    s.open.clear();
    s.outer_text.clear();
    s.depth = s.record_depth = 0;
    s.stopped = {};
    s.saw_doctype = false;
    s.in_run = true;
    s.closing_run = s.run_unsafe = false;
    auto parse = [&](std::string_view piece, bool final) {
        return XML_Parse(s.parser, piece.data(), static_cast<int>(piece.size()), final ? XML_TRUE : XML_FALSE) !=
               XML_STATUS_ERROR;
    };
    bool read = parse("<" + s.run_wrapper + ">", false) && parse(run, false);
    s.closing_run = true;
    read = read && parse("</" + s.run_wrapper + ">", true);
    return read && !s.run_unsafe && s.stopped && s.depth == 0;
}

vlm::Status XmlRecordReader::feed(std::string_view text, bool last) {
    State& s = *state_;
    if (!s.parser) return vlm::fail("XML parser not available");
    if (!s.stopped) return s.stopped;
    return feed_repaired(s.repair.repair(text, last), last);
}

vlm::Status XmlRecordReader::feed_repaired(std::string_view repaired, bool last) {
    State& s = *state_;
    if (!s.parser) return vlm::fail("XML parser not available");
    if (!s.stopped) return s.stopped;
    auto parse = [&](std::string_view piece, bool final) -> vlm::Status {
        if (XML_Parse(s.parser, piece.data(), static_cast<int>(piece.size()), final ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_ERROR) {
            if (!s.stopped) return s.stopped;
            return vlm::fail(fmt::format("XML no válido en {}, línea {}: {}", s.source,
                                         XML_GetCurrentLineNumber(s.parser),
                                         XML_ErrorString(XML_GetErrorCode(s.parser))));
        }
        return {};
    };
    if (auto st = parse(repaired, false); !st) return st;
    if (!last) return {};
    // A list that ends after its last game without closing what holds the
    // games reads as the front ends read it; one cut inside a game, or
    // inside a tag (which the close tags then follow), is refused.
    std::string closing;
    if (s.record_depth == 0)
        for (auto it = s.open.rbegin(); it != s.open.rend(); ++it) closing += "</" + *it + ">";
    return parse(closing, true);
}

vlm::Status read_xml_file(const std::string& path, XmlRecordReader& reader, const ImportState& state,
                          const std::function<void(float)>& progress) {
    auto in = LineReader::open(path, TextKind::Xml);
    if (!in) return vlm::fail(in.error());
    return read_xml(*in, path, reader, state, progress);
}

vlm::Status read_xml_file_in_two(const std::string& path, XmlRecordReader& reader, const ImportState& state,
                                 const std::function<void(float)>& progress) {
    return read_xml_file_in_runs(path, reader, state, progress, XmlRuns{});
}

namespace {
// The text a run may wait for its record end before the list is read in
// one piece.
constexpr std::size_t kLongestRunWait = std::size_t{4} << 20;
}  // namespace

unsigned xml_run_workers() {
    const int cores = static_cast<int>(vlm::platform::usable_processors());
    return static_cast<unsigned>(std::clamp(cores - 1, 1, 3));
}

vlm::Status read_xml_file_in_runs(const std::string& path, XmlRecordReader& reader, const ImportState& state,
                                  const std::function<void(float)>& progress, const XmlRuns& runs) {
    auto in = LineReader::open(path, TextKind::Xml);
    if (!in) return vlm::fail(in.error());
    struct Part {
        std::string text;  // repaired
        float fraction;    // of the file read once it is parsed
        bool last;
    };
    auto [to_parser, from_text] = vlm::channel<Part>(4);
    vlm::Status read;
    auto text_thread = vlm::Thread::spawn("vlm-import-text", [&, &to_parser = to_parser] {
        XmlRepair repair;
        bool sent = true;
        while (sent) {
            auto part = in->next_part();
            if (!part) break;
            sent = to_parser.send(Part{repair.repair(*part, false), in->fraction(), false}) == vlm::SendStatus::sent;
            if (import_cancel_requested(state)) break;
        }
        read = in->status();
        if (sent && read && !import_cancel_requested(state))
            (void)to_parser.send(Part{repair.repair({}, true), in->fraction(), true});
        to_parser.close();
    });
    if (!text_thread) return read_xml(*in, path, reader, state, progress);
    reader.set_source(path);
    const std::string record_end = "</" + runs.record + ">";
    // Once the reader stands just after a record's end, with nothing before
    // that reaches past it, the rest goes in runs that each end just after
    // a record's end; what follows the last run is the reader's again.
    bool cutting = false, handed = false, gave_up = false;
    std::string pending;
    vlm::Status parsed;
    bool ended = false;
    while (parsed) {
        auto part = from_text.recv();
        if (!part) break;
        ended = part->last;
        const std::string_view text = part->text;
        if (!cutting) {
            const std::size_t at = runs.run_bytes && !part->last ? text.find(record_end) : std::string_view::npos;
            if (at == std::string_view::npos) {
                parsed = reader.feed_repaired(text, part->last);
            } else {
                const std::size_t cut = at + record_end.size();
                parsed = reader.feed_repaired(text.substr(0, cut), false);
                if (parsed && reader.between_records()) {
                    cutting = true;
                    pending.assign(text.substr(cut));
                } else if (parsed) {
                    parsed = reader.feed_repaired(text.substr(cut), false);
                }
            }
        } else {
            pending += text;
        }
        if (cutting) {
            if (part->last) {
                parsed = reader.feed_repaired(pending, true);
                // Where runs went before, the reader's line numbers are not
                // the file's: the list is read again in one piece to tell.
                if (!parsed && handed) parsed = runs.unreadable() ? vlm::Status() : vlm::fail("writer stopped");
            } else {
                // Each run ends at the first record end past its size.
                const std::size_t from = runs.run_bytes - std::min(runs.run_bytes, record_end.size());
                while (parsed && cutting && pending.size() >= runs.run_bytes) {
                    const std::size_t at = pending.find(record_end, from);
                    if (at != std::string::npos) {
                        handed = true;
                        if (!runs.run(pending, at + record_end.size())) parsed = vlm::fail("writer stopped");
                        continue;
                    }
                    if (pending.size() <= std::max(4 * runs.run_bytes, kLongestRunWait)) break;
                    // No record ends for long: the list is read in one piece.
                    if (handed) {
                        gave_up = true;
                        if (!runs.unreadable()) parsed = vlm::fail("writer stopped");
                        break;
                    }
                    cutting = false;
                    parsed = reader.feed_repaired(pending, false);
                    pending = {};
                }
                if (gave_up) break;
            }
        }
        if (!parsed || ended) break;
        if (import_cancel_requested(state)) {
            parsed = vlm::fail(cancelled_error());
            break;
        }
        if (progress) progress(part->fraction);
    }
    from_text.close();  // a reader still sending stops
    text_thread->join();
    if (!parsed) return parsed;
    if (gave_up) return {};
    if (!read) return read;
    if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
    if (!ended) return vlm::fail("the list's text stopped coming");
    return {};
}

vlm::Status read_xml(LineReader& in_file, const std::string& path, XmlRecordReader& reader, const ImportState& state,
                     const std::function<void(float)>& progress) {
    LineReader* in = &in_file;
    reader.set_source(path);
    while (auto part = in->next_part()) {
        if (auto st = reader.feed(*part, false); !st) return st;
        if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
        if (progress) progress(in->fraction());
    }
    if (auto st = in->status(); !st) return st;
    return reader.feed({}, true);
}

}  // namespace vlm_desktop::db::import_detail
