"""A small C++ tokenizer for the source checks: identifiers (joined across
"::"), string literals (their value, prefixes and raw strings included),
punctuation, with comments, character literals, numbers and preprocessor
lines dropped. Enough to find calls and their arguments; not a parser."""
import re
from dataclasses import dataclass

_IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
_NUMBER = re.compile(r"\.?[0-9](?:[0-9A-Za-z_.']|[eEpP][+-])*")
_PREFIX = re.compile(r"(?:u8|u|U|L)?R?\"")


@dataclass
class Token:
    kind: str   # "id", "str", "punct"
    text: str   # identifier, literal value or punctuation
    line: int


_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", "\"": "\"", "'": "'", "?": "?",
            "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def _unescape(body):
    out, i = bytearray(), 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            if n == "x":
                m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
                out.append(int(m.group(0), 16) & 0xFF if m else ord("x"))
                i += 2 + (len(m.group(0)) if m else 0)
                continue
            if n in "uU":
                width = 4 if n == "u" else 8
                out += chr(int(body[i + 2:i + 2 + width], 16)).encode("utf-8")
                i += 2 + width
                continue
            if n in "01234567":
                m = re.match(r"[0-7]{1,3}", body[i + 1:])
                out.append(int(m.group(0), 8) & 0xFF)
                i += 1 + len(m.group(0))
                continue
            out += _ESCAPES.get(n, n).encode("utf-8")
            i += 2
            continue
        out += c.encode("utf-8")
        i += 1
    return out.decode("utf-8", errors="replace")


def tokenize(source):
    tokens, i, line, n = [], 0, 1, len(source)
    at_line_start = True
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "#" and at_line_start:
            # A preprocessor line, with its continuations.
            while i < n and source[i] != "\n":
                if source[i] == "\\" and i + 1 < n and source[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if source.startswith("//", i):
            while i < n and source[i] != "\n":
                i += 1
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
            continue
        m = _PREFIX.match(source, i)
        if m and (m.start() == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")):
            start_line = line
            if m.group(0).endswith("R\""):
                j = m.end()
                open_paren = source.find("(", j)
                delim = source[j:open_paren]
                close = source.find(")" + delim + "\"", open_paren)
                value = source[open_paren + 1:close]
                line += source.count("\n", i, close)
                i = close + len(delim) + 2
            else:
                j = m.end()
                while j < n and source[j] != "\"":
                    j += 2 if source[j] == "\\" else 1
                value = _unescape(source[m.end():j])
                i = j + 1
            # Adjacent literals join into one.
            if tokens and tokens[-1].kind == "str" and tokens[-1].__dict__.get("joinable"):
                tokens[-1].text += value
            else:
                tok = Token("str", value, start_line)
                tokens.append(tok)
            tokens[-1].joinable = True
            continue
        if c == "'":
            j = i + 1
            while j < n and source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            tokens.append(Token("punct", "char", line))
            continue
        m = _IDENT.match(source, i)
        if m:
            name = m.group(0)
            i = m.end()
            # Join a qualified name: ImGui::Text, ::vlm::x
            while source.startswith("::", i):
                m2 = _IDENT.match(source, i + 2)
                if not m2:
                    break
                name += "::" + m2.group(0)
                i = m2.end()
            tokens.append(Token("id", name, line))
            continue
        m = _NUMBER.match(source, i)
        if m and (c.isdigit() or (c == "." and i + 1 < n and source[i + 1].isdigit())):
            i = m.end()
            tokens.append(Token("punct", "num", line))
            continue
        if source.startswith("->", i) or source.startswith("::", i):
            tokens.append(Token("punct", source[i:i + 2], line))
            i += 2
            continue
        tokens.append(Token("punct", c, line))
        i += 1
    for t in tokens:
        t.__dict__.pop("joinable", None)
    return tokens


_OPEN, _CLOSE = "([{", ")]}"


def call_arguments(tokens, open_index):
    """The arguments of the call whose "(" is tokens[open_index]: a list of
    token lists, split at the top-level commas. Returns (arguments, index
    after the closing parenthesis)."""
    depth, args, current = 0, [], []
    i = open_index
    while i < len(tokens):
        t = tokens[i]
        if t.kind == "punct" and t.text in _OPEN:
            depth += 1
            if depth > 1:
                current.append(t)
        elif t.kind == "punct" and t.text in _CLOSE:
            depth -= 1
            if depth == 0:
                if current or args:
                    args.append(current)
                return args, i + 1
            current.append(t)
        elif t.kind == "punct" and t.text == "," and depth == 1:
            args.append(current)
            current = []
        else:
            current.append(t)
        i += 1
    return args, i
