"""A generated piece (music.py) written as a MusicXML score, for a second
engraving of the same music: one part per staff (a braced pair one part of
two staves under a brace), its voices one after the other in each measure,
the line breaks as new systems.

Accidentals are left for the engraver to work out from the pitches and the
key, as it does by the same memory rule (per bar, per staff line, across
the voices of a staff) that the rows' lifts follow.
"""
import random
from fractions import Fraction as F
from xml.sax.saxutils import escape

import music

DIVISIONS = 48                       # per quarter
TYPE = {1: "whole", 2: "half", 4: "quarter", 8: "eighth", 16: "16th", 32: "32nd", 64: "64th"}
CLEF = {"treble": ("G", 2, 0), "treble_8": ("G", 2, -1), "bass": ("F", 4, 0)}
BAR_STYLE = {"||": "light-light", "|.": "light-heavy"}
ARTICULATION = {"staccato": "staccato", "accent": "accent", "tenuto": "tenuto",
                "staccatissimo": "staccatissimo", "breathMark": "breath-mark"}
ORNAMENT = {"trill": "trill-mark", "turn": "turn"}
PAPER = {"a4": (210, 297), "letter": (216, 279), "a5": (148, 210)}


def divisions(length):
    d = length * 4 * DIVISIONS
    if d.denominator != 1:
        raise ValueError(f"a length of {length} is no whole number of divisions")
    return int(d)


def _pitch(note, clef):
    sound = note.dia - music.CLEFS[clef][2]
    alter = f"<alter>{note.alter}</alter>" if note.alter else ""
    return f"<pitch><step>{music.STEPS[sound % 7]}</step>{alter}<octave>{sound // 7}</octave></pitch>"


def _syllables(rng, count):
    """count syllables with their MusicXML syllabic kind, words of one to three."""
    out = []
    while len(out) < count:
        n = rng.choice([1, 1, 2, 2, 3])
        for i in range(n):
            kind = "single" if n == 1 else "begin" if i == 0 else "end" if i == n - 1 else "middle"
            out.append((rng.choice(music.SYLLABLES), kind))
    return out[:count]


