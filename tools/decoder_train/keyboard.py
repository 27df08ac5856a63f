"""Pieces with a braced pair of staves, for the decoder to read the pair as
one ten-line staff: a piano's two hands under one or two voices ("piano"),
a keyboard reduction of four-part writing, alone or under the voices it
reduces ("reduction"), and two voices on each of two braced staves under
verses, as hymnals print them ("braced").

The piano's right hand plays chords, a melody with chord tones under it, or
repeated chords; its left hand a bass line, octaves, broken chords or held
chords; either hand may rest a bar while the other plays, and in some
pieces the left hand's high notes cross to the upper staff. Harmony is a
walk over the key's triads, a chord a bar or two.
"""
import copy
from fractions import Fraction as F

import music
from music import Event, Note, Piece, Staff, Voice, dia, key_alter

# Printed ranges, diatonic with C0 = 0.
RH = (dia("E4"), dia("C6"))
RH_LOW = (dia("C3"), dia("E4"))     # a right hand on the bass staff
LH = (dia("C2"), dia("D4"))
LH_HIGH = (dia("G3"), dia("C5"))    # a left hand on the treble staff
CROSS_UP = dia("E4")                # left-hand notes from here up may cross to the upper staff
# Triads of the scale: the next degree after each (weights).
NEXT = {0: [(3, 3), (4, 3), (5, 2), (1, 1.5), (2, 0.5)], 1: [(4, 4), (6, 1), (3, 1)], 2: [(5, 2), (3, 2)],
        3: [(4, 3), (0, 2), (1, 2)], 4: [(0, 5), (5, 2), (3, 0.5)], 5: [(1, 2), (3, 3), (4, 2)],
        6: [(0, 4), (2, 1)]}
# A ten-line staff's rows stay inside the decoder's step budget (608).
PAIR_ROW_LIMIT = 540


def tonic(key):
    """The tonic's diatonic step (C 0 ... B 6) of a major key of `key` fifths."""
    return (key * 4) % 7


def progression(rng, piece_meters):
    """Per bar a list of (onset, degree): one chord a bar, or two in a bar of
    four or more beats."""
    out, degree = [], 0
    for bi, (num, den) in enumerate(piece_meters):
        bar_len = F(num, den)
        changes = [F(0)]
        if num in (4, 6, 12) and rng.random() < 0.4:
            changes.append(bar_len / 2)
        chords = []
        for t in changes:
            chords.append((t, degree))
            degree = music._pick(rng, [(w, d) for d, w in NEXT[degree]])
        if bi == len(piece_meters) - 2:
            degree = 4
        if bi == len(piece_meters) - 1:
            chords = [(F(0), 0)]
        out.append(chords)
    return out


def chord_at(chords, t):
    degree = chords[0][1]
    for start, d in chords:
        if start <= t:
            degree = d
    return degree


def chord_classes(key, degree, seventh=False):
    root = (tonic(key) + degree) % 7
    classes = [root, (root + 2) % 7, (root + 4) % 7]
    if seventh:
        classes.append((root + 6) % 7)
    return classes


def tones_in(classes, lo, hi):
    return [d for d in range(lo, hi + 1) if d % 7 in classes]


def voicing(rng, classes, lo, hi, count, top):
    """count chord tones under the tone nearest `top`, descending, within an
    octave and a half."""
    tones = tones_in(classes, lo, hi)
    if not tones:
        return []
    head = min(tones, key=lambda d: (abs(d - top), rng.random()))
    notes = [head]
    below = [d for d in tones if d < head and head - d <= 10]
    while len(notes) < count and below:
        step = rng.choice([1, 1, 2]) if len(below) > 1 else 1
        pick = below[-min(step, len(below))]
        notes.append(pick)
        below = [d for d in below if d < pick]
    return notes


def note(key, d):
    return Note(d, key_alter(key, d % 7))


def eighths(bar_len):
    n = bar_len / F(1, 8)
    return int(n) if n.denominator == 1 else 0


