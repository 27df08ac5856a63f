"""The page-text pass's inputs and readings, as the engine makes them, for
measuring models outside the engine: the detector's size guard, padding,
input size and normalisation; its probability map turned into boxes; the
recogniser's crop preparation and greedy CTC decoding. Images are rows x
cols x 3 bytes, channel 0 blue. The boxes come from the map's connected
regions in place of its traced contours (the same outer outlines; hole
outlines, which the engine also scores, are left out)."""
import math

import numpy as np
from PIL import Image, ImageDraw
from scipy import ndimage
from scipy.spatial import ConvexHull

IMAGENET_MEAN = (0.406, 0.456, 0.485)
IMAGENET_STD = (0.225, 0.224, 0.229)


def rne(v):
    return int(np.rint(v))


def resize_u8_linear(src, rows, cols):
    """Bilinear with half-pixel centres and 11-bit weights, byte for byte."""
    H, W, K = src.shape
    h, w = max(1, rows), max(1, cols)
    if rows == 0 or cols == 0 or H == 0 or W == 0:
        return np.zeros((h, w, K), np.uint8)

    def table(n_out, n_in, clamp_first):
        scale = n_in / n_out
        u = ((np.arange(n_out, dtype=np.float64) + 0.5) * scale - 0.5).astype(np.float32)
        fu = np.floor(u)
        first = np.clip(fu, 0, n_in - 1).astype(np.int64) if clamp_first else fu.astype(np.int64)
        wgt = np.rint((fu - u + np.float32(1)) * np.float32(2048)).astype(np.int64)
        wgt = np.clip(wgt, -32768, 32767)
        return fu.astype(np.int64), first, wgt

    fx, x0, wl = table(w, W, True)
    inside = (fx >= 0) & (fx < W - 1)
    wl = np.where(inside, wl, 2048).astype(np.int32)
    wr = (2048 - wl).astype(np.int32)
    x1 = np.where(x0 + 1 < W, x0 + 1, x0)
    fy, _, wt = table(h, H, False)
    wt = wt.astype(np.int32)
    wb = (2048 - wt).astype(np.int32)
    r0 = np.clip(fy, 0, H - 1)
    r1 = np.clip(fy + 1, 0, H - 1)
    s = src.astype(np.int32)
    top = (wl[None, :, None] * s[r0][:, x0] + wr[None, :, None] * s[r0][:, x1]) >> 4
    bot = (wl[None, :, None] * s[r1][:, x0] + wr[None, :, None] * s[r1][:, x1]) >> 4
    v = (((wt[:, None, None] * top) >> 16) + ((wb[:, None, None] * bot) >> 16) + 2) >> 2
    return np.clip(v, 0, 255).astype(np.uint8)


def scale_to_side(img, target, by_longer):
    rows, cols = img.shape[:2]
    if by_longer:
        side = max(rows, cols)
        f = target / side if target < side else 1.0
    else:
        side = min(rows, cols)
        f = target / side if side < target else 1.0
    nr = 32 * rne(math.trunc(f * rows) / 32)
    nc = 32 * rne(math.trunc(f * cols) / 32)
    if nr == 0 or nc == 0:
        return img, 1.0, 1.0
    return resize_u8_linear(img, nr, nc), rows / nr, cols / nc


def bound_image_size(img):
    fy = fx = 1.0
    if max(img.shape[:2]) >= 2001:
        img, a, b = scale_to_side(img, 2000, True)
        fy, fx = fy * a, fx * b
    if min(img.shape[:2]) < 30:
        img, a, b = scale_to_side(img, 30, False)
        fy, fx = fy * a, fx * b
    return img, fy, fx


def det_input_size(rows, cols, limit=0):
    if rows == 0 or cols == 0:
        return None
    s = 64 / min(rows, cols) if min(rows, cols) <= 63 else 1.0
    if limit and s * max(rows, cols) > limit:
        s = limit / max(rows, cols)
    r = 32 * rne(math.trunc(s * rows) / 32)
    c = 32 * rne(math.trunc(s * cols) / 32)
    return (r if r > 0 else 32), (c if c > 0 else 32)


