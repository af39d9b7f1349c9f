/*
 * Builds the HTML export as text in two parts that the caller joins: the top with styles, links
 * and the summary table, and one section per system with its game table. The parts are tied
 * together by anchor ids, made once per system and used both as link targets in the top and as
 * heading ids in the sections. Text from the database and the interface texts is escaped on its
 * way in, while ids are inserted as they are. The closing tags of the page are not written here,
 * so the caller must add them last.
 */
#include "desktop/src/app/collection/export_html.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "common/utf8.h"

namespace vlm_desktop::app {

namespace {

// Written into the page one rule per line, in this order. The class names (num, zero, yr, fav,
// total, toc, back, subtitle) are repeated as literals in the two builders below, so a rename has
// to be made in both places.
constexpr std::string_view kStyle[] = {
    ":root{--bg:#0f1117;--surface:#1a1d27;--surface2:#22263a;--border:#2e3250;--accent:#4a7cf6;--accent2:#2e75b6;"
    "--text:#e2e8f0;--text-dim:#8892a4;--fav:#f0c040;--even:#1e2235;--odd:#181b28;--total-bg:#2e4a8a;--danger:#c0392b;}",
    "*{box-sizing:border-box;margin:0;padding:0}",
    "body{font-family:'Segoe UI',Arial,sans-serif;background:var(--bg);color:var(--text);padding:24px;}",
    "h1{font-size:1.8rem;color:var(--accent);margin-bottom:4px;}",
    "h2{font-size:1.2rem;color:var(--accent2);margin:32px 0 10px;border-bottom:2px solid var(--border);"
    "padding-bottom:6px;}",
    ".subtitle{color:var(--text-dim);font-size:.85rem;margin-bottom:24px;}",
    "table{width:100%;border-collapse:collapse;margin-bottom:8px;font-size:.88rem;}",
    "thead th{background:#1f3864;color:#fff;padding:8px 10px;text-align:left;font-weight:600;"
    "border:1px solid var(--border);}",
    "thead th.num{text-align:center;}",
    "tbody tr:nth-child(even){background:var(--even);}",
    "tbody tr:nth-child(odd){background:var(--odd);}",
    "tbody tr:hover{background:var(--surface2);}",
    "td{padding:6px 10px;border:1px solid var(--border);vertical-align:middle;}",
    "td.num{text-align:center;font-weight:600;color:var(--accent);}",
    "td.zero{text-align:center;color:var(--text-dim);}",
    "td.yr{text-align:center;color:var(--text-dim);}",
    "td.fav{text-align:center;color:var(--fav);}",
    "tr.total td{background:var(--total-bg);color:#fff;font-weight:700;border-color:#3a5fa0;}",
    "tr.total td.num{color:#fff;}",
    ".toc{display:flex;flex-wrap:wrap;gap:8px;margin-bottom:28px;}",
    ".toc a{color:var(--accent);text-decoration:none;font-size:.82rem;background:var(--surface);"
    "border:1px solid var(--border);padding:3px 10px;border-radius:12px;}",
    ".toc a:hover{background:var(--surface2);border-color:var(--accent);}",
    ".back{font-size:.78rem;color:var(--text-dim);text-decoration:none;float:right;margin-top:6px;}",
    ".back:hover{color:var(--accent);}",
};

constexpr std::string_view kDash = "\u2014";

// The bytes that markup_text keeps unchanged and that are whole characters by themselves. Other
// control bytes, DEL and anything from 0x80 up need decoding or dropping, so they send the text
// the slow way.
bool html_plain_byte(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r'; }

// html_escape's text appended, in one pass when the text is plain ASCII.
void append_html_escaped(std::string& out, std::string_view text) {
    if (!std::all_of(text.begin(), text.end(), html_plain_byte)) {
        out += html_escape(text);
        return;
    }
    // Start of the run not yet copied. For a<b, the < at 1 copies "a" and adds &lt;, from becomes
    // 2, and the last append copies "b".
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Must replace the same characters as html_escape, which leaves the apostrophe alone;
        // otherwise the two ways would give different text for the same input.
        const char* with = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : nullptr;
        if (!with) continue;
        out.append(text.substr(from, i - from));
        out += with;
        from = i + 1;
    }
    out.append(text.substr(from));
}

// Only the value is escaped; the substitute goes out as it is, so it must already be fit for HTML.
std::string escape_or(const std::optional<std::string>& text, std::string_view absent) {
    return text ? html_escape(*text) : std::string(absent);
}

}  // namespace

// The false keeps apostrophes as they are, so an attribute holding this text must be put in double
// quotes.
std::string html_escape(std::string_view text) { return escape_markup(text, false); }

// Makes the id for a system's heading and links: position 2 with the name "Mega Drive" gives
// sys-2-mega-drive. The position keeps ids apart when two names reduce to the same text. Only
// letters and numbers survive and the rest become dashes, so no quote or angle bracket can get
// into an attribute, which matters because the builders insert ids unescaped.
std::string html_anchor_id(std::uint64_t position, std::string_view name) {
    std::string out = fmt::format("sys-{}-", position);
    for (char32_t c : vlm::utf8::to_u32(name)) {
        const auto cp = static_cast<UChar32>(c);
        const auto type = u_charType(cp);
        const bool keep = u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
                          type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (!keep) {
            out += '-';
        } else if (c >= U'A' && c <= U'Z') {
            // Only A to Z are lowered; other capitals, such as É, are kept as they are.
            out += static_cast<char>(c - U'A' + U'a');
        } else {
            vlm::utf8::append(out, c);
        }
    }
    return out;
}

// Needs at least as many ids as figures, since ids[i] is read for each figure without a check.
// Each id must also be the one passed to append_html_section for that system, or the links lead
// nowhere.
std::string html_page_top(const ui::UiTexts& t, std::string_view subtitle,
                          std::span<const SystemExportFigures> figures, std::span<const std::string> ids) {
    const std::string title = html_escape(t.export_title);
    const std::string sys = html_escape(t.export_systems);
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"UTF-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
    // The title is escaped like the heading, so a title text never breaks the page.
    out += fmt::format("<title>{}</title>\n<style>\n", title);
    for (auto rule : kStyle) {
        out += rule;
        out += '\n';
    }
    out += "</style></head><body>\n";
    out += fmt::format("<h1>{}</h1>\n<p class=\"subtitle\">{}</p>\n", title, html_escape(subtitle));
    out += fmt::format("<div class=\"toc\">\n<a href=\"#summary\">\u25A6 {}</a>\n", sys);
    for (std::size_t i = 0; i < figures.size(); ++i)
        out += fmt::format("<a href=\"#{}\">\U0001F579 {}</a>\n", ids[i], html_escape(figures[i].name));
    out += fmt::format("</div>\n<h2 id=\"summary\">{}</h2>\n<table><thead><tr>\n", sys);
    for (auto h : {t.export_header_system, t.export_header_category, t.export_header_games,
                   t.export_header_publishers, t.export_header_genres, t.export_header_year_min,
                   t.export_header_year_max})
        out += fmt::format("<th class=\"num\">{}</th>\n", html_escape(h));
    out += "</tr></thead><tbody>\n";
    std::uint64_t games = 0, publishers = 0, genres = 0;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const auto& f = figures[i];
        games += f.game_count;
        publishers += f.publisher_count;
        genres += f.genre_count;
        out += fmt::format("<tr>\n<td><a href=\"#{}\">{}</a></td>\n<td>{}</td>\n", ids[i], html_escape(f.name),
                           html_escape(f.category));
        // A zero count gets the dimmed class, so systems without data stand out less than those
        // with numbers.
        for (auto n : {f.game_count, f.publisher_count, f.genre_count})
            out += fmt::format("<td class=\"{}\">{}</td>\n", n == 0 ? "zero" : "num", n);
        out += fmt::format("<td class=\"yr\">{}</td>\n<td class=\"yr\">{}</td>\n</tr>\n",
                           escape_or(f.first_year, kDash), escape_or(f.last_year, kDash));
    }
    // The total row has to fill the same seven columns as the rows above: the label and an empty
    // category, three sums, then two empty year cells.
    out += "<tr class=\"total\">\n<td>TOTAL</td><td></td>\n";
    for (auto n : {games, publishers, genres}) out += fmt::format("<td class=\"num\">{}</td>\n", n);
    out += "<td></td><td></td></tr>\n</tbody></table>\n";
    return out;
}

