"""The lyrics of a folder of read pages against the pages' sources.

Usage: lyric_figures.py --pages DIR --read DIR [--json]

For every NAME.source.musicxml of DIR (pages.py's pages) and the reading
OUT/NAME.musicxml: each printed syllable is a note's lyric of the source,
keyed by its bar (the measure's ordinal), its onset in the bar and its verse
number. A source part goes to the part of the reading that carries the most
of its syllables at their keys. A syllable is on its note when that part has
a lyric of its verse at its key; the note is right when that part has a note
of the source note's pitch at the key. The character error rate is the edit
distance of the lyric's text to the printed one over the printed length,
summed over the syllables on their notes, with and without punctuation; a
syllable is read right when it is on its note with the printed text.

With --engraved, DIR holds tools/text_train/engrave.py's pages instead, whose
sources carry no notes: the printed syllables are the lyric parts of
pages.jsonl's lines. Lines on one row are a verse row, and rows standing
close under each other are the verses of one staff, numbered from 1 at the
top. A row is found in the reading when the syllables of one staff's lyrics of
that verse number, in order, align with it: a syllable is found when the
aligned lyric is within half its letters of it (case and punctuation aside).
The figures are the share found, the share found with the printed text, the
character error rate of those found, and per verse number the printed and
found syllables; a syllable found only under another verse number counts as
"other verse".
"""
import argparse
import glob
import json
import os
import re
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "decoder_train"))
import compare  # noqa: E402


def part_events(part):
    """{(bar, onset): pitch} and {(bar, onset, verse): text} of one part."""
    notes, lyrics = {}, {}
    divisions = 1
    for bar, measure in enumerate(part.findall("measure")):
        pos = last = Fraction(0)
        for el in measure:
            if el.tag == "attributes" and el.find("divisions") is not None:
                divisions = int(el.find("divisions").text)
            elif el.tag == "backup":
                pos -= Fraction(int(el.find("duration").text), divisions)
            elif el.tag == "forward":
                pos += Fraction(int(el.find("duration").text), divisions)
            elif el.tag == "note":
                if el.find("grace") is not None:
                    continue
                d = el.find("duration")
                length = Fraction(int(d.text), divisions) if d is not None else Fraction(0)
                if el.find("chord") is not None:
                    onset = last
                else:
                    onset = last = pos
                    pos += length
                p = el.find("pitch")
                if p is not None:
                    alter = p.find("alter")
                    pitch = (p.find("step").text, int(float(alter.text)) if alter is not None else 0,
                             int(p.find("octave").text))
                    notes.setdefault((bar, onset), set()).add(pitch)
                for ly in el.findall("lyric"):
                    t = ly.find("text")
                    if t is None or t.text is None:
                        continue
                    key = (bar, onset, int(ly.get("number", "1")))
                    lyrics.setdefault(key, t.text)
                    if p is not None:
                        lyrics.setdefault(("pitch",) + key, pitch)
    return notes, lyrics


def distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1]


def bare(text):
    return re.sub(r"[^\w]", "", text)


def page_figures(source, read):
    src_parts = [part_events(p) for p in ET.parse(source).getroot().findall("part")]
    read_parts = [part_events(p) for p in ET.parse(read).getroot().findall("part")] if os.path.exists(read) else []
    f = dict(printed=0, on_note=0, read_right=0, notes_right=0, on_note_when_right=0, chars=0, errors=0,
             bare_chars=0, bare_errors=0)
    for notes, lyrics in src_parts:
        keys = [k for k in lyrics if k[0] != "pitch"]
        if not keys:
            continue
        f["printed"] += len(keys)
        best = max(read_parts, key=lambda r: sum(k in r[1] for k in keys), default=({}, {}))
        for k in keys:
            right = lyrics.get(("pitch",) + k) in best[0].get(k[:2], set())
            f["notes_right"] += right
            if k not in best[1]:
                continue
            f["on_note"] += 1
            f["on_note_when_right"] += right
            printed, got = lyrics[k], best[1][k]
            f["read_right"] += got == printed
            f["chars"] += len(printed)
            f["errors"] += distance(got, printed)
            f["bare_chars"] += len(bare(printed))
            f["bare_errors"] += distance(bare(got), bare(printed))
    return f


def summary(total, found):
    """The shares and error rates of summed page figures, the share on their
    notes under the name `found`."""
    return {
        "printed": total["printed"],
        found: round(100 * total["on_note"] / total["printed"], 1),
        "read_right": round(100 * total["read_right"] / total["printed"], 1),
        "cer": round(total["errors"] / max(total["chars"], 1), 3),
        "cer_without_punctuation": round(total["bare_errors"] / max(total["bare_chars"], 1), 3),
    }


