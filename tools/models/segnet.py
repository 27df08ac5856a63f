"""A classical stand-in for the segmentation net, written as an ONNX graph.

It honours the net's contract: input "image", f32 [B, 3, 320, 320] holding the
grey page (0 to 255, the same in all three channels); output "scores",
f32 [B, 6, 320, 320], one score plane per class:

    0 background, 1 stems and rests, 2 note heads, 3 clefs and keys,
    4 staff-line fragments, 5 connectors.

Everything is binary morphology on the ink of channel 0 (openings made of
chains of dilated MaxPool windows), tuned for pages whose staff lines lie
about 12 to 24 px apart: what page preparation makes of printed pages from
A4 (about 13.5 px at staff size 20) to A5 (about 21 px):

- staff lines: long thin horizontal runs (thick blobs such as beams removed);
- stems and bar lines: long vertical runs;
- connectors: very long vertical runs outside the staves (system lines,
  brackets and the stretch of a grand-staff bar line between its staves);
- filled note heads: blobs that hold a square, neither long across nor
  long down, with the heads of a chord cut apart where they touch.

Where two classes claim a pixel the higher score wins: heads over staff
lines (a head is not cut by its line), staff lines over connectors and
stems (a stem or bar line is cut by each line it crosses, a gap that the
bar-line search closes again). Clefs, keys, rests and hollow heads are not
seen as such: class 3 never wins, and the thick parts of clefs, time
signatures, rests and whole notes may pass for heads.
"""
import onnx
from onnx import TensorProto, helper

OPSET = 17
IR_VERSION = 8
WINDOW = 320

# Grey level below which a pixel is ink.
INK_BELOW = 140.0
# Grey level below which a pale pixel next to a staff line belongs to it.
FAINT_BELOW = 235.0
# Shortest horizontal run that is a staff-line fragment (three gaps or more).
STAFF_RUN = 61
# Side of the square that marks a blob as thick (beams, heads, clef bodies);
# staff lines are never this thick.
THICK_SQUARE = 5
# Margin around thick blobs in which no staff line is reported.
THICK_MARGIN = 2
# Shortest vertical run that is a stem or bar line (two to three gaps).
STEM_RUN = 41
# Shortest vertical run that can be a connector: taller than a staff.
CONNECTOR_RUN = 101
# A pixel is inside a staff when staff-line ink lies within this many rows
# both above and below it (more than one gap).
INSIDE_REACH = 34
# Columns over which staff-line ink is spread for that test (wider than the
# gap a bar line and its margins cut into a line).
LINE_SPREAD = 21
# Side of the square a filled head must hold.
HEAD_SQUARE = 9
# Runs of head-like ink at least this long across or down are beams, thick
# bar lines or brackets, not heads.
HEAD_LONG_ACROSS = 41
HEAD_LONG_DOWN = 71
# Rows by which thick strokes are thickened before the across test.
BEAM_SLOPE_ROWS = 9
# Margin around such runs, and the ring of ink given back around a head.
HEAD_LONG_MARGIN = 5
HEAD_GROW = 5
# Rows of a head blob narrower than this, with wider rows of it within
# this many rows above and below, are the neck between two heads.
NECK_WIDTH = 13
NECK_REACH = 7
# A head lies within this many rows of staff-line ink (ledger lines
# included) found within this many columns of it.
HEAD_STAFF_REACH = 100
HEAD_STAFF_COLUMNS = 61

# Class scores: the highest wins; background holds a constant middle score.
BACKGROUND_SCORE = 0.5
CLASS_SCORES = {1: 2.0, 2: 5.0, 4: 4.0, 5: 3.0}


