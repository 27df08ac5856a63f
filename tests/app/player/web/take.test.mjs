import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { Take, wavBytes, takeName, resample, mixIn, kTakeRate } = await pageModule('take.mjs');

test('a take exports as a mono 16-bit WAV at 24 kHz with every sample', () => {
  const take = new Take();
  // One second at 48 kHz in three batches: 24,000 samples kept.
  for (const n of [16000, 16000, 16000]) take.append(new Float32Array(n).fill(0.5), 48000);
  assert.equal(take.length, 24000);
  const bytes = wavBytes(take.samples());
  const v = new DataView(bytes.buffer);
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  assert.deepEqual(
    [tag(0), v.getUint32(4, true), tag(8), tag(12), v.getUint32(16, true), v.getUint16(20, true), v.getUint16(22, true), v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true), v.getUint16(34, true), tag(36), v.getUint32(40, true)],
    ['RIFF', 36 + 48000, 'WAVE', 'fmt ', 16, 1, 1, 24000, 48000, 2, 16, 'data', 48000]);
  assert.equal(bytes.length, 44 + 48000);
  // 0.5 as a 16-bit sample: 0.5 × 32767, rounded.
  assert.equal(v.getInt16(44, true), 16384);
  assert.equal(v.getInt16(44 + 2 * 23999, true), 16384);
});

test('a take keeps its last ten minutes; an empty one has no samples', () => {
  const take = new Take();
  assert.equal(take.samples().length, 0);
  const minute = new Float32Array(kTakeRate * 60);
  for (let k = 0; k < 11; k++) take.append(minute.fill(k / 20), kTakeRate);
  assert.equal(take.length, kTakeRate * 600);
  const s = take.samples();
  // The first minute (zeros) went; the second (0.05) leads.
  assert.equal(s[0], Math.round(0.05 * 0x7fff));
  assert.equal(s[s.length - 1], Math.round(0.5 * 0x7fff));
});

test('resampling keeps a tone\'s length and level; mixing halves both sides', () => {
  const tone = Float32Array.from({ length: 48000 }, (_, i) => Math.sin((2 * Math.PI * 440 * i) / 48000));
  const half = resample(tone, 48000);
  assert.equal(half.length, 24000);
  const peak = Math.max(...half.map(Math.abs));
  assert.ok(peak > 0.99 && peak <= 1, `peak ${peak}`);
  // Halves: 0.5 + 0.5, -1 + 0 and 0 - 1, each over two.
  const voice = Int16Array.from([0x4000, -0x8000, 0]);
  assert.deepEqual([...mixIn(voice, Float32Array.from([0.5, 0, -1]), kTakeRate)], [16384, -16383, -16383]);
});

test('the file name: title, part and local time, with no "/" and no leading "."', () => {
  const when = new Date(2026, 2, 7, 9, 5);
  const cases = [
    ['Morning Hymn', 'Alto', 'Morning Hymn - Alto - 2026-03-07 09.05.wav'],
    ['AC/DC', 'Bass', 'AC-DC - Bass - 2026-03-07 09.05.wav'],
    ['.hidden', 'Tenor 1', 'hidden - Tenor 1 - 2026-03-07 09.05.wav'],
    ['', '', 'Take - All parts - 2026-03-07 09.05.wav'],
  ];
  for (const [title, part, want] of cases) assert.equal(takeName(title, part, when), want);
});
