"""Prints what a workbook holds, one fact per line, read with the standard
library only: sheets in order, merges, frozen panes, autofilters, row
heights, column widths, cell texts and numbers with their fill and number
format, and the document's title and creator."""
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "dc": "http://purl.org/dc/elements/1.1/",
    "cp": "http://schemas.openxmlformats.org/package/2006/metadata/core-properties",
}

z = zipfile.ZipFile(sys.argv[1])
book = ET.fromstring(z.read("xl/workbook.xml"))
rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
targets = {r.get("Id"): r.get("Target") for r in rels}
strings = []
if "xl/sharedStrings.xml" in z.namelist():
    for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
        strings.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
styles = ET.fromstring(z.read("xl/styles.xml"))
numfmts = {n.get("numFmtId"): n.get("formatCode") for n in styles.iterfind("m:numFmts/m:numFmt", NS)}
fills = []
for f in styles.iterfind("m:fills/m:fill", NS):
    fg = f.find("m:patternFill/m:fgColor", NS)
    fills.append(fg.get("rgb")[-6:] if fg is not None and fg.get("rgb") else "")
xfs = []
for x in styles.iterfind("m:cellXfs/m:xf", NS):
    xfs.append((fills[int(x.get("fillId", "0"))], numfmts.get(x.get("numFmtId", "0"), "")))

for sheet in book.iterfind("m:sheets/m:sheet", NS):
    name = sheet.get("name")
    print("sheet", name)
    ws = ET.fromstring(z.read("xl/" + targets[sheet.get("{%s}id" % NS["r"])]))
    for m in ws.iterfind("m:mergeCells/m:mergeCell", NS):
        print(name, "merge", m.get("ref"))
    pane = ws.find("m:sheetViews/m:sheetView/m:pane", NS)
    if pane is not None:
        print(name, "freeze", pane.get("topLeftCell"))
    af = ws.find("m:autoFilter", NS)
    if af is not None:
        print(name, "autofilter", af.get("ref"))
    for c in ws.iterfind("m:cols/m:col", NS):
        print(name, "width", c.get("min"), "%g" % float(c.get("width")))
    for row in ws.iterfind("m:sheetData/m:row", NS):
        if row.get("ht"):
            print(name, "height", row.get("r"), "%g" % float(row.get("ht")))
        for c in row.iterfind("m:c", NS):
            fill, fmt = xfs[int(c.get("s", "0"))]
            v = c.find("m:v", NS)
            if c.get("t") == "inlineStr":
                value = "".join(t.text or "" for t in c.iter("{%s}t" % NS["m"]))
            elif v is None:
                continue
            else:
                value = strings[int(v.text)] if c.get("t") == "s" else "#" + v.text
            print(name, "cell", c.get("r"), value, fill, fmt)
core = ET.fromstring(z.read("docProps/core.xml"))
print("title", core.find("dc:title", NS).text)
print("creator", core.find("dc:creator", NS).text)
