"""Headings and part names of a folder of read pages against the books they
were engraved from.

Usage: heading_figures.py --pages DIR --read DIR [--json] [--list]

DIR holds tools/text_train/engrave.py's pages (NNNNNNNN-K.png, the book's
source NNNNNNNN.ly and pages.jsonl); the reading of each page is
OUT/NNNNNNNN-K.musicxml. A first page (K = 1) prints the book's header:
its title is held against the work title, its subtitle against the
subtitle credit or, printed under the title as the book prints it, the
movement title, its composer, poet and arranger against the creators of
those types (the poet as "lyricist") and its opus against the work number.
A field is exact when the written text equals the printed one, spaces
collapsed; a credit word the line opens with ("Words: ", "arr. ") may be
written or left out. The part names are the labels printed before the
staves (pages.jsonl's lines of kind "name"): a label is written when a part
name or part abbreviation of the reading is its text, in any case and with
or without a full stop. A first-system label counts once more, under
"names_first_canonical", when the reading writes the vocabulary's name for it
(the page-text domain document's part_canon: "Sopran" as "Soprano", "Хор" as
"Choir", a Roman numeral after the key kept, or left out for the four choir
singers), the name a first system gives its part. A title may also be written without the catalogue number it ends
with when that number is the work number. --list prints every field that is
not exact.
"""
import argparse
import glob
import json
import os
import re
import sys
import unicodedata
import xml.etree.ElementTree as ET

DOMAIN = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "config", "domain", "page-text.json")
ROMAN = ("i", "ii", "iii", "iv")
SINGERS = ("Soprano", "Alto", "Tenor", "Bass")

FIELDS = ("title", "subtitle", "composer", "poet", "arranger", "opus")
CREDIT_WORDS = ("arr.", "arranged by", "words by", "words:", "music:", "text:", "bearb.", "harm.", "обр.",
                "обработка", "слова", "музыка", "муз.", "перелож.")
HEADER = re.compile(r'\\header \{ tagline = ##f (.*?) \}\n', re.S)
FIELD = re.compile(r'(\w+) = \\markup \{ [^"]*?"((?:[^"\\]|\\.)*)" \}')


def book_header(ly_text):
    """{field: printed text} of the book's header."""
    m = HEADER.search(ly_text)
    if not m:
        return {}
    out = {}
    for key, text in FIELD.findall(m.group(1)):
        out[key] = text.replace('\\"', '"').replace("\\\\", "\\")
    return out


def spaced(text):
    return " ".join((text or "").split())


def without_credit(text):
    low = text.lower()
    for word in CREDIT_WORDS:
        if low.startswith(word):
            return text[len(word):].strip()
    return text


def same(printed, written, number=None):
    """Whether a field is written as printed; a title may give its catalogue
    number to the work number."""
    if written is None:
        return False
    p, w = spaced(printed), spaced(written)
    return w in (p, without_credit(p)) or (number is not None and spaced(w + " " + number) == p)


def folded(label):
    return spaced(label).lower().rstrip(".").strip()


def vocabulary_fold(text):
    """Lower case, combining marks dropped, every run of other characters one
    blank: the vocabulary's keys are stored so. A precomposed letter stays
    whole, as the engine's fold keeps it ("й" is no "и" and a mark)."""
    out, gap = [], False
    for ch in text.lower():
        if unicodedata.combining(ch):
            continue
        if ch.isalnum():
            if gap and out:
                out.append(" ")
            out.append(ch)
            gap = False
        else:
            gap = True
    return "".join(out)


def canonical_names(label, canon):
    """The vocabulary's names of a printed label: the whole label a key, or a
    key and a Roman numeral, written with its numeral or, for the four
    singers of a choir, without it ("Альт I" as "Alto I" or "Alto")."""
    key = vocabulary_fold(label)
    if key in canon:
        return [canon[key]]
    head, _, last = key.rpartition(" ")
    if head in canon and last in ROMAN:
        name = canon[head]
        return [name + " " + last.upper()] + ([name] if name in SINGERS else [])
    return []


def part_canon():
    with open(DOMAIN, encoding="utf-8") as f:
        rows = json.load(f)["part_canon"]["rows"]
    return {r["key"]: r["name"] for r in rows}


def reading_fields(path):
    """The heading and the part names and abbreviations a reading writes."""
    root = ET.parse(path).getroot()
    out = {"title": root.findtext("work/work-title"), "opus": root.findtext("work/work-number"),
           "movement": root.findtext("movement-title")}
    for c in root.findall("identification/creator"):
        kind = {"lyricist": "poet"}.get(c.get("type"), c.get("type"))
        out.setdefault(kind, c.text)
    for credit in root.findall("credit"):
        if credit.findtext("credit-type") == "subtitle":
            out.setdefault("subtitle", credit.findtext("credit-words"))
    # a subtitle printed under the title is the work's movement title
    if out["movement"] is not None:
        out.setdefault("subtitle", out["movement"])
    names = set()
    for sp in root.findall("part-list/score-part"):
        for tag in ("part-name", "part-abbreviation"):
            t = folded(sp.findtext(tag) or "")
            if t:
                names.add(t)
    return out, names


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--read", required=True)
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    records = {}
    with open(os.path.join(args.pages, "pages.jsonl"), encoding="utf-8") as f:
        for line in f:
            r = json.loads(line)
            records[r["page"]] = r
    counts = {k: [0, 0] for k in FIELDS}
    names = {"first": [0, 0], "later": [0, 0], "first_canonical": [0, 0]}
    canon = part_canon()
    pages = 0
    for path in sorted(glob.glob(os.path.join(args.read, "*.musicxml"))):
        page = os.path.basename(path)[: -len(".musicxml")]
        if page not in records:
            continue
        pages += 1
        written, written_names = reading_fields(path)
        first = page.endswith("-1")
        if first:
            with open(os.path.join(args.pages, page.split("-")[0] + ".ly"), encoding="utf-8") as f:
                printed = book_header(f.read())
            for key in FIELDS:
                if key not in printed:
                    continue
                counts[key][1] += 1
                ok = same(printed[key], written.get(key), written.get("opus") if key == "title" else None)
                counts[key][0] += ok
                if args.list and not ok:
                    print(f"{page} {key}: printed {printed[key]!r}, written {written.get(key)!r}")
        labels = [ln["text"] for ln in records[page]["lines"] if ln["kind"] == "name"]
        for text in labels:
            # the long names stand at the first system, abbreviations after
            which = "later" if text.endswith(".") and len(text) <= 6 else "first"
            names[which][1] += 1
            ok = folded(text) in written_names
            names[which][0] += ok
            if which == "first":
                names["first_canonical"][1] += 1
                names["first_canonical"][0] += ok or any(folded(n) in written_names
                                                         for n in canonical_names(text, canon))
            if args.list and not ok:
                print(f"{page} part name {text!r}: written {sorted(written_names)}")
    if not pages:
        sys.exit("heading_figures.py: no reading of a page of " + args.pages)
    out = {"pages": pages, "first_pages": counts["title"][1]}
    for key, (ok, n) in counts.items():
        out[key] = [ok, n]
    for key, (ok, n) in names.items():
        out["names_" + key] = [ok, n]
    if args.json:
        print(json.dumps(out))
        return
    print(f"pages {pages}, first pages {out['first_pages']}")
    for key in list(FIELDS) + ["names_first", "names_later", "names_first_canonical"]:
        ok, n = out[key]
        share = f"{100 * ok / n:.1f} %" if n else "-"
        print(f"  {key:12s} {ok:4d} of {n:4d}  {share}")


if __name__ == "__main__":
    main()
