import assert from 'node:assert/strict';
import { test } from 'node:test';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { pageModule } from './page.mjs';

const { composeMidi, kChoirAahs } = await pageModule('midi.mjs');
const { clicks, Timeline, baseId } = await pageModule('timeline.mjs');
const { generatedPianoBank, kGeneratedRoots } = await pageModule('sf2.mjs');
// The synthesiser's own readers check what the page writes.
const core = await import(pathToFileURL(join(process.env.CHORVALE_NPM, 'spessasynth_core/dist/index.js')).href);

// A MIDI file written out by hand: 120 ticks a quarter, one quarter a
// second (1,000,000 µs), a tempo of two quarters a second from tick 360;
// channel 0 plays C4 over ticks 0-120 and D4 over 240-360, channel 1 G2
// over 0-480.
function handMidi() {
  const track = (bytes) => [0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, bytes.length, ...bytes];
  const t0 = [0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40, 0x82, 0x68, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0xff, 0x2f, 0x00];
  const t1 = [0x00, 0xc0, 0x05, 0x00, 0x90, 60, 90, 0x78, 0x80, 60, 0, 0x78, 0x90, 62, 90, 0x78, 0x90, 62, 0, 0x00, 0xff, 0x2f, 0x00];
  const t2 = [0x00, 0x91, 43, 90, 0x83, 0x60, 0x81, 43, 0, 0x00, 0xff, 0x2f, 0x00];
  return Uint8Array.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 3, 0, 120, ...track(t0), ...track(t1), ...track(t2)]);
}

// [channel, key, start s, length s] of every note, as the synthesiser reads them.
function notesOf(bytes) {
  const midi = core.BasicMIDI.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  const out = [];
  midi.getNoteTimes().forEach((list, channel) => {
    for (const n of list) out.push([channel, n.midiNote, Math.round(n.start * 1000) / 1000, Math.round(n.length * 1000) / 1000]);
  });
  return out.sort((a, b) => a[2] - b[2] || a[0] - b[0] || a[1] - b[1]);
}

test('the playback MIDI: a count-in bar, then the score on a millisecond clock', () => {
  const countIn = [-2000, -1500, -1000, -500].map((ms, k) => ({ ms, key: k ? 77 : 76 }));
  const bytes = composeMidi(handMidi(), { countInMs: 2000, clicks: countIn, endMs: 4000 });
  assert.deepEqual(notesOf(bytes), [
    [9, 76, 0, 0.06], [9, 77, 0.5, 0.06], [9, 77, 1, 0.06], [9, 77, 1.5, 0.06],
    [0, 60, 2, 1], [1, 43, 2, 3.5], [0, 62, 4, 1],
  ]);
});

test('a play from the middle: a note sounding there starts there, earlier ones are dropped', () => {
  const bytes = composeMidi(handMidi(), { fromMs: 500, countInMs: 0 });
  assert.deepEqual(notesOf(bytes), [[0, 60, 0, 0.5], [1, 43, 0, 3], [0, 62, 1.5, 1]]);
});

test('muted channels are left out, and every part channel gets its program', () => {
  const bytes = composeMidi(handMidi(), { muted: new Set([1]), programs: new Map([[0, kChoirAahs]]) });
  assert.deepEqual(notesOf(bytes).map((n) => n.slice(0, 2)), [[0, 60], [0, 62]]);
  const midi = core.BasicMIDI.fromArrayBuffer(bytes.buffer);
  const programs = [];
  for (const t of midi.tracks) for (const e of t.events) if ((e.statusByte & 0xf0) === 0xc0) programs.push([e.statusByte & 15, e.data[0]]);
  assert.deepEqual(programs.sort(), [[0, 52], [1, 0]]);
});

test('a transposition moves the melodic keys, never the clicks, and drops a key moved off the keyboard', () => {
  const countIn = [{ ms: -500, key: 76 }];
  const cases = [
    // transpose, [channel, key] of every note in time order
    [2, [[9, 76], [0, 62], [1, 45], [0, 64]]],
    [-12, [[9, 76], [0, 48], [1, 31], [0, 50]]],
    [0, [[9, 76], [0, 60], [1, 43], [0, 62]]],
    // D4 (62) + 66 is 128: off the keyboard; C4 and G2 land on 126 and 109.
    [66, [[9, 76], [0, 126], [1, 109]]],
    [-44, [[9, 76], [0, 16], [0, 18]]],
  ];
  for (const [transpose, want] of cases) {
    const bytes = composeMidi(handMidi(), { countInMs: 500, clicks: countIn, transpose });
    assert.deepEqual(notesOf(bytes).map((n) => n.slice(0, 2)), want, `transpose ${transpose}`);
  }
  // The timing stays: D4 + 2 still starts 2 s after the count-in.
  assert.deepEqual(notesOf(composeMidi(handMidi(), { transpose: 2 })).at(-1), [0, 64, 2, 1]);
});