def right_hand(rng, meters, chords, key, style, rng_range):
    voice = Voice()
    lo, hi = rng_range
    top = rng.randint(lo + 4, hi - 2)
    pattern = "chords"
    for bi, (num, den) in enumerate(meters):
        bar_len = F(num, den)
        if bi % 2 == 0:
            pattern = music._pick(rng, [(5, "chords"), (3, "melody"), (1.5, "repeated"), (0.4, "rest")])
        if pattern == "rest" and bi not in (0, len(meters) - 1):
            voice.bars.append([Event(1, bar_rest=True)])
            continue
        if pattern == "repeated" and eighths(bar_len):
            rhythm = [(8, 0, False)] * eighths(bar_len)
        else:
            rhythm = music.bar_rhythm(rng, num, den, style["density"] if pattern == "melody" else
                                      min(style["density"], 0.4))
        events = [Event(v, d, t) for v, d, t in rhythm]
        music._mark_tuplets(events)
        for ev, t in zip(events, music.onsets(events, bar_len)):
            if rng.random() < style["rest"] * 0.7 and not ev.tuplet:
                continue
            classes = chord_classes(key, chord_at(chords[bi], t), rng.random() < 0.15)
            top = max(lo, min(hi, top + rng.choice([-3, -2, -1, 0, 0, 1, 2, 3])))
            count = (music._pick(rng, [(3, 1), (2, 2), (1, 3)]) if pattern == "melody" else
                     music._pick(rng, [(1, 1), (3, 2), (4, 3), (1.5, 4)]))
            if pattern == "melody" and rng.random() < 0.6:
                # the tune's own step, not always a chord tone
                ds = [top] + [d for d in voicing(rng, classes, lo - 3, top - 2, count - 1, top - 3)]
            else:
                ds = voicing(rng, classes, lo - 2, hi, count, top)
            ev.notes = [note(key, d) for d in sorted(set(ds), reverse=True)]
            if pattern == "repeated" and ev.notes:
                top = ev.notes[0].dia
        voice.bars.append(events)
    return voice


def left_hand(rng, meters, chords, key, style, rng_range, crossing):
    voice = Voice()
    lo, hi = rng_range
    pattern = "bass"
    for bi, (num, den) in enumerate(meters):
        bar_len = F(num, den)
        if bi % 2 == 0 or rng.random() < 0.2:
            pattern = music._pick(rng, [(3, "bass"), (2, "octave"), (2.5, "broken"), (6 if crossing else 1.5, "arpeggio"),
                                        (1.2, "held"), (0.3, "rest")])
        if pattern == "rest" and bi not in (0, len(meters) - 1) and not _rests(voice, bi):
            voice.bars.append([Event(1, bar_rest=True)])
            continue
        n8 = eighths(bar_len)
        if pattern in ("broken", "arpeggio") and n8:
            events = [Event(8) for _ in range(n8)]
        elif pattern == "held":
            single = music.merge_values(bar_len)
            events = [Event(*single)] if single else [Event(v, d, t) for v, d, t in
                                                      music.bar_rhythm(rng, num, den, 0.0)]
        else:
            events = [Event(v, d, t) for v, d, t in music.bar_rhythm(rng, num, den, min(style["density"], 0.3))]
        music._mark_tuplets(events)
        base = None
        for k, (ev, t) in enumerate(zip(events, music.onsets(events, bar_len))):
            degree = chord_at(chords[bi], t)
            classes = chord_classes(key, degree)
            # an arpeggio that crosses to the upper staff starts high
            low = lo + 6 if crossing and pattern == "arpeggio" else lo
            root_tones = [d for d in range(low, min(hi, low + 10) + 1) if d % 7 == classes[0]]
            root = rng.choice(root_tones) if root_tones else lo
            if pattern in ("broken", "arpeggio"):
                if base is None or k % (4 if pattern == "broken" else 6) == 0:
                    base = root
                ladder = [base] + [d for d in tones_in(classes, base + 1, base + 11)]
                if pattern == "broken":     # root, fifth, third, fifth ...
                    order = [0, 2, 1, 2]
                    d = ladder[min(order[k % 4], len(ladder) - 1)]
                else:                       # up and down the chord
                    order = [0, 1, 2, 3, 2, 1]
                    d = ladder[min(order[k % 6], len(ladder) - 1)]
                ev.notes = [note(key, d)]
                if crossing and d >= CROSS_UP and not ev.tuplet and rng.random() < 0.8:
                    ev.cross = True
                continue
            if rng.random() < style["rest"] * 0.5 and k and not ev.tuplet:
                continue
            if pattern == "held":
                ds = [root] + [d for d in tones_in(classes, root + 2, root + 9)][:rng.choice([1, 2])]
            elif pattern == "octave" and root + 7 <= hi:
                ds = [root, root + 7]
            else:
                alt = [d for d in tones_in(classes, root, root + 6)]
                ds = [rng.choice(alt) if alt and k and rng.random() < 0.3 else root]
            ev.notes = [note(key, d) for d in sorted(set(ds), reverse=True)]
        voice.bars.append(events)
    return voice


