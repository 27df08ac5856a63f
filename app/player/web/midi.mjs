// The MIDI the sequencer plays: the engraver's MIDI of the score, moved to
// a clock of one tick per millisecond, behind a count-in bar, with the
// metronome's clicks, each channel's program, and the muted channels left
// out of an offline rendering.

export const kDrumChannel = 9;
export const kPiano = 0;
export const kChoirAahs = 52;

function readVarLen(bytes, at) {
  let value = 0;
  let i = at;
  for (let k = 0; k < 4; k++) {
    const b = bytes[i++];
    value = (value << 7) | (b & 0x7f);
    if (!(b & 0x80)) return [value, i];
  }
  throw new Error('The MIDI holds a length longer than four bytes.');
}

// A Standard MIDI File: {ticksPerQuarter, tracks: [[{tick, bytes}]]} where
// `bytes` is the event without its delta time (running status expanded;
// meta events keep 0xFF, type, length and data).
export function readMidi(bytes) {
  return finished(readSteps(bytes));
}

// Runs a generator of steps through.
function finished(steps) {
  for (;;) {
    const { done, value } = steps.next();
    if (done) return value;
  }
}

// readMidi's work, a track a step.
function* readSteps(bytes) {
  const text = (at, n) => String.fromCharCode(...bytes.subarray(at, at + n));
  const u32 = (at) => ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
  const u16 = (at) => (bytes[at] << 8) | bytes[at + 1];
  if (bytes.length < 14 || text(0, 4) !== 'MThd') throw new Error('The MIDI has no header.');
  const headerLength = u32(4);
  const trackCount = u16(10);
  const division = u16(12);
  if (division & 0x8000) throw new Error('The MIDI counts time in frames.');
  let at = 8 + headerLength;
  const tracks = [];
  for (let t = 0; t < trackCount && at + 8 <= bytes.length; t++) {
    if (text(at, 4) !== 'MTrk') throw new Error('The MIDI holds a chunk that is not a track.');
    const end = Math.min(bytes.length, at + 8 + u32(at + 4));
    let i = at + 8;
    let tick = 0;
    let running = 0;
    const events = [];
    while (i < end) {
      let delta;
      [delta, i] = readVarLen(bytes, i);
      tick += delta;
      let status = bytes[i];
      if (status & 0x80) i++;
      else status = running;
      if (status === 0xff) {
        const type = bytes[i];
        const [length, data] = readVarLen(bytes, i + 1);
        events.push({ tick, bytes: withHead([0xff, type, ...writeVarLen(length)], bytes.subarray(data, data + length)) });
        i = data + length;
      } else if (status === 0xf0 || status === 0xf7) {
        const [length, data] = readVarLen(bytes, i);
        events.push({ tick, bytes: withHead([status, ...writeVarLen(length)], bytes.subarray(data, data + length)) });
        i = data + length;
      } else {
        running = status;
        const size = (status & 0xf0) === 0xc0 || (status & 0xf0) === 0xd0 ? 1 : 2;
        events.push({ tick, bytes: size === 1 ? Uint8Array.of(status, bytes[i]) : Uint8Array.of(status, bytes[i], bytes[i + 1]) });
        i += size;
      }
    }
    tracks.push(events);
    at = end;
    yield;
  }
  return { ticksPerQuarter: division, tracks };
}

function withHead(head, data) {
  const out = new Uint8Array(head.length + data.length);
  out.set(head);
  out.set(data, head.length);
  return out;
}

function writeVarLen(value) {
  const out = [value & 0x7f];
  for (let v = value >>> 7; v > 0; v >>>= 7) out.unshift((v & 0x7f) | 0x80);
  return out;
}

// Writes format 1 with the given tracks ([{tick, bytes}], sorted here).
export function writeMidi(midi) {
  return finished(writeSteps(midi));
}

