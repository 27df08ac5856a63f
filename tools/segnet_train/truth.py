"""What a label page says is on its page: the five-line staves and the note
heads, for checking what the engine finds."""
import numpy as np
from scipy import ndimage


def staff_lines(label, min_share=0.2):
    """(y, x0, x1) of every staff line: class-4 strokes closed along the row,
    at least min_share of the labelled width long in all."""
    mask = ndimage.binary_closing(label == 4, np.ones((1, 25)))
    lab, n = ndimage.label(mask, np.ones((3, 3)))
    cols = np.nonzero((label == 4).any(axis=0))[0]
    if not n or not len(cols):
        return []
    width = cols[-1] - cols[0] + 1
    lines = []
    for sl in ndimage.find_objects(lab):
        ys, xs = sl
        if xs.stop - xs.start >= min_share * width / 4 and ys.stop - ys.start < 12:
            lines.append(((ys.start + ys.stop - 1) / 2.0, xs.start, xs.stop))
    # the parts of one line (cut by a wide clef or a brace) are one line
    merged = []
    for y, x0, x1 in sorted(lines):
        if merged and y - merged[-1][0] <= 2:
            py, px0, px1 = merged[-1]
            merged[-1] = (py, min(px0, x0), max(px1, x1))
        else:
            merged.append((y, x0, x1))
    return [m for m in merged if m[2] - m[1] >= min_share * width]


def staves(label, gap):
    """Five-line staves as (top, bottom, x0, x1), from lines no more than 1.5
    staff spaces (gap pixels) apart, top to bottom."""
    groups = []
    for line in staff_lines(label):
        if groups and line[0] - groups[-1][-1][0] < 1.5 * gap and line[1] < groups[-1][-1][2] and line[2] > groups[-1][-1][1]:
            groups[-1].append(line)
        else:
            groups.append([line])
    return [(g[0][0], g[-1][0], min(l[1] for l in g), max(l[2] for l in g)) for g in groups if len(g) == 5]


def heads(label):
    """Centres (x, y) of the note heads."""
    mask = ndimage.binary_closing(label == 2, np.ones((3, 3)))
    lab, n = ndimage.label(mask, np.ones((3, 3)))
    return [((sl[1].start + sl[1].stop - 1) / 2.0, (sl[0].start + sl[0].stop - 1) / 2.0)
            for sl in ndimage.find_objects(lab)]