def _note(ev, n, lead, clef, voice_no, stem, tied_stop, lyrics, fermata_inverted, staff_no=None):
    parts = ["<note>"]
    if ev.grace:
        parts.append("<grace/>")
    if not lead:
        parts.append("<chord/>")
    parts.append(_pitch(n, clef))
    if not ev.grace:
        parts.append(f"<duration>{divisions(ev.length)}</duration>")
    if id(n) in tied_stop:
        parts.append('<tie type="stop"/>')
    if n.tie:
        parts.append('<tie type="start"/>')
    parts.append(f"<voice>{voice_no}</voice><type>{TYPE[ev.value]}</type>" + "<dot/>" * ev.dots)
    if ev.tuplet:
        parts.append("<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                     "</time-modification>")
    if stem:
        parts.append(f"<stem>{stem}</stem>")
    if staff_no:
        parts.append(f"<staff>{staff_no}</staff>")
    notations = []
    if id(n) in tied_stop:
        notations.append('<tied type="stop"/>')
    if n.tie:
        notations.append('<tied type="start"/>')
    if lead:
        if ev.tuplet_open:
            notations.append('<tuplet type="start" bracket="no"/>')
        if ev.tuplet_close:
            notations.append('<tuplet type="stop"/>')
        if ev.slur_stop:
            notations.append('<slur type="stop" number="1"/>')
        if ev.slur_start:
            notations.append('<slur type="start" number="1"/>')
        marks = [a for a in ev.artic if a in ARTICULATION] + (["breathMark"] if ev.breathe else [])
        if marks:
            notations.append("<articulations>" + "".join(f"<{ARTICULATION[a]}/>" for a in marks) +
                             "</articulations>")
        orn = [a for a in ev.artic if a in ORNAMENT]
        if orn:
            notations.append("<ornaments>" + "".join(f"<{ORNAMENT[a]}/>" for a in orn) + "</ornaments>")
        if "fermata" in ev.artic:
            kind = "inverted" if fermata_inverted else "upright"
            notations.append(f'<fermata type="{kind}"/>')
    if notations:
        parts.append("<notations>" + "".join(notations) + "</notations>")
    if lead:
        for number, (text, kind) in lyrics:
            parts.append(f'<lyric number="{number}"><syllabic>{kind}</syllabic>'
                         f"<text>{escape(text)}</text></lyric>")
    parts.append("</note>")
    return "".join(parts)


def _rest(ev, bar_len, voice_no, staff_no=None):
    staff = f"<staff>{staff_no}</staff>" if staff_no else ""
    if ev.bar_rest:
        return (f'<note><rest measure="yes"/><duration>{divisions(bar_len)}</duration>'
                f"<voice>{voice_no}</voice>{staff}</note>")
    return (f"<note><rest/><duration>{divisions(ev.length)}</duration><voice>{voice_no}</voice>"
            f"<type>{TYPE[ev.value]}</type>" + "<dot/>" * ev.dots +
            ("<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
             "</time-modification>" if ev.tuplet else "") + staff + "</note>")


def _clef(name, number=None):
    sign, line, octave = CLEF[name]
    change = f"<clef-octave-change>{octave}</clef-octave-change>" if octave else ""
    numbered = f' number="{number}"' if number else ""
    return f"<clef{numbered}><sign>{sign}</sign><line>{line}</line>{change}</clef>"


def _time(piece, meter):
    symbol = {"C": ' symbol="common"', "C|": ' symbol="cut"'}.get(piece.meter_symbol, "")
    return f"<time{symbol}><beats>{meter[0]}</beats><beat-type>{meter[1]}</beat-type></time>"


def _ending(piece, bi, kind):
    text = piece.voltas.get(bi)
    return f'<ending number="{text.rstrip(".")}" type="{kind}">{text}</ending>' if text else ""


def _left_barline(piece, bi):
    """The barline opening bar bi: a repeat that the bar before closes with
    a repeat start, the start of an ending."""
    forward = bi > 0 and piece.bar_types[bi - 1] in (".|:", ":..:")
    ending = _ending(piece, bi, "start")
    if not forward and not ending:
        return ""
    style = "<bar-style>heavy-light</bar-style>" if forward else ""
    repeat = '<repeat direction="forward"/>' if forward else ""
    return f'<barline location="left">{style}{ending}{repeat}</barline>'


def _right_barline(piece, bi):
    kind = piece.bar_types[bi]
    backward = kind in (":|.", ":..:")
    style = "light-heavy" if backward else BAR_STYLE.get(kind)
    ending = _ending(piece, bi, "stop" if kind in (":|.", ":..:") or bi + 1 in piece.voltas else "discontinue")
    if not style and not ending:
        return ""
    repeat = '<repeat direction="backward"/>' if backward else ""
    style = f"<bar-style>{style}</bar-style>" if style else ""
    return f'<barline location="right">{style}{ending}{repeat}</barline>'


def _inner_barline(kind):
    """A repeat sign printed inside a bar, which stays one bar."""
    out = []
    if kind in (":|.", ":..:"):
        out.append('<barline location="middle"><bar-style>light-heavy</bar-style>'
                   '<repeat direction="backward"/></barline>')
    if kind in (".|:", ":..:"):
        out.append('<barline location="middle"><bar-style>heavy-light</bar-style>'
                   '<repeat direction="forward"/></barline>')
    return "".join(out)


def part_xml(piece, staves, si, rng):
    """The part of staff si, or of the braced pair si, si + 1 when staves
    holds both: the lower staff's voices numbered from 5, every note with
    the staff it prints on."""
    starts = set(music.line_starts(piece))
    pair = len(staves) == 2
    tied = [[music.tied_notes(v) for v in staff.voices] for staff in staves]
    verses = []
    for staff in staves:
        if staff.lyrics:
            count = sum(1 for bar in staff.voices[0].bars for ev in bar if ev.notes and not ev.grace)
            verses.append([_syllables(rng, count) for _ in range(staff.lyrics)])
        else:
            verses.append([])
    sung = [0] * len(staves)
    out = [f'<part id="P{si + 1}">']
    for bi in range(piece.bar_count):
        bar_len = F(*piece.meters[bi])
        implicit = ' implicit="yes"' if bi == 0 and piece.pickup else ""
        out.append(f'<measure number="{bi + 1}"{implicit}>')
        if bi in starts and bi > 0:
            out.append('<print new-system="yes"/>')
        if bi == 0:
            clefs = "".join(_clef(s.clef, k + 1 if pair else None) for k, s in enumerate(staves))
            brace = "<staves>2</staves><part-symbol>brace</part-symbol>" if pair else ""
            out.append(f"<attributes><divisions>{DIVISIONS}</divisions><key><fifths>{piece.key}</fifths></key>"
                       f"{_time(piece, piece.time_sig(bi))}{brace}{clefs}</attributes>")
        elif piece.time_sig(bi) != piece.time_sig(bi - 1):
            out.append(f"<attributes>{_time(piece, piece.time_sig(bi))}</attributes>")
        left = _left_barline(piece, bi)
        if left:
            out.append(left)
        first = True
        for k, staff in enumerate(staves):
            two = len(staff.voices) == 2
            for vi, voice in enumerate(staff.voices):
                if not first:
                    out.append(f"<backup><duration>{divisions(bar_len)}</duration></backup>")
                first = False
                number = 4 * k + vi + 1
                stem = ("up" if vi == 0 else "down") if two else None
                clef_at = {t: c for (b, t), c in staff.clef_changes.items() if b == bi} if vi == 0 else {}
                bar = voice.bars[bi]
                inner = piece.inner_bars.get(bi) if k == 0 and vi == 0 else None
                for ev, on in zip(bar, music.onsets(bar, bar_len)):
                    if inner and on == inner[0]:
                        out.append(_inner_barline(inner[1]))
                    if on in clef_at:
                        out.append(f"<attributes>{_clef(clef_at.pop(on), k + 1 if pair else None)}</attributes>")
                    printed = (2 - k if ev.cross else k + 1) if pair else None
                    if not ev.notes:
                        out.append(_rest(ev, bar_len, number, printed))
                        continue
                    lyrics = []
                    if vi == 0 and not ev.grace and verses[k]:
                        lyrics = [(j + 1, verse[sung[k]]) for j, verse in enumerate(verses[k])]
                        sung[k] += 1
                    inverted = ev.below or (two and vi == 1)
                    clef = music.clef_at(staves[printed - 1] if pair else staff, bi, on)
                    for i, n in enumerate(sorted(ev.notes, key=lambda m: -m.dia)):
                        out.append(_note(ev, n, i == 0, clef, number, stem, tied[k][vi], lyrics, inverted,
                                         printed))
        right = _right_barline(piece, bi)
        if right:
            out.append(right)
        out.append("</measure>")
    out.append("</part>")
    return "\n".join(out)


def score_xml(piece, staff_size, paper, seed):
    """The MusicXML text of one piece; staff_size is the staff's height in points."""
    rng = random.Random(seed)
    mm = staff_size * 25.4 / 72
    tenths = lambda v: f"{v / mm * 40:.1f}"  # noqa: E731
    w, h = PAPER[paper]
    margins = "".join(f"<{side}-margin>{tenths(14)}</{side}-margin>" for side in ("left", "right", "top", "bottom"))
    names = piece.layout.get("names")
    part_list = []
    # one part per staff, a braced pair one part of two staves
    groups = []
    for si, staff in enumerate(piece.staves):
        if si - 1 in piece.pairs:
            continue
        groups.append((si, piece.staves[si:si + 2] if si in piece.pairs else [staff]))
    # the staves read alone under one bracket, when they stand together
    singles = [k for k, (_, staves) in enumerate(groups) if len(staves) == 1]
    bracketed = len(singles) > 1 and singles == list(range(len(singles)))
    for k, (si, staves) in enumerate(groups):
        if bracketed and k == 0:
            part_list.append('<part-group type="start" number="1"><group-symbol>bracket</group-symbol></part-group>')
        shown = "" if names else ' print-object="no"'
        name = piece.layout.get("pair_name", "") if len(staves) == 2 else music.ROLE_NAMES[staves[0].role]
        part_list.append(f'<score-part id="P{si + 1}"><part-name{shown}>{escape(name or " ")}</part-name></score-part>')
        if bracketed and k == singles[-1]:
            part_list.append('<part-group type="stop" number="1"/>')
    parts = "\n".join(part_xml(piece, staves, si, rng) for si, staves in groups)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
            '"http://www.musicxml.org/dtds/partwise.dtd">\n'
            '<score-partwise version="3.1">\n'
            f"<defaults><scaling><millimeters>{mm:.3f}</millimeters><tenths>40</tenths></scaling>"
            f"<page-layout><page-height>{tenths(h)}</page-height><page-width>{tenths(w)}</page-width>"
            f'<page-margins type="both">{margins}</page-margins></page-layout></defaults>\n'
            f"<part-list>{''.join(part_list)}</part-list>\n{parts}\n</score-partwise>\n")
