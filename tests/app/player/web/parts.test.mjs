import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { chosenNotes, isVoicePart, resolvePart, voiceLines } = await pageModule('parts.mjs');
const { vowelOf } = await pageModule('vowels.mjs');
const { clampTempo, clampTranspose, transposeOption } = await pageModule('settings.mjs');

test('voice names in English, German, Latin and Italian', () => {
  const cases = [
    ['Soprano', ['S'], null], ['S.', ['S'], null], ['Sopran', ['S'], null], ['Cantus', ['S'], null], ['Soprani', ['S'], null],
    ['Alto', ['A'], null], ['Alt', ['A'], null], ['Altus', ['A'], null], ['Contralto', ['A'], null],
    ['Tenor', ['T'], null], ['Tenore', ['T'], null], ['T.', ['T'], null],
    ['Bass', ['B'], null], ['Bassus', ['B'], null], ['Basso', ['B'], null], ['Baß', ['B'], null],
    ['Soprano 1', ['S'], 1], ['Soprano II', ['S'], 2], ['S2', ['S'], 2], ['Sopran I', ['S'], 1],
    ['S. A.', ['S', 'A'], null], ['Sopran/Alt', ['S', 'A'], null], ['Tenor & Bass', ['T', 'B'], null], ['SATB', ['S', 'A', 'T', 'B'], null],
    ['Solo Soprano', ['S'], null],
  ];
  for (const [name, lines, number] of cases) {
    const v = voiceLines(name);
    assert.deepEqual(v?.lines, lines, name);
    assert.equal(v?.number ?? null, number, name);
  }
  for (const name of ['Piano', 'Organ', 'Soprano Saxophone', '', 'Violin 1', 'TS']) assert.equal(voiceLines(name), null, name);
  assert.equal(isVoicePart({ name: 'Piano', hasLyrics: true }), true, 'a part with lyrics is sung');
  assert.equal(isVoicePart({ name: 'Piano', hasLyrics: false }), false);
  assert.equal(isVoicePart({ name: '', abbreviation: 'A.', hasLyrics: false }), true);
});

test('a part is named by its id, a line letter with divisi, or its name, in that order', () => {
  const satb = [
    { id: 'P1', name: 'Soprano' }, { id: 'P2', name: 'Alto' }, { id: 'P3', name: 'Tenor' }, { id: 'P4', name: 'Bass' },
  ];
  const divided = [
    { id: 'P1', name: 'Sopran 1' }, { id: 'P2', name: 'Sopran 2' }, { id: 'P3', name: 'Alt' }, { id: 'P4', name: 'B' },
  ];
  const shared = [{ id: 'P1', name: 'S. A.' }, { id: 'P2', name: 'Tenor/Bass' }, { id: 'A', name: 'Organ' }];
  const cases = [
    [satb, 'P3', 'upper', { index: 2, pick: null }],
    [satb, 'A', 'upper', { index: 1, pick: 'top' }],
    [satb, 'A', 'lower', { index: 1, pick: 'bottom' }],
    [satb, 'bass', 'upper', { index: 3, pick: null }],
    [satb, 'alto', 'lower', { index: 1, pick: null }],
    [divided, 'S', 'upper', { index: 0, pick: null }],
    [divided, 'S', 'lower', { index: 1, pick: null }],
    [divided, 'SOPRAN 2', 'upper', { index: 1, pick: null }],
    [divided, 'B', 'upper', { index: 3, pick: 'top' }],
    [shared, 'S', 'upper', { index: 0, pick: 'top' }],
    [shared, 'A', 'lower', { index: 2, pick: null }], // the id "A" comes first
    [shared, 'B', 'upper', { index: 1, pick: 'bottom' }],
    [shared, 'T', 'lower', { index: 1, pick: 'top' }],
    [satb, 'Piano', 'upper', null],
    [satb, '', 'upper', null],
    [[], 'S', 'upper', null],
  ];
  for (const [parts, wanted, divisi, want] of cases) assert.deepEqual(resolvePart(parts, wanted, divisi), want, `${wanted} ${divisi}`);
});

test('a half of a shared staff is the top or bottom note at each onset', () => {
  const n = (ordinal, pitch, onset, extra = {}) => ({ ordinal, part: 0, measureIndex: 0, pitch, onset, rest: false, grace: false, voice: '1', ...extra });
  const chords = [n(0, 72, 0), n(1, 64, 0), n(2, 74, 1), n(3, 65, 1), n(4, 76, 2), n(5, -1, 3, { rest: true }), n(6, 79, 3, { grace: true })];
  assert.deepEqual(chosenNotes(chords, { index: 0, pick: 'top' }), [0, 2, 4]);
  assert.deepEqual(chosenNotes(chords, { index: 0, pick: 'bottom' }), [1, 3, 4]);
  assert.deepEqual(chosenNotes(chords, { index: 0, pick: null }), [0, 1, 2, 3, 4]);
  // Two voices: the lower voice holds while the upper moves.
  const voices = [n(0, 72, 0), n(1, 74, 1), n(2, 60, 0, { voice: '2' })];
  assert.deepEqual(chosenNotes(voices, { index: 0, pick: 'bottom' }), [2]);
  assert.deepEqual(chosenNotes(voices, { index: 0, pick: 'top' }), [0, 1]);
  assert.deepEqual(chosenNotes(chords, null), []);
});

test('a syllable is sung on its first vowel, "y" as "i"', () => {
  const cases = [['Glo-', 'o'], ['ri-', 'i'], ['a', 'a'], ['Kyr-', 'i'], ['ie', 'i'], ['Christ', 'i'], ['Ælf', 'a'], ['été', 'e'], ['hmm', 'a'], ['', 'a']];
  for (const [syllable, vowel] of cases) assert.equal(vowelOf(syllable), vowel, syllable);
});

test('transposition and tempo stay within their ranges', () => {
  const transpose = [[13, 12], [-13, -12], [1.5, 2], [-2.5, -3], [0.4, 0], [Number.NaN, 0], [Infinity, 0], ['3', 3], [null, 0]];
  for (const [value, want] of transpose) assert.equal(clampTranspose(value), want, String(value));
  const tempo = [[Number.NaN, 1], [2, 1.2], [0.1, 0.4], [0.75, 0.75], [Infinity, 1], [undefined, 1], ['0.5', 0.5]];
  for (const [value, want] of tempo) assert.equal(clampTempo(value), want, String(value));
  assert.deepEqual([2, -3, 0].map(transposeOption), ['+2', '-3', '']);
});