function* writeSteps({ ticksPerQuarter, tracks }) {
  const chunks = [];
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, tracks.length >> 8, tracks.length & 255, ticksPerQuarter >> 8, ticksPerQuarter & 255];
  chunks.push(Uint8Array.from(header));
  for (const events of tracks) {
    // A long score has some hundred thousand events: each one's order at
    // its tick is worked out once, not at every comparison.
    const sorted = events.map((e, k) => ({ tick: e.tick, bytes: e.bytes, o: order(e), k })).sort((a, b) => a.tick - b.tick || a.o - b.o || a.k - b.k);
    // The track's bytes go into one buffer that doubles as it fills.
    let body = new Uint8Array(1024);
    let n = 0;
    const put = (b) => {
      if (n === body.length) {
        const more = new Uint8Array(body.length * 2);
        more.set(body);
        body = more;
      }
      body[n++] = b;
    };
    let last = 0;
    let endTick = 0;
    for (const e of sorted) {
      if (e.bytes[0] === 0xff && e.bytes[1] === 0x2f) {
        endTick = Math.max(endTick, e.tick);
        continue;
      }
      for (const b of writeVarLen(e.tick - last)) put(b);
      for (let i = 0; i < e.bytes.length; i++) put(e.bytes[i]);
      last = e.tick;
    }
    endTick = Math.max(endTick, last);
    for (const b of [...writeVarLen(endTick - last), 0xff, 0x2f, 0]) put(b);
    const chunk = new Uint8Array(8 + n);
    chunk.set([0x4d, 0x54, 0x72, 0x6b, (n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]);
    chunk.set(body.subarray(0, n), 8);
    chunks.push(chunk);
    yield;
  }
  const total = chunks.reduce((s, c) => s + c.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// At one tick: meta first, then controllers and programs, note-offs, then
// note-ons, so that a note repeated at the same time sounds again.
function order(e) {
  const s = e.bytes[0];
  if (s === 0xff) return 0;
  const kind = s & 0xf0;
  if (kind === 0xb0 || kind === 0xc0) return 1;
  if (kind === 0x80 || (kind === 0x90 && e.bytes[2] === 0)) return 2;
  return 3;
}

// Milliseconds of every tick, from the tempo events (µs per quarter) of all
// tracks; 120 quarters a minute until the first.
function tickClock(midi) {
  const tempos = [];
  for (const track of midi.tracks) {
    for (const e of track) {
      if (e.bytes[0] === 0xff && e.bytes[1] === 0x51) {
        const d = e.bytes.subarray(3);
        tempos.push({ tick: e.tick, us: (d[0] << 16) | (d[1] << 8) | d[2] });
      }
    }
  }
  tempos.sort((a, b) => a.tick - b.tick);
  const steps = [{ tick: 0, ms: 0, us: 500000 }];
  for (const t of tempos) {
    const last = steps[steps.length - 1];
    const ms = last.ms + ((t.tick - last.tick) * last.us) / midi.ticksPerQuarter / 1000;
    if (t.tick === last.tick) steps[steps.length - 1] = { tick: t.tick, ms: last.ms, us: t.us };
    else steps.push({ tick: t.tick, ms, us: t.us });
  }
  // The last step at or before the tick, by halving: a long score has a
  // tempo event every few bars and an event every few ticks.
  return (tick) => {
    let lo = 0;
    let hi = steps.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (steps[mid].tick > tick) hi = mid - 1;
      else lo = mid;
    }
    const s = steps[lo];
    return s.ms + ((tick - s.tick) * s.us) / midi.ticksPerQuarter / 1000;
  };
}

// The playback MIDI, starting at score time `fromMs`. `source` is the
// engraver's MIDI bytes; options:
//   programs:  Map channel -> program (0-based); other melodic channels
//              keep the piano,
//   countInMs: the count-in's length; the score follows it,
//   clicks:    [{ms, key}] in score ms (a count-in's are negative, counted
//              back from the score's start),
//   muted:     Set of channels whose notes are left out,
//   volumes:   Map channel -> 0..127,
//   endMs:     the score's end, so that rests at the end are played out,
//   transpose: semitones every melodic key moves by (a transposition
//              sounds without the engraver making its MIDI anew).
// One tick is one millisecond (a quarter of 500 ticks at 500,000 µs):
// score time t plays at tick t - fromMs + countInMs. A note sounding at
// `fromMs` starts there; earlier events are dropped, but for the
// controllers, which take effect at the start.
export function composeMidi(source, options) {
  return finished(composeSteps(source, options));
}

// composeMidi's work in steps, a track of a kind at a time, with `pause`
// awaited between them once they have run `stepMs`: a long score's MIDI
// takes a few hundred milliseconds, which would hold the page for as long.
const kStepMs = 12;
export async function composeMidiInSteps(source, options, pause, stepMs = kStepMs) {
  const steps = composeSteps(source, options);
  let since = performance.now();
  for (;;) {
    const { done, value } = steps.next();
    if (done) return value;
    if (performance.now() - since > stepMs) {
      await pause();
      since = performance.now();
    }
  }
}

function* composeSteps(source, { programs = new Map(), countInMs = 0, clicks = [], muted = new Set(), volumes = new Map(), endMs = 0, fromMs = 0, transpose = 0 } = {}) {
  const midi = yield* readSteps(source);
  const msOf = tickClock(midi);
  const shift = Math.round(countInMs);
  const from = Math.max(0, fromMs);
  const place = (ms) => Math.round(ms - from) + shift;
  const channels = new Set();
  const tracks = [];
  for (const track of midi.tracks) {
    const out = [];
    const held = new Map();
    for (let e of track) {
      const s = e.bytes[0];
      const ms = msOf(e.tick);
      if (s === 0xff) {
        const type = e.bytes[1];
        if (type === 0x51 || type === 0x2f || type === 0x54 || type === 0x58 || type === 0x59) continue;
        if (ms >= from) out.push({ tick: ms > 0 ? place(ms) : 0, bytes: e.bytes });
        continue;
      }
      if (s >= 0xf0) continue;
      const kind = s & 0xf0;
      const channel = s & 0x0f;
      channels.add(channel);
      if (kind === 0xc0) continue;
      if (kind === 0x90 || kind === 0x80) {
        if (muted.has(channel)) continue;
        if (transpose && channel !== kDrumChannel) {
          const moved = e.bytes[1] + transpose;
          // A key moved off the keyboard is not played.
          if (moved < 0 || moved > 127) continue;
          e = { tick: e.tick, bytes: Uint8Array.of(e.bytes[0], moved, e.bytes[2]) };
        }
        const on = kind === 0x90 && e.bytes[2] > 0;
        const key = (channel << 8) | e.bytes[1];
        if (ms < from) {
          if (on) held.set(key, e.bytes);
          else held.delete(key);
          continue;
        }
        if (held.has(key)) {
          // Sounding across the start: it begins at the start.
          if (!on) out.push({ tick: shift, bytes: held.get(key) });
          held.delete(key);
        }
        out.push({ tick: place(ms), bytes: e.bytes });
        continue;
      }
      if (kind === 0xb0 && e.bytes[1] === 7 && volumes.has(channel)) continue;
      out.push({ tick: ms < from ? 0 : place(ms), bytes: e.bytes });
    }
    tracks.push(out);
    yield;
  }
  const head = [
    { tick: 0, bytes: Uint8Array.of(0xff, 0x51, 3, 0x07, 0xa1, 0x20) },
    { tick: 0, bytes: Uint8Array.of(0xff, 0x58, 4, 4, 2, 24, 8) },
  ];
  for (const channel of [...channels].sort((a, b) => a - b)) {
    if (channel === kDrumChannel) continue;
    head.push({ tick: 0, bytes: Uint8Array.of(0xc0 | channel, programs.get(channel) ?? kPiano) });
  }
  for (const [channel, volume] of volumes) {
    head.push({ tick: 0, bytes: Uint8Array.of(0xb0 | channel, 7, Math.max(0, Math.min(127, Math.round(volume)))) });
  }
  const clickTrack = [];
  if (!muted.has(kDrumChannel)) {
    for (const c of clicks) {
      let tick;
      if (c.ms < 0) tick = Math.round(c.ms) + shift;
      else if (c.ms >= from) tick = place(c.ms);
      else continue;
      if (tick < 0) continue;
      clickTrack.push({ tick, bytes: Uint8Array.of(0x90 | kDrumChannel, c.key, 100) });
      clickTrack.push({ tick: tick + 60, bytes: Uint8Array.of(0x90 | kDrumChannel, c.key, 0) });
    }
  }
  let last = Math.max(shift, place(endMs));
  for (const t of [...tracks, clickTrack]) for (const e of t) last = Math.max(last, e.tick);
  head.push({ tick: last, bytes: Uint8Array.of(0xff, 0x2f, 0) });
  return yield* writeSteps({ ticksPerQuarter: 500, tracks: [head, ...tracks, clickTrack] });
}

// The notes of a MIDI as [{channel, key, on, off}] in ms, for checks.
export function notesOf(bytes) {
  const midi = readMidi(bytes);
  const msOf = tickClock(midi);
  const open = new Map();
  const out = [];
  for (const track of midi.tracks) {
    for (const e of track) {
      const kind = e.bytes[0] & 0xf0;
      const channel = e.bytes[0] & 0x0f;
      if (kind !== 0x80 && kind !== 0x90) continue;
      const key = `${channel}:${e.bytes[1]}`;
      if (kind === 0x90 && e.bytes[2] > 0) {
        const note = { channel, key: e.bytes[1], on: msOf(e.tick), off: Infinity };
        open.set(key, note);
        out.push(note);
      } else if (open.has(key)) {
        open.get(key).off = msOf(e.tick);
        open.delete(key);
      }
    }
  }
  return out.sort((a, b) => a.on - b.on || a.channel - b.channel || a.key - b.key);
}
