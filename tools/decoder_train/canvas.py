"""The decoder canvas of one stored staff, made by the engine's own crop
preparation (`engine_canvas`), with optional degradations so that training
never sees one perfect render.

A stored staff is a piece of a page as the engine's page preparation leaves
it, with a record of where the piece stands on its page and the staff's and
its neighbours' samples as the engine found them (`engine_canvas.stored_staff`).
Degradations act on the piece, as a scan or a photograph would have spoilt the
page; the engine then cuts, cleans, straightens and scales the staff into the
256 x 1280 canvas exactly as the page run does. Undegraded and unjittered,
the canvas is the page run's own, byte for byte.
"""
import copy
import io
import math

import numpy as np
from PIL import Image
from scipy import ndimage

import engine_canvas

ROWS, COLS = engine_canvas.ROWS, engine_canvas.COLS
MEAN, STD = 0.7931, 0.1738


def _gauss(rng, lo, hi):
    return lo + (hi - lo) * rng.random()


def degrade_page(piece, rng, strength):
    """Scan and photo faults at page scale; piece is a float image 0..255."""
    img = piece
    if strength <= 0:
        return img
    # ink thickness: grey morphology on the dark ink
    r = rng.random()
    if r < 0.2 * strength:
        img = ndimage.grey_erosion(img, size=(2, 2))     # thicker ink
    elif r < 0.35 * strength:
        img = ndimage.grey_dilation(img, size=(2, 2))    # thinner ink
    # blur
    if rng.random() < 0.6 * strength:
        img = ndimage.gaussian_filter(img, _gauss(rng, 0.3, 1.4 * strength))
    # uneven light and paper tone
    if rng.random() < 0.5 * strength:
        h, w = img.shape
        gy = np.linspace(0, 1, h)[:, None]
        gx = np.linspace(0, 1, w)[None, :]
        shade = 1 - _gauss(rng, 0, 0.35 * strength) * (rng.random() * gx + rng.random() * gy)
        paper = _gauss(rng, 170, 255)
        ink = _gauss(rng, 0, 90 * strength)
        img = ink + (img / 255.0) * (paper - ink)
        img = img * shade
    # noise
    if rng.random() < 0.6 * strength:
        img = img + rng.normal(0, _gauss(rng, 2, 18 * strength), img.shape)
    if rng.random() < 0.15 * strength:
        speck = rng.random(img.shape) < 0.002 * strength
        img = np.where(speck, _gauss(rng, 0, 120), img)
    return np.clip(img, 0, 255)


def warp(img, rng, unit, strength):
    """Small rotation, bow and waviness that the engine's straightening leaves."""
    if strength <= 0 or rng.random() > 0.6 * strength:
        return img
    h, w = img.shape
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    angle = math.radians(_gauss(rng, -0.4, 0.4) * strength)
    bow = _gauss(rng, -0.6, 0.6) * unit * strength
    wave = _gauss(rng, 0, 0.25) * unit * strength
    period = _gauss(rng, 0.5, 2.0) * w
    phase = rng.random() * 6.28
    x = xx / max(w - 1, 1)
    dy = (xx - w / 2) * math.tan(angle) + bow * 4 * x * (1 - x) + wave * np.sin(xx / period * 6.28 + phase)
    return ndimage.map_coordinates(img, [yy + dy, xx], order=1, mode="nearest")


def jpeg(img, rng, strength):
    if strength <= 0 or rng.random() > 0.3 * strength:
        return img
    buf = io.BytesIO()
    Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)).save(buf, format="JPEG",
                                                                  quality=int(_gauss(rng, 25, 80)))
    return np.asarray(Image.open(io.BytesIO(buf.getvalue())), dtype=np.float32)


def jitter_staff(record, rng, jitter):
    """The staff as a staff finder a little off would report it: its ends
    moved by up to `jitter` units and its lines by up to a third of that."""
    u = record["unit"]
    samples = sorted(record["staff"], key=lambda s: s[0])
    x0, x1 = samples[0][0] + rng.uniform(-jitter, jitter) * u, samples[-1][0] + rng.uniform(-jitter, jitter) * u
    kept = [s for s in samples if x0 <= s[0] <= x1] or [samples[len(samples) // 2]]
    if kept[0][0] > x0:
        kept.insert(0, [x0, kept[0][1]])
    if kept[-1][0] < x1:
        kept.append([x1, kept[-1][1]])
    dy = rng.uniform(-jitter, jitter) * u / 3
    out = copy.copy(record)
    out["staff"] = [[x, [y + dy for y in ys]] for x, ys in kept]
    return out


def make_canvas(piece, record, rng=None, strength=0.0, jitter=0.0):
    """piece: grey uint8 array of the staff's neighbourhood on its prepared
    page; record: as engine_canvas.stored_staff makes it. Returns the 256 x
    1280 uint8 canvas."""
    if rng is not None and jitter > 0:
        record = jitter_staff(record, rng, jitter)
    if rng is not None and strength > 0:
        img = piece.astype(np.float32)
        img = warp(img, rng, record["unit"], strength)
        img = degrade_page(img, rng, strength)
        img = jpeg(img, rng, strength)
        piece = np.round(np.clip(img, 0, 255)).astype(np.uint8)
    return engine_canvas.server().canvas(piece, record)


def spoil_canvas(c, rng):
    """Light faults on a finished canvas: blur, noise, ink a little lighter
    or darker. The engine's cleaning has already run, so they stay small."""
    img = c.astype(np.float32)
    r = rng.random()
    if r < 0.3:
        img = ndimage.gaussian_filter(img, _gauss(rng, 0.3, 0.8))
    if rng.random() < 0.4:
        ink = _gauss(rng, 0.8, 1.1)
        img = 255 - (255 - img) * ink
    if rng.random() < 0.4:
        img = img + rng.normal(0, _gauss(rng, 2, 8), img.shape)
    return np.round(np.clip(img, 0, 255)).astype(np.uint8)


def normalise(canvas):
    """The encoder's input values, as the engine computes them."""
    return ((canvas.astype(np.float32) / 255.0) - MEAN) / STD