class _Graph:
    """Collects nodes and constants; masks travel as bool tensors."""

    def __init__(self):
        self.nodes = []
        self.inits = []
        self.count = 0

    def name(self, stem):
        self.count += 1
        return f"{stem}_{self.count}"

    def node(self, op, inputs, stem, **attrs):
        out = self.name(stem)
        self.nodes.append(helper.make_node(op, inputs, [out], name=out, **attrs))
        return out

    def const(self, stem, dtype, dims, values):
        name = self.name(stem)
        self.inits.append(helper.make_tensor(name, dtype, dims, values))
        return name

    def pool(self, mask, kh, kw, pads=None):
        """Dilation of a bool mask by a 1-D window of kh rows or kw columns,
        centred unless pads [top, left, bottom, right] say otherwise. Pixels
        beyond the tile take no part."""
        if kh > 1 and kw > 1:
            raise ValueError("pool takes one axis at a time")
        if pads is None:
            pads = [(kh - 1) // 2, (kw - 1) // 2, (kh - 1) // 2, (kw - 1) // 2]
        axis = 0 if kh > 1 else 1
        before, after = pads[axis], pads[axis + 2]
        x = self.node("Cast", [mask], "to_pool", to=TensorProto.FLOAT)
        for offsets, dilation in _window_steps(before, after):
            x = self._maxpool_step(x, axis, offsets, dilation, padded=True)
        return self.node("Cast", [x], "to_mask", to=TensorProto.BOOL)

    def _maxpool_step(self, x, axis, offsets, dilation, padded):
        # offsets is (take left/above, take right/below): a window of the
        # pixel and its neighbours at the dilation on the sides asked for.
        # Padding with -1 leaves the pixels beyond the tile out of the max,
        # since masks are 0 or 1. (A zero pad would be folded into the pool's
        # own padding by onnxruntime, which refuses pads wider than the
        # kernel.)
        k = 1 + offsets[0] + offsets[1]
        kernel = [k, 1] if axis == 0 else [1, k]
        dil = [dilation, 1] if axis == 0 else [1, dilation]
        if padded:
            pads = [0] * 8
            pads[2 + axis] = offsets[0] * dilation
            pads[6 + axis] = offsets[1] * dilation
            x = self.node("Pad", [x, self.const("pads", TensorProto.INT64, [8], pads),
                                  self.const("outside", TensorProto.FLOAT, [], [-1.0])], "pad", mode="constant")
        return self.node("MaxPool", [x], "maxpool", kernel_shape=kernel, dilations=dil, strides=[1, 1])

    def dilate(self, mask, kh, kw):
        # Rectangles are separable: rows, then columns.
        if kh > 1:
            mask = self.pool(mask, kh, 1)
        if kw > 1:
            mask = self.pool(mask, 1, kw)
        return mask

    def erode(self, mask, kh, kw):
        # Pixels beyond the tile take no part in the max, so they never
        # erode what lies inside it: a run that reaches the tile's edge
        # needs only half the length to survive.
        return self.not_(self.dilate(self.not_(mask), kh, kw))

    def erode_strict(self, mask, kh, kw):
        """Erosion along one axis in which pixels beyond the tile count as
        paper."""
        if kh > 1 and kw > 1:
            raise ValueError("erode_strict takes one axis at a time")
        axis = 0 if kh > 1 else 1
        half = (max(kh, kw) - 1) // 2
        paper = self.node("Cast", [self.not_(mask)], "to_pool", to=TensorProto.FLOAT)
        pads = [0] * 8
        pads[2 + axis] = pads[6 + axis] = half
        one = self.const("one", TensorProto.FLOAT, [], [1])
        y = self.node("Pad", [paper, self.const("pads", TensorProto.INT64, [8], pads), one], "pad", mode="constant")
        # Unpadded steps: each takes back its own share of the padding.
        for offsets, dilation in _window_steps(half, half):
            y = self._maxpool_step(y, axis, offsets, dilation, padded=False)
        return self.not_(self.node("Cast", [y], "to_mask", to=TensorProto.BOOL))

    def open(self, mask, kh, kw):
        return self.dilate(self.erode(mask, kh, kw), kh, kw)

    def open_strict(self, mask, kh, kw):
        """Opening along one axis that keeps only runs lying wholly in the
        tile."""
        return self.dilate(self.erode_strict(mask, kh, kw), kh, kw)

    def stubs_at_edges(self, mask, kh, lines):
        """Vertical runs of mask that start at the tile's top or bottom edge
        and reach a pixel of lines within kh rows: the cut-off end of a stem
        or bar line whose other part lies in the next tile."""
        from_top = self.and_(self.not_(self.pool(self.not_(mask), kh, 1, pads=[kh - 1, 0, 0, 0])),
                             self.row_band(0, kh))
        from_bottom = self.and_(self.not_(self.pool(self.not_(mask), kh, 1, pads=[0, 0, kh - 1, 0])),
                                self.row_band(WINDOW - kh, WINDOW))
        top_hits = self.pool(self.and_(from_top, lines), kh, 1, pads=[0, 0, kh - 1, 0])
        bottom_hits = self.pool(self.and_(from_bottom, lines), kh, 1, pads=[kh - 1, 0, 0, 0])
        return self.or_(self.and_(from_top, top_hits), self.and_(from_bottom, bottom_hits))

    def row_band(self, first, end):
        """A [1, 1, WINDOW, 1] mask that is true on rows [first, end)."""
        rows = [first <= r < end for r in range(WINDOW)]
        return self.const("rows", TensorProto.BOOL, [1, 1, WINDOW, 1], rows)

    def not_(self, mask):
        return self.node("Not", [mask], "not")

    def and_(self, a, b):
        return self.node("And", [a, b], "and")

    def or_(self, a, b):
        return self.node("Or", [a, b], "or")


def _steps(extent):
    """Dilations whose subset sums give every value 0..extent."""
    steps, p = [], 1
    while extent - sum(steps) >= p:
        steps.append(p)
        p *= 2
    rest = extent - sum(steps)
    if rest:
        steps.append(rest)
    return steps


def _window_steps(before, after):
    """A 1-D max window reaching `before` pixels back and `after` forward,
    as a chain of small dilated windows: a window of n pixels costs about
    3 log2(n) comparisons instead of n. Every target is reached by steps of
    one sign, so no step passes outside the tile on its way."""
    if before + after <= 6:
        return [((before, after), 1)]
    if before == after:
        return [((1, 1), d) for d in _steps(before)]
    if before == 0 or after == 0:
        side = (0, 1) if before == 0 else (1, 0)
        return [(side, d) for d in _steps(before + after)]
    raise ValueError("windows are centred or one-sided")


def _check_odd(*sizes):
    for s in sizes:
        if s % 2 != 1:
            raise ValueError(f"structuring sizes must be odd, got {s}")


def build():
    """Returns the segmentation ModelProto."""
    _check_odd(LINE_SPREAD, STAFF_RUN, THICK_SQUARE, STEM_RUN, CONNECTOR_RUN, HEAD_SQUARE, NECK_WIDTH,
               HEAD_LONG_ACROSS, HEAD_LONG_DOWN, BEAM_SLOPE_ROWS, HEAD_STAFF_COLUMNS)
    g = _Graph()

    starts = g.const("starts", TensorProto.INT64, [1], [0])
    ends = g.const("ends", TensorProto.INT64, [1], [1])
    axes = g.const("axes", TensorProto.INT64, [1], [1])
    grey = g.node("Slice", ["image", starts, ends, axes], "grey")
    ink = g.node("Less", [grey, g.const("ink_below", TensorProto.FLOAT, [], [INK_BELOW])], "ink")

    # Staff-line fragments: long horizontal runs away from thick blobs.
    runs_across = g.open(ink, 1, STAFF_RUN)
    thick = g.open(ink, THICK_SQUARE, THICK_SQUARE)
    near_thick = g.dilate(thick, 2 * THICK_MARGIN + 1, 2 * THICK_MARGIN + 1)
    staff_core = g.and_(runs_across, g.not_(near_thick))
    # A line that downscaling has thinned to one dark row keeps its paler
    # edge rows, so that every fragment has a height.
    faint = g.node("Less", [grey, g.const("faint_below", TensorProto.FLOAT, [], [FAINT_BELOW])], "faint")
    edge = g.and_(faint, g.not_(ink))
    staff = g.or_(staff_core, g.and_(g.dilate(staff_core, 3, 1), edge))

    # Inside a staff: staff-line ink within reach above and below. The lines
    # are spread sideways over the gaps that thick blobs (heads, bar lines)
    # cut into them. Near the tile's top and bottom the lines may lie beyond
    # it, so there a pixel counts as having them.
    lines = g.dilate(staff, 1, LINE_SPREAD)
    reach = INSIDE_REACH
    above = g.or_(g.pool(lines, reach + 1, 1, pads=[reach, 0, 0, 0]), g.row_band(0, reach))
    below = g.or_(g.pool(lines, reach + 1, 1, pads=[0, 0, reach, 0]), g.row_band(WINDOW - reach, WINDOW))
    inside = g.and_(above, below)

    # Stems and bar lines; the very long vertical runs outside staves are
    # connectors. A short piece of stroke between the tile's top or bottom
    # edge and a staff line is the cut end of a stem or bar line; a stroke
    # is a connector only when it is long within the tile itself.
    stems = g.or_(g.open(ink, STEM_RUN, 1), g.stubs_at_edges(ink, STEM_RUN, lines))
    very_long_down = g.open_strict(ink, CONNECTOR_RUN, 1)
    connectors = g.and_(very_long_down, g.not_(inside))

    # Filled heads: square-holding blobs that are not part of a long thick
    # stroke, grown back over the ink around them, and only near a staff
    # (titles in bold type hold squares too). The thick strokes are
    # thickened downwards first, so that a sloped beam still holds a long
    # horizontal run.
    blobs = g.open(ink, HEAD_SQUARE, HEAD_SQUARE)
    # A head cut by the tile's edge must not pass for a beam: the across
    # test counts the paper beyond the edge.
    long_across = g.open_strict(g.dilate(thick, BEAM_SLOPE_ROWS, 1), 1, HEAD_LONG_ACROSS)
    tall = g.open(thick, HEAD_LONG_DOWN, 1)
    margin = 2 * HEAD_LONG_MARGIN + 1
    cores = g.and_(blobs, g.not_(g.dilate(g.or_(long_across, tall), margin, margin)))
    # Heads of a chord that touch (small pages lose the paper between
    # them) are cut apart at their neck: rows of the blob narrower than a
    # head with wide rows of it both above and below.
    wide = g.open(cores, 1, NECK_WIDTH)
    reach = NECK_REACH
    neck = g.and_(g.and_(cores, g.not_(wide)),
                  g.and_(g.pool(wide, reach + 1, 1, pads=[reach, 0, 0, 0]),
                         g.pool(wide, reach + 1, 1, pads=[0, 0, reach, 0])))
    near_staff = g.dilate(staff, 2 * HEAD_STAFF_REACH + 1, HEAD_STAFF_COLUMNS)
    grow = 2 * HEAD_GROW + 1
    grown = g.and_(ink, g.dilate(g.and_(cores, g.not_(neck)), grow, grow))
    heads = g.and_(g.and_(grown, g.not_(g.dilate(neck, 1, grow))), near_staff)

    zero = g.node("Mul", [grey, g.const("zero", TensorProto.FLOAT, [], [0.0])], "zero_plane")
    planes = {
        0: g.node("Add", [zero, g.const("bg", TensorProto.FLOAT, [], [BACKGROUND_SCORE])], "background"),
        3: zero,
    }
    for cls, mask in ((1, stems), (2, heads), (4, staff), (5, connectors)):
        as_float = g.node("Cast", [mask], "score_mask", to=TensorProto.FLOAT)
        weight = g.const("score", TensorProto.FLOAT, [], [CLASS_SCORES[cls]])
        planes[cls] = g.node("Mul", [as_float, weight], "score")
    g.nodes.append(helper.make_node("Concat", [planes[c] for c in range(6)], ["scores"], name="scores", axis=1))

    image = helper.make_tensor_value_info("image", TensorProto.FLOAT, ["batch", 3, WINDOW, WINDOW])
    scores = helper.make_tensor_value_info("scores", TensorProto.FLOAT, ["batch", 6, WINDOW, WINDOW])
    graph = helper.make_graph(g.nodes, "segnet", [image], [scores], g.inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], ir_version=IR_VERSION,
                              producer_name="chorvale-make-models",
                              doc_string="Classical morphology stand-in for the segmentation net.")
    onnx.checker.check_model(model)
    return model
