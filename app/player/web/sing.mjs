// Singing with the page: the microphone's samples as the application
// pushes them, their pitch frames, and which of the part's notes the
// singer performed.

export const kFrame = 2048;
export const kHop = 512;
export const kClarity = 0.85;
export const kLevelDb = -45;
export const kCents = 50;

// The samples of one batch: 32-bit floats, little-endian, in base64; null
// for a text that is not base64 or not a whole number of samples. Samples
// that are not finite are left out.
export function decodeSamples(base64) {
  if (typeof base64 !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(base64) || base64.length % 4 !== 0) return null;
  let bytes;
  try {
    bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
  if (bytes.length % 4 !== 0) return null;
  const view = new DataView(bytes.buffer);
  const out = new Float32Array(bytes.length / 4);
  let n = 0;
  for (let i = 0; i < out.length; i++) {
    const v = view.getFloat32(i * 4, true);
    if (Number.isFinite(v)) out[n++] = v;
  }
  return out.subarray(0, n);
}

export function validRate(rate) {
  return typeof rate === 'number' && Number.isFinite(rate) && rate > 0;
}

export function midiOf(hz) {
  return 69 + 12 * Math.log2(hz / 440);
}

// Pitch frames of the pushed samples: at most a batch's last second is
// analysed, and a change of rate starts afresh. A batch ends on the
// playing clock at its arrival, less the input lag; while that clock keeps
// pace with the wall clock, a batch that comes later than the samples
// before it allow is placed right after them instead, so that a delivery
// held up (a busy page, a busy host) keeps its samples' own spacing.
// `detect(frame, rate)` gives [hz, clarity].
export const kSteadyMs = 40;

export class PitchFrames {
  constructor(detect) {
    this.detect = detect;
    this.rate = 0;
    this.tail = new Float32Array(0);
    this.frames = []; // {t (ms on the score's clock), midi, voiced}
    this.endMs = null; // where the last batch was placed
    this.offsetMs = null; // the playing clock less the wall clock at the last batch
  }

  // `endMs`: where the batch's last sample falls on the playing clock, by
  // its arrival; `wallMs`: the wall clock then (by default the playing
  // clock itself).
  push(samples, rate, endMs, wallMs = endMs) {
    if (rate !== this.rate) {
      this.rate = rate;
      this.tail = new Float32Array(0);
      this.endMs = null;
    }
    const offset = endMs - wallMs;
    // A batch of a second or more may follow samples the host dropped.
    const steady = this.endMs !== null && Math.abs(offset - this.offsetMs) <= kSteadyMs && samples.length < rate;
    this.offsetMs = offset;
    const end = steady ? Math.min(endMs, this.endMs + (samples.length / rate) * 1000) : endMs;
    this.endMs = end;
    const keep = samples.length > rate ? samples.subarray(samples.length - Math.floor(rate)) : samples;
    const all = new Float32Array(this.tail.length + keep.length);
    all.set(this.tail);
    all.set(keep, this.tail.length);
    let start = 0;
    const made = [];
    for (; start + kFrame <= all.length; start += kHop) {
      const frame = all.subarray(start, start + kFrame);
      let sum = 0;
      for (const v of frame) sum += v * v;
      const db = 10 * Math.log10(sum / kFrame + 1e-20);
      const [hz, clarity] = this.detect(frame, rate);
      const centre = start + kFrame / 2;
      const t = end - ((all.length - centre) / rate) * 1000;
      const voiced = clarity >= kClarity && db > kLevelDb && hz > 0;
      made.push({ t, midi: voiced ? midiOf(hz) : null, voiced });
    }
    this.tail = all.slice(start);
    this.frames.push(...made);
    return made;
  }
}

// The notes the singer sings: the chosen part's notes, a tie's notes as one,
// rests and grace notes left out, each with its window in ms on the playing
// clock (the time line's ms over the tempo) and its target (the written
// pitch plus the transposition). `notes` are the chosen notes with their
// time line onsets and offsets: [{ordinal, pitch, on, off, tieStart, tieStop}].
export function singersNotes(notes, { tempo = 1, transpose = 0 } = {}) {
  const out = [];
  for (const n of [...notes].sort((a, b) => a.on - b.on)) {
    const prev = out[out.length - 1];
    if (n.tieStop && prev && prev.tied && prev.target === n.pitch + transpose) {
      prev.off = n.off / tempo;
      prev.tied = n.tieStart;
      continue;
    }
    out.push({ ordinal: n.ordinal, target: n.pitch + transpose, on: n.on / tempo, off: n.off / tempo, tied: n.tieStart });
  }
  return out.map(({ tied, ...n }) => n);
}

// Whether a frame sings a target: within 50 cents of it, or of it an
// octave up or down.
export function inTune(midi, target) {
  return [target, target - 12, target + 12].some((t) => Math.abs(midi - t) * 100 <= kCents);
}

// Which notes were performed: voiced frames in tune covering at least half
// of a note's window (each frame standing for one hop). `excluded`: the
// ordinals not counted (the page's own sound could be heard). Gives the
// set of performed ordinals.
export function performed(notes, frames, rate, excluded = new Set()) {
  const hopMs = (kHop / rate) * 1000;
  const done = new Set();
  for (const n of notes) {
    if (excluded.has(n.ordinal)) continue;
    const length = n.off - n.on;
    if (length <= 0) continue;
    let covered = 0;
    for (const f of frames) if (f.voiced && f.t >= n.on && f.t < n.off && inTune(f.midi, n.target)) covered += hopMs;
    if (covered >= length / 2) done.add(n.ordinal);
  }
  return done;
}

// A voice test's reading from the frames of the two glides: the lowest
// and highest pitches held steady (within 50 cents for 0.3 s), the
// comfortable range and the line; null with under 1 s of voiced glide.
export const kLines = { S: [60, 81], A: [53, 74], T: [48, 69], B: [40, 64] };

export function voiceLine([low, high]) {
  let best = null;
  for (const [line, [a, b]] of Object.entries(kLines)) {
    const share = Math.max(0, Math.min(high, b) - Math.max(low, a)) / Math.max(1e-9, high - low);
    const middle = Math.abs((a + b) / 2 - (low + high) / 2);
    if (!best || share > best.share + 1e-9 || (Math.abs(share - best.share) <= 1e-9 && middle < best.middle)) best = { line, share, middle };
  }
  return best.line;
}

export function voiceReading(frames, rate) {
  const hopMs = (kHop / rate) * 1000;
  const voiced = frames.filter((f) => f.voiced);
  if (voiced.length * hopMs < 1000) return null;
  const held = [];
  const need = Math.ceil(300 / hopMs);
  for (let i = 0; i + need <= voiced.length; i++) {
    const run = voiced.slice(i, i + need);
    const lo = Math.min(...run.map((f) => f.midi));
    const hi = Math.max(...run.map((f) => f.midi));
    if ((hi - lo) * 100 <= kCents * 2) held.push(run.reduce((s, f) => s + f.midi, 0) / run.length);
  }
  if (!held.length) return null;
  const low = Math.min(...held);
  const high = Math.max(...held);
  const span = high - low;
  const comfortable = [low + 0.2 * span, high - 0.2 * span];
  return { low, high, comfortable, line: voiceLine(comfortable) };
}
