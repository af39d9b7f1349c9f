#pragma once
// Small text routines of the collection readers: character references in
// fields taken from other front ends' XML, and plain-text lookups of an
// attribute or a child element in one element's raw text.
#include <optional>
#include <string>
#include <string_view>

namespace vlm_desktop::db {

// Decodes numeric references (decimal "&#65;" and hexadecimal "&#x41;")
// and the sixteen named ones in one left-to-right pass: the output of a
// decoded reference is never decoded again, so "&amp;lt;" gives "&lt;".
// A reference to NUL, to a surrogate or beyond U+10FFFF stays as written.
std::string decode_html_entities(std::string_view text);

// The named references alone ("&amp;", "&lt;", ... "&copy;"), one pass.
std::string decode_named_entities(std::string_view text);

// The value of `name="..."` inside an element's text. The name must stand
// at the start or after white space, so "name" never matches inside
// "filename". No decoding.
std::optional<std::string_view> xml_attr_value(std::string_view element, std::string_view name);

// The text between "<tag>" and "</tag>" in a block. No decoding.
std::optional<std::string_view> xml_child_text(std::string_view block, std::string_view tag);

}  // namespace vlm_desktop::db
