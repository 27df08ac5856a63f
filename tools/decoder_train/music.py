"""Random vocal and choral music, written both as LilyPond and as the token rows
the staff decoder must read back from each printed staff line.

A piece is a list of staves sharing meter, key and line breaks; each staff
holds one or two voices; each voice is a list of bars of events. Pitches are
kept as printed (an octave-treble staff prints its notes an octave above
their sound), since the decoder reads what is printed. Two neighbouring
staves may stand under a brace (a keyboard's two hands, or two voices on each
of two staves); the engine may read such a pair as one ten-line staff, whose
rows then give each note, rest, clef and signature the half it stands on.
"""
import math
import random
from dataclasses import dataclass, field
from fractions import Fraction as F

import vocab

STEPS = "CDEFGAB"
LY_STEPS = "cdefgab"
LY_ALTER = {-2: "eses", -1: "es", 0: "", 1: "is", 2: "isis"}
LIFT = {-2: "bb", -1: "b", 0: "N", 1: "#", 2: "##"}
SHARP_ORDER = [3, 0, 4, 1, 5, 2, 6]   # F C G D A E B
FLAT_ORDER = [6, 2, 5, 1, 4, 0, 3]    # B E A D G C F
MAJOR_TONIC = {0: "c", 1: "g", 2: "d", 3: "a", 4: "e", 5: "b", 6: "fis", 7: "cis",
               -1: "f", -2: "bes", -3: "ees", -4: "aes", -5: "des", -6: "ges", -7: "ces"}


def dia(name):
    """'C4' -> diatonic index with C0 = 0."""
    return int(name[1:]) * 7 + STEPS.index(name[0])


def pitch_text(d):
    return f"{STEPS[d % 7]}{d // 7}"


# clef name -> (LilyPond clef, token, printed octave shift, default ranges by role)
CLEFS = {
    "treble": ("treble", "clef_G2", 0),
    "treble_8": ("\"treble_8\"", "clef_G2", 7),
    "bass": ("bass", "clef_F4", 0),
}
# Printed ranges (diatonic, inclusive) of each voice role on its clef.
RANGES = {
    "soprano": ("treble", dia("C4"), dia("A5")),
    "alto": ("treble", dia("G3"), dia("D5")),
    "tenor": ("treble_8", dia("C4"), dia("A5")),
    "bass": ("bass", dia("E2"), dia("D4")),
    "baritone": ("bass", dia("G2"), dia("F4")),
    "treble_hi": ("treble", dia("E4"), dia("C6")),
    "bass_lo": ("bass", dia("C2"), dia("C4")),
    # a hymnal's tenor on the bass staff, up to its ledger lines above
    "tenor_bass": ("bass", dia("C3"), dia("A4")),
    # a piano's hands reaching three ledger lines past their staves
    "piano_rh": ("treble", dia("F4"), dia("F6")),
    "piano_lh": ("bass", dia("G1"), dia("E4")),
}


def key_alter(key, step):
    if key > 0 and step in SHARP_ORDER[:key]:
        return 1
    if key < 0 and step in FLAT_ORDER[:-key]:
        return -1
    return 0


@dataclass
class Note:
    dia: int
    alter: int
    tie: bool = False      # tied to the same pitch in the voice's next event
    lift: str = "_"        # printed accidental, filled by mark_accidentals


@dataclass
class Event:
    value: int             # written note value: 1 whole, 2 half, 4 quarter ...
    dots: int = 0
    tuplet: bool = False   # member of a 3:2 group
    notes: list = field(default_factory=list)   # empty for a rest
    grace: bool = False
    artic: list = field(default_factory=list)   # articulation names
    slur_start: bool = False
    slur_stop: bool = False
    bar_rest: bool = False  # a whole-bar rest (R)
    mm: int = 0             # multi-measure rest over this many bars
    tuplet_open: bool = False
    tuplet_close: bool = False
    tremolo: bool = False
    ly_after: str = ""      # LilyPond decorations that print but make no token
    breathe: bool = False
    below: bool = False     # its fermata printed under the staff
    cross: bool = False     # printed on the other staff of its braced pair

    @property
    def length(self):
        if self.grace:
            return F(0)
        if self.bar_rest or self.mm:
            raise ValueError("whole-bar rests have the bar's length")
        base = F(1, self.value)
        total, step = base, base / 2
        for _ in range(self.dots):
            total += step
            step /= 2
        return total * F(2, 3) if self.tuplet else total


def event_length(ev, bar_len):
    if ev.bar_rest:
        return bar_len
    if ev.mm:
        return bar_len * ev.mm
    return ev.length


# ---------------------------------------------------------------- rhythms

def _simple_beat_patterns(value, density):
    """Patterns that fill one beat of written value `value` (4 or 2 or 8)."""
    v, h, q = value, value * 2, value * 4
    pats = [
        (6 - 3 * density, [(v, 0)]),
        (2 + 2 * density, [(h, 0), (h, 0)]),
        (0.6 + 0.8 * density, [(h, 1), (q, 0)]),
        (0.3 + 1.2 * density * density, [(q, 0)] * 4),
        (0.3 + 0.8 * density, [(h, 0), (q, 0), (q, 0)]),
        (0.2 + 0.6 * density, [(q, 0), (q, 0), (h, 0)]),
        (0.25 + 0.5 * density, [(h, "t")] * 3),
    ]
    if q > 32:
        pats = [p for p in pats if all(val <= 32 for val, _ in p[1])]
    return pats


def _compound_beat_patterns(density):
    """Patterns of one dotted-quarter beat."""
    return [
        (4 - 2 * density, [(4, 1)]),
        (2.5, [(4, 0), (8, 0)]),
        (1.5 + 2 * density, [(8, 0)] * 3),
        (0.5 + density, [(8, 1), (16, 0), (8, 0)]),
        (0.2 + 1.0 * density * density, [(16, 0)] * 6),
        (0.4, [(8, 0), (4, 0)]),
        (0.3 + 0.6 * density, [(8, 0), (16, 0), (16, 0), (8, 0)]),
    ]


def _pick(rng, weighted):
    total = sum(w for w, _ in weighted)
    r = rng.random() * total
    for w, item in weighted:
        r -= w
        if r <= 0:
            return item
    return weighted[-1][1]


def meter_info(num, den):
    compound = den == 8 and num % 3 == 0 and num > 3
    if compound:
        return compound, num // 3, F(3, 8)
    return compound, num, F(1, den)


