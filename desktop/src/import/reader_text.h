#pragma once
// Character references in fields taken from other front ends' lists.
#include <string>
#include <string_view>

namespace vlm_desktop::db {

// Decodes numeric references (decimal "&#65;" and hexadecimal "&#x41;") in
// one left-to-right pass, then the named ones of `decode_named_entities`
// twice, so that a list escaped twice over reads as written once:
// "&amp;amp;" gives "&", "&amp;lt;" gives "<", "&#38;amp;" gives "&",
// while "&amp;#65;" stays "&#65;" (numbers are read once). A reference to
// NUL, to a surrogate or beyond U+10FFFF stays as written.
std::string decode_html_entities(std::string_view text);

// One pass of the sixteen named references ("&amp;", "&lt;", "&gt;",
// "&apos;", "&quot;", "&nbsp;" as a plain blank, the dashes, quotes,
// "&hellip;", "&trade;", "&reg;", "&copy;"): each name in that order
// replaces all its occurrences in the text the names before it left, so
// "&amp;lt;" already gives "<" while "&amp;amp;" gives "&amp;". Names are
// matched exactly: "&AMP;" and "&eacute;" stay.
std::string decode_named_entities(std::string_view text);

}  // namespace vlm_desktop::db
