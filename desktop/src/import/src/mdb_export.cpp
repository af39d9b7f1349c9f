/*
 * Runs the mdb-export program on one table of an MDB file and turns what it prints into a header
 * and rows. The command's output is captured whole, brought to UTF-8, split into records at tabs
 * and line breaks, and sifted so that rows too short to use are dropped. Fields stay in their
 * exported form, quotes and backslashes included, until mdb_field_value is called on them one by
 * one. Nothing is kept between calls.
 */
#include "desktop/src/import/mdb_export.h"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "common/process.h"
#include "common/utf8.h"

namespace vlm_desktop::db {
namespace fs = std::filesystem;
namespace {

// Bytes that are not UTF-8 are taken as ISO-8859-1 (one character each).
std::string decode_output(const std::string& bytes) {
    // The choice is made for the output as a whole: a single byte that breaks UTF-8 makes every
    // byte from 0x80 up count as ISO-8859-1.
    if (vlm::utf8::valid(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes hold any value from 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
            // 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool blank(std::string_view s) {
    for (char ch : s) {
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != '\f' && ch != '\v') return false;
    }
    return true;
}

// Takes the CR of a CRLF line end off a field. A CR inside closed quotes stays, since the closing
// quote stands after it.
std::string drop_trailing_cr(std::string s) {
    while (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

// Splits the output into records of fields. A field that starts with a
// double quote runs to its closing quote ("" inside stands for one quote),
// whatever tabs or line breaks it holds.
std::vector<std::vector<std::string>> split_records(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    bool at_field_start = true;
    bool quoted = false;
    bool record_has_content = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (quoted) {
            // Outer quotes are stored and a doubled quote stays doubled, so that mdb_field_value
            // can still tell a quoted field from a bare one.
            field += ch;
            if (ch == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            }
            continue;
        }
        if (ch == '\t') {
            fields.push_back(drop_trailing_cr(std::move(field)));
            field.clear();
            at_field_start = true;
            // Needed when the text ends right after this tab: the last field is then empty and
            // would not by itself show that a record is open.
            record_has_content = true;
            continue;
        }
        if (ch == '\n') {
            fields.push_back(drop_trailing_cr(std::move(field)));
            field.clear();
            records.push_back(std::move(fields));
            fields.clear();
            at_field_start = true;
            record_has_content = false;
            continue;
        }
        if (at_field_start && ch == '"') quoted = true;
        at_field_start = false;
        record_has_content = true;
        field += ch;
    }
    // A last line without a line break still gives a record, and so does a quote that is never
    // closed, which runs to the end of the text. After a final line break nothing is open, so no
    // empty record is added.
    if (record_has_content || !field.empty()) {
        fields.push_back(drop_trailing_cr(std::move(field)));
        records.push_back(std::move(fields));
    }
    return records;
}

// One optional sign, then decimal digits only, within 64 bits.
bool whole_number(std::string_view s) {
    // The digits are checked apart from the sign, which refuses "+-5": after the "+", a "-" is no
    // digit.
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);  // from_chars takes only '-'
    if (digits.empty()) return false;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return false;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports a value outside 64 bits as an error, so 9223372036854775808 is refused
    // and 9223372036854775807 is taken.
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

MdbTable parse_mdb_output(std::string_view text, std::string_view table) {
    MdbTable out;
    if (blank(text)) return out;
    auto records = split_records(text);
    if (records.empty()) return out;
    out.header = std::move(records.front());
    for (std::size_t r = 1; r < records.size(); ++r) {
        auto& rec = records[r];
        if (table == "Games") {
            // Kept rows have 41 to 61 fields and are not padded, so code that reads the later
            // columns must check the row's size.
            if (rec.size() < 41 || !whole_number(rec.front())) continue;
            if (rec.size() > 61) rec.resize(61);
            out.rows.push_back(std::move(rec));
        } else {
            if (rec.size() == 1 && blank(rec.front())) continue;
            if (rec.size() < 2) continue;
            out.rows.push_back(std::move(rec));
        }
    }
    return out;
}

vlm::Result<MdbTable> run_mdb_export(const fs::path& program, const std::string& mdb_file,
                                     const std::string& table) {
    // The program's folder becomes the working directory below, so a bare file name is refused.
    if (!program.has_parent_path()) return vlm::fail("mdb-export.exe no tiene directorio padre");
    std::error_code ec;
    // canonical also resolves symbolic links, so the working directory is the real program's
    // folder. It fails for a path that does not exist, and the path as given is then used.
    fs::path exe = fs::canonical(fs::absolute(program, ec), ec);
    if (ec) exe = program;

    // mdb-export runs in its own folder: a file named relative to ours is
    // given by its whole path.
    fs::path file = fs::absolute(mdb_file, ec);
    if (ec) file = mdb_file;

    vlm::ProcessOptions opts;
    // Without "-H" the first line is the column names, so no record is
    // mistaken for the header.
    opts.argv = {exe.string(), "-d", "\t", file.string(), table};
    opts.cwd = exe.parent_path();
    opts.in = vlm::Stdio::discard;
    auto run = vlm::run_capture(std::move(opts), std::chrono::hours(1));
    if (!run) return vlm::fail(run.error().context(fmt::format("Error al ejecutar mdb-export para tabla '{}'", table)));
    if (!run->status.success()) {
        const std::string err = decode_output(run->err);
        // A table the file lacks counts as an empty one, without header or rows, and not as a
        // failure. This rests on the English wording of the error output.
        if (err.find("Cannot find") != std::string::npos || err.find("No table") != std::string::npos ||
            err.find("does not exist") != std::string::npos) {
            return MdbTable{};
        }
        return vlm::fail(fmt::format("mdb-export falló en tabla '{}': {}", table, err));
    }
    return parse_mdb_output(decode_output(run->out), table);
}

std::string unescape_mdb_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Pairs are taken from the left, so an escaped backslash cannot also escape the quote
        // after it. Any other backslash is kept: "C:\new" stays as it is.
        if (field[i] == '\\' && i + 1 < field.size() && (field[i + 1] == '\'' || field[i + 1] == '\\')) {
            out += field[i + 1];
            ++i;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string mdb_field_value(std::string_view field) {
    std::string inner;
    // The size test keeps a field that is one lone quote out of this branch, where size() - 2
    // would wrap around.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
        std::string_view body = field.substr(1, field.size() - 2);
        for (std::size_t i = 0; i < body.size(); ++i) {
            inner += body[i];
            if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') ++i;
        }
    } else {
        inner = std::string(field);
    }
    // Backslashes are read after the quotes are undone: "a""b\'c" in its outer quotes becomes
    // a"b\'c and then a"b'c.
    return unescape_mdb_field(inner);
}

vlm::Result<fs::path> find_mdb_export(const fs::path& data_dir) { return vlm::find_tool(data_dir, "mdb-export"); }

}  // namespace vlm_desktop::db
