#pragma once
// The character encodings other front ends' files arrive in, and their
// conversion to UTF-8 in pieces. Which encoding a file has is decided in
// this order: its byte-order mark (UTF-8, UTF-16 LE or BE); for XML, a
// UTF-16 start without a mark ("<" followed or preceded by a zero byte)
// and then the `encoding` of its declaration; and last, for a file that
// declares nothing, UTF-8 when every byte of it is valid UTF-8, else
// Windows-1252, which the Windows tools that write these files use.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlm_desktop::db::import_detail {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Windows1252 };

// The encoding a byte-order mark at the start of `head` names, with the
// mark's length; none without a mark.
struct ByteOrderMark {
    TextEncoding encoding;
    std::size_t length;
};
std::optional<ByteOrderMark> byte_order_mark(std::string_view head);

// The `encoding` value of an XML declaration at the start of `head`
// (after white space), as written; none when there is no declaration or
// it names no encoding.
std::optional<std::string> declared_xml_encoding(std::string_view head);

// The encoding a declared name stands for, in any letter case: UTF-8 and
// US-ASCII; ISO-8859-1 (Latin-1) and Windows-1252 both as Windows-1252,
// which only adds characters where Latin-1 has unused control codes. None
// for a name this reader does not know (UTF-16 without its mark included).
std::optional<TextEncoding> encoding_named(std::string_view name);

// Turns the bytes of one encoding into UTF-8, piece by piece: a character
// cut by the end of a piece is completed by the next. Invalid sequences
// (and, in UTF-16, lone surrogates) become U+FFFD.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding) : encoding_(encoding) {}
    // Appends the UTF-8 of `bytes` to `out`.
    void decode(std::string_view bytes, std::string& out);
    // Appends what is left of a character cut short at the end of input.
    void finish(std::string& out);

private:
    TextEncoding encoding_;
    std::string carry_;  // the start of a character the last piece cut
    char16_t high_surrogate_ = 0;
};

// Bytes of UTF-8 seen in pieces: true until a piece, or a character cut
// between two pieces, is not valid UTF-8.
class Utf8Check {
public:
    void feed(std::string_view bytes);
    // The verdict once the input has ended.
    bool valid_at_end() const { return valid_ && carry_.empty(); }
    bool valid() const { return valid_; }

private:
    std::string carry_;
    bool valid_ = true;
};

}  // namespace vlm_desktop::db::import_detail
