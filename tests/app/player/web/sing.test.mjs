import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { decodeSamples, validRate, singersNotes, performed, voiceLine, kHop, kFrame, PitchFrames } = await pageModule('sing.mjs');

const rate = 48000;
const hopMs = (kHop / rate) * 1000;
// Voiced frames at `midi` over [from, to) ms, one a hop.
const frames = (midi, from, to) => {
  const out = [];
  for (let t = from; t < to; t += hopMs) out.push({ t, midi, voiced: true });
  return out;
};

test('a note is performed when in-tune frames cover half its window', () => {
  const notes = singersNotes([{ ordinal: 0, pitch: 72, on: 0, off: 1000 }]);
  const cases = [
    ['in tune', frames(72, 0, 1000), true],
    ['40 cents sharp', frames(72.4, 0, 1000), true],
    ['60 cents sharp', frames(72.6, 0, 1000), false],
    ['an octave below', frames(60, 0, 1000), true],
    ['exactly half held', frames(72, 0, 500 + hopMs / 2), true],
    ['49% held', frames(72, 0, 490), false],
    ['unvoiced frames', frames(72, 0, 1000).map((f) => ({ ...f, voiced: false })), false],
  ];
  for (const [name, f, want] of cases) assert.equal(performed(notes, f, rate).has(0), want, name);
});

test('the notes sung: ties joined, at the tempo, transposed', () => {
  const chosen = [
    { ordinal: 4, pitch: 67, on: 1000, off: 3000, tieStart: true },
    { ordinal: 5, pitch: 67, on: 3000, off: 4000, tieStop: true },
    { ordinal: 6, pitch: 69, on: 4000, off: 5000 },
  ];
  assert.deepEqual(singersNotes(chosen), [{ ordinal: 4, target: 67, on: 1000, off: 4000 }, { ordinal: 6, target: 69, on: 4000, off: 5000 }]);
  const slow = singersNotes(chosen, { tempo: 0.5, transpose: 2 });
  assert.deepEqual(slow, [{ ordinal: 4, target: 69, on: 2000, off: 8000 }, { ordinal: 6, target: 71, on: 8000, off: 10000 }]);
  // Sung at half tempo and two semitones up: both count; the written pitch does not.
  assert.deepEqual([...performed(slow, [...frames(69, 2000, 8000), ...frames(71, 8000, 10000)], rate)], [4, 6]);
  assert.equal(performed(slow, frames(67, 2000, 8000), rate).size, 0);
  // A tie held only through its first note's window is under half of it.
  assert.equal(performed(singersNotes(chosen), frames(67, 1000, 2400), rate).size, 0);
  // Notes the page's own sound could have sung are not counted.
  assert.equal(performed(singersNotes(chosen), frames(67, 1000, 4000), rate, new Set([4])).size, 0);
});

test('the pushed samples: whole floats in base64 at a real rate', () => {
  const floats = new Float32Array([0.5, -0.25, Number.NaN, 1]);
  const base64 = Buffer.from(floats.buffer).toString('base64');
  assert.deepEqual([...decodeSamples(base64)], [0.5, -0.25, 1], 'a sample that is not finite is left out');
  for (const bad of ['***', 'AAA', Buffer.from([1, 2, 3]).toString('base64'), 42, null]) assert.equal(decodeSamples(bad), null, String(bad));
  assert.deepEqual([48000, 0, -1, Number.NaN, Infinity, '48000'].map(validRate), [true, false, false, false, false, false]);
});

test('the voice test\'s line holds most of the comfortable range', () => {
  const cases = [[[62, 76], 'S'], [[55, 70], 'A'], [[50, 64], 'T'], [[43, 58], 'B']];
  for (const [range, line] of cases) assert.equal(voiceLine(range), line, JSON.stringify(range));
});

// Batches of 100 ms (4,800 samples) that the application sends as they
// come; each is [its samples, the playing clock at its arrival, the wall
// clock then]. `ends` are where each batch's last sample is placed.
test('a batch that comes late is placed after the samples before it while the clock keeps pace', () => {
  const tone = (n) => new Float32Array(n).fill(0.5);
  const cases = [
    ['on time', [[4800, 100, 100], [4800, 200, 200], [4800, 300, 300]], [100, 200, 300]],
    // Three batches held up and then sent together.
    ['held up', [[4800, 100, 100], [4800, 200, 200], [4800, 600, 600], [4800, 605, 605], [4800, 610, 610]], [100, 200, 300, 400, 500]],
    ['the first one late', [[4800, 250, 250], [4800, 260, 260], [4800, 300, 300]], [250, 260, 300]],
    // The playing clock 2 s ahead of the wall clock, as after a seek.
    ['ahead of the wall clock', [[4800, 2100, 100], [4800, 2500, 500], [4800, 2510, 510]], [2100, 2200, 2300]],
    // The clock waits (a count-in), then runs: each batch at its arrival
    // until it keeps pace again.
    ['the clock waiting', [[4800, 0, 100], [4800, 0, 200], [4800, 50, 350], [4800, 150, 450], [4800, 400, 700]], [0, 0, 50, 150, 250]],
    // The clock set back by 900 ms: the batch follows it.
    ['the clock set back', [[4800, 700, 700], [4800, 800, 800], [4800, 0, 900], [4800, 100, 1000]], [700, 800, 0, 100]],
    // A whole second may follow samples the host dropped.
    ['a whole second', [[4800, 100, 100], [48000, 1700, 1700]], [100, 1700]],
  ];
  for (const [name, batches, ends] of cases) {
    const f = new PitchFrames(() => [440, 1]);
    const placed = batches.map(([n, clock, wall]) => (f.push(tone(n), rate, clock, wall), f.endMs));
    assert.deepEqual(placed, ends, name);
  }
  // Held up, the frames keep their spacing: a frame each hop from the
  // first frame's centre, 1,024 samples after the first sample at 0 ms.
  const f = new PitchFrames(() => [440, 1]);
  for (const [clock, wall] of [[100, 100], [200, 200], [600, 600], [605, 605], [610, 610]]) f.push(tone(4800), rate, clock, wall);
  assert.equal(f.frames.length, Math.floor((5 * 4800 - kFrame) / kHop) + 1);
  f.frames.forEach((frame, i) => assert.ok(Math.abs(frame.t - ((kFrame / 2 + i * kHop) / rate) * 1000) < 1e-6, `frame ${i} at ${frame.t}`));
});
