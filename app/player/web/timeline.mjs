// The score's time line from the engraver's time map: when each note
// sounds (in ms at the written tempo), where the bars begin, and the
// position a replaced score keeps.

// A note id of the engraver's, without the suffix it gives the notes of a
// repeated pass ("nt12-rend2" is "nt12").
export function baseId(id) {
  const at = id.indexOf('-rend');
  return at === -1 ? id : id.slice(0, at);
}

export function ordinalOf(id) {
  const b = baseId(id);
  return b.startsWith('nt') ? Number.parseInt(b.slice(2), 10) : -1;
}

// How many entries of a list sorted by `start` start at or before `t`.
function startsUpTo(list, t) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].start <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export class Timeline {
  // `timemap`: the engraver's entries {tstamp, qstamp, on, off, measureOn,
  // tempo}; `skip(ordinal)`: true for notes never highlighted (grace notes).
  constructor(timemap, skip = () => false) {
    if (timemap === null) return;
    const open = new Map();
    const intervals = [];
    this.bars = []; // [{id, start}]
    this.tempos = []; // [{start, bpm}]
    let end = 0;
    for (const e of timemap) {
      const t = e.tstamp;
      end = Math.max(end, t);
      if (e.measureOn) this.bars.push({ id: e.measureOn, start: t });
      if (typeof e.tempo === 'number') this.tempos.push({ start: t, bpm: e.tempo });
      for (const id of e.off ?? []) {
        const o = open.get(id);
        if (o) {
          o.end = t;
          open.delete(id);
        }
      }
      for (const id of e.on ?? []) {
        const ordinal = ordinalOf(id);
        if (ordinal < 0 || skip(ordinal)) continue;
        const interval = { start: t, end: Infinity, ordinal };
        open.set(id, interval);
        intervals.push(interval);
      }
    }
    for (const o of open.values()) o.end = end;
    intervals.sort((a, b) => a.start - b.start || a.ordinal - b.ordinal);
    this.intervals = intervals;
    this.end = end;
    this.longest = intervals.reduce((m, i) => Math.max(m, i.end - i.start), 0);
  }

  // The time line in typed arrays, cheap to hand from a worker to the page.
  pack() {
    const n = this.intervals.length;
    const start = new Float64Array(n);
    const stop = new Float64Array(n);
    const ordinal = new Int32Array(n);
    this.intervals.forEach((i, k) => {
      start[k] = i.start;
      stop[k] = i.end;
      ordinal[k] = i.ordinal;
    });
    return {
      packed: { start, stop, ordinal, bars: this.bars, tempos: this.tempos, end: this.end, longest: this.longest },
      transfer: [start.buffer, stop.buffer, ordinal.buffer],
    };
  }

  static unpack(p) {
    const t = new Timeline(null);
    t.intervals = Array.from(p.ordinal, (ordinal, k) => ({ start: p.start[k], end: p.stop[k], ordinal }));
    t.bars = p.bars;
    t.tempos = p.tempos;
    t.end = p.end;
    t.longest = p.longest;
    return t;
  }


  // The ordinals sounding at `t` (ms), ascending.
  soundingAt(t) {
    const out = new Set();
    for (let k = startsUpTo(this.intervals, t) - 1; k >= 0; k--) {
      const i = this.intervals[k];
      if (i.start < t - this.longest) break;
      if (i.end > t) out.add(i.ordinal);
    }
    return [...out].sort((a, b) => a - b);
  }

  // The bar (index into `bars`) holding `t`; -1 before the first.
  barAt(t) {
    return startsUpTo(this.bars, t) - 1;
  }

  barStart(index) {
    if (index < 0 || !this.bars.length) return 0;
    if (index >= this.bars.length) return this.end;
    return this.bars[index].start;
  }

  // A position as a bar and the offset into it.
  place(t) {
    const bar = Math.max(0, this.barAt(t));
    return { bar, offset: Math.max(0, t - this.barStart(bar)) };
  }

  // The time of a bar and offset in this time line, clamped to its end.
  timeOf({ bar, offset }) {
    if (!this.bars.length) return Math.min(offset, this.end);
    if (bar >= this.bars.length) return this.end;
    const limit = bar + 1 < this.bars.length ? this.bars[bar + 1].start : this.end;
    return Math.min(this.bars[bar].start + offset, limit, this.end);
  }

  // Quarter-note bpm in force at `t`.
  tempoAt(t) {
    let bpm = this.tempos.length ? this.tempos[0].bpm : 120;
    for (const e of this.tempos) {
      if (e.start > t) break;
      bpm = e.bpm;
    }
    return bpm;
  }
}

// The clicks of a count-in bar and of the metronome, in ms of the score:
// a count-in of one bar of the first measure's meter before 0 (negative
// times), and one click per beat of every bar. The first beat of a bar is
// the high block (76), the others the low one (77).
export function clicks(timeline, measures, { countIn = true, metronome = false } = {}) {
  const out = [];
  const first = measures[0] ?? { beats: 4, beatType: 4 };
  const beats = first.beats || 4;
  const beatType = first.beatType || 4;
  const beatMs = (60000 / timeline.tempoAt(0)) * (4 / beatType);
  const countInMs = countIn ? beats * beatMs : 0;
  if (countIn) {
    for (let k = 0; k < beats; k++) out.push({ ms: -countInMs + k * beatMs, key: k === 0 ? 76 : 77 });
  }
  if (metronome) {
    timeline.bars.forEach((bar, index) => {
      const end = index + 1 < timeline.bars.length ? timeline.bars[index + 1].start : timeline.end;
      const m = measures[measureIndexOfBar(bar.id)] ?? first;
      const ms = (60000 / timeline.tempoAt(bar.start)) * (4 / (m.beatType || 4));
      for (let k = 0; bar.start + k * ms < end - 1; k++) out.push({ ms: bar.start + k * ms, key: k === 0 ? 76 : 77 });
    });
  }
  return { countInMs, clicks: out };
}

// The first part's measure index of an engraver measure id ("ms3" is 3).
export function measureIndexOfBar(id) {
  const b = baseId(String(id));
  return b.startsWith('ms') ? Number.parseInt(b.slice(2), 10) : -1;
}