def engraved_rows(record):
    """The printed verse rows of one engraved page: [(verse, [syllable text])],
    each row's syllables left to right."""
    sylls = []
    for ln in record["lines"]:
        if ln["kind"] != "lyric":
            continue
        for x0, y0, x1, y1, text, kind in ln["parts"]:
            if kind.startswith("lyric") and text.strip():
                sylls.append(((y0 + y1) / 2, x0, text.strip(), y1 - y0))
    if not sylls:
        return []
    # a syllable's ink is as tall as its letters: the taller ones give the row's height
    heights = sorted(s[3] for s in sylls)
    h = heights[3 * len(heights) // 4]
    rows = []
    for s in sorted(sylls):
        if rows and s[0] - rows[-1][-1][0] <= 0.5 * h:
            rows[-1].append(s)
        else:
            rows.append([s])
    out, verse, last = [], 0, None
    for row in rows:
        y = sum(s[0] for s in row) / len(row)
        verse = verse + 1 if last is not None and y - last <= 2.5 * h else 1
        last = y
        out.append((verse, [s[2] for s in sorted(row, key=lambda s: s[1])]))
    return out


def reading_verses(path):
    """{((part, staff), verse): [lyric text]} of a reading, in the order of
    its notes: the staves of a part are printed apart."""
    out = {}
    if not os.path.exists(path):
        return out
    for k, part in enumerate(ET.parse(path).getroot().findall("part")):
        for note in part.iter("note"):
            staff = note.findtext("staff") or "1"
            for ly in note.findall("lyric"):
                t = ly.findtext("text")
                if t:
                    out.setdefault(((k, staff), int(ly.get("number", "1"))), []).append(t)
    return out


def near(printed, got):
    a, b = bare(printed).lower(), bare(got).lower()
    return 2 * distance(a, b) <= len(a)


def engraved_figures(record, read):
    verses = reading_verses(read)
    f = dict(printed=0, on_note=0, read_right=0, other_verse=0, chars=0, errors=0, bare_chars=0, bare_errors=0)
    by_verse = {}
    for verse, row in engraved_rows(record):
        f["printed"] += len(row)
        seen = by_verse.setdefault(verse, [0, 0])
        seen[0] += len(row)
        candidates = [seq for (_, v), seq in verses.items() if v == verse]
        pairs, seq = max(((compare.matched_pairs(row, s, near), s) for s in candidates), key=lambda x: len(x[0]), default=([], []))
        others = [seq for (_, v), seq in verses.items() if v != verse]
        elsewhere = max((len(compare.matched_pairs(row, s, near)) for s in others), default=0)
        f["other_verse"] += max(elsewhere - len(pairs), 0)
        seen[1] += len(pairs)
        for i, j in pairs:
            printed, got = row[i], seq[j]
            f["on_note"] += 1
            f["read_right"] += got == printed
            f["chars"] += len(printed)
            f["errors"] += distance(got, printed)
            f["bare_chars"] += len(bare(printed))
            f["bare_errors"] += distance(bare(got), bare(printed))
    return f, by_verse


def engraved_main(args):
    total, by_verse, pages = {}, {}, {}
    with open(os.path.join(args.pages, "pages.jsonl"), encoding="utf-8") as f:
        for line in f:
            record = json.loads(line)
            figures, verses = engraved_figures(record, os.path.join(args.read, record["page"] + ".musicxml"))
            for k, v in figures.items():
                total[k] = total.get(k, 0) + v
            for v, (n, ok) in verses.items():
                by_verse.setdefault(v, [0, 0])
                by_verse[v][0] += n
                by_verse[v][1] += ok
            if figures["printed"]:
                pages[record["page"]] = [figures["printed"], figures["on_note"]]
    if not total.get("printed"):
        sys.exit("lyric_figures.py: no printed syllable under " + args.pages)
    out = summary(total, "found")
    out.update({"other_verse": total["other_verse"], "verses": {str(v): by_verse[v] for v in sorted(by_verse)},
                "pages": pages})
    if args.json:
        print(json.dumps(out))
        return
    print("syllables printed %(printed)d; found %(found).1f %%, read right %(read_right).1f %%, "
          "%(other_verse)d more found only under another verse; character error rate %(cer).3f "
          "(%(cer_without_punctuation).3f without punctuation)" % out)
    print("  by verse (printed, found): " + ", ".join(f"{v}: {n} {ok}" for v, (n, ok) in out["verses"].items()))
    if args.list:
        for page, (n, ok) in pages.items():
            print(f"  {page}: {ok} of {n}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--read", required=True)
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--engraved", action="store_true", help="DIR holds engrave.py's pages")
    ap.add_argument("--list", action="store_true", help="with --engraved, the figures of every page")
    args = ap.parse_args()
    if args.engraved:
        engraved_main(args)
        return
    total = {}
    for source in sorted(glob.glob(os.path.join(args.pages, "*.source.musicxml"))):
        name = os.path.basename(source)[: -len(".source.musicxml")]
        for k, v in page_figures(source, os.path.join(args.read, name + ".musicxml")).items():
            total[k] = total.get(k, 0) + v
    if not total.get("printed"):
        sys.exit("lyric_figures.py: no printed syllable under " + args.pages)
    out = summary(total, "on_note")
    out["on_note_when_notes_right"] = round(100 * total["on_note_when_right"] / max(total["notes_right"], 1), 1)
    if args.json:
        print(json.dumps(out))
    else:
        print("syllables printed %(printed)d; on their note %(on_note).1f %% (%(on_note_when_notes_right).1f %% where "
              "the note is right), read right there %(read_right).1f %%; character error rate %(cer).3f "
              "(%(cer_without_punctuation).3f without punctuation)" % out)


if __name__ == "__main__":
    main()