def bar_rhythm(rng, num, den, density):
    """One bar as a list of (value, dots, tuplet) filling num/den exactly."""
    compound, beats, beat_len = meter_info(num, den)
    out = []
    b = 0
    while b < beats:
        left = beats - b
        spans = []
        if compound:
            if left >= 2 and b % 2 == 0:
                spans.append((1.2 - 0.5 * density, 2, [(2, 1)]))
            if left >= 4 and b == 0 and beats == 4:
                spans.append((0.4 - 0.2 * density, 4, [(1, 1)]))
        else:
            bv = den  # written value of one beat
            if left >= 2 and b % 2 == 0 and bv // 2 >= 1:
                spans.append((1.6 - 0.9 * density, 2, [(bv // 2, 0)]))
                spans.append((0.8 - 0.3 * density, 2, [(bv, 1), (bv * 2, 0)]))
            if left >= 3 and b == 0 and beats == 3 and bv // 2 >= 1:
                spans.append((0.6 - 0.3 * density, 3, [(bv // 2, 1)]))
            if left >= 4 and b == 0 and beats == 4 and bv // 4 >= 1:
                spans.append((0.5 - 0.35 * density, 4, [(bv // 4, 0)]))
        spans = [s for s in spans if s[0] > 0]
        one = _compound_beat_patterns(density) if compound else _simple_beat_patterns(den, density)
        choice = _pick(rng, [(w, ("span", n, p)) for w, n, p in spans] +
                         [(w, ("beat", 1, p)) for w, p in one])
        _, n, pat = choice
        if any(t == "t" for _, t in pat):
            out.extend((val, 0, True) for val, _ in pat)
        else:
            out.extend((val, dots, False) for val, dots in pat)
        b += n
    return out


def split_event_value(value, dots):
    """Ways to write one event as two shorter ones (for a moving second voice)."""
    if dots == 0 and value <= 8:
        return [((value * 2, 0), (value * 2, 0))]
    if dots == 1 and value <= 8:
        return [((value, 0), (value * 2, 0))]
    return []


def merge_values(length):
    """A single written value (value, dots) of the given length, if there is one."""
    for value in (1, 2, 4, 8, 16, 32):
        for dots in (0, 1):
            base = F(1, value)
            if (base if dots == 0 else base * F(3, 2)) == length:
                return value, dots
    return None


# ---------------------------------------------------------------- pitches

class Walker:
    """A melodic random walk inside a printed range, on the key's scale."""

    def __init__(self, rng, lo, hi, key, chromatic):
        self.rng, self.lo, self.hi, self.key = rng, lo, hi, key
        self.chromatic = chromatic
        self.cur = rng.randint(lo + (hi - lo) // 4, hi - (hi - lo) // 4)

    def alter_for(self, d):
        a = key_alter(self.key, d % 7)
        if self.rng.random() < self.chromatic:
            a += self.rng.choice([-1, 1])
            a = max(-2, min(2, a))
        return a

    def step(self, below=None):
        r = self.rng.random()
        if r < 0.18:
            move = 0
        elif r < 0.72:
            move = self.rng.choice([-1, 1])
        elif r < 0.88:
            move = self.rng.choice([-2, 2])
        else:
            move = self.rng.choice([-5, -4, -3, 3, 4, 5, -7, 7])
        nxt = self.cur + move
        if nxt < self.lo or nxt > self.hi:
            nxt = self.cur - move
        nxt = max(self.lo, min(self.hi, nxt))
        if below is not None and nxt >= below:
            nxt = max(self.lo, below - self.rng.choice([1, 2, 2, 3, 4, 5]))
        self.cur = nxt
        return nxt


# ---------------------------------------------------------------- voices

@dataclass
class Voice:
    bars: list = field(default_factory=list)   # list of lists of Event


@dataclass
class Staff:
    role: str
    clef: str
    voices: list = field(default_factory=list)
    lyrics: int = 0           # lines of lyrics under the staff
    name: str = ""
    clef_changes: dict = field(default_factory=dict)   # (bar, onset) -> clef name from there on


@dataclass
class Piece:
    key: int
    meters: list              # per bar: (num, den), the length its notes fill
    meter_symbol: str         # "", "C" or "C|" for the first meter
    staves: list
    lines: list               # bars per line
    bar_types: list           # per bar: the bar line that closes it
    layout: dict = field(default_factory=dict)
    header: dict = field(default_factory=dict)
    pairs: list = field(default_factory=list)   # index of the upper staff of each braced pair
    # per bar the time signature in force, where a short bar (a pickup, the
    # last bar completing it) fills less than its meter; None: the meters
    time_sigs: list = None
    # bar: (onset, bar type) of a repeat sign printed inside the bar
    inner_bars: dict = field(default_factory=dict)
    voltas: dict = field(default_factory=dict)   # bar: the ending's text ("1.", "2.")
    chord_names: bool = False  # chord names printed over the top staff
    completes_pickup: bool = False  # the last bar is short by the pickup's length
    page_ends: set = field(default_factory=set)   # bars after which a new page begins
    # bar: the number printed from there on where the print does not count on
    bar_numbers: dict = field(default_factory=dict)

    @property
    def bar_count(self):
        return len(self.meters)

    def time_sig(self, bi):
        """The meter in force at bar bi, as its time signature prints it."""
        return self.time_sigs[bi] if self.time_sigs else self.meters[bi]

    @property
    def pickup(self):
        return bool(self.time_sigs) and self.meters[0] != self.time_sigs[0]


ARTIC_LY = {"staccato": "-.", "accent": "->", "tenuto": "--", "staccatissimo": "-!",
            "fermata": "\\fermata", "trill": "\\trill", "turn": "\\turn",
            "arpeggiate": "\\arpeggio"}


ARTIC_WEIGHTS = [(5, "staccato"), (4, "accent"), (4, "tenuto"), (1.5, "fermata"),
                 (0.8, "staccatissimo"), (0.4, "trill"), (0.3, "turn")]
# The marks the second model missed most, weighed up in the "marks" kind.
MARKS_WEIGHTS = [(6, "staccato"), (2, "accent"), (6, "tenuto"), (3, "fermata"),
                 (0.6, "staccatissimo"), (0.3, "trill"), (0.2, "turn")]


def _articulations(rng, ev, p, weights=None):
    if ev.grace or rng.random() >= p:
        return []
    single = _pick(rng, weights or ARTIC_WEIGHTS)
    marks = [single]
    if rng.random() < 0.12:
        other = rng.choice(["staccato", "accent", "tenuto", "fermata"])
        if other != single:
            marks.append(other)
    text = "_".join(sorted(marks))
    if text not in vocab.index()["articulation"]:
        marks = [single]
    return sorted(marks)


def make_voice(rng, piece_meters, role_range, key, style, lower_of=None):
    """A voice of events over all bars; `lower_of` is the upper voice when this
    is the second voice of a staff (its rhythm is derived from the upper's)."""
    lo, hi = role_range
    walker = Walker(rng, lo, hi, key, style["chromatic"])
    voice = Voice()
    for bi, (num, den) in enumerate(piece_meters):
        bar_len = F(num, den)
        if lower_of is None:
            if rng.random() < style["bar_rest"]:
                voice.bars.append([Event(1, bar_rest=True)])
                continue
            rhythm = bar_rhythm(rng, num, den, style["density"])
            events = [Event(v, d, t) for v, d, t in rhythm]
            _mark_tuplets(events)
        else:
            events = _derive_lower(rng, lower_of.bars[bi], bar_len, style)
        voice.bars.append(events)
    _fill_pitches(rng, voice, walker, style, lower_of, piece_meters)
    return voice


def _mark_tuplets(events):
    run = 0
    for i, ev in enumerate(events):
        if ev.tuplet:
            ev.tuplet_open = run % 3 == 0
            ev.tuplet_close = run % 3 == 2
            run += 1
        else:
            run = 0


def _derive_lower(rng, upper_bar, bar_len, style):
    if len(upper_bar) == 1 and upper_bar[0].bar_rest:
        return [Event(1, bar_rest=True)]
    out = []
    i = 0
    mode_split = style["lower_motion"]
    while i < len(upper_bar):
        ev = upper_bar[i]
        if ev.grace:
            i += 1
            continue
        r = rng.random()
        # Merge two or more upper events into one held note.
        if not ev.tuplet and r < mode_split[0]:
            j, length = i, F(0)
            merged = None
            for k in range(i, min(i + 4, len(upper_bar))):
                if upper_bar[k].grace or upper_bar[k].tuplet:
                    break
                length += upper_bar[k].length
                if k > i and merge_values(length) and not upper_bar[k].tuplet:
                    merged = (k, merge_values(length))
            if merged and rng.random() < 0.8:
                k, (v, d) = merged
                out.append(Event(v, d))
                i = k + 1
                continue
        if ev.tuplet:
            # copy a whole tuplet group, or hold its length
            group = upper_bar[i:i + 3]
            length = sum((g.length for g in group), F(0))
            held = merge_values(length)
            if held and rng.random() < 0.5:
                out.append(Event(*held))
            else:
                for g in group:
                    out.append(Event(g.value, 0, True, tuplet_open=g.tuplet_open,
                                     tuplet_close=g.tuplet_close))
            i += 3
            continue
        splits = split_event_value(ev.value, ev.dots)
        if splits and r > 1 - mode_split[1]:
            (v1, d1), (v2, d2) = splits[0]
            out.append(Event(v1, d1))
            out.append(Event(v2, d2))
        else:
            out.append(Event(ev.value, ev.dots))
        i += 1
    return out


def onsets(bar, bar_len):
    t = F(0)
    res = []
    for ev in bar:
        res.append(t)
        t += event_length(ev, bar_len)
    return res


def _fill_pitches(rng, voice, walker, style, upper, meters):
    prev_note = None
    for bi, bar in enumerate(voice.bars):
        bar_len = F(*meters[bi])
        up_bar = upper.bars[bi] if upper else None
        up_on = onsets(up_bar, bar_len) if up_bar else None
        for ev, t in zip(bar, onsets(bar, bar_len)):
            if ev.bar_rest:
                prev_note = None
                continue
            if rng.random() < style["rest"] and not ev.tuplet:
                prev_note = None
                continue   # stays a rest
            below = None
            shared = None
            if up_bar is not None:
                up_note = _upper_note_at(up_bar, up_on, t, bar_len)
                below = up_note.dia if up_note else walker.hi + 1
                r = rng.random()
                if up_note is not None and r < style["unison"]:
                    shared = (up_note.dia, up_note.alter)
                elif up_note is not None and r < style["unison"] + style["cross"]:
                    # the lower voice crosses above the upper one for a note
                    d = min(walker.hi + 2, up_note.dia + rng.choice([1, 1, 2, 3]))
                    shared = (d, walker.alter_for(d))
            if prev_note is not None and prev_note.tie:
                d, a = prev_note.dia, prev_note.alter
                if shared is None and below is not None and d >= below:
                    prev_note.tie = False
                    d = walker.step(below)
                    a = walker.alter_for(d)
            elif shared is not None:
                d, a = shared
                walker.cur = max(walker.lo, min(walker.hi, d))
            else:
                d = walker.step(below)
                a = walker.alter_for(d)
            notes = [Note(d, a)]
            chords = style["chords"] if upper is None else style["chords"] * style["lower_chords"]
            if rng.random() < chords:
                for gap in rng.sample([2, 4, 5, 7], rng.choice([1, 1, 2])):
                    nd = d - gap
                    if nd >= walker.lo - 3:
                        notes.append(Note(nd, key_alter(walker.key, nd % 7)))
            notes.sort(key=lambda n: -n.dia)
            ev.notes = notes
            last = ev is bar[-1]
            if not ev.tuplet and (rng.random() < style["tie"] or (last and rng.random() < style["bar_tie"])):
                ev.notes[0].tie = True
                for n in ev.notes[1:]:
                    n.tie = True
            prev_note = ev.notes[0]
        # a tie never leaves the last event of a voice
    _cut_dangling_ties(voice)


def _upper_note_at(bar, ons, t, bar_len):
    """Lowest note of the upper voice sounding at time t (None when it rests)."""
    for ev, on in zip(bar, ons):
        end = on + event_length(ev, bar_len)
        if on <= t < end and not ev.grace:
            return min(ev.notes, key=lambda n: n.dia) if ev.notes else None
    return None


def _cut_dangling_ties(voice):
    flat = [ev for bar in voice.bars for ev in bar if not ev.grace]
    for a, b in zip(flat, flat[1:] + [None]):
        for n in a.notes:
            if not n.tie:
                continue
            if b is None or not b.notes or not any(m.dia == n.dia and m.alter == n.alter for m in b.notes):
                n.tie = False


def decorate(rng, voice, style, first_voice):
    """Slurs, articulations, grace notes, dynamics and markups of one voice."""
    flat = [ev for bar in voice.bars for ev in bar]
    notes = [ev for ev in flat if ev.notes and not ev.grace]
    for ev in notes:
        ev.artic = _articulations(rng, ev, style["artic"], style.get("artic_weights"))
        if "fermata" in ev.artic and "fermata_below" in style and first_voice:
            ev.below = rng.random() < style["fermata_below"]
        if len(ev.notes) > 1 and rng.random() < 0.05 and "arpeggiate" in vocab.index()["articulation"]:
            if not ev.artic:
                ev.artic = ["arpeggiate"]
        if rng.random() < style["tremolo"] and not ev.artic and ev.value <= 4 and not ev.tuplet:
            ev.tremolo = True
    # Slurs over runs of two to five notes inside a bar.
    for bar in voice.bars:
        i = 0
        while i < len(bar) - 1:
            if bar[i].notes and not bar[i].grace and rng.random() < style["slur"]:
                n = rng.randint(2, 5)
                run = bar[i:i + n]
                if len(run) >= 2 and all(e.notes and not e.grace for e in run):
                    run[0].slur_start = True
                    run[-1].slur_stop = True
                    i += len(run)
                    continue
            i += 1
    # Grace notes before some notes of a single voice.
    if first_voice and style["grace"] > 0:
        for bar in voice.bars:
            out = []
            for ev in bar:
                if ev.notes and not ev.grace and not ev.tuplet and rng.random() < style["grace"]:
                    d = ev.notes[0].dia + rng.choice([1, 2, -1])
                    out.append(Event(rng.choice([8, 16, 16]), grace=True,
                                     notes=[Note(d, key_alter(style["key"], d % 7))]))
                out.append(ev)
            bar[:] = out
    # Dynamics and text that print but are not read.
    for ev in notes:
        r = rng.random()
        if r < style["dynamics"]:
            ev.ly_after += rng.choice(["\\p", "\\pp", "\\mp", "\\mf", "\\f", "\\ff", "\\sf",
                                       "\\<", "\\>", "\\!"])
        elif r < style["dynamics"] + style["markup"]:
            word = rng.choice(["dolce", "cresc.", "dim.", "rit.", "a tempo", "legato",
                               "poco rit.", "sempre", "espr.", "tutti", "solo", "div."])
            place = rng.choice(["^", "_"])
            ev.ly_after += f"{place}\\markup {{ \\italic \"{word}\" }}"
        if rng.random() < style["breathe"] and not ev.tuplet:
            ev.breathe = True


def mark_accidentals(piece):
    """Fills each note's printed accidental as LilyPond's default style prints
    it: one staff shares the memory of its voices, per bar, per octave."""
    for staff in piece.staves:
        for bi in range(piece.bar_count):
            timeline = []
            for order, (_, ev, t) in enumerate(printed_events(piece, staff, bi)):
                # graces come before the main note at the same moment
                timeline.append((t, 0 if ev.grace else 1, order, ev))
            timeline.sort(key=lambda x: (x[0], x[1]))
            memory = {}
            tied_in = _tied_into(staff, bi)
            for _, _, _, ev in timeline:
                for n in ev.notes:
                    k = (n.dia % 7, n.dia // 7)
                    cur = memory.get(k, key_alter(piece.key, n.dia % 7))
                    if id(n) in tied_in:
                        n.lift = "_"
                    elif n.alter != cur:
                        n.lift = LIFT[n.alter]
                    else:
                        n.lift = "_"
                    memory[k] = n.alter


def tied_notes(voice, bar=None):
    """Notes that a tie from the event before them continues (those of one
    bar when given)."""
    out = set()
    flat = [(i, ev) for i, b in enumerate(voice.bars) for ev in b if not ev.grace]
    for (_, a), (ib, b) in zip(flat, flat[1:]):
        if bar is not None and ib != bar:
            continue
        for n in a.notes:
            if n.tie:
                for m in b.notes:
                    if m.dia == n.dia and m.alter == n.alter:
                        out.add(id(m))
    return out


def _tied_into(staff, bi):
    """Notes of bar bi that a tie from the event before them continues."""
    return set().union(*(tied_notes(voice, bi) for voice in staff.voices))


def fix_tie_accidentals(piece):
    """A tie into a new bar must not carry an accidental the bar would need:
    such ties are dropped (LilyPond's rules for them differ by case)."""
    for staff in piece.staves:
        for voice in staff.voices:
            flat = [(i, ev) for i, bar in enumerate(voice.bars) for ev in bar if not ev.grace]
            for (ia, a), (ib, b) in zip(flat, flat[1:]):
                for n in a.notes:
                    if n.tie and (ia != ib) and n.alter != key_alter(piece.key, n.dia % 7):
                        n.tie = False
                    if n.tie and piece_line_of(piece, ia) != piece_line_of(piece, ib):
                        n.tie = False


def piece_line_of(piece, bar):
    acc = 0
    for li, n in enumerate(piece.lines):
        acc += n
        if bar < acc:
            return li
    return len(piece.lines) - 1


def fix_same_step_clashes(piece):
    """Two notes of one staff starting together on one step and octave with
    different alterations would print two accidentals on one line: make them
    agree."""
    for staff in piece.staves:
        for bi in range(piece.bar_count):
            at = {}
            for _, ev, t in printed_events(piece, staff, bi):
                if ev.grace:
                    continue
                for n in ev.notes:
                    k = (t, n.dia)
                    if k in at and at[k].alter != n.alter:
                        n.alter = at[k].alter
                        n.tie = False
                        at[k].tie = False
                    at.setdefault(k, n)
        # chords inside one event must not hold one pitch twice
        for voice in staff.voices:
            for bar in voice.bars:
                for ev in bar:
                    seen, keep = set(), []
                    for n in ev.notes:
                        if n.dia not in seen:
                            keep.append(n)
                            seen.add(n.dia)
                    ev.notes = keep


# ---------------------------------------------------------------- pieces

METERS = [((4, 4), 10), ((3, 4), 8), ((2, 4), 4), ((6, 8), 5), ((3, 8), 1.5),
          ((9, 8), 1), ((12, 8), 1), ((2, 2), 3), ((3, 2), 1.5), ((5, 4), 0.6),
          ((6, 4), 0.6)]

ENSEMBLES = [
    # (weight, [(role, clef, voices, lyrics_prob)])
    (4, [("soprano", 1)]),
    (1.5, [("alto", 1)]),
    (1.5, [("tenor", 1)]),
    (1.5, [("bass", 1)]),
    (3, [("soprano", 1), ("alto", 1), ("tenor", 1), ("bass", 1)]),
    (3, [("soprano", 2), ("bass", 2)]),
    (1.2, [("soprano", 1), ("alto", 1), ("baritone", 2)]),
    (1.0, [("soprano", 2), ("tenor", 2)]),
    (0.8, [("soprano", 1), ("alto", 1)]),
    (0.8, [("tenor", 1), ("bass", 1)]),
    (0.7, [("treble_hi", 2), ("bass_lo", 2)]),
    (1.5, [("soprano", 2), ("tenor_bass", 2)]),
    (0.5, [("tenor", 2), ("tenor_bass", 2)]),
]
# A hymnal's page: soprano and alto on one staff, tenor and bass on the other,
# or the four parts on staves of their own.
HYMN_ENSEMBLES = [
    (6, [("soprano", 2), ("tenor_bass", 2)]),
    (1, [("soprano", 2), ("bass", 2)]),
    (1, [("soprano", 1), ("alto", 1), ("tenor", 1), ("bass", 1)]),
]
ROLE_NAMES = {"soprano": "Soprano", "alto": "Alto", "tenor": "Tenor", "bass": "Bass",
              "baritone": "Baritone", "treble_hi": "Sopr.", "bass_lo": "Bassi", "tenor_bass": "T. B.",
              "rh": "", "lh": "", "piano_rh": "", "piano_lh": ""}
LOWER_ROLE = {"soprano": "alto", "alto": "alto", "tenor": "bass", "bass": "bass_lo",
              "baritone": "bass", "treble_hi": "alto", "bass_lo": "bass_lo", "tenor_bass": "bass",
              "piano_rh": "alto", "piano_lh": "bass_lo"}

SYLLABLES = ("la", "lu", "glo", "ri", "a", "in", "ex", "cel", "sis", "De", "o", "san", "ctus",
             "Do", "mi", "ne", "the", "light", "of", "morn", "ing", "peace", "bright", "e",
             "ter", "nal", "al", "le", "lu", "ia", "Ky", "ri", "e", "lei", "son", "Christ",
             "hal", "le", "sing", "we", "joy", "ful", "ly", "now", "Herr", "Gott", "dich",
             "lo", "ben", "wir", "tu", "es", "Pe", "trus", "Ave", "Ma", "ri", "a", "gra",
             "ti", "a", "ple", "na", "sanc", "ta", "mun", "di")


# How a piece is set: "ordinary" as the first model's pieces, "dense" with
# lines packed as chorale books pack them, "hymn" a hymnal's page of two-voice
# staves under verses; "marks" ordinary or dense staves thick with slurs,
# staccato, tenuto and fermatas above and below, in common and cut time more
# often; "piano" voices over a piano's braced pair, "reduction" a keyboard
# reduction of four-part writing on a braced pair (alone or under the voices
# it reduces), "braced" two voices on each of two braced staves under verses
# (keyboard.py writes the last three). "musescore" leaves out what that
# engraving prints without a token of its own (multi-measure rests, tremolos,
# arpeggios, meter changes and the courtesy signs they bring).
KINDS = ("ordinary", "dense", "hymn", "marks", "piano", "reduction", "braced")
PAIR_KINDS = ("piano", "reduction", "braced")


def make_style(rng, key, kind="ordinary"):
    density = rng.choice([0.0, 0.3, 0.5, 0.7, 1.0, 1.0, 1.3])
    if kind != "ordinary":
        # a chorale's values, quarters and eighths, packed tight
        density = rng.choice([0.0, 0.1, 0.2, 0.3, 0.5])
    two = kind != "ordinary"
    return {
        "kind": kind,
        "unison": rng.choice([0.0, 0.05, 0.12, 0.2]) if two else rng.choice([0.0, 0.0, 0.05]),
        "cross": rng.choice([0.0, 0.03, 0.08]) if two else rng.choice([0.0, 0.0, 0.03]),
        "bar_tie": rng.choice([0.0, 0.08, 0.2]),
        "lower_chords": rng.choice([0.0, 0.0, 0.3]),
        "phrase_fermata": rng.choice([0.0, 0.6, 0.9]) if kind == "hymn" else rng.choice([0.0, 0.0, 0.3]),
        "clef_change": rng.choice([0.0, 0.0, 0.0, 0.0, 0.1, 0.3]),
        "pack": 1.0 if kind == "ordinary" else rng.uniform(1.15, 1.55) if kind == "dense" else rng.uniform(1.0, 1.45),
        "density": min(1.0, density),
        "busy": density,
        "key": key,
        "chromatic": rng.choice([0.0, 0.03, 0.06, 0.12, 0.2] if two else [0.0, 0.03, 0.06, 0.12]),
        "rest": rng.choice([0.02, 0.05, 0.1]),
        "bar_rest": rng.choice([0.0, 0.0, 0.03, 0.08]),
        "tie": rng.choice([0.0, 0.04, 0.1]),
        "chords": rng.choice([0.0, 0.0, 0.0, 0.0, 0.05, 0.15]),
        "artic": rng.choice([0.0, 0.03, 0.1, 0.2]),
        "slur": rng.choice([0.0, 0.05, 0.15]),
        "grace": rng.choice([0.0, 0.0, 0.0, 0.03]),
        "tremolo": rng.choice([0.0] * 9 + [0.04]),
        "dynamics": rng.choice([0.0, 0.04, 0.1]),
        "markup": rng.choice([0.0, 0.02, 0.05]),
        "breathe": rng.choice([0.0, 0.0, 0.03]),
        "lower_motion": rng.choice([(0.1, 0.1), (0.25, 0.15), (0.0, 0.0), (0.15, 0.3)]),
    }


PAPER_MM = {"a4": 210, "letter": 216, "a5": 148}


def bar_widths(piece):
    """Rough printed width of every bar in staff spaces, the widest staff's."""
    widths = []
    for bi, meter in enumerate(piece.meters):
        bar_len = F(*meter)
        cols = {}
        extra = 0.0
        for staff in piece.staves:
            for voice in staff.voices:
                bar = voice.bars[bi]
                for ev, t in zip(bar, onsets(bar, bar_len)):
                    if ev.grace:
                        extra += 1.5
                        continue
                    d = event_length(ev, bar_len) if not ev.mm else bar_len
                    cols[t] = min(cols.get(t, d), d)
                    extra += 0.8 * sum(1 for n in ev.notes if n.alter != key_alter(piece.key, n.dia % 7))
        lyric = any(s.lyrics for s in piece.staves)
        w = 2.0
        for t, d in cols.items():
            cw = 1.2 + 0.8 * math.log2(max(float(d), 1 / 64) * 32)
            w += max(cw, 2.6) if lyric else cw
        widths.append(w + extra / max(1, len(piece.staves)))
    return widths


def break_lines(rng, piece, staff_size, paper, indent, pack=1.0):
    space_mm = staff_size / 4 * 0.3528
    line_spaces = (PAPER_MM[paper] - 22) / space_mm
    head = 5 + 1.0 * abs(piece.key)
    widths = bar_widths(piece)
    lines, cur, used = [], 0, head + 3 + indent / space_mm
    fill = rng.uniform(0.75, 1.05) * pack
    for w in widths:
        if cur and used + w > fill * line_spaces:
            lines.append(cur)
            cur, used = 0, head
            fill = rng.uniform(0.75, 1.05) * pack
        cur += 1
        used += w
    lines.append(cur)
    return lines


def _marks_style(rng, style):
    """The "marks" kind: the marks weighed up, fermatas often under the staff."""
    style.update(artic=rng.uniform(0.15, 0.35), slur=rng.uniform(0.12, 0.3), artic_weights=MARKS_WEIGHTS,
                 fermata_below=0.5, phrase_fermata=rng.choice([0.4, 0.7, 1.0]))


def make_piece(rng, staff_size, paper, kind="ordinary", musescore=False, ensemble=None, bars=None, features=None):
    """A random piece of the kind; `ensemble` ([(role, voices[, style changes])])
    and `bars` fix what is otherwise drawn for the kind. `features` asks for
    what printed music holds beside plain bars, each with its chance
    (FEATURES); without it the piece is drawn as before."""
    if kind in PAIR_KINDS:
        import keyboard
        return keyboard.make_pair_piece(rng, staff_size, paper, kind, musescore)
    marks = kind == "marks"
    if marks:
        kind = rng.choice(("ordinary", "dense"))
    key = rng.choice(list(range(-7, 8)) + [-3, -2, -1, 0, 0, 1, 2, 3])
    (num, den) = _pick(rng, [(w, m) for m, w in METERS])
    style = make_style(rng, key, kind)
    if marks:
        _marks_style(rng, style)
        if rng.random() < 0.5:
            (num, den) = rng.choice([(4, 4), (2, 2)])
    if musescore:
        style["tremolo"] = 0.0
    given_ensemble, given_bars = ensemble, bars
    if kind == "hymn":
        ensemble = given_ensemble or _pick(rng, [(w, e) for w, e in HYMN_ENSEMBLES])
        (num, den) = _pick(rng, [(6, (4, 4)), (3, (3, 4)), (1.5, (3, 2)), (1, (2, 2)), (1, (6, 8))])
        bars = given_bars or rng.randint(8, 24)
    elif kind == "dense":
        ensemble = given_ensemble or _pick(rng, [(w, e) for w, e in ENSEMBLES + HYMN_ENSEMBLES
                                                 if any(v == 2 for _, v in e)])
        bars = given_bars or rng.randint(4, 14)
    else:
        ensemble = given_ensemble or _pick(rng, [(w, e) for w, e in ENSEMBLES])
        bars = given_bars or (rng.randint(6, 28) if len(ensemble) == 1 else rng.randint(3, 12))
    meters = [(num, den)] * bars
    if rng.random() < (features or {}).get("meter_change", 0.08) and bars > 3 and not musescore:
        at = rng.randint(1, bars - 1)
        other = rng.choice([(3, 4), (2, 4), (4, 4), (6, 8), (3, 2)])
        meters = meters[:at] + [other] * (bars - at)
    features = features or {}
    time_sigs = None
    if bars > 2 and rng.random() < features.get("pickup", 0.0):
        time_sigs = list(meters)
        meters = [pickup_meter(rng, meters[0])] + meters[1:]
    if features.get("clef_change"):
        style["clef_change"] = features["clef_change"]
    symbol = ""
    if (num, den) == (4, 4) and rng.random() < (0.65 if marks else 0.3):
        symbol = "C"
    elif (num, den) == (2, 2) and rng.random() < (0.6 if marks else 0.4):
        symbol = "C|"
    staves = []
    for role, nvoices, *changes in ensemble:
        staff_style = dict(style, **changes[0]) if changes else style
        clef = RANGES[role][0]
        staff = Staff(role=role, clef=clef)
        rng_range = RANGES[role][1:]
        v1 = make_voice(rng, meters, rng_range, key, staff_style)
        staff.voices.append(v1)
        if nvoices == 2:
            lo_role = LOWER_ROLE[role]
            lo_range = RANGES[lo_role][1:] if RANGES[lo_role][0] == clef else rng_range
            lo_range = (lo_range[0], min(lo_range[1], rng_range[1] - 1))
            staff.voices.append(make_voice(rng, meters, lo_range, key, staff_style, lower_of=v1))
        for vi, v in enumerate(staff.voices):
            decorate(rng, v, staff_style, first_voice=(nvoices == 1))
        if kind == "hymn" and (not staves or nvoices == 1):
            staff.lyrics = rng.choice([1, 2, 2, 3, 3, 4])
        elif nvoices == 1 and rng.random() < 0.6:
            staff.lyrics = rng.choice([1, 1, 1, 2, 3, 4])
        elif nvoices == 2 and rng.random() < 0.3:
            staff.lyrics = rng.choice([1, 1, 2, 3, 4])
        staves.append(staff)
    layout = {
        "indent": rng.choice([0, 5, 10, 15, 20]),
        "ragged_right": rng.random() < 0.1,
        "bar_numbers": rng.random() < 0.7,
        "names": rng.random() < 0.5,
        "spacing": rng.choice([None, 8, 10, 12, 14]),
        "bracket": rng.choice(["ChoirStaff", "ChoirStaff", "StaffGroup", ""]),
        "tempo": rng.random() < 0.4,
        "tight": kind != "ordinary" and rng.random() < 0.7,
    }
    if kind == "hymn":
        layout.update(names=rng.random() < 0.2, indent=rng.choice([0, 0, 5, 10]),
                      spacing=rng.choice([None, 6, 7, 8, 10]))
    piece = Piece(key=key, meters=meters, meter_symbol=symbol, staves=staves, lines=[],
                  bar_types=["|"] * bars, layout=layout, time_sigs=time_sigs)
    piece.lines = break_lines(rng, piece, staff_size, paper, layout["indent"] + (25 if layout["names"] else 0),
                              style["pack"] * (0.92 if musescore else 1.0))
    bar_types = piece.bar_types
    for i in range(bars - 1):
        r = rng.random()
        if r < 0.03:
            bar_types[i] = "||"
        elif r < 0.045:
            bar_types[i] = ":|."
        elif r < 0.055:
            bar_types[i] = ".|:"
        elif r < 0.06:
            bar_types[i] = ":..:"
    # repeat signs never at the end of a line (they split there)
    acc = 0
    for n in piece.lines:
        acc += n
        if bar_types[acc - 1] in (".|:", ":..:", ":|."):
            bar_types[acc - 1] = "|"
    bar_types[-1] = rng.choice(["|.", "|.", "|.", "||", "|"])
    if musescore:
        # repeat signs stay with LilyPond's engraving
        piece.bar_types = bar_types = [t if t in ("|", "||", "|.") else "||" for t in bar_types]
    if not musescore:
        _add_mm_rests(rng, piece)
    else:
        for staff in staves:
            for v in staff.voices:
                for ev in (e for bar in v.bars for e in bar):
                    if "arpeggiate" in ev.artic:
                        ev.artic = [a for a in ev.artic if a != "arpeggiate"]
    if not musescore:
        add_inner_repeat(rng, piece, features.get("inner_repeat", 0.0))
        add_voltas(rng, piece, features.get("volta", 0.0))
        piece.chord_names = rng.random() < features.get("chord_names", 0.0)
    piece.layout["ragged_last"] = rng.random() < features.get("ragged_last", 0.0)
    piece.completes_pickup = piece.pickup and rng.random() < features.get("completes_pickup", 0.0)
    complete_pickup(piece)
    _phrase_fermatas(rng, piece, style)
    _clef_changes(rng, piece, style, tenor=features.get("tenor_clefs", False),
                  treble=features.get("treble_clefs", True))
    settle(piece)
    piece.header = {"title": rng.random() < 0.5, "composer": rng.random() < 0.5}
    return piece


def clef_at(staff, bi, t):
    """The clef in force on the staff at onset t of bar bi."""
    clef = staff.clef
    for point in sorted(staff.clef_changes):
        if point <= (bi, t):
            clef = staff.clef_changes[point]
    return clef


def settle(piece):
    """What every change of a piece's notes must leave true: no two
    accidentals on one step of a staff at one moment, no tie into a bar
    that would need an accidental or across a line, no tie or slur left
    hanging, and each note's printed accidental."""
    fix_same_step_clashes(piece)
    fix_tie_accidentals(piece)
    for staff in piece.staves:
        for v in staff.voices:
            _cut_dangling_ties(v)
            _cut_slurs_over_lines(piece, v)
    mark_accidentals(piece)


def line_starts(piece):
    out, acc = [], 0
    for n in piece.lines:
        out.append(acc)
        acc += n
    return out


# The chances of what printed music holds beside plain bars (make_piece's
# `features`): a pickup, the last bar completing it, a repeat sign inside a
# bar, first and second endings, chord names over the top staff, a last
# system shorter than the others, clef changes inside a line (their chance
# a line), those of an octave-treble staff too, and (true unless given)
# those of a treble staff. It also takes "meter_change", the chance of a
# change of meter (0.08 unless given), which no other feature asks for.
FEATURES = ("pickup", "completes_pickup", "inner_repeat", "volta", "chord_names", "ragged_last", "clef_change",
            "tenor_clefs", "treble_clefs")


def pickup_meter(rng, meter):
    """The length of a pickup bar under `meter`, as (num, den): one beat or
    half the bar."""
    num, den = meter
    compound, beats, beat = meter_info(num, den)
    choices = [beat]
    if beats % 2 == 0 and beats > 2:
        choices.append(F(num, den) / 2)
    if compound:
        choices.append(F(1, den))
    if not compound and beats == 3:
        choices.append(2 * beat)
    length = rng.choice(choices)
    # kept over the meter's own beat type, so that the bar's rhythm is drawn in it
    return (int(length * den), den) if (length * den).denominator == 1 else (length.numerator, length.denominator)


def held_values(length):
    """(value, dots) of notes tied over `length`, longest first."""
    out = []
    left = F(length)
    while left > 0:
        for value in (1, 2, 4, 8, 16, 32):
            done = False
            for dots in (1, 0):
                v = F(1, value) * (F(3, 2) if dots else 1)
                if v <= left:
                    out.append((value, dots))
                    left -= v
                    done = True
                    break
            if done:
                break
        else:
            raise ValueError(f"no note values fill {length}")
    return out


def complete_pickup(piece):
    """When the piece asks it, its last bar is cut to what the pickup leaves
    of the meter: each voice holds the notes it opened that bar with (or
    rests) for the whole of it."""
    if not piece.completes_pickup:
        return
    last = piece.bar_count - 1
    length = F(*piece.time_sig(last)) - F(*piece.meters[0])
    if length <= 0 or last < 1:
        return
    piece.meters[last] = (length.numerator, length.denominator)
    values = held_values(length)
    for staff in piece.staves:
        staff.clef_changes = {at: c for at, c in staff.clef_changes.items() if at[0] != last or at[1] == 0}
        for voice in staff.voices:
            opening = next((ev for ev in voice.bars[last] if not ev.grace), None)
            notes = opening.notes if opening else []
            events = []
            for k, (value, dots) in enumerate(values):
                tie = k + 1 < len(values)
                events.append(Event(value, dots, notes=[Note(n.dia, n.alter, tie=tie and bool(notes)) for n in notes],
                                    artic=list(opening.artic) if opening and k == 0 and notes else []))
            voice.bars[last] = events
            _cut_dangling_ties(voice)
    mark_accidentals(piece)


def _common_onsets(piece, bi):
    """Onsets inside bar bi where every voice of every staff starts an event
    and no event sounds across."""
    bar_len = F(*piece.meters[bi])
    common = None
    for staff in piece.staves:
        for voice in staff.voices:
            bar = voice.bars[bi]
            if not bar or any(ev.mm or ev.bar_rest for ev in bar):
                return set()
            ons = {t for ev, t in zip(bar, onsets(bar, bar_len)) if not ev.grace and 0 < t < bar_len}
            # a tuplet's inner onsets are no place for a bar line
            inside = {t for ev, t in zip(bar, onsets(bar, bar_len)) if ev.tuplet and not ev.tuplet_open}
            ons -= inside
            common = ons if common is None else common & ons
    return common or set()


def add_inner_repeat(rng, piece, chance):
    """A repeat sign printed inside a bar, as hymnals print one after the
    beats that close a section and before those that open the next: the
    bar's two halves stay one bar."""
    if rng.random() >= chance or piece.bar_count < 4:
        return
    candidates = []
    for bi in range(1, piece.bar_count - 1):
        if piece.bar_types[bi] != "|" or piece.bar_types[bi - 1] != "|":
            continue
        ons = _common_onsets(piece, bi)
        if ons:
            candidates.append((bi, sorted(ons)))
    if not candidates:
        return
    bi, ons = rng.choice(candidates)
    half = F(*piece.meters[bi]) / 2
    t = min(ons, key=lambda o: (abs(o - half), o)) if rng.random() < 0.6 else rng.choice(ons)
    piece.inner_bars[bi] = (t, rng.choice([":|.", ":|.", ".|:", ":..:"]))


def add_voltas(rng, piece, chance):
    """First and second endings: a bar closed by a repeat sign under the
    first ending's bracket, the next bar under the second's, the repeat
    opening a few bars before, all on one line."""
    if rng.random() >= chance or piece.bar_count < 5:
        return
    ends = {s + n - 1 for s, n in zip(line_starts(piece), piece.lines)}
    candidates = [b for b in range(2, piece.bar_count - 1)
                  if b not in ends and piece_line_of(piece, b) == piece_line_of(piece, b + 1)
                  and all(piece.bar_types[k] == "|" for k in (b - 1, b, b + 1)) and b not in piece.inner_bars
                  and b + 1 not in piece.inner_bars]
    if not candidates:
        return
    b = rng.choice(candidates)
    piece.bar_types[b] = ":|."
    piece.voltas[b] = "1."
    piece.voltas[b + 1] = "2."
    start = b - rng.randint(2, 4)
    if start >= 0 and start not in ends and piece.bar_types[start] == "|" and start not in piece.inner_bars:
        piece.bar_types[start] = ".|:"


def _phrase_fermatas(rng, piece, style):
    """Fermatas over the last notes of phrases, in every voice at once, as
    hymnals print them: the lower voice's under the staff."""
    if style["phrase_fermata"] <= 0:
        return
    ends = {s + n - 1 for s, n in zip(line_starts(piece), piece.lines)}
    bars = [b for b in range(piece.bar_count)
            if (b in ends and rng.random() < style["phrase_fermata"]) or rng.random() < 0.08]
    for b in bars:
        for staff in piece.staves:
            for vi, voice in enumerate(staff.voices):
                main = [ev for ev in voice.bars[b] if not ev.grace and not ev.mm]
                if main and main[-1].notes:
                    main[-1].artic = ["fermata"]
                    main[-1].below = len(staff.voices) == 1 and rng.random() < style.get("fermata_below", 0.25)


def _clef_changes(rng, piece, style, tenor=False, treble=True):
    """Clef changes inside a line, undone later in the same line (a change at
    a line's start would bring a courtesy clef at the end of the line before).
    The notes between are moved an octave to suit the clef; an octave-treble
    staff (with `tenor`) changes to the bass clef, its notes sounding as
    before; without `treble` a treble staff keeps its clef, as a choir's
    upper staff does."""
    for staff in piece.staves:
        if staff.clef not in ("treble", "bass") and not (tenor and staff.clef == "treble_8"):
            continue
        if staff.clef == "treble" and not treble:
            continue
        other = "bass" if staff.clef in ("treble", "treble_8") else "treble"
        shift = -7 if other == "bass" else 7
        for start, n in zip(line_starts(piece), piece.lines):
            if rng.random() >= style["clef_change"]:
                continue
            points = []
            for b in range(start, start + n):
                bar = staff.voices[0].bars[b]
                ons = onsets(bar, F(*piece.meters[b]))
                seen = set()
                for i, (ev, t) in enumerate(zip(bar, ons)):
                    if t > 0 and t not in seen and not ev.tuplet and not ev.bar_rest and not ev.mm:
                        points.append((b, t))
                    seen.add(t)
            if len(points) < 2:
                continue
            i = rng.randrange(len(points) - 1)
            j = rng.randrange(i + 1, len(points))
            a, z = points[i], points[j]
            staff.clef_changes[a] = other
            staff.clef_changes[z] = staff.clef
            for voice in staff.voices:
                for b in range(a[0], z[0] + 1):
                    bar = voice.bars[b]
                    for ev, t in zip(bar, onsets(bar, F(*piece.meters[b]))):
                        if a <= (b, t) < z:
                            for note in ev.notes:
                                note.dia += shift
                _cut_dangling_ties(voice)


def cross_staff(rng, piece, si, chance):
    """Runs of the lower hand's short notes crossing to the upper staff of
    the braced pair si, si + 1, beamed with the notes left below (a bar in
    `chance` of them)."""
    lower = piece.staves[si + 1].voices[0]
    lo, hi = dia("E4"), dia("C5")
    for bi, bar in enumerate(lower.bars):
        if rng.random() >= chance:
            continue
        runs, run = [], []
        for ev in bar:
            if ev.notes and len(ev.notes) == 1 and not ev.grace and not ev.tuplet and ev.value >= 8 and ev.dots == 0:
                run.append(ev)
            else:
                runs.append(run)
                run = []
        runs.append(run)
        runs = [r for r in runs if len(r) >= 3]
        if not runs:
            continue
        run = rng.choice(runs)
        k = rng.randint(1, len(run) - 1)
        moved = run[k:] if rng.random() < 0.5 else run[:k]
        d = rng.randint(lo, hi)
        for ev in moved:
            ev.cross = True
            d = max(lo, min(hi, d + rng.choice([-2, -1, 1, 2])))
            ev.notes[0].dia = d
            ev.notes[0].alter = key_alter(piece.key, d % 7)
            ev.notes[0].tie = False
        for ev in bar:
            for n in ev.notes:
                n.tie = False


def _add_mm_rests(rng, piece):
    """Multi-measure rests for solo lines: bars of whole-bar rests inside one
    line are compressed into one rest with a count."""
    if len(piece.staves) != 1 or len(piece.staves[0].voices) != 1 or rng.random() > 0.25:
        return
    voice = piece.staves[0].voices[0]
    acc = 0
    for n in piece.lines:
        if n >= 3 and rng.random() < 0.5:
            count = rng.randint(2, min(n - 1, 10))
            start = acc + rng.randint(0, n - count)
            meters = set(piece.meters[start:start + count])
            bar_ok = all(t == "|" for t in piece.bar_types[start:start + count - 1])
            if len(meters) == 1 and bar_ok:
                voice.bars[start] = [Event(1, mm=count)]
                for b in range(start + 1, start + count):
                    voice.bars[b] = []   # covered by the rest
        acc += n


def _cut_slurs_over_lines(piece, voice):
    """A slur is opened and closed inside one bar, so it never spans lines."""
    for bar in voice.bars:
        open_ = False
        for ev in bar:
            if ev.slur_start:
                if open_:
                    ev.slur_start = False
                else:
                    open_ = True
            if ev.slur_stop:
                if open_:
                    open_ = False
                else:
                    ev.slur_stop = False
            if ev.slur_start and ev.slur_stop:
                ev.slur_start = ev.slur_stop = False
        if open_:
            for ev in bar:
                ev.slur_start = ev.slur_stop = False


# ---------------------------------------------------------------- tokens

BAR_TOKEN = {"|": "barline", "||": "doublebarline", "|.": "bolddoublebarline",
             ".|:": "repeatStart", ":|.": "repeatEnd", ":..:": "repeatEndStart"}


def rhythm_token(ev, kind):
    if ev.mm:
        return f"rest_{ev.mm}m"
    if ev.bar_rest:
        return "rest_1"
    if ev.tuplet:
        number = ev.value * 3 // 2
        return f"{kind}_{number}"
    return f"{kind}_{ev.value}{'G' if ev.grace else ''}{'.' * ev.dots}"


def row(rhythm, pitch=".", lift=".", articulation=".", position=".", slur="."):
    return {"rhythm": rhythm, "pitch": pitch, "lift": lift, "articulation": articulation,
            "position": position, "slur": slur}


def _slur_text(start, stop):
    if start and stop:
        return "slurStart_slurStop"
    if start:
        return "slurStart"
    if stop:
        return "slurStop"
    return "_"


def partner(piece, staff):
    """The other staff of the braced pair the staff belongs to, or None."""
    si = next(i for i, s in enumerate(piece.staves) if s is staff)
    if si in piece.pairs:
        return piece.staves[si + 1]
    if si - 1 in piece.pairs:
        return piece.staves[si - 1]
    return None


def printed_events(piece, staff, bi):
    """(voice, event, onset) of what bar bi prints on the staff: its own
    voices' events, less those that cross to the other staff of its braced
    pair, and that staff's events that cross to it (voices from 10 on)."""
    bar_len = F(*piece.meters[bi])
    out = []
    other = partner(piece, staff) if piece.pairs else None
    for base, owner, cross in ((0, staff, False), (10, other, True)):
        if owner is None:
            continue
        for vi, voice in enumerate(owner.voices):
            bar = voice.bars[bi]
            out.extend((base + vi, ev, t) for ev, t in zip(bar, onsets(bar, bar_len)) if ev.cross == cross)
    return out


def staff_line_rows(piece, staff, line):
    """The token rows of one staff on one line of the piece."""
    return line_rows(piece, [(staff, "upper")], line)


def pair_line_rows(piece, si, line):
    """The token rows of the braced pair of staves si and si + 1 on one line,
    read as one ten-line staff: clefs, key and time signatures of both
    halves, and in every column the upper half's notes and rests, then the
    lower half's, joined as one chord."""
    return line_rows(piece, [(piece.staves[si], "upper"), (piece.staves[si + 1], "lower")], line)


def line_rows(piece, halves, line):
    """halves: (staff, position token) for each staff the rows read, one
    for a staff read alone, the upper and the lower staff for a pair."""
    pair = len(halves) == 2
    rows = []
    first = sum(piece.lines[:line])
    # the clef in force where the line starts: a change inside an earlier line
    # that a later break left standing prints at this line's head
    for staff, pos in halves:
        clef = staff.clef
        for point in sorted(p for p in staff.clef_changes if p < (first, 0)):
            clef = staff.clef_changes[point]
        rows.append(row(CLEFS[clef][1], "_", "_", "_", pos, "_"))
    # a signature of a pair says which staff prints it
    signs = [pos if pair else "." for _, pos in halves]
    for pos in signs:
        rows.append(row(f"keySignature_{piece.key}", position=pos))
    last = first + piece.lines[line]
    if line == 0 or piece.time_sig(first) != piece.time_sig(first - 1):
        for pos in signs:
            rows.append(row(f"timeSignature/{_beat_type(piece.time_sig(first))}", position=pos))
    tied = {}
    for staff, _ in halves:
        for voice in staff.voices:
            _note_ties(voice, tied)
    for bi in range(first, last):
        if bi > first and piece.time_sig(bi) != piece.time_sig(bi - 1):
            for pos in signs:
                rows.append(row(f"timeSignature/{_beat_type(piece.time_sig(bi))}", position=pos))
        cols = {}
        graces = {}
        empty = True
        for h, (staff, _) in enumerate(halves):
            if any(voice.bars[bi] for voice in staff.voices):
                empty = False
            for vi, ev, t in printed_events(piece, staff, bi):
                if ev.grace:
                    graces.setdefault(t, []).append((h, ev))
                else:
                    cols.setdefault(t, []).append((h, vi, ev))
        if empty:
            continue   # inside a multi-measure rest
        inner = piece.inner_bars.get(bi)
        for t in sorted(set(cols) | set(graces)):
            if inner and t == inner[0]:
                rows.append(row(BAR_TOKEN[inner[1]]))
            for staff, pos in halves:
                if (bi, t) in staff.clef_changes:
                    rows.append(row(CLEFS[staff.clef_changes[(bi, t)]][1], "_", "_", "_", pos, "_"))
            for h, g in sorted(graces.get(t, []), key=lambda x: x[0]):
                for i, n in enumerate(g.notes):
                    if i:
                        rows.append(row("chord"))
                    rows.append(row(rhythm_token(g, "note"), pitch_text(n.dia), n.lift, "_",
                                     halves[h][1], "_"))
            members = []
            for h, vi, ev in cols.get(t, []):
                if ev.notes:
                    for i, n in enumerate(ev.notes):
                        members.append((h, 0, -n.dia, vi, ev, n, i == 0))
                else:
                    members.append((h, 1, 0, vi, ev, None, True))
            members.sort(key=lambda m: (m[0], m[1], m[2], m[3]))
            for k, (h, _, _, vi, ev, n, lead) in enumerate(members):
                if k:
                    rows.append(row("chord"))
                artic = "_"
                slur = "_"
                if lead:
                    marks = list(ev.artic)
                    if ev.tremolo:
                        marks.append("tremolo")
                    if ev.breathe:
                        marks.append("breathMark")
                    artic = "_".join(sorted(marks)) or "_"
                    if artic not in vocab.index()["articulation"]:
                        artic = "_".join(sorted(ev.artic)) or "_"
                    stop = ev.slur_stop or tied.get(id(ev), False)
                    start = ev.slur_start or any(m.tie for m in ev.notes)
                    slur = _slur_text(start, stop)
                pos = halves[h][1]
                if n is None:
                    rows.append(row(rhythm_token(ev, "rest"), "_", "_", artic, pos, "_"))
                else:
                    rows.append(row(rhythm_token(ev, "note"), pitch_text(n.dia), n.lift,
                                     artic, pos, slur))
        closing = bi
        for staff, _ in halves:
            for voice in staff.voices:
                for ev in voice.bars[bi]:
                    if ev.mm:
                        closing = bi + ev.mm - 1
        rows.append(row(BAR_TOKEN[piece.bar_types[closing]]))
    return rows


def _note_ties(voice, tied):
    """Marks the events that a tie from the event before them continues."""
    flat = [ev for bar in voice.bars for ev in bar if not ev.grace]
    for a, b in zip(flat, flat[1:]):
        if any(n.tie for n in a.notes):
            tied[id(b)] = True


def _beat_type(meter):
    return meter[1]


def piece_rows(piece):
    """Rows of every staff line in page order: line by line, staff by staff.
    The upper staff of a braced pair also holds, under "pair", the rows of
    the pair read as one ten-line staff."""
    out = []
    for line in range(len(piece.lines)):
        for si, staff in enumerate(piece.staves):
            rows = staff_line_rows(piece, staff, line)
            for r in rows:
                vocab.encode_row(r)   # every token must be in its vocabulary
            entry = {"line": line, "staff": si, "rows": rows, "clef": staff.clef, "voices": len(staff.voices)}
            if si in piece.pairs:
                lower = piece.staves[si + 1]
                rows = pair_line_rows(piece, si, line)
                for r in rows:
                    vocab.encode_row(r)
                entry["pair"] = {"rows": rows, "clef": [staff.clef, lower.clef],
                                 "voices": [len(staff.voices), len(lower.voices)]}
            out.append(entry)
    return out


# ---------------------------------------------------------------- LilyPond

def ly_pitch(d, alter, clef):
    sound = d - CLEFS[clef][2]
    octave = sound // 7
    marks = octave - 3
    return LY_STEPS[sound % 7] + LY_ALTER[alter] + ("'" * marks if marks > 0 else "," * -marks)


def ly_duration(ev):
    return f"{ev.value}{'.' * ev.dots}"


def _ly_bar_rest(meter):
    num, den = meter
    length = F(num, den)
    single = merge_values(length)
    if single:
        v, d = single
        return f"R{v}{'.' * d}"
    return f"R{den}*{num}"


def ly_event(ev, clef, meter):
    if ev.mm:
        return f"\\compressMMRests {{ {_ly_bar_rest(meter)}*{ev.mm} }}"
    if ev.bar_rest:
        return _ly_bar_rest(meter)
    if ev.notes:
        if len(ev.notes) == 1:
            n = ev.notes[0]
            core = ly_pitch(n.dia, n.alter, clef)
        else:
            core = "<" + " ".join(ly_pitch(n.dia, n.alter, clef) + ("~" if n.tie else "")
                                  for n in ev.notes) + ">"
        text = core + ly_duration(ev)
        if ev.tremolo:
            text += ":32"
        if len(ev.notes) == 1 and ev.notes[0].tie:
            text += "~"
    else:
        text = "r" + ly_duration(ev)
    for a in ev.artic:
        text += "_\\fermata" if a == "fermata" and ev.below else ARTIC_LY[a]
    if ev.slur_stop:
        text += ")"
    if ev.slur_start:
        text += "("
    text += ev.ly_after
    if ev.grace:
        text = "\\grace " + text
    if ev.breathe:
        text += " \\breathe"
    return text


def ly_voice(piece, staff, vi, is_first_staff, names=None):
    """names: the staff's own context name and its braced partner's, for
    the events that cross to the partner."""
    voice = staff.voices[vi]
    out = []
    if len(staff.voices) == 2:
        out.append("\\voiceOne" if vi == 0 else "\\voiceTwo")
    acc = 0
    line_ends = set()
    for n in piece.lines:
        acc += n
        line_ends.add(acc - 1)
    for bi, bar in enumerate(voice.bars):
        parts = []
        if bi > 0 and piece.time_sig(bi) != piece.time_sig(bi - 1):
            parts.append("\\time %d/%d" % piece.time_sig(bi))
        changes = {t: c for (b, t), c in staff.clef_changes.items() if b == bi} if vi == 0 else {}
        first = is_first_staff and vi == 0
        if first and bi in piece.bar_numbers:
            parts.append("\\set Score.currentBarNumber = #%d" % piece.bar_numbers[bi])
        if first and bi in piece.voltas:
            closing = "(volta #f) " if bi - 1 in piece.voltas else ""
            parts.append(f"\\set Score.repeatCommands = #'({closing}(volta \"{piece.voltas[bi]}\"))")
        inner = piece.inner_bars.get(bi) if first else None
        for ev, on in zip(bar, onsets(bar, F(*piece.meters[bi])) if bar else []):
            t = ly_event(ev, clef_at(staff, bi, on), piece.meters[bi])
            if on in changes:
                t = f"\\clef {CLEFS[changes.pop(on)][0]} " + t
            if inner and on == inner[0]:
                t = f"\\bar \"{inner[1]}\" " + t
            if ev.tuplet and ev.tuplet_open:
                t = "\\tuplet 3/2 { " + t
            if ev.tuplet and ev.tuplet_close:
                t += " }"
            if ev.cross and names:
                t = f"\\change Staff = \"{names[1]}\" {t} \\change Staff = \"{names[0]}\""
            parts.append(t)
        if first and bi in piece.voltas and bi + 1 not in piece.voltas:
            parts.append("\\set Score.repeatCommands = #'((volta #f))")
        if first and piece.bar_types[bi] != "|":
            parts.append(f"\\bar \"{piece.bar_types[bi]}\"")
        if bi in line_ends and bi != piece.bar_count - 1:
            parts.append("\\pageBreak" if bi in piece.page_ends else "\\break")
        if bar:
            parts.append("|")
        out.append(" ".join(parts))
    return "\n      ".join(out)


def ly_lyrics(rng, count):
    words = []
    i = 0
    while i < count:
        n = rng.choice([1, 1, 2, 2, 3])
        syl = [rng.choice(SYLLABLES) for _ in range(n)]
        words.append(" -- ".join(syl))
        i += n
    return " ".join(words)


def ly_piece(piece, rng, score_id):
    lay = piece.layout
    first_meter = "%d/%d" % piece.time_sig(0)
    sym = ""
    if piece.meter_symbol == "C":
        sym = "\\defaultTimeSignature"
    elif piece.meter_symbol == "C|":
        sym = "\\defaultTimeSignature"
    elif piece.time_sig(0) in ((4, 4), (2, 2)):
        sym = "\\numericTimeSignature"
    staves = []
    context = {}
    for si in piece.pairs:
        context[si] = (f"k{score_id}_{si}", f"k{score_id}_{si + 1}")
        context[si + 1] = (f"k{score_id}_{si + 1}", f"k{score_id}_{si}")
    for si, staff in enumerate(piece.staves):
        clef = CLEFS[staff.clef][0]
        head = f"\\clef {clef} \\key {MAJOR_TONIC[piece.key]} \\major {sym} \\time {first_meter}"
        if piece.pickup:
            head += " \\partial %d*%d" % (piece.meters[0][1], piece.meters[0][0])
        names = ""
        if lay["names"] and si not in context:
            full = ROLE_NAMES[staff.role]
            names = f"\\with {{ instrumentName = \"{full}\" shortInstrumentName = \"{full[0]}.\" }}"
        voices = []
        for vi in range(len(staff.voices)):
            body = ly_voice(piece, staff, vi, si == 0, context.get(si))
            lead = head if vi == 0 else head
            tempo = ""
            if si == 0 and vi == 0 and lay["tempo"]:
                tempo = "\\tempo \"%s\" " % rng.choice(["Andante", "Allegro", "Moderato", "Adagio",
                                                     "Lento", "Con moto", "Maestoso"])
            voices.append(f"\\new Voice = \"v{score_id}_{si}_{vi}\" {{ {lead} {tempo}\n      {body} }}")
        named = f" = \"{context[si][0]}\"" if si in context else ""
        staff_text = f"\\new Staff{named} {names} << {' '.join(voices)} >>"
        lyr = ""
        if staff.lyrics:
            count = sum(1 for bar in staff.voices[0].bars for ev in bar if ev.notes and not ev.grace)
            for _ in range(staff.lyrics):
                lyr += f"\n    \\new Lyrics \\lyricsto \"v{score_id}_{si}_0\" {{ {ly_lyrics(rng, count)} }}"
        staves.append(staff_text + lyr)
    if piece.pairs:
        music = _ly_with_pairs(piece, staves)
    elif lay.get("groups"):
        # [(group, staff indices)]: a choir over a piano, a voice over its accompaniment
        blocks = []
        for name, members in lay["groups"]:
            inner = "\n      ".join(staves[i] for i in members)
            blocks.append(f"\\new {name} <<\n      {inner}\n    >>" if name else inner)
        inner = "\n    ".join(blocks)
        music = f"<<\n    {inner}\n  >>"
    else:
        group = lay["bracket"] if len(piece.staves) > 1 else ""
        inner = "\n    ".join(staves)
        music = f"\\new {group} <<\n    {inner}\n  >>" if group else f"<<\n    {inner}\n  >>"
    if piece.chord_names:
        music = f"<<\n    {ly_chord_names(piece, rng)}\n    {music}\n  >>"
    # no courtesy time signature at a line's end: it would print without a token
    layout_ctx = ("\\context { \\Score \\override NonMusicalPaperColumn.line-break-permission = ##f "
                  "\\override TimeSignature.break-visibility = #end-of-line-invisible")
    if piece.page_ends:
        # pages turn where the piece says, never where LilyPond would
        layout_ctx += " \\override NonMusicalPaperColumn.page-break-permission = ##f"
    if not lay["bar_numbers"]:
        layout_ctx += " \\remove \"Bar_number_engraver\""
    if lay.get("tight"):
        # a chorale book's packing: short notes little wider than their heads
        layout_ctx += (" \\override SpacingSpanner.spacing-increment = #0.9"
                       " \\override SpacingSpanner.shortest-duration-space = #1.3")
    layout_ctx += " }"
    header = ""
    if piece.header["title"] or piece.header["composer"]:
        title = " ".join(rng.choice(SYLLABLES).capitalize() for _ in range(rng.randint(1, 4)))
        h = []
        if piece.header["title"]:
            h.append(f"title = \"{title}\"")
        if piece.header["composer"]:
            h.append(f"composer = \"{rng.choice(['J. Smith', 'Anon.', 'M. Weber', 'arr. K. Lind'])}\"")
        header = "\\header { " + " ".join(h) + " }"
    return (f"\\score {{\n  {music}\n  {header}\n  \\layout {{ {layout_ctx}"
            f"{' ragged-right = ##t' if lay['ragged_right'] else ''}"
            f"{' ragged-last = ##t' if lay.get('ragged_last') else ''} indent = {lay['indent']}\\mm }}\n}}\n")


CHORD_KINDS = ("", "", ":m", ":7", ":m7", ":maj7", ":sus4", ":dim")


def ly_chord_names(piece, rng):
    """Chord names over the top staff, a chord a bar (two in a long one):
    text that is no part of any voice."""
    out = []
    for bi in range(piece.bar_count):
        num, den = piece.meters[bi]
        parts = [(num, den)] if num < 4 or num % 2 or rng.random() < 0.6 else [(num // 2, den)] * 2
        for n, d in parts:
            root = LY_STEPS[rng.randrange(7)] + rng.choice(["", "", "", "is", "es"])
            out.append(f"{root}{d}*{n}{rng.choice(CHORD_KINDS)}")
    return "\\new ChordNames \\chordmode { " + " ".join(out) + " }"


def _ly_with_pairs(piece, staves):
    """Each braced pair in its own brace group (its upper staff's verses
    between the two staves), the other staves under the piece's bracket."""
    lay = piece.layout
    blocks, loose = [], []

    def flush():
        if len(loose) > 1 and lay["bracket"]:
            blocks.append(f"\\new {lay['bracket']} <<\n    " + "\n    ".join(loose) + "\n  >>")
        else:
            blocks.extend(loose)
        loose.clear()

    si = 0
    while si < len(staves):
        if si in piece.pairs:
            flush()
            name = lay.get("pair_name", "")
            with_ = f" \\with {{ instrumentName = \"{name}\" }}" if lay["names"] and name else ""
            blocks.append(f"\\new {lay.get('grand', 'PianoStaff')}{with_} <<\n    {staves[si]}\n    "
                          f"{staves[si + 1]}\n  >>")
            si += 2
        else:
            loose.append(staves[si])
            si += 1
    flush()
    return "<<\n    " + "\n    ".join(blocks) + "\n  >>"


def ly_book(pieces, rng, staff_size, paper):
    spacing = pieces[0].layout.get("spacing")
    sys_spacing = ""
    if spacing:
        sys_spacing = f"system-system-spacing.basic-distance = #{spacing}"
    scores = "\n".join(ly_piece(p, rng, i) for i, p in enumerate(pieces))
    return (f"\\version \"2.24.1\"\n#(set-global-staff-size {staff_size})\n"
            f"\\paper {{ #(set-paper-size \"{paper}\") print-page-number = ##f tagline = ##f "
            f"ragged-bottom = ##t {sys_spacing} }}\n"
            f"\\header {{ tagline = ##f }}\n{scores}")