// Adds one complete heading and table to the end of out and keeps what is there. The game count in
// the subtitle comes from the rows, not from the figures, which supply just the name and category.
void append_html_section(std::string& out, const ui::UiTexts& t, std::string_view id, const SystemExportFigures& f,
                         const db::GameListRows& rows) {
    const std::string sys = html_escape(t.export_systems);
    out += fmt::format("<h2 id=\"{}\">\U0001F579 {} <a href=\"#summary\" class=\"back\">\u25B2 {}</a></h2>\n", id,
                       html_escape(f.name), sys);
    out += fmt::format("<p class=\"subtitle\">{} \u2014 {} {}</p>\n", html_escape(f.category), rows.size(),
                       html_escape(t.export_header_games));
    out += "<table><thead><tr>\n<th class=\"num\">#</th>\n";
    out += fmt::format("<th class=\"num\">{}</th>\n<th>{}</th>\n<th>{}</th>\n<th>{}</th>\n",
                       html_escape(t.export_header_fav), html_escape(t.export_header_name),
                       html_escape(t.export_header_publisher), html_escape(t.export_header_genre));
    out += fmt::format("<th class=\"num\">{}</th>\n<th>{}</th>\n</tr></thead><tbody>\n",
                       html_escape(t.export_header_year), html_escape(t.export_header_filename));
    // For 1000 rows this asks for 193,024 bytes beyond the present length; longer rows still work
    // and only cost a further move.
    out.reserve(out.size() + 1024 + rows.size() * 192);  // a typical row, so the text seldom moves
    // The largest 64-bit number has 20 digits, so the conversion below always fits and its error
    // code needs no check.
    char digits[24];
    // Writes one whole cell, closing tag included. An absent value leaves an empty cell rather
    // than none, which keeps the later columns in place.
    auto field = [&](std::string_view open, const std::optional<std::string_view>& text) {
        out += open;
        if (text) append_html_escaped(out, *text);
        out += "</td>\n";
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const db::GameListRowView g = rows.view(i);
        out += "<tr>\n<td class=\"num\">";
        // Rows are numbered from 1 in the order they were read.
        out.append(digits, std::to_chars(digits, digits + sizeof digits, i + 1).ptr);
        out += g.is_fav ? "</td>\n<td class=\"fav\">\u2605</td>\n" : "</td>\n<td class=\"fav\"></td>\n";
        field("<td>", g.name);
        field("<td>", g.publisher);
        field("<td>", g.genre);
        field("<td class=\"yr\">", g.year);
        field("<td>", g.filename);
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

}  // namespace vlm_desktop::app
