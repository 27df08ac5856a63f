"""Scores the lyrics of a read page against the LilyPond source it was
engraved from: how many of the printed syllables sit on the note they are
printed under, and how many of those are read right.

Usage: lyrics.py --ly FILE --melody VAR --words VAR --read FILE.musicxml [--part N] [--json]

The source is the subset of LilyPond the sample pages use: the melody a
variable of notes and chords (`<a f>4`), durations carried from note to
note, ties (`~`), rests, bar checks and backslash commands that take no
note; the words a `\\lyricmode` variable set `\\lyricsto` the melody, one
syllable a note (`--` and `__` join, `_` skips a note). A syllable's note is
its bar (counted from 0) and its onset in the bar. In the reading, the note
is looked up in part N (0 first, staff 1) by its measure ordinal and onset;
a syllable is bound right when that note carries a lyric, and read right
when the lyric's letters equal the syllable's (case folded).
"""
import argparse
import json
import re
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction


def variable(text, name):
    m = re.search(r"^" + re.escape(name) + r"\s*=\s*", text, re.M)
    if not m:
        sys.exit("lyrics.py: no variable %s in the source" % name)
    i = text.index("{", m.end())
    depth, j = 0, i
    while True:
        if text[j] == "{":
            depth += 1
        elif text[j] == "}":
            depth -= 1
            if depth == 0:
                return text[i + 1:j]
        j += 1


def strip_comments(text):
    return re.sub(r"%[^\n]*", "", text)


def meter(text):
    m = re.search(r"\\time\s+(\d+)/(\d+)", text)
    return Fraction(int(m.group(1)), int(m.group(2))) if m else Fraction(1)


NOTE = re.compile(r"""<[^>]*>(\d+\.*)?~?|[a-g](?:is|es|s)*[',]*[!?]?(\d+\.*)?~?|r(\d+\.*)?|R(\d+\.*)?""")


def length(token, last):
    m = re.search(r"(\d+)(\.*)$", token.rstrip("~"))
    if not m:
        return last
    base = Fraction(1, int(m.group(1)))
    value, add = base, base
    for _ in m.group(2):
        add /= 2
        value += add
    return value


def melody_events(body, bar_length):
    """(bar, onset) of every note event that takes a syllable, in order."""
    body = re.sub(r"\\relative\s+\S+|\\fixed\s+\S+", "", body)
    body = re.sub(r'\\[A-Za-z]+(\s+"[^"]*")?', " ", body)
    body = re.sub(r"\\[<>!]", " ", body)
    events, pos, last, tied = [], Fraction(0), Fraction(1, 4), False
    for tok in re.findall(r"<[^>]*>\S*|\S+", body):
        if tok == "|" or tok.startswith('"') or tok in ("{", "}"):
            continue
        m = NOTE.fullmatch(tok)
        if not m:
            continue
        last = length(tok, last)
        if not tok.startswith(("r", "R")):
            if not tied:
                events.append((int(pos // bar_length), pos % bar_length))
            tied = tok.endswith("~")
        else:
            tied = False
        pos += last
    return events


def syllables(body):
    out = []
    for tok in body.split():
        if tok in ("--", "__"):
            continue
        out.append(tok)
    return out


def fold(text):
    return "".join(c for c in text.lower() if c.isalpha())


def read_lyrics(path, part_index):
    """Per (measure ordinal, onset as a fraction of a whole) the lyric texts of staff 1."""
    root = ET.parse(path).getroot()
    parts = root.findall("part")
    out, total = {}, 0
    for p, part in enumerate(parts):
        divisions = 1
        for m, measure in enumerate(part.findall("measure")):
            pos, last_onset = 0, 0
            for el in measure:
                if el.tag == "attributes" and el.find("divisions") is not None:
                    divisions = int(el.find("divisions").text)
                elif el.tag == "backup":
                    pos -= int(el.find("duration").text)
                elif el.tag == "forward":
                    pos += int(el.find("duration").text)
                elif el.tag == "note":
                    chord = el.find("chord") is not None
                    onset = last_onset if chord else pos
                    dur = el.find("duration")
                    if not chord and dur is not None and el.find("grace") is None:
                        pos += int(dur.text)
                    last_onset = onset
                    texts = [(l.findtext("text") or "") for l in el.findall("lyric")]
                    total += len(texts)
                    staff = el.findtext("staff") or "1"
                    if p == part_index and staff == "1" and texts:
                        key = (m, Fraction(onset, 4 * divisions))
                        out.setdefault(key, []).extend(texts)
    return out, total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ly", required=True)
    ap.add_argument("--melody", required=True)
    ap.add_argument("--words", required=True)
    ap.add_argument("--read", required=True)
    ap.add_argument("--part", type=int, default=0)
    ap.add_argument("--json", action="store_true")
    a = ap.parse_args()
    source = strip_comments(open(a.ly, encoding="utf-8").read())
    events = melody_events(variable(source, a.melody), meter(source))
    words = [w for w in syllables(variable(source, a.words))]
    lyrics, total = read_lyrics(a.read, a.part)
    printed = bound = right = 0
    for k, word in enumerate(words):
        if k >= len(events):
            break
        if word == "_":
            continue
        printed += 1
        texts = lyrics.get(events[k], [])
        if texts:
            bound += 1
            if any(fold(t) == fold(word) for t in texts):
                right += 1
    figures = {"printed": printed, "bound": bound, "read_right": right, "lyrics_written": total}
    if a.json:
        print(json.dumps(figures))
    else:
        print("syllables printed %d, bound to their note %d, of those read right %d; lyrics written %d"
              % (printed, bound, right, total))


if __name__ == "__main__":
    main()