test('count-in and metronome clicks follow the meter and the tempo', () => {
  // Bars of 4/4 at ♩ = 120 (2 s), then one of 3/4, then a pickup of one beat.
  const timemap = [
    { tstamp: 0, qstamp: 0, tempo: 120, measureOn: 'ms0', on: ['nt0'] },
    { tstamp: 2000, qstamp: 4, measureOn: 'ms1', off: ['nt0'] },
    { tstamp: 3500, qstamp: 7, measureOn: 'ms2' },
    { tstamp: 4000, qstamp: 8 },
  ];
  const measures = [{ number: '1', beats: 4, beatType: 4 }, { number: '2', beats: 3, beatType: 4 }, { number: '3', beats: 4, beatType: 4 }];
  const timeline = new Timeline(timemap);
  const got = clicks(timeline, measures, { countIn: true, metronome: true });
  assert.equal(got.countInMs, 2000);
  assert.deepEqual(got.clicks.map((c) => [c.ms, c.key]), [
    [-2000, 76], [-1500, 77], [-1000, 77], [-500, 77],
    [0, 76], [500, 77], [1000, 77], [1500, 77],
    [2000, 76], [2500, 77], [3000, 77],
    [3500, 76],
  ]);
  // In 6/8 at ♩ = 90 a count-in bar has six eighth-note clicks of a third of a second.
  const six = clicks(new Timeline([{ tstamp: 0, tempo: 90, measureOn: 'ms0' }, { tstamp: 2000 }]), [{ number: '1', beats: 6, beatType: 8 }]);
  assert.deepEqual(six.clicks.map((c) => Math.round(c.ms)), [-2000, -1667, -1333, -1000, -667, -333]);
});

test('the time line: what sounds when, the bars, and a position kept across a shorter score', () => {
  const timemap = [
    { tstamp: 0, tempo: 60, measureOn: 'ms0', on: ['nt0', 'nt1', 'nt2'] },
    { tstamp: 500, off: ['nt0'], on: ['nt3'] },
    { tstamp: 1000, measureOn: 'ms1', off: ['nt1', 'nt3'], on: ['nt4'] },
    { tstamp: 2000, measureOn: 'ms0-rend2', off: ['nt2', 'nt4'], on: ['nt0-rend2'] },
    { tstamp: 3000, off: ['nt0-rend2'] },
  ];
  const grace = new Set([1]);
  const t = new Timeline(timemap, (k) => grace.has(k));
  const cases = [[0, [0, 2]], [499, [0, 2]], [500, [2, 3]], [1500, [2, 4]], [2500, [0]], [3000, []]];
  for (const [ms, want] of cases) assert.deepEqual(t.soundingAt(ms), want, String(ms));
  assert.equal(baseId('nt12-rend2'), 'nt12');
  assert.deepEqual([-1, 0, 999, 1000, 2999].map((ms) => t.barAt(ms)), [-1, 0, 0, 1, 2]);
  assert.deepEqual(t.place(2250), { bar: 2, offset: 250 });
  // As the engraver's worker hands it over.
  const handed = Timeline.unpack(t.pack().packed);
  for (const [ms, want] of cases) assert.deepEqual(handed.soundingAt(ms), want, `handed over, ${ms}`);
  // The replacement ends earlier: bar 2 is gone, its offset is held at the end.
  const shorter = new Timeline(timemap.slice(0, 3).concat([{ tstamp: 1800, off: ['nt2', 'nt4'] }]));
  assert.equal(shorter.timeOf({ bar: 2, offset: 250 }), 1800);
  assert.equal(shorter.timeOf({ bar: 1, offset: 900 }), 1800);
  assert.equal(shorter.timeOf({ bar: 1, offset: 300 }), 1300);
});

test('the page\'s own piano is a bank of one preset, bank 0 program 0, covering every key', () => {
  const bank = core.SoundBankLoader.fromArrayBuffer(generatedPianoBank({ seconds: 0.2 }).buffer);
  assert.equal(bank.presets.length, 1);
  assert.equal(bank.presets[0].program, 0);
  assert.equal(bank.presets[0].bankMSB, 0);
  assert.deepEqual(bank.samples.map((s) => s.originalKey), kGeneratedRoots);
  assert.deepEqual(kGeneratedRoots.includes(69), true, 'A4 plays its own sample');
  const zones = bank.instruments[0].zones.map((z) => [z.keyRange.min, z.keyRange.max]);
  assert.equal(zones[0][0], 0);
  assert.equal(zones[zones.length - 1][1], 127);
  for (let k = 1; k < zones.length; k++) assert.equal(zones[k][0], zones[k - 1][1] + 1, 'the zones leave no key out');
});

test('the song made in steps is the song made at once', async () => {
  const { composeMidiInSteps } = await pageModule('midi.mjs');
  const countIn = [-2000, -1500, -1000, -500].map((ms, k) => ({ ms, key: k ? 77 : 76 }));
  const options = { countInMs: 2000, clicks: countIn, endMs: 4000, fromMs: 500, transpose: 2 };
  // A pause at every step, and none.
  for (const stepMs of [-1, Infinity]) {
    let pauses = 0;
    const pause = () => Promise.resolve(pauses++);
    assert.deepEqual(await composeMidiInSteps(handMidi(), options, pause, stepMs), composeMidi(handMidi(), options));
    assert.equal(pauses > 0, stepMs < 0);
  }
});
