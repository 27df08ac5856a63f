"""The token stream that a faultless reading of a braced SATB pair gives, with
the piece's source, for the tests of the score assembly's fused pairs.

Usage: pair_stream.py --seed S --systems K --out PREFIX

Writes PREFIX.tokens, one line of symbols separated by spaces, each
rhythm:pitch:lift:articulation:position for notes, rests and clefs and the bare
token for the rest ("chord", bar lines, key and time signatures), as the
decoder reads a ten-line staff: each column's members upper staff first, the
lower staff's marked "lower"; and PREFIX.source.musicxml, the piece's source
as pages.py writes it for the braced-satb layout.
"""
import argparse
import os
import random
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "decoder_train"))
import music  # noqa: E402
import pages  # noqa: E402
import score_xml  # noqa: E402


def columns(piece, staff, bar):
    """Onset -> [(voice, event)] of one staff's bar, graces left out."""
    length = Fraction(*piece.meters[bar])
    out = {}
    for vi, voice in enumerate(staff.voices):
        events = voice.bars[bar]
        for ev, t in zip(events, music.onsets(events, length)):
            if not ev.grace:
                out.setdefault(t, []).append((vi, ev))
    return out


def members(cols, t, position):
    """The column's symbols in the decoder's order: notes high to low, then rests."""
    found = []
    for vi, ev in cols.get(t, []):
        if ev.notes:
            for n in ev.notes:
                found.append((0, -n.dia, vi, f"{music.rhythm_token(ev, 'note')}:{music.pitch_text(n.dia)}:"
                                              f"{n.lift}:_:{position}"))
        else:
            found.append((1, 0, vi, f"{music.rhythm_token(ev, 'rest')}:_:_:_:{position}"))
    return [m[3] for m in sorted(found)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--systems", type=int, default=1)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    piece, size = pages.make_page_piece(rng, "braced-satb", a.systems)
    upper, lower = piece.staves
    tokens = [f"{music.CLEFS[upper.clef][1]}:_:_:_:upper", f"{music.CLEFS[lower.clef][1]}:_:_:_:lower",
              f"keySignature_{piece.key}", f"timeSignature/{piece.meters[0][1]}"]
    for bar in range(sum(piece.lines)):
        cu, cl = columns(piece, upper, bar), columns(piece, lower, bar)
        for t in sorted(set(cu) | set(cl)):
            tokens.append(" chord ".join(members(cu, t, "upper") + members(cl, t, "lower")))
        tokens.append(music.BAR_TOKEN[piece.bar_types[bar]])
    with open(a.out + ".tokens", "w") as f:
        f.write(" ".join(tokens) + "\n")
    with open(a.out + ".source.musicxml", "w") as f:
        f.write(score_xml.score_xml(piece, size, pages.PAPER, 1))


if __name__ == "__main__":
    main()
