"""Engraved pages with every printed text line known: random vocal and choral
books of the staff decoder's generator (tools/decoder_train/music.py) with
titles, composer and poet lines, part labels, verses with hyphens and
extenders, tempo and expression words, dynamics and bar numbers, in the text
fonts printed music uses, through the engine's page preparation.

Usage: engrave.py --out DIR --pages N [--seed S] [--jobs J]
       engrave.py --samples DIR --out DIR

LilyPond writes each book once as PostScript, with each text object drawn in
a colour of its own (a callback numbers the objects and prints each one's
text) and the header lines in colours the source gives them; every such
colour has no red. Ghostscript renders it twice in colour: with
anti-aliasing, whose red channel is the page as it prints in black, and
without, so that each text object's ink is known pixel for pixel. `kyv-prepare` prepares the page as the engine does; the ink
boxes follow through its crop and scale. Objects on one row whose gaps are
small join into one text line (extenders stay out: they are no text). Written:
DIR/NNNNNNNN-K.png (prepared page, grey) and one JSON line per page in
DIR/pages.jsonl with the page's lines, each a box [x0, y0, x1, y1] in
prepared pixels, its text and its kind. --samples labels the sample pages
(samples/*.ly, rendered at 300 dpi as samples/render.sh renders them).
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from borrow import borrow  # noqa: E402
import words  # noqa: E402

engine_tools = borrow("decoder_train", "engine_tools")
music = borrow("decoder_train", "music")
# the segmentation tools' render module, under a name of its own
seg_render = borrow("segnet_train", "render", "seg_render")

SERIF = ["TeX Gyre Schola", "TeX Gyre Termes", "TeX Gyre Pagella", "TeX Gyre Bonum", "C059", "P052",
         "Nimbus Roman", "URW Bookman", "DejaVu Serif", "Liberation Serif", "Linux Libertine O"]
SANS = ["TeX Gyre Heros", "Nimbus Sans", "DejaVu Sans", "Liberation Sans", "Linux Biolinum O", "URW Gothic"]
DEDICATIONS = ["for ", "To ", "Für ", "À ", "in memoriam "]
if words.charset.SCRIPT == "cyrillic":
    # TeX Gyre has no Cyrillic letters
    SERIF = [f for f in SERIF if not f.startswith("TeX Gyre")]
    SANS = [f for f in SANS if not f.startswith("TeX Gyre")]
    DEDICATIONS = ["Посвящается ", "Памяти ", "для "]
# Text objects the label page colours, with the tag each line of theirs gets.
GROBS = {"LyricText": "lyric", "LyricHyphen": "hyphen", "LyricExtender": "extender",
         "InstrumentName": "name", "MetronomeMark": "tempo", "DynamicText": "dynamic",
         "BarNumber": "bar", "TextScript": "markup"}
FIRST_GROB_ID = 1000

# Numbers every coloured object from FIRST_GROB_ID on and prints its text; an
# instrument name prints its long text at the score's start, else its short.
LABEL_SCHEME = r"""
#(define kyv-next-id %d)
#(define (kyv-id-color tag)
  (lambda (grob)
    (set! kyv-next-id (1+ kyv-next-id))
    (let* ((id kyv-next-id)
           (t (if (equal? tag "name")
                  (let ((left (ly:spanner-bound grob LEFT)))
                    (if (moment<=? (ly:grob-property left 'when) ZERO-MOMENT)
                        (ly:grob-property grob 'long-text)
                        (ly:grob-property grob 'text)))
                  (ly:grob-property grob 'text #f)))
           (s (if (markup? t) (markup->string t) ""))
           (end (assoc-get 'kyv-end (ly:grob-property grob 'details) #f)))
      (ly:message "kyv-text ~a ~a ~s" id (if end (string-append tag "-end") tag) s)
      (kyv-color id))))
#(define (kyv-color id)
  (list 0 (/ (1+ (quotient id 254)) 255.0) (/ (1+ (remainder id 254)) 255.0)))
""" % FIRST_GROB_ID


def color_of(i):
    return (0, i // 254 + 1, i % 254 + 1)


def ly_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ly_lyrics_words(rng, count):
    """Verse of real words for music.ly_piece: syllables joined by hyphens,
    now and then an extender after a word."""
    out = []
    for syl in words.lyric_words(rng, count):
        # the word's last syllable is marked, so that the label knows where words end
        syl = [ly_string(s) for s in syl]
        syl[-1] = "\\tweak details.kyv-end ##t " + syl[-1]
        w = " -- ".join(syl)
        if rng.random() < 0.12:
            w += " __"
        out.append(w)
    return " ".join(out)


class Header:
    """Header lines of a book, each with a reserved colour on the label page."""

    def __init__(self):
        self.entries = []

    def markup(self, text, style=""):
        self.entries.append((len(self.entries) + 1, text, style))
        return self.entries[-1]

    @staticmethod
    def ly(entry, label):
        i, text, style = entry
        body = f"{style} {ly_string(text)}"
        if label:
            r, g, b = color_of(i)
            return f"\\markup \\with-color #(rgb-color {r / 255:.6f} {g / 255:.6f} {b / 255:.6f}) {{ {body} }}"
        return f"\\markup {{ {body} }}"


def text_fields(rng):
    """The book's header fields and how each prints."""
    fields = {"title": (words.title(rng), rng.choice(["", "", "\\italic", "\\sans"]))}
    for key, p in (("subtitle", 0.3), ("composer", 0.85), ("poet", 0.5), ("arranger", 0.15),
                   ("dedication", 0.1), ("instrument", 0.08), ("opus", 0.08), ("meter", 0.1)):
        if rng.random() < p:
            if key in ("composer", "poet", "arranger"):
                text = words.name(rng)
            elif key == "opus":
                text = rng.choice(["Op. %d" % rng.randint(1, 120), "BWV %d" % rng.randint(1, 1100),
                                   "No. %d" % rng.randint(1, 40), "K. %d" % rng.randint(1, 626)])
            elif key == "meter":
                text = rng.choice(["8.7.8.7.", "L.M.", "C.M.", "S.M.", "7.6.7.6. D", "Irregular",
                                   "10.10.10.10."])
            elif key == "dedication":
                text = rng.choice(DEDICATIONS) + words.name(rng)
            else:
                text = words.title(rng)
            fields[key] = (text, rng.choice(["", "", "\\italic", "\\bold", "\\sans"]))
    return fields


def book_source(rng, staff_size, paper):
    """The LilyPond book and a function that gives it for the page or the label."""
    music.ly_lyrics = ly_lyrics_words
    music.ROLE_NAMES = {role: rng.choice(words.PARTS) for role in music.ROLE_NAMES}
    pieces = [music.make_piece(rng, staff_size, paper) for _ in range(rng.choice([1, 1, 1, 2]))]
    for p in pieces:
        p.layout["spacing"] = pieces[0].layout["spacing"]
        p.layout["tempo"] = rng.random() < 0.7
        p.layout["names"] = rng.random() < 0.6
        # LilyPond sets the names left of the indent: without room for them
        # a long name runs off the paper's left edge
        if p.layout["names"]:
            p.layout["indent"] = max(p.layout["indent"], 25)
        for staff in p.staves:
            for ev in (e for bar in staff.voices[0].bars for e in bar if e.notes and not e.grace):
                r = rng.random()
                if r < 0.025:
                    place = rng.choice(["^", "_"])
                    ev.ly_after += f"{place}\\markup {{ \\italic {ly_string(rng.choice(words.EXPRESSION))} }}"
                elif r < 0.045:
                    ev.ly_after += rng.choice(["\\p", "\\pp", "\\mp", "\\mf", "\\f", "\\ff", "\\fp", "\\sfz"])
    text = music.ly_book(pieces, rng, staff_size, paper)
    # the generator's tempo words and score headers give way to ours
    text = re.sub(r'\\tempo "[^"]*"', lambda m: "\\tempo " + ly_string(rng.choice(words.TEMPO)), text)
    header = Header()
    scores = []

    def score_header(m):
        parts = []
        if "title =" in m.group(0):
            parts.append(("piece", header.markup(words.title(rng), rng.choice(["", "\\bold", "\\italic"]))))
        if "composer =" in m.group(0):
            parts.append(("composer", header.markup(words.name(rng))))
        scores.append(parts)
        return "@SCORE%d@" % (len(scores) - 1)

    text = re.sub(r"\\header \{ title = [^\n]*\}|\\header \{ composer = [^\n]*\}", score_header, text)
    book = [(k, header.markup(t, s)) for k, (t, s) in text_fields(rng).items()]
    serif = rng.choice(SERIF)
    roman = serif if rng.random() < 0.85 else rng.choice(SANS)
    fonts = (f"#(define fonts (set-global-fonts #:roman {ly_string(roman)} #:sans {ly_string(rng.choice(SANS))}"
             f" #:factor (/ staff-height pt 20)))")
    extra = []
    if rng.random() < 0.5:
        extra.append("\\override BarNumber.break-visibility = #all-visible")
    if rng.random() < 0.15:
        extra.append("\\override LyricText.font-shape = #'italic")
    elif rng.random() < 0.08:
        extra.append("\\override LyricText.font-series = #'bold")
    if rng.random() < 0.3:
        extra.append("\\override InstrumentName.font-shape = #'italic")
    elif rng.random() < 0.3:
        extra.append("\\override InstrumentName.font-series = #'bold")
    if rng.random() < 0.3:
        extra.append("\\override LyricText.font-size = #%d" % rng.choice([-1, 1, 2]))
    if rng.random() < 0.3:
        extra.append("\\override BarNumber.font-size = #%d" % rng.choice([-1, 0, 1, 2]))

    def source(label):
        out = text.replace("\\paper { ", "\\paper { " + fonts + " ", 1)
        fields = " ".join(f"{k} = {Header.ly(e, label)}" for k, e in book)
        out = out.replace("\\header { tagline = ##f }", "\\header { tagline = ##f " + fields + " }", 1)
        for i, parts in enumerate(scores):
            h = " ".join(f"{k} = {Header.ly(e, label)}" for k, e in parts)
            out = out.replace("@SCORE%d@" % i, "\\header { " + h + " }")
        ctx = " ".join(extra)
        if label:
            ctx += " " + " ".join(f'\\override {g}.color = #(kyv-id-color "{t}")' for g, t in GROBS.items())
            out = out.replace('\\version "2.24.1"\n', '\\version "2.24.1"\n' + LABEL_SCHEME, 1)
        return out.replace("\\context { \\Score ", "\\context { \\Score " + ctx + " ")

    kinds = {i: k for k, (i, _, _) in book}
    for parts in scores:
        kinds.update({i: k for k, (i, _, _) in parts})
    return source, {i: (t, kinds[i]) for i, t, _ in header.entries}


def lilypond_texts(stderr):
    """Object number -> (tag, text) from the label run's messages."""
    out = {}
    for line in stderr.splitlines():
        if line.startswith("kyv-text "):
            _, num, tag, rest = line.split(" ", 3)
            out[int(num)] = (tag, json.loads(rest) if rest.startswith('"') else rest)
    return out


LILYPOND_TIMEOUT = 600  # a shared machine under load is slow


def run_lilypond(src, tmp, name):
    path = os.path.join(tmp, name + ".ly")
    with open(path, "w", encoding="utf-8") as f:
        f.write(src)
    proc = subprocess.run(["lilypond", "--ps", "-dno-point-and-click", "-o", os.path.join(tmp, name), path],
                          capture_output=True, timeout=LILYPOND_TIMEOUT)
    # LilyPond's warnings quote the source cut at a byte column, which can split a Cyrillic letter; the label
    # lines are whole, so only the quotes lose a letter
    stderr = proc.stderr.decode("utf-8", errors="replace")
    if proc.returncode != 0:
        raise RuntimeError(f"lilypond failed: {stderr[-300:]}")
    return stderr


def ink_boxes(label_png):
    """Object number -> ink box [x0, y0, x1, y1) in the label's pixels."""
    a = np.asarray(Image.open(label_png).convert("RGB")).astype(np.int32)
    coloured = (a[..., 0] == 0) & (a[..., 1] > 0) & (a[..., 2] > 0)
    ids = np.where(coloured, (a[..., 1] - 1) * 254 + (a[..., 2] - 1), 0)
    out = {}
    for k, sl in enumerate(ndimage.find_objects(ids), start=0):
        if sl is not None:
            out[k + 1] = [sl[1].start, sl[0].start, sl[1].stop, sl[0].stop]
    return out


def off_paper(boxes, texts, shape):
    """The ink boxes of verse syllables that reach the label page's edge:
    LilyPond lets a crowded verse run on past the paper, and the syllables it
    cuts there are no text a page shows whole."""
    h, w = shape[:2]
    return [b for k, b in boxes.items()
            if texts.get(k, ("",))[0].startswith("lyric") and (b[0] <= 0 or b[1] <= 0 or b[2] >= w or b[3] >= h)]


def group_lines(items):
    """Text lines from ink boxes: objects whose rows overlap by half the
    smaller height and whose gap is at most the line's height join; a hyphen
    joins the syllables around it. Each item is (box, text, kind)."""
    items = sorted(items, key=lambda it: it[0][0])
    lines = []
    for box, text, kind in items:
        best = None
        for ln in lines:
            b = ln["box"]
            h = min(box[3] - box[1], b[3] - b[1])
            over = min(box[3], b[3]) - max(box[1], b[1])
            height = max(ln["height"], box[3] - box[1] if kind != "hyphen" else 0)
            gap = box[0] - b[2]
            if over >= 0.5 * h and gap <= 1.0 * height and (ln["kind"] == "header") == (kind == "header"):
                if best is None or gap < best[0]:
                    best = (gap, ln)
        if best is None:
            lines.append({"box": list(box), "parts": [(box, text, kind)], "kind": kind,
                          "height": box[3] - box[1] if kind != "hyphen" else 0})
        else:
            ln = best[1]
            ln["parts"].append((box, text, kind))
            b = ln["box"]
            ln["box"] = [min(b[0], box[0]), min(b[1], box[1]), max(b[2], box[2]), max(b[3], box[3])]
            if kind != "hyphen":
                ln["height"] = max(ln["height"], box[3] - box[1])
                if ln["kind"] == "hyphen":
                    ln["kind"] = kind
    out = []
    for ln in lines:
        if ln["kind"] == "hyphen" or not ln["height"]:
            continue
        parts = sorted(ln["parts"], key=lambda p: p[0][0])
        out.append({"box": ln["box"], "text": parts_text(parts, ln["height"]), "kind": ln["kind"].split("-")[0],
                    "height": ln["height"], "parts": [list(b) + [t, k] for b, t, k in parts]})
    return out


def parts_text(parts, height):
    """Parts in x order. A syllable that does not end its word joins the next
    one (through the hyphen, when one is printed); elsewhere a space stands
    where the gap is over a fifth of the line's height."""
    text, prev = "", None
    for box, t, kind in parts:
        if kind == "hyphen":
            t = "-"
        if prev is not None and prev[2] != "hyphen" and kind != "hyphen":
            if prev[2] == "lyric-end" or (prev[2] != "lyric" and box[0] - prev[0][2] > height / 5):
                text += " "
        text += t
        prev = (box, t, kind)
    return text


def labelled_lines(boxes, texts, header):
    """The lines of one label page from its ink boxes."""
    items = []
    for i, box in boxes.items():
        if i < FIRST_GROB_ID:
            if i in header:
                items.append((box, header[i][0], "header"))
            continue
        tag, text = texts.get(i, ("", ""))
        if tag.startswith("extender") or not tag:
            continue
        if tag == "hyphen-end":
            tag = "hyphen"
        if tag != "hyphen":
            text = text.strip()
            if not text:
                continue
        items.append((box, text, tag))
    # header lines are single objects
    lines = [{"box": b, "text": t, "kind": "header", "height": b[3] - b[1], "parts": [list(b) + [t, k]]}
             for b, t, k in items if k == "header"]
    return lines + group_lines([it for it in items if it[2] != "header"])


def to_prepared(lines, info):
    """Boxes of the source page moved through the preparation's crop and scale."""
    cx, cy = info["crop"][0], info["crop"][1]
    sx, sy = info["scale"]
    rows, cols = info["size"]
    out = []

    def move(box):
        x0, y0, x1, y1 = box
        return [round(v, 2) for v in (max(0.0, (x0 - cx) * sx), max(0.0, (y0 - cy) * sy),
                                      min(cols, (x1 - cx) * sx), min(rows, (y1 - cy) * sy))]

    for ln in lines:
        b = move(ln["box"])
        if b[2] - b[0] >= 2 and b[3] - b[1] >= 2:
            out.append({**ln, "box": b, "height": round(ln["height"] * sy, 2),
                        "parts": [move(p[:4]) + p[4:] for p in ln.get("parts", [])]})
    return out


def gs_colour(ps, out_pattern, dpi, media, aa):
    bits = "4" if aa else "1"
    seg_render.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", f"-r{dpi}", *media,
                    f"-dTextAlphaBits={bits}", f"-dGraphicsAlphaBits={bits}", "-o", out_pattern, ps])


def render_label(src_label, tmp, dpi, paper):
    """Grey pages, label pages and the objects' texts of one book."""
    messages = run_lilypond(src_label, tmp, "label")
    media = [f"-sPAPERSIZE={paper}", "-dFIXEDMEDIA"]
    ps = os.path.join(tmp, "label.ps")
    gs_colour(ps, os.path.join(tmp, "c-%03d.png"), dpi, media, True)
    gs_colour(ps, os.path.join(tmp, "l-%03d.png"), dpi, media, False)
    colour = sorted(f for f in os.listdir(tmp) if f.startswith("c-"))
    labels = sorted(f for f in os.listdir(tmp) if f.startswith("l-"))
    if not colour or len(colour) != len(labels):
        raise RuntimeError("the two renders differ in page count")
    pages = []
    for c in colour:
        grey = np.asarray(Image.open(os.path.join(tmp, c)).convert("RGB"))[..., 0]
        p = os.path.join(tmp, "p" + c[1:])
        Image.fromarray(grey).save(p)
        pages.append(p)
    return pages, [os.path.join(tmp, l) for l in labels], lilypond_texts(messages)


# A line box is on its ink when this share of its pixels is dark; a page
# more than MISSED_LINES of whose boxes are not is dropped with its book: its
# content ran off the paper (a title wider than the page), so that the
# preparation's crop no longer matches the label page's.
INK_SHARE = 0.03
MISSED_LINES = 0.1


def boxes_on_ink(grey, lines):
    """Whether the page's line boxes lie on its printed ink."""
    missed = 0
    for ln in lines:
        x0, y0, x1, y1 = (int(round(v)) for v in ln["box"])
        inside = grey[max(0, y0):max(0, y1), max(0, x0):max(0, x1)]
        if inside.size == 0 or (inside < 128).mean() < INK_SHARE:
            missed += 1
    return missed <= MISSED_LINES * len(lines)


def prepare_pages(prepare, pages, tmp):
    prep = os.path.join(tmp, "prepared")
    lines = seg_render.run([prepare, "--out", prep] + pages).splitlines()
    return prep, [json.loads(line) for line in lines]


def render_book(args):
    seed, out_dir, prepare = args
    rng = random.Random(seed)
    staff_size = rng.choice(seg_render.STAFF_SIZES)
    paper = rng.choice(["a4", "a4", "a4", "letter", "a5"])
    dpi = rng.choice([200, 240, 300, 300])
    tmp = tempfile.mkdtemp(prefix="kyv-text-")
    try:
        source, header = book_source(rng, staff_size, paper)
        pages, labels, texts = render_label(source(True), tmp, dpi, paper)
        prep, infos = prepare_pages(prepare, pages, tmp)
        records = []
        for k, (p, l, info) in enumerate(zip(pages, labels, infos)):
            boxes = ink_boxes(l)
            with Image.open(l) as label:
                cut = off_paper(boxes, texts, (label.height, label.width))
                if cut:
                    raise ValueError(f"page {k + 1}: its text reaches the paper's edge at {cut[0]} of "
                                     f"{label.width}x{label.height} (the book runs off its paper)")
            lines = to_prepared(labelled_lines(boxes, texts, header), info)
            name = f"{seed:08d}-{k + 1}"
            stem = os.path.splitext(os.path.basename(p))[0]
            prepared = os.path.join(prep, stem + ".png")
            if not boxes_on_ink(np.asarray(Image.open(prepared).convert("L")), lines):
                raise ValueError(f"page {k + 1}: its text boxes miss its ink (the book runs off its paper)")
            shutil.move(prepared, os.path.join(out_dir, name + ".png"))
            records.append({"page": name, "seed": seed, "staff_size": staff_size, "dpi": dpi,
                            "size": info["size"], "lines": lines})
        with open(os.path.join(out_dir, f"{seed:08d}.ly"), "w", encoding="utf-8") as f:
            f.write(source(False))
        return {"seed": seed, "records": records}
    except (RuntimeError, subprocess.TimeoutExpired, ValueError, KeyError) as e:
        return {"seed": seed, "error": f"{type(e).__name__}: {e}"}
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def label_samples(sample_dir, out_dir, prepare):
    """The sample pages' lines: each .ly rendered as samples/render.sh does,
    its label page beside it, the page itself prepared from the committed PNG."""
    os.makedirs(out_dir, exist_ok=True)
    records = []
    for ly in sorted(f for f in os.listdir(sample_dir) if f.endswith(".ly")):
        stem = ly[:-3]
        png = os.path.join(sample_dir, stem + ".png")
        with open(os.path.join(sample_dir, ly), encoding="utf-8") as f:
            src = f.read()
        tmp = tempfile.mkdtemp(prefix="kyv-text-sample-")
        try:
            label = label_source_of_sample(src)
            messages = run_lilypond(label, tmp, "label")
            width, height = Image.open(png).size
            media = [f"-dDEVICEWIDTHPOINTS={width * 72 / 300:.3f}", f"-dDEVICEHEIGHTPOINTS={height * 72 / 300:.3f}",
                     "-dFIXEDMEDIA"]
            gs_colour(os.path.join(tmp, "label.ps"), os.path.join(tmp, "l-%03d.png"), 300, media, False)
            lpng = os.path.join(tmp, "l-001.png")
            if Image.open(lpng).size != Image.open(png).size:
                raise SystemExit(f"engrave: the label page of {ly} is not of {stem}.png's size")
            prep, infos = prepare_pages(prepare, [png], tmp)
            lines = to_prepared(labelled_lines(ink_boxes(lpng), lilypond_texts(messages), SAMPLE_HEADER), infos[0])
            shutil.move(os.path.join(prep, stem + ".png"), os.path.join(out_dir, stem + ".png"))
            records.append({"page": stem, "size": infos[0]["size"], "lines": lines})
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    with open(os.path.join(out_dir, "pages.jsonl"), "w", encoding="utf-8") as f:
        for r in records:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")
    print(f"engrave: {len(records)} sample pages in {out_dir}")


# header fields of the sample pages, coloured by their place in this list
SAMPLE_FIELDS = ["title", "subtitle", "composer", "poet", "arranger", "piece", "opus", "instrument", "meter"]
SAMPLE_HEADER = {}


def mark_word_ends(lyrics):
    """Plain lyric words with their last syllables marked, as generated
    verse marks them."""
    tokens = lyrics.split()
    out = []
    for i, t in enumerate(tokens):
        syllable = t not in ("--", "__", "_") and not t.startswith("\\")
        if syllable and (i + 1 == len(tokens) or tokens[i + 1] != "--"):
            t = "\\tweak details.kyv-end ##t " + t
        out.append(t)
    return " " + " ".join(out) + " "


def label_source_of_sample(src):
    """A sample's source with its text objects coloured: header fields that
    are plain strings become coloured markups."""
    SAMPLE_HEADER.clear()

    def field(m):
        key, text = m.group(1), json.loads(m.group(2))
        i = SAMPLE_FIELDS.index(key) + 1
        SAMPLE_HEADER[i] = (text, "header")
        r, g, b = color_of(i)
        return f"{key} = \\markup \\with-color #(rgb-color {r / 255:.6f} {g / 255:.6f} {b / 255:.6f}) {ly_string(text)}"

    keys = "|".join(SAMPLE_FIELDS)
    out = re.sub(r'\b(' + keys + r')\s*=\s*("(?:[^"\\]|\\.)*")', field, src)
    out = re.sub(r"(\\lyricmode\s*\{)([^{}]*)\}", lambda m: m.group(1) + mark_word_ends(m.group(2)) + "}", out)
    ctx = " ".join(f'\\override {g}.color = #(kyv-id-color "{t}")' for g, t in GROBS.items())
    out = re.sub(r'(\\version "[^"]*")', lambda m: m.group(1) + "\n" + LABEL_SCHEME, out, count=1)
    # the default layout, which the scores below start from
    layout = "\\layout { \\context { \\Score " + ctx + " } }\n"
    at = out.find("\\score")
    if at < 0:
        raise SystemExit("engrave: a sample without a score")
    return out[:at] + layout + out[at:]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--pages", type=int, help="pages to make (at least)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--samples", help="label the sample pages of this folder instead")
    a = ap.parse_args()
    prepare = engine_tools.find("kyv-prepare", "prepare", "KYV_PREPARE")
    if a.samples:
        label_samples(a.samples, a.out, prepare)
        return
    if not a.pages or a.pages <= 0 or a.jobs <= 0:
        ap.error("--pages and --jobs must be positive")
    made, failures, seconds = seg_render.render_books(render_book, a.out, a.pages, a.seed, a.jobs, (prepare,),
                                                      "engrave")
    print(f"engrave: {made} pages in {a.out} ({failures} books dropped, {seconds:.0f} s)")

if __name__ == "__main__":
    main()