def _rests(voice, bi):
    """Whether the bar before rests in this hand already."""
    return bi > 0 and bool(voice.bars) and all(not ev.notes for ev in voice.bars[-1])


def _no_both_rest(rh, lh):
    """A bar where both hands rest gets the left hand's bass back."""
    for bi, (a, b) in enumerate(zip(rh.bars, lh.bars)):
        if len(a) == 1 and a[0].bar_rest and len(b) == 1 and b[0].bar_rest:
            rh.bars[bi] = copy.deepcopy(rh.bars[bi - 1]) if bi else rh.bars[bi]


def _layout(rng, kind):
    lay = {
        "indent": rng.choice([0, 5, 10, 15, 20]),
        "ragged_right": rng.random() < 0.1,
        "bar_numbers": rng.random() < 0.7,
        "names": rng.random() < 0.4,
        "spacing": rng.choice([None, 8, 10, 12, 14]),
        "bracket": rng.choice(["ChoirStaff", "ChoirStaff", "StaffGroup", ""]),
        "tempo": rng.random() < 0.4,
        "tight": kind != "piano" and rng.random() < 0.5,
        "grand": rng.choice(["PianoStaff", "PianoStaff", "GrandStaff"]),
        "pair_name": rng.choice(["Piano", "Piano", "Organ", "Pno.", "Klavier"]),
    }
    if kind == "reduction":
        lay["pair_name"] = rng.choice(["Piano (for rehearsal only)", "Reduction", "Pno. (reh.)", "Organ"])
    return lay


def _vocal_staves(rng, meters, key, style):
    """One or two sung staves over the piano, or none."""
    ensemble = music._pick(rng, [(4, [("soprano", 1)]), (1.5, [("alto", 1)]), (1.5, [("tenor", 1)]),
                                 (1.5, [("bass", 1)]), (1, [("baritone", 1)]), (1.5, [("soprano", 1), ("alto", 1)]),
                                 (1, [("soprano", 1), ("bass", 1)]), (0.8, [("soprano", 2)]), (1, [])])
    staves = []
    for role, nvoices in ensemble:
        clef = music.RANGES[role][0]
        staff = Staff(role=role, clef=clef)
        rng_range = music.RANGES[role][1:]
        v1 = music.make_voice(rng, meters, rng_range, key, style)
        staff.voices.append(v1)
        if nvoices == 2:
            lo = music.RANGES[music.LOWER_ROLE[role]][1:]
            staff.voices.append(music.make_voice(rng, meters, (lo[0], min(lo[1], rng_range[1] - 1)), key, style,
                                                 lower_of=v1))
        for v in staff.voices:
            music.decorate(rng, v, style, first_voice=nvoices == 1)
        staff.lyrics = rng.choice([1, 1, 1, 2, 3]) if rng.random() < 0.85 else 0
        staves.append(staff)
    return staves


