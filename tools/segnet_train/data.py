"""Training and held-out samples cut from the prepared pages that render.py
wrote, degraded afresh each time they are drawn."""
import io
import json
import math
import os
import random

import numpy as np
from PIL import Image, ImageFilter


def read_pages(folder):
    path = os.path.join(folder, "pages.jsonl")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def load_page(folder, name):
    grey = np.asarray(Image.open(os.path.join(folder, name + ".png")).convert("L"))
    label = np.asarray(Image.open(os.path.join(folder, name + ".label.png")))
    return grey, label


def _pad_crop(a, y, x, size, fill):
    """a[y:y+size, x:x+size], padded with fill where it leaves the array."""
    out = np.full((size, size), fill, a.dtype)
    y0, x0 = max(y, 0), max(x, 0)
    y1, x1 = min(y + size, a.shape[0]), min(x + size, a.shape[1])
    if y1 > y0 and x1 > x0:
        out[y0 - y:y1 - y, x0 - x:x1 - x] = a[y0:y1, x0:x1]
    return out


def cut(rng, grey, label, size, angle=0.0, scale=1.0):
    """A size x size sample centred on a labelled pixel mostly, turned by angle degrees and
    scaled; the label follows by nearest neighbour."""
    cy, cx = rng.randrange(grey.shape[0]), rng.randrange(grey.shape[1])
    if rng.random() < 0.8:
        # a class drawn evenly among those on the page, so that the rare
        # connectors and clefs are met as often as heads
        c = rng.randint(1, 5)
        ys, xs = np.nonzero(label[::2, ::2] == c)
        if not len(ys):
            ys, xs = np.nonzero(label[::2, ::2])
        if len(ys):
            k = rng.randrange(len(ys))
            cy, cx = ys[k] * 2 + rng.randint(-size // 3, size // 3), xs[k] * 2 + rng.randint(-size // 3, size // 3)
    if angle == 0.0 and scale == 1.0:
        y, x = cy - size // 2, cx - size // 2
        return _pad_crop(grey, y, x, size, 255), _pad_crop(label, y, x, size, 0)
    big = int(math.ceil(size * 1.5 / min(scale, 1.0))) + 2
    y, x = cy - big // 2, cx - big // 2
    g, l = Image.fromarray(_pad_crop(grey, y, x, big, 255)), Image.fromarray(_pad_crop(label, y, x, big, 0))
    # the output pixel (u, v) reads the input at centre + R(angle) (u - c, v - c) / scale
    a = math.radians(angle)
    c, s = math.cos(a) / scale, math.sin(a) / scale
    h = size / 2.0
    m = (c, -s, big / 2.0 - c * h + s * h, s, c, big / 2.0 - s * h - c * h)
    g = g.transform((size, size), Image.AFFINE, m, resample=Image.BILINEAR, fillcolor=255)
    l = l.transform((size, size), Image.AFFINE, m, resample=Image.NEAREST, fillcolor=0)
    return np.asarray(g), np.asarray(l)


def degrade(rng, grey):
    """Blur, paper tone and ink, uneven light, noise and JPEG, each now and then."""
    img = Image.fromarray(grey)
    if rng.random() < 0.5:
        img = img.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 1.3)))
    a = np.asarray(img).astype(np.float32) / 255.0
    if rng.random() < 0.6:
        paper, ink = rng.uniform(170, 255), rng.uniform(0, 90)
        a = (ink + (paper - ink) * a) / 255.0
    if rng.random() < 0.5:
        h, w = a.shape
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        t = rng.uniform(0, 2 * math.pi)
        ramp = (math.cos(t) * xx + math.sin(t) * yy) / max(h, w)
        a = a * (1.0 - rng.uniform(0.0, 0.3) * (ramp - ramp.min()))
    if rng.random() < 0.5:
        a = a + np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(0.01, 0.06), a.shape)
    out = np.clip(a * 255.0 + 0.5, 0, 255).astype(np.uint8)
    if rng.random() < 0.5:
        buf = io.BytesIO()
        Image.fromarray(out).save(buf, "JPEG", quality=rng.randint(25, 90))
        out = np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("L"))
    return out


def sample(rng, grey, label, size, degraded=None):
    """One training sample: turned up to 3 degrees, scaled a little, degraded
    three times in four."""
    turn = rng.random() < 0.7
    angle = rng.uniform(-3.0, 3.0) if turn else 0.0
    scale = rng.uniform(0.85, 1.15) if rng.random() < 0.5 else 1.0
    g, l = cut(rng, grey, label, size, angle, scale)
    if degraded is None:
        degraded = rng.random() < 0.75
    return (degrade(rng, g) if degraded else g), l
