"""Single text lines drawn in the fonts printed music uses, roman, italic and
bold, with the kinds of text a page of vocal music prints: verse with
hyphens, titles, composer lines, part labels, tempo and expression words,
numbers, and the rarer Latin-1 signs so that every class is met."""
import functools
import random
import subprocess

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import charset
import words

FAMILIES = ["TeX Gyre Schola", "TeX Gyre Termes", "TeX Gyre Pagella", "TeX Gyre Bonum", "TeX Gyre Heros",
            "C059", "P052", "Nimbus Roman", "Nimbus Sans", "URW Bookman", "URW Gothic", "DejaVu Serif",
            "DejaVu Sans", "Liberation Serif", "Liberation Sans", "Linux Libertine O", "Linux Biolinum O"]
STYLES = [("Regular", 0.5), ("Italic", 0.25), ("Bold", 0.17), ("Bold Italic", 0.08)]
RARE = "".join(c for c in charset.CHARS if not c.isalnum()) + (
    "ЁёЪъЭэЮюЩщЖжФфЦц" if charset.SCRIPT == "cyrillic" else "ÆØÅæøåÐðÞþßÇçÑñ¡¿«»")


@functools.lru_cache(maxsize=None)
def font_file(family, style):
    """The file fontconfig gives for a family and style, or None when it
    gives another family."""
    out = subprocess.run(["fc-match", "-f", "%{family}\t%{style}\t%{file}", f"{family}:style={style}"],
                         capture_output=True, text=True).stdout
    parts = out.split("\t")
    if len(parts) != 3 or family not in parts[0]:
        return None
    if charset.SCRIPT == "cyrillic" and parts[2] not in russian_font_files():
        return None
    return parts[2]


@functools.lru_cache(maxsize=None)
def russian_font_files():
    """The font files that fontconfig says cover Russian."""
    out = subprocess.run(["fc-list", ":lang=ru", "file"], capture_output=True, text=True).stdout
    return frozenset(line.split(":")[0] for line in out.splitlines())


def fonts():
    found = [(f, s, w) for f in FAMILIES for s, w in STYLES if font_file(f, s)]
    if not found:
        raise SystemExit("no text fonts found; scripts/setup.sh installs them")
    return found


def pick_font(rng):
    found = fonts()
    r = rng.random() * sum(w for _, _, w in found)
    for f, s, w in found:
        r -= w
        if r <= 0:
            return font_file(f, s)
    return font_file(*found[-1][:2])


def verse(rng):
    out = []
    for syl in words.lyric_words(rng, rng.randint(1, 8)):
        sep = rng.choice(["-", "-", " - ", " -- "]) if rng.random() < 0.8 else " "
        out.append(sep.join(syl))
    return " ".join(out)


def line_text(rng):
    """A text of one of the kinds a page prints."""
    r = rng.random()
    if r < 0.35:
        t = verse(rng)
    elif r < 0.45:
        t = words.title(rng)
    elif r < 0.53:
        t = words.name(rng)
    elif r < 0.6:
        t = rng.choice(words.PARTS + words.SHORT_PARTS)
    elif r < 0.67:
        t = rng.choice(words.TEMPO + words.EXPRESSION)
    elif r < 0.74:
        t = rng.choice([str(rng.randint(1, 300)), f"{rng.randint(1, 9)}.", f"({rng.randint(1, 99)})",
                        f"- {rng.randint(1, 40)} -", f"{rng.randint(1, 4)}. {words.word(rng)}",
                        f"♩ = {rng.randint(40, 180)}"[2:], f"Op. {rng.randint(1, 99)} No. {rng.randint(1, 9)}",
                        str(rng.randint(1000, 2030))])
    elif r < 0.8:
        n = rng.randint(1, 8)
        t = "".join(rng.choice(RARE + "0123456789") for _ in range(n))
        if rng.random() < 0.5:
            t = words.word(rng) + rng.choice(["", " "]) + t
    else:
        t = " ".join(words.word(rng) for _ in range(rng.randint(1, 5)))
        if rng.random() < 0.3:
            t += rng.choice(words.PUNCT)
    if rng.random() < 0.05:
        t = t.upper()
    t = "".join(c for c in t if c in charset.INDEX).strip()
    return t or words.word(rng)


@functools.lru_cache(maxsize=4096)
def load_font(path, size):
    return ImageFont.truetype(path, size)


def draw(rng, text, font_path, size):
    """Grey ink on white, with the ink box: the image holds margins of at
    least the font size around the text."""
    font = load_font(font_path, size)
    x0, y0, x1, y1 = font.getbbox(text)
    m = size
    w, h = x1 - x0 + 2 * m, max(y1 - y0, 1) + 2 * m
    img = Image.new("L", (w, h), 255)
    ImageDraw.Draw(img).text((m - x0, m - y0), text, font=font, fill=rng.randint(0, 40))
    a = np.asarray(img)
    ys, xs = np.nonzero(a < 160)
    if not len(ys):
        return None
    return a, [int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1]


def sample(rng, size_range=(11, 40)):
    """(image, ink box, text) of one drawn line."""
    for _ in range(10):
        text = line_text(rng)
        got = draw(rng, text, pick_font(rng), rng.randint(*size_range))
        if got is not None:
            return got[0], got[1], text
    raise RuntimeError("could not draw a line")


if __name__ == "__main__":
    r = random.Random(3)
    print(len(fonts()), "fonts")
    for i in range(8):
        a, box, t = sample(r)
        Image.fromarray(a).save(f"/tmp/line{i}.png")
        print(t, box)
