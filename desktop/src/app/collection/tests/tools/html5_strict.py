"""Parses an HTML page as a browser would, in html5lib's strict mode: exit
status 0 when the page parses without a single parse error, 1 with the
error printed, 3 when html5lib is not installed (python3-html5lib)."""
import sys

try:
    import html5lib
    from html5lib.html5parser import ParseError
except ImportError:
    sys.exit(3)

with open(sys.argv[1], "rb") as page:
    data = page.read()
parser = html5lib.HTMLParser(strict=True)
try:
    parser.parse(data, transport_encoding="utf-8")
except ParseError as error:
    print("parse error:", error, parser.errors)
    sys.exit(1)