def det_prepare(img, imagenet_norm):
    """The detector's input [1, 3, H0, W0] and what mapping its boxes back
    needs: (tensor, (fy, fx, pad, padded rows, padded cols))."""
    g, fy, fx = bound_image_size(img)
    rows, cols = g.shape[:2]
    d = 0
    if rows < 31 or cols / rows > 8:
        m = max(30, cols // 8)
        d = abs(2 * m - rows) // 2
        g = np.concatenate([np.zeros((d, cols, 3), np.uint8), g, np.zeros((d, cols, 3), np.uint8)])
    h0, w0 = det_input_size(g.shape[0], g.shape[1])
    x = resize_u8_linear(g, h0, w0).astype(np.float32) / 255.0
    if imagenet_norm:
        x = (x - np.array(IMAGENET_MEAN, np.float32)) / np.array(IMAGENET_STD, np.float32)
    else:
        x = (x - 0.5) * 2.0
    return x.transpose(2, 0, 1)[None].copy(), (fy, fx, d, g.shape[0], g.shape[1])


def min_area_box(points):
    """(cx, cy, w, h, angle in radians) of the smallest rectangle around
    points, or None."""
    pts = np.asarray(points, np.float64)
    if len(pts) < 3:
        return None
    try:
        hull = pts[ConvexHull(pts).vertices]
    except Exception:  # all on one line
        hull = pts
    best = None
    n = len(hull)
    for i in range(n):
        e = hull[(i + 1) % n] - hull[i]
        norm = math.hypot(*e)
        if norm == 0:
            continue
        ux, uy = e / norm
        proj_u = hull @ np.array([ux, uy])
        proj_v = hull @ np.array([-uy, ux])
        w, h = proj_u.max() - proj_u.min(), proj_v.max() - proj_v.min()
        if best is None or w * h < best[0]:
            cu, cv = (proj_u.max() + proj_u.min()) / 2, (proj_v.max() + proj_v.min()) / 2
            best = (w * h, cu * ux - cv * uy, cu * uy + cv * ux, w, h, math.atan2(uy, ux))
    if best is None:
        return None
    return best[1:]


def box_corners(cx, cy, w, h, angle):
    c, s = math.cos(angle), math.sin(angle)
    out = []
    for a, b in ((-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)):
        out.append((cx + a * w * c - b * h * s, cy + a * w * s + b * h * c))
    return out


def mini_box(points):
    r = min_area_box(points)
    if r is None:
        return None
    pts = sorted(box_corners(*r), key=lambda p: p[0])
    tl, bl = (pts[0], pts[1]) if pts[1][1] > pts[0][1] else (pts[1], pts[0])
    tr, br = (pts[2], pts[3]) if pts[3][1] > pts[2][1] else (pts[3], pts[2])
    return [tl, tr, br, bl], min(r[2], r[3])


def box_score(prob, quad):
    hm, wm = prob.shape
    xs, ys = [p[0] for p in quad], [p[1] for p in quad]
    x0, x1 = int(np.clip(math.floor(min(xs)), 0, wm - 1)), int(np.clip(math.ceil(max(xs)), 0, wm - 1))
    y0, y1 = int(np.clip(math.floor(min(ys)), 0, hm - 1)), int(np.clip(math.ceil(max(ys)), 0, hm - 1))
    if x1 < x0 or y1 < y0:
        return 0.0
    mask = Image.new("L", (x1 - x0 + 1, y1 - y0 + 1), 0)
    ImageDraw.Draw(mask).polygon([(x - x0, y - y0) for x, y in quad], fill=1, outline=1)
    m = np.asarray(mask, bool)
    region = prob[y0:y1 + 1, x0:x1 + 1]
    return float(region[m].mean()) if m.any() else 0.0


def det_boxes(prob, mapping, det_thresh, box_thresh, unclip_ratio, max_candidates):
    """Boxes [x0, y0, x1, y1] (the bounding rectangles of the quads) in the
    input image's pixels from the probability map, in reading order."""
    fy, fx, pad, prow, pcol = mapping
    hm, wm = prob.shape
    mask = prob > det_thresh
    dil = mask.copy()
    dil[:, :-1] |= mask[:, 1:]
    dil[:-1, :] |= mask[1:, :]
    dil[:-1, :-1] |= mask[1:, 1:]
    labels, n = ndimage.label(dil, structure=np.ones((3, 3)))
    boundary = dil & ~ndimage.binary_erosion(dil, structure=np.ones((3, 3)), border_value=0)
    kept = []
    slices = ndimage.find_objects(labels)
    for k, sl in enumerate(slices[:max_candidates], start=1):
        if sl is None:
            continue
        sub = (labels[sl] == k) & boundary[sl]
        ys, xs = np.nonzero(sub)
        pts = np.stack([xs + sl[1].start, ys + sl[0].start], 1).astype(np.float64)
        got = mini_box(pts)
        if got is None or got[1] < 3.0:
            continue
        quad = got[0]
        if box_thresh > box_score(prob, quad):
            continue
        area = abs(sum(quad[i][0] * quad[(i + 1) % 4][1] - quad[(i + 1) % 4][0] * quad[i][1] for i in range(4))) / 2
        perim = sum(math.hypot(quad[(i + 1) % 4][0] - quad[i][0], quad[(i + 1) % 4][1] - quad[i][1]) for i in range(4))
        grown = quad
        if perim > 1e-6:
            delta = area * unclip_ratio / perim
            r = min_area_box(quad)
            if r is not None:
                grown = box_corners(r[0], r[1], r[2] + 2 * delta, r[3] + 2 * delta, r[4])
        got = mini_box(grown)
        if got is None or got[1] < 5.0:
            continue
        pts = []
        for x, y in got[0]:
            px = min(max(math.floor(x / wm * pcol + 0.5), 0), pcol)
            py = min(max(math.floor(y / hm * prow + 0.5), 0), prow)
            pts.append((px, py))
        pts = [(math.trunc(min(max(x, 0), pcol - 1)), math.trunc(min(max(y, 0), prow - 1))) for x, y in pts]
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        if max(xs) - min(xs) < 4 or max(ys) - min(ys) < 4:
            continue
        kept.append([fx * min(xs), fy * (min(ys) - pad), fx * max(xs), fy * (max(ys) - pad)])
    kept.sort(key=lambda b: (b[1], b[0]))
    return kept


# ---------------------------------------------------------------- recogniser

def bicubic(img, rows, cols):
    """Keys' convolution, a = -0.75, half-pixel centres, clamped edges."""
    H, W = img.shape[:2]

    def taps(n_out, n_in):
        s = (np.arange(n_out) + 0.5) * n_in / n_out - 0.5
        f = np.floor(s).astype(np.int64)
        idx = f[:, None] + np.arange(-1, 3)[None, :]
        t = np.abs(s[:, None] - idx)
        w = np.where(t <= 1, 1.25 * t ** 3 - 2.25 * t ** 2 + 1,
                     np.where(t < 2, -0.75 * t ** 3 + 3.75 * t ** 2 - 6 * t + 3, 0.0))
        return np.clip(idx, 0, n_in - 1), w

    iy, wy = taps(rows, H)
    ix, wx = taps(cols, W)
    a = img.astype(np.float64)
    a = (a[iy] * wy[:, :, None, None]).sum(1)          # rows x W x K
    a = (a[:, ix] * wx[None, :, :, None]).sum(2)       # rows x cols x K
    return np.clip(np.floor(np.abs(a) + 0.5) * np.sign(a), 0, 255).astype(np.uint8)


def rec_input_width(rows, cols):
    return max(1, int(48 * max(cols / max(rows, 1), 6.666666666666667)))


def prepare_rec_crop(crop):
    """Planes [3, 48, W] of a crop, or None for an empty crop."""
    if crop.size == 0 or crop.shape[0] == 0 or crop.shape[1] == 0:
        return None
    rows, cols = crop.shape[:2]
    if rows < 32:
        crop = bicubic(crop, 32, max(1, math.floor(32 / rows * cols + 0.5)))
    crop, _, _ = bound_image_size(crop)
    rows, cols = crop.shape[:2]
    w = rec_input_width(rows, cols)
    c = max(1, min(w, math.ceil(cols / rows * 48)))
    small = resize_u8_linear(crop, 48, c)
    planes = np.zeros((3, 48, w), np.float32)
    planes[:, :, :c] = (small.transpose(2, 0, 1).astype(np.float32) / 255.0 - 0.5) * 2.0
    return planes


def ctc_greedy_decode(indices, maxima, charset):
    text, kept, prev = [], [], None
    for t, (i, m) in enumerate(zip(indices, maxima)):
        i = max(int(i), 0)
        if (t >= 1 and i == prev) or i == 0:
            prev = i
            continue
        prev = i
        kept.append(float(m))
        if i < len(charset):
            text.append(charset[i])
    conf = sum(kept) / len(kept) if kept else 0.0
    return "".join(text).strip(" \t\n\r"), conf


def charset_list(text):
    """blank, one entry per line of the charset text, then the space."""
    out, cur, i = [], "", 0
    while i < len(text):
        ch = text[i]
        if ch in "\r\n":
            out.append(cur)
            cur = ""
            if ch == "\r" and i + 1 < len(text) and text[i + 1] == "\n":
                i += 1
        else:
            cur += ch
        i += 1
    if cur:
        out.append(cur)
    return ["blank"] + out + [" "]
