"""The decoder canvas of one stored staff, made the way the engine makes it,
with optional degradations so that training never sees one perfect render.

The engine cuts the staff's crop rectangle, scales it so that it fills 1280
columns or 128 rows (whichever it reaches first; a staff that is not a braced
pair keeps the bottom 128 rows white), cleans it (denoising, shadow removal by
division with a median background and a stretch to the full grey range, an
unsharp mask), and places it at column 0, centred in the top 128 rows. The
clean-up here follows the same steps with cheaper filters of the same kind.
"""
import io
import math

import numpy as np
from PIL import Image, ImageFilter
from scipy import ndimage

ROWS, COLS = 256, 1280
RESERVE = 128       # rows kept white under a staff that is not a braced pair
MEAN, STD = 0.7931, 0.1738


def fit(h, w, reserve=RESERVE):
    """Size (H, W) of the staff image in the canvas."""
    h, w = max(h, 1), max(w, 1)
    room = ROWS - reserve
    if h / w <= room / COLS:
        return max(1, int(h / w * COLS)), COLS
    return room, max(1, int(w / h * room))


def _gauss(rng, lo, hi):
    return lo + (hi - lo) * rng.random()


def degrade_page(crop, rng, strength):
    """Scan and photo faults at page scale; crop is a float image 0..255."""
    img = crop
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
    Image.fromarray(img.astype(np.uint8)).save(buf, format="JPEG",
                                                 quality=int(_gauss(rng, 25, 80)))
    return np.asarray(Image.open(io.BytesIO(buf.getvalue())), dtype=np.float32)


def clean(img):
    """The engine's crop clean-up, approximately: light denoising, division by
    a median background with a stretch to 0..255, and an unsharp mask."""
    img = ndimage.gaussian_filter(img, 0.5)
    small = img[::4, ::4]
    bg = ndimage.median_filter(small, size=13, mode="nearest")
    bg = ndimage.zoom(bg, (img.shape[0] / bg.shape[0], img.shape[1] / bg.shape[1]), order=1)
    bg = bg[:img.shape[0], :img.shape[1]]
    if bg.shape != img.shape:
        bg = np.pad(bg, ((0, img.shape[0] - bg.shape[0]), (0, img.shape[1] - bg.shape[1])), mode="edge")
    out = np.where(bg > 0, img / np.maximum(bg, 1e-3) * 255.0, 0.0)
    out = np.clip(out, 0, 255)
    lo, hi = out.min(), out.max()
    if hi > lo:
        out = (out - lo) / (hi - lo) * 255.0
    blur = ndimage.gaussian_filter(out, 3.0, truncate=3.0)
    return np.clip(1.5 * out - 0.5 * blur, 0, 255)


def make_canvas(stored, crop, unit, rng=None, strength=0.0, jitter=0.0, reserve=RESERVE):
    """stored: grey uint8 array of the staff's neighbourhood; crop: the engine's
    rectangle in it (x0, y0, x1, y1). Returns the 256 x 1280 uint8 canvas."""
    x0, y0, x1, y1 = crop
    if rng is not None and jitter > 0:
        j = jitter * unit
        x0 += rng.uniform(-j, j)
        x1 += rng.uniform(-j, j)
        y0 += rng.uniform(-j, 1.5 * j)
        y1 += rng.uniform(-1.5 * j, j)
    hs, ws = stored.shape
    x0, y0 = max(0, int(round(x0))), max(0, int(round(y0)))
    x1, y1 = min(ws, int(round(x1))), min(hs, int(round(y1)))
    img = stored[y0:y1, x0:x1].astype(np.float32)
    if rng is not None and strength > 0:
        img = warp(img, rng, unit, strength)
        img = degrade_page(img, rng, strength)
    h, w = img.shape
    H, W = fit(h, w, reserve)
    scaled = np.asarray(Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)).resize(
        (W, H), Image.BILINEAR), dtype=np.float32)
    if rng is not None and strength > 0:
        scaled = jpeg(scaled, rng, strength)
    scaled = clean(scaled)
    canvas = np.full((ROWS, COLS), 255, dtype=np.uint8)
    top = (ROWS - reserve - H) // 2 if H <= ROWS - reserve else 0
    hh, ww = min(H, ROWS - top), min(W, COLS)
    canvas[top:top + hh, :ww] = np.round(scaled[:hh, :ww]).astype(np.uint8)
    return canvas


def normalise(canvas):
    """The encoder's input values, as the engine computes them."""
    return ((canvas.astype(np.float32) / 255.0) - MEAN) / STD