def _piano_piece(rng, key, meters, style, musescore):
    crossing = style["chromatic"] == 0 and rng.random() < 0.35
    style["clef_change"] = 0.0 if crossing else rng.choice([0.0, 0.0, 0.0, 0.08])
    vocal = _vocal_staves(rng, meters, key, style)
    chords = progression(rng, meters)
    rh_clef, lh_clef = "treble", "bass"
    r = rng.random()
    if r < 0.06 and not crossing:
        rh_clef = "bass"
    elif r < 0.14 and not crossing:
        lh_clef = "treble"
    rh = right_hand(rng, meters, chords, key, style, RH if rh_clef == "treble" else RH_LOW)
    lh = left_hand(rng, meters, chords, key, style, LH if lh_clef == "bass" else LH_HIGH, crossing)
    _no_both_rest(rh, lh)
    piano_style = dict(style, grace=0.0, breathe=0.0, markup=style["markup"] / 2)
    music.decorate(rng, rh, piano_style, first_voice=False)
    music.decorate(rng, lh, dict(piano_style, artic=piano_style["artic"] / 2, slur=piano_style["slur"] / 2),
                   first_voice=False)
    upper = Staff(role="rh", clef=rh_clef, voices=[rh])
    lower = Staff(role="lh", clef=lh_clef, voices=[lh])
    return vocal + [upper, lower], len(vocal)


def _reduction_piece(rng, key, meters, style):
    s = music.make_voice(rng, meters, music.RANGES["soprano"][1:], key, style)
    a_range = music.RANGES["alto"][1:]
    a = music.make_voice(rng, meters, (a_range[0], min(a_range[1], music.RANGES["soprano"][2] - 1)), key, style,
                         lower_of=s)
    t_range = music.RANGES["tenor_bass"][1:]
    t = music.make_voice(rng, meters, t_range, key, style)
    b_range = music.RANGES["bass"][1:]
    b = music.make_voice(rng, meters, (b_range[0], min(b_range[1], t_range[1] - 1)), key, style, lower_of=t)
    for v in (s, a, t, b):
        music.decorate(rng, v, style, first_voice=False)
    upper = Staff(role="soprano", clef="treble", voices=[s, a])
    lower = Staff(role="tenor_bass", clef="bass", voices=[t, b])
    vocal = []
    r = rng.random()
    if r < 0.3:
        # the four voices on staves of their own, the tenor an octave up on its clef
        for role, clef, v, shift in (("soprano", "treble", s, 0), ("alto", "treble", a, 0),
                                     ("tenor", "treble_8", t, 7), ("bass", "bass", b, 0)):
            copy_ = copy.deepcopy(v)
            for ev in (e for bar in copy_.bars for e in bar):
                for n in ev.notes:
                    n.dia += shift
            vocal.append(Staff(role=role, clef=clef, voices=[copy_], lyrics=rng.choice([1, 1, 2])))
    elif r < 0.55:
        vocal = [Staff(role="soprano", clef="treble", voices=copy.deepcopy([s, a]), lyrics=rng.choice([1, 2])),
                 Staff(role="tenor_bass", clef="bass", voices=copy.deepcopy([t, b]))]
    return vocal + [upper, lower], len(vocal)


def _max_pair_rows(piece):
    worst = 0
    for line in range(len(piece.lines)):
        for si in piece.pairs:
            worst = max(worst, len(music.pair_line_rows(piece, si, line)))
    return worst


