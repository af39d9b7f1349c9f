"""Prints everything a reader of a workbook sees, one fact per line, in a
form that does not depend on how the writer numbered its parts or styles:
sheets in order, defined names, panes, filters, merges, column widths, row
heights, and every cell with its kind, value and the whole look of its
format (font, fill, borders, alignment, number format), then the document's
title and creator. Two workbooks that print the same show the same.
With --digest after the file, only the number of facts and their SHA-256."""
import hashlib
import sys
import zipfile
import xml.etree.ElementTree as ET

M = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NS = {
    "m": M,
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "dc": "http://purl.org/dc/elements/1.1/",
    "cp": "http://schemas.openxmlformats.org/package/2006/metadata/core-properties",
}
BUILTIN_FORMATS = {"0": "General", "3": "#,##0"}
facts = []


def print(*words):
    facts.append(" ".join("None" if w is None else str(w) for w in words))


z = zipfile.ZipFile(sys.argv[1])
if z.testzip() is not None:
    sys.exit("a damaged part: " + z.testzip())
book = ET.fromstring(z.read("xl/workbook.xml"))
rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
targets = {r.get("Id"): r.get("Target") for r in rels}
strings = []
if "xl/sharedStrings.xml" in z.namelist():
    for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
        strings.append("".join(t.text or "" for t in si.iter("{%s}t" % M)))
styles = ET.fromstring(z.read("xl/styles.xml"))
numfmts = dict(BUILTIN_FORMATS)
numfmts.update({n.get("numFmtId"): n.get("formatCode") for n in styles.iterfind("m:numFmts/m:numFmt", NS)})


def colour(e):
    # The theme's text colour and no colour at all are the same black.
    if e is None or e.get("theme") == "1" or e.get("auto") == "1":
        return "auto"
    return (e.get("rgb") or "?")[-6:]


def font(f):
    name = f.find("m:name", NS)
    size = f.find("m:sz", NS)
    out = "%s %s" % (name.get("val") if name is not None else "-", size.get("val") if size is not None else "-")
    for tag in ("b", "i", "u", "strike"):
        if f.find("m:" + tag, NS) is not None:
            out += " " + tag
    return out + " " + colour(f.find("m:color", NS))


def fill(f):
    p = f.find("m:patternFill", NS)
    if p is None or p.get("patternType") in (None, "none"):
        return "none"
    return "%s %s" % (p.get("patternType"), colour(p.find("m:fgColor", NS)))


def border(b):
    sides = []
    for side in ("left", "right", "top", "bottom"):
        s = b.find("m:" + side, NS)
        if s is None or not s.get("style"):
            sides.append("-")
        else:
            sides.append("%s:%s" % (s.get("style"), colour(s.find("m:color", NS))))
    return ",".join(sides)


fonts = [font(f) for f in styles.iterfind("m:fonts/m:font", NS)]
fills = [fill(f) for f in styles.iterfind("m:fills/m:fill", NS)]
borders = [border(b) for b in styles.iterfind("m:borders/m:border", NS)]
looks = []
for x in styles.iterfind("m:cellXfs/m:xf", NS):
    a = x.find("m:alignment", NS)
    align = "%s/%s%s" % (
        (a.get("horizontal") if a is not None else None) or "-",
        (a.get("vertical") if a is not None else None) or "-",
        " wrap" if a is not None and a.get("wrapText") == "1" else "",
    )
    looks.append(
        "[%s | %s | %s | %s | %s]"
        % (
            fonts[int(x.get("fontId", "0"))],
            fills[int(x.get("fillId", "0"))],
            borders[int(x.get("borderId", "0"))],
            align,
            numfmts.get(x.get("numFmtId", "0"), "?"),
        )
    )

sheet_names = []
for sheet in book.iterfind("m:sheets/m:sheet", NS):
    sheet_names.append(sheet.get("name"))
for d in book.iterfind("m:definedNames/m:definedName", NS):
    print("defined", d.get("name"), sheet_names[int(d.get("localSheetId", "0"))], d.get("hidden"), d.text)

for sheet in book.iterfind("m:sheets/m:sheet", NS):
    name = sheet.get("name")
    print("sheet", name)
    ws = ET.fromstring(z.read("xl/" + targets[sheet.get("{%s}id" % NS["r"])].lstrip("/").removeprefix("xl/")))
    for pane in ws.iterfind("m:sheetViews/m:sheetView/m:pane", NS):
        print(name, "pane", pane.get("xSplit"), pane.get("ySplit"), pane.get("topLeftCell"), pane.get("state"))
    af = ws.find("m:autoFilter", NS)
    if af is not None:
        print(name, "autofilter", af.get("ref"))
    for m in ws.iterfind("m:mergeCells/m:mergeCell", NS):
        print(name, "merge", m.get("ref"))
    for c in ws.iterfind("m:cols/m:col", NS):
        print(name, "width", c.get("min"), c.get("max"), "%g" % float(c.get("width")), c.get("customWidth"))
    for row in ws.iterfind("m:sheetData/m:row", NS):
        print(name, "row", row.get("r"), row.get("ht"), row.get("customHeight"))
        for c in row.iterfind("m:c", NS):
            look = looks[int(c.get("s", "0"))]
            v = c.find("m:v", NS)
            if c.get("t") == "inlineStr":
                value = "text " + repr("".join(t.text or "" for t in c.iter("{%s}t" % M)))
            elif c.get("t") == "s":
                value = "text " + repr(strings[int(v.text)])
            elif v is None:
                value = "blank"
            else:
                value = "number %g" % float(v.text)
            print(name, "cell", c.get("r"), value, look)
core = ET.fromstring(z.read("docProps/core.xml"))
print("title", core.find("dc:title", NS).text)
print("creator", core.find("dc:creator", NS).text)
if sys.argv[2:] == ["--digest"]:
    sys.stdout.write("%d facts, sha256 %s\n" % (len(facts), hashlib.sha256("\n".join(facts).encode()).hexdigest()))
else:
    sys.stdout.write("".join(f + "\n" for f in facts))
