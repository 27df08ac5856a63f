import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { queryPairs, readOpening } = await pageModule('query.mjs');

test('the query is split by hand: "+" stays a plus, a bad escape keeps its text', () => {
  const cases = [
    ['?open=off&lyrics=1', [['open', 'off'], ['lyrics', '1']]],
    ['?part=Soprano+1', [['part', 'Soprano+1']]],
    ['?part=Soprano%201', [['part', 'Soprano 1']]],
    ['?v=a%20b%26c', [['v', 'a b&c']]],
    ['?bad=%E0%A4%A&x=%zz', [['bad', '%E0%A4%A'], ['x', '%zz']]],
    ['?eq=a=b=c', [['eq', 'a=b=c']]],
    ['?flag&&empty=', [['flag', ''], ['empty', '']]],
    ['?state=chorvale%3A%2F%2Fplayer%2Fmodules%2Fk.json', [['state', 'chorvale://player/modules/k.json']]],
    ['', []],
  ];
  for (const [search, pairs] of cases) assert.deepEqual(queryPairs(search), pairs, search);
});

test('the opening record reads the keys the page gives meaning to', () => {
  // The address of an opening to learn fragment A at rung 3, with the
  // developer's switches appended at the end.
  const o = readOpening('?open=off&lyrics=1&style=d&input=mic&transpose=-2&plan=learn&fragment=A&rung=3'
    + '&state=chorvale%3A%2F%2Fplayer%2Fmodules%2Fk.json&debug=&tempo=0.5&nav=native&platform=mac&custom=7');
  assert.equal(o.open, false);
  assert.equal(o.lyrics, true);
  assert.equal(o.style, 'd');
  assert.equal(o.input, 'voice', 'an input this page does not know is its default');
  assert.equal(o.transpose, -2);
  assert.equal(o.plan, 'learn');
  assert.equal(o.fragment, 'A');
  assert.equal(o.rung, 3);
  assert.equal(o.state, 'chorvale://player/modules/k.json');
  assert.equal(o.tempo, 0.5);
  assert.equal(o.nav, 'native');
  assert.equal(o.platform, 'mac');
  assert.equal(o.keys.get('debug'), '');
  assert.equal(o.keys.get('custom'), '7', 'extra keys are kept by name');
});

test('switches and their defaults', () => {
  const cases = [
    ['', { open: false, lyrics: true, sound: 'recorded', layers: 4, voices: 'piano', vowels: 'words', at: null, transpose: null, tempo: null, divisi: 'upper' }],
    ['?open=on&lyrics=0', { open: true, lyrics: false }],
    ['?sound=generated&layers=2&voices=vocal&vowels=ah', { sound: 'generated', layers: 2, voices: 'vocal', vowels: 'ah' }],
    ['?at=12.5&divisi=lower&input=listen', { at: 12.5, divisi: 'lower', input: 'listen' }],
    ['?transpose=1.5&tempo=abc&at=', { transpose: null, tempo: null, at: null }],
    ['?tempo=0.8&tempo=1.25', { tempo: 1.25 }],
  ];
  for (const [search, want] of cases) {
    const o = readOpening(search);
    for (const [k, v] of Object.entries(want)) assert.equal(o[k], v, `${search}: ${k}`);
  }
});