def _finish(rng, piece, style, musescore, staff_size, paper, pack):
    """Line breaks, bar lines, phrase fermatas, clef changes and the fixes
    every piece goes through, as music.make_piece does them."""
    indent = piece.layout["indent"] + (25 if piece.layout["names"] else 0)
    piece.lines = music.break_lines(rng, piece, staff_size, paper, indent, pack * (0.92 if musescore else 1.0))
    bars = piece.bar_count
    bar_types = ["|"] * bars
    for i in range(bars - 1):
        if rng.random() < 0.04:
            bar_types[i] = "||"
    bar_types[-1] = rng.choice(["|.", "|.", "|.", "||", "|"])
    piece.bar_types = bar_types
    music._phrase_fermatas(rng, piece, style)
    music._clef_changes(rng, piece, style)
    music.fix_same_step_clashes(piece)
    music.fix_tie_accidentals(piece)
    for staff in piece.staves:
        for v in staff.voices:
            for ev in (e for bar in v.bars for e in bar):
                if ev.cross:
                    for n in ev.notes:
                        n.tie = False
                if musescore and "arpeggiate" in ev.artic:
                    ev.artic = [a for a in ev.artic if a != "arpeggiate"]
            music._cut_dangling_ties(v)
            music._cut_slurs_over_lines(piece, v)
    music.mark_accidentals(piece)
    piece.header = {"title": rng.random() < 0.5, "composer": rng.random() < 0.5}


def _braced_piece(rng, staff_size, paper, musescore):
    """Two voices on each of two staves, from the hymn and dense settings,
    under a brace."""
    for _ in range(40):
        piece = music.make_piece(rng, staff_size, paper, rng.choice(["hymn", "hymn", "dense"]), musescore)
        pairs = [i for i in range(len(piece.staves) - 1)
                 if len(piece.staves[i].voices) == 2 and len(piece.staves[i + 1].voices) == 2]
        if not pairs:
            continue
        piece.pairs = [pairs[0]]
        piece.layout.update(grand=rng.choice(["GrandStaff", "PianoStaff"]), pair_name="")
        if _max_pair_rows(piece) <= PAIR_ROW_LIMIT:
            return piece
    raise RuntimeError("no braced setting within the row budget")


def make_pair_piece(rng, staff_size, paper, kind, musescore=False):
    """A piece of one of the kinds "piano", "reduction" and "braced"."""
    if kind == "braced":
        return _braced_piece(rng, staff_size, paper, musescore)
    key = rng.choice(list(range(-6, 7)) + [-3, -2, -1, 0, 0, 1, 2, 3])
    (num, den) = music._pick(rng, [(8, (4, 4)), (6, (3, 4)), (3, (2, 4)), (3, (6, 8)), (1, (9, 8)), (1, (12, 8)),
                                   (2, (2, 2)), (0.8, (3, 2))])
    base = "ordinary" if kind == "piano" else rng.choice(["dense", "hymn"])
    style = music.make_style(rng, key, base)
    style["tremolo"] = 0.0
    bars = rng.randint(4, 16)
    meters = [(num, den)] * bars
    symbol = ""
    if (num, den) == (4, 4) and rng.random() < 0.4:
        symbol = "C"
    elif (num, den) == (2, 2) and rng.random() < 0.5:
        symbol = "C|"
    # chords print wider than the line breaker reckons: a little looser than a vocal line
    pack = 0.88 * (style["pack"] if kind == "reduction" else 1.0)
    for _ in range(5):
        own = dict(style)
        staves, pair = (_piano_piece(rng, key, meters, own, musescore) if kind == "piano" else
                        _reduction_piece(rng, key, meters, own))
        piece = Piece(key=key, meters=meters, meter_symbol=symbol, staves=staves, lines=[], bar_types=[],
                      layout=_layout(rng, kind), pairs=[pair])
        _finish(rng, piece, own, musescore, staff_size, paper, pack)
        if _max_pair_rows(piece) <= PAIR_ROW_LIMIT and all(
                len(music.staff_line_rows(piece, s, line)) < 560
                for s in piece.staves for line in range(len(piece.lines))):
            return piece
        pack *= 0.75
    raise RuntimeError("no keyboard setting within the row budget")
