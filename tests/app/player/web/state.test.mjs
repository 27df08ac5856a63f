import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { EchoWait, readStateDocument } = await pageModule('state.mjs');

const piece = { id: 'D6E2B0A4-0000-4000-8000-000000000001', name: 'Morning Hymn', scoreUrl: 'chorvale://player/catalog/Hymn.musicxml' };

test('state documents of every version read leniently', () => {
  const v4 = {
    account: { profile: { divisi: 'upper', line: 'A', source: 'voiceTest' }, xp: 120 },
    piece: { ...piece, plate: 'chorvale://player/catalog/Hymn.plate.json' },
    plan: null, plays: 3, session: null,
    settings: { dress: 'lesson/paper', input: 'voice', part: null, tempo: 1, transpose: 0 },
    v: 4,
    voice: { comfortable: [50, 62], high: 67, line: 'A', low: 45 },
  };
  const cases = [
    ['v4 as written', v4, (d) => {
      assert.equal(d.account.xp, 120);
      assert.equal(d.account.profile.line, 'A');
      assert.equal(d.piece.plate, 'chorvale://player/catalog/Hymn.plate.json');
      assert.deepEqual(d.voice, { low: 45, high: 67, comfortable: [50, 62], line: 'A' });
      assert.equal(d.settings.part, null);
      assert.equal(d.settings.tempo, 1);
    }],
    ['v3 without a profile', { ...v4, v: 3, account: { xp: 5 } }, (d) => {
      assert.equal(d.account.profile, null);
      assert.equal(d.account.xp, 5);
    }],
    ['v2 keeps no tempo', { ...v4, v: 2, settings: { ...v4.settings, tempo: 0.5 } }, (d) => assert.equal(d.settings.tempo, undefined)],
    ['v1 keeps no account', { ...v4, v: 1, settings: { dress: 'lesson/chapel', input: 'voice', transpose: 2 } }, (d) => {
      assert.equal(d.account.xp, 0);
      assert.equal(d.settings.dress, 'lesson/chapel');
      assert.equal(d.settings.transpose, 2);
    }],
    ['v5 is read for what the page knows', { ...v4, v: 5, future: { x: 1 }, settings: { ...v4.settings, tempo: 0.8, colour: 'red' } }, (d) => {
      assert.equal(d.v, 5);
      assert.equal(d.settings.tempo, 0.8);
      assert.equal(d.settings.colour, undefined);
    }],
    ['wrong types are left out', { ...v4, settings: { dress: 3, input: 'voice', part: 7, transpose: 'x', tempo: null }, plays: 'many', voice: { low: 1, high: 2, comfortable: [1] } }, (d) => {
      assert.deepEqual(d.settings, { input: 'voice' });
      assert.equal(d.plays, 0);
      assert.equal(d.voice, null);
    }],
    ['a profile of another line is left out', { ...v4, account: { xp: 1, profile: { line: 's', divisi: 'upper', source: 'chosen' } } }, (d) => assert.equal(d.account.profile, null)],
  ];
  for (const [name, doc, check] of cases) {
    for (const form of [doc, JSON.stringify(doc)]) {
      const d = readStateDocument(form);
      assert.ok(d, name);
      check(d);
    }
  }
});

test('a document that does not read gives nothing', () => {
  for (const raw of ['{"v": 4, "settings":', 'null', '[1, 2]', '"text"', '{}', '{"v": 0}', '{"v": "4"}', '{"v": 2.5}', 42]) {
    assert.equal(readStateDocument(raw), null, String(raw));
  }
});

test('a setting is applied only when no change sent by the page still waits for its echo', () => {
  let now = 0;
  const echoes = new EchoWait(10000, () => now);
  // Two quick transpositions, then their echoes.
  echoes.sent('transpose', 1);
  echoes.sent('transpose', 2);
  const steps = [
    ['transpose', 1, false], // the first echo: 2 still waits, so 1 is not applied
    ['transpose', 2, true], // the second echo: nothing waits
    ['transpose', 5, true], // a change the page did not make
    ['tempo', 0.8, true], // another setting never waited
  ];
  for (const [key, value, applied] of steps) assert.equal(echoes.take(key, value), applied, `${key} ${value}`);
  // A change whose echo never comes stops waiting after its patience.
  echoes.sent('dress', 'lesson/chapel');
  assert.equal(echoes.take('dress', 'lesson/paper'), false);
  now = 10001;
  assert.equal(echoes.take('dress', 'lesson/paper'), true);
  // null is a value like any other (no part).
  echoes.sent('part', null);
  assert.equal(echoes.take('part', 'P1'), false);
  assert.equal(echoes.take('part', null), true);
});
