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
"""
import argparse
import glob
import json
import os
import re
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction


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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--read", required=True)
    ap.add_argument("--json", action="store_true")
    args = ap.parse_args()
    total = {}
    for source in sorted(glob.glob(os.path.join(args.pages, "*.source.musicxml"))):
        name = os.path.basename(source)[: -len(".source.musicxml")]
        for k, v in page_figures(source, os.path.join(args.read, name + ".musicxml")).items():
            total[k] = total.get(k, 0) + v
    if not total.get("printed"):
        sys.exit("lyric_figures.py: no printed syllable under " + args.pages)
    out = {
        "printed": total["printed"],
        "on_note": round(100 * total["on_note"] / total["printed"], 1),
        "read_right": round(100 * total["read_right"] / total["printed"], 1),
        "on_note_when_notes_right": round(100 * total["on_note_when_right"] / max(total["notes_right"], 1), 1),
        "cer": round(total["errors"] / max(total["chars"], 1), 3),
        "cer_without_punctuation": round(total["bare_errors"] / max(total["bare_chars"], 1), 3),
    }
    if args.json:
        print(json.dumps(out))
    else:
        print("syllables printed %(printed)d; on their note %(on_note).1f %% (%(on_note_when_notes_right).1f %% where "
              "the note is right), read right there %(read_right).1f %%; character error rate %(cer).3f "
              "(%(cer_without_punctuation).3f without punctuation)" % out)


if __name__ == "__main__":
    main()
