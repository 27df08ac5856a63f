import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const plan = await pageModule('plan.mjs');
const { fragmentsOf, fragmentId, barsOf, runPasses, nextReturnDays, readPlan, writePlan, planForLayout, recordRun, firstWords, fragmentWords } = plan;

const plain = (n) => Array.from({ length: n }, () => ({ restEnd: false, barline: '', rehearsal: false, lastSyllable: '' }));
const ids = (bars) => fragmentsOf(bars).map(fragmentId);

test('fragments are the phrases: cut where the music breaks, 2 to 8 bars each', () => {
  const hymn = plain(16);
  for (const k of [3, 7, 11]) hymn[k].restEnd = true;
  const doubles = plain(10);
  doubles[4].barline = 'light-light';
  doubles[9].barline = 'light-heavy';
  const rehearsal = plain(12);
  rehearsal[5].rehearsal = true;
  const words = plain(9);
  words[2].lastSyllable = 'Deo,';
  words[5].lastSyllable = 'pax!';
  const tiny = plain(7);
  tiny[0].restEnd = true; // a 1-bar opening joins the shorter neighbour
  tiny[2].restEnd = true;
  const cases = [
    ['a hymn resting every 4 bars', hymn, ['f1-4', 'f5-8', 'f9-12', 'f13-16']],
    ['20 bars without a rest, cut evenly', plain(20), ['f1-7', 'f8-13', 'f14-20']],
    ['a piece of one bar', plain(1), ['f1-1']],
    ['double bars', doubles, ['f1-5', 'f6-10']],
    ['a rehearsal mark begins a fragment', rehearsal, ['f1-5', 'f6-12']],
    ['punctuation ends one', words, ['f1-3', 'f4-6', 'f7-9']],
    ['a piece shorter than two bars joins', tiny, ['f1-3', 'f4-7']],
  ];
  for (const [name, bars, want] of cases) {
    const got = ids(bars);
    assert.deepEqual(got, want, name);
    for (const id of got) {
      const [, a, b] = /f(\d+)-(\d+)/.exec(id).map(Number);
      if (bars.length > 1) assert.ok(b - a + 1 >= 2 && b - a + 1 <= 8, `${name}: ${id}`);
    }
  }
});

test('what cuts a bar: every voice part resting at its end, the top part\'s words', () => {
  const n = (part, measureIndex, onset, extra = {}) => ({ part, measureIndex, onset, rest: false, chord: false, grace: false, syllable: '', ...extra });
  const notes = [
    n(0, 0, 0, { syllable: 'Glo' }), n(0, 0, 2, { rest: true }), n(1, 0, 0), n(1, 0, 3, { rest: true }), n(2, 0, 0),
    n(0, 1, 0, { syllable: 'ri-' }), n(0, 1, 2, { syllable: 'a.' }), n(1, 1, 0),
  ];
  const bars = barsOf([{ number: '1' }, { number: '2', barline: 'light-heavy' }], notes, [0, 1]);
  assert.deepEqual(bars, [
    { restEnd: true, barline: '', rehearsal: false, lastSyllable: 'Glo' },
    { restEnd: false, barline: 'light-heavy', rehearsal: false, lastSyllable: 'a.' },
  ]);
});

test('the rungs pass and returns fall due after 2, 7, 21, then 60 days', () => {
  const cases = [
    [1, { completed: true, share: null }, true], [1, { completed: false, share: 1 }, false],
    [2, { completed: true, share: 0.75 }, true], [3, { completed: true, share: 0.74 }, false],
    [4, { completed: true, share: null }, true], [5, { completed: false, share: 0.9 }, false],
  ];
  for (const [rung, run, want] of cases) assert.equal(runPasses(rung, run), want, `${rung} ${JSON.stringify(run)}`);
  assert.deepEqual([0, 2, 7, 21, 60, 90].map(nextReturnDays), [2, 7, 21, 60, 60, 60]);
  // A fragment learned, then returned to: due after 2 days, then 7, then 21.
  const day = 86400000;
  let p = readPlan(null);
  const t0 = Date.parse('2026-03-01T10:00:00Z');
  p = recordRun(p, { id: 'f1-4', rung: 5, passed: true, share: 0.9, now: t0 });
  assert.equal(p.fragments['f1-4'].due, new Date(t0 + 2 * day).toISOString());
  p = recordRun(p, { id: 'f1-4', rung: 4, returning: true, passed: true, share: 0.8, now: t0 + 2 * day });
  assert.equal(p.fragments['f1-4'].due, new Date(t0 + 9 * day).toISOString());
  p = recordRun(p, { id: 'f1-4', rung: 4, returning: true, passed: true, share: 0.8, now: t0 + 9 * day });
  assert.equal(p.fragments['f1-4'].due, new Date(t0 + 30 * day).toISOString());
  p = recordRun(p, { id: 'f1-4', rung: 4, returning: true, passed: false, share: 0.3, now: t0 + 30 * day });
  assert.equal(p.fragments['f1-4'].rung, 3, 'a failed return falls back to rung 3');
  assert.equal(p.fragments['f1-4'].best, 0.9);
  // A learning rung that fails keeps the rung it had.
  p = recordRun(p, { id: 'f5-8', rung: 2, passed: false, share: 0.5, now: t0 });
  assert.equal(p.fragments['f5-8'].rung, 0);
});

test('reading the plan text never fails', () => {
  const good = { schema: 'plan/1', fragments: { 'f1-4': { rung: 2, best: 0.8, last: '2026-03-01T10:00:00.000Z', due: null } }, sittings: [], layout: { bars: 8, fragments: ['f1-4', 'f5-8'] } };
  const cases = [
    ['not JSON', '{"schema": "plan/1", "fragm', (p) => {
      assert.deepEqual(p.fragments, {});
      assert.equal(p.unreadable, '{"schema": "plan/1", "fragm');
    }],
    ['an array', '[1, 2]', (p) => assert.equal(p.unreadable, '[1, 2]')],
    ['no schema', JSON.stringify({ fragments: { 'f1-2': { rung: 1 } } }), (p) => {
      assert.equal(p.schema, 'plan/1');
      assert.equal(p.fragments['f1-2'].rung, 1);
    }],
    ['a good plan/1', JSON.stringify(good), (p) => assert.deepEqual(p.fragments, good.fragments)],
    ['wrong types', JSON.stringify({ schema: 'plan/1', fragments: { a: 3, 'f1-2': { rung: 'two', best: 'x', last: 'yesterday' } }, sittings: 'none', layout: [] }), (p) => {
      assert.deepEqual(p.fragments, { 'f1-2': { rung: 0, best: 0, last: null, due: null } });
      assert.deepEqual(p.sittings, []);
      assert.deepEqual(p.layout, { bars: 0, fragments: [] });
    }],
    ['rung 9 and -1', JSON.stringify({ fragments: { 'f1-2': { rung: 9 }, 'f3-4': { rung: -1 } } }), (p) => {
      assert.equal(p.fragments['f1-2'].rung, 5);
      assert.equal(p.fragments['f3-4'].rung, 0);
    }],
    ['1 MB', 'x'.repeat(1 << 20), (p) => assert.equal(p.unreadable.length, 16 * 1024)],
  ];
  for (const [name, text, check] of cases) check(readPlan(text), name);
  // The unreadable text is kept once: read again, it stays as it was.
  const kept = readPlan(writePlan(readPlan('not json')));
  assert.equal(kept.unreadable, 'not json');
  assert.equal(readPlan(writePlan(kept)).unreadable, 'not json');
});

test('a newer plan keeps the keys it does not know; a long one loses its oldest sittings', () => {
  const newer = JSON.stringify({ schema: 'plan/2', fragments: {}, sittings: [], layout: { bars: 1, fragments: ['f1-1'] }, moods: { a: [1] } });
  const written = JSON.parse(writePlan(readPlan(newer)));
  assert.equal(written.schema, 'plan/2');
  assert.deepEqual(written.moods, { a: [1] });
  // Sittings beyond 20 and beyond 64 KB go, the oldest first.
  let p = readPlan(null);
  for (let k = 0; k < 30; k++) p.sittings.push({ session: `s${k}`, fragment: 'f1-2', rung: 1, started: null, result: 1 });
  p.extra.padding = 'p'.repeat(64 * 1024 - 1200);
  const text = writePlan(p);
  assert.ok(new TextEncoder().encode(text).length < 64 * 1024);
  const sessions = JSON.parse(text).sittings.map((s) => s.session);
  assert.ok(sessions.length < 20 && sessions.length > 0);
  assert.equal(sessions[sessions.length - 1], 's29');
});

test('after a rescan the gone fragments pass their progress to the ones overlapping them', () => {
  const p = readPlan(JSON.stringify({ fragments: { 'f1-4': { rung: 3 }, 'f5-8': { rung: 5 }, 'f9-12': { rung: 1 } }, layout: { bars: 12, fragments: ['f1-4', 'f5-8', 'f9-12'] } }));
  const now = planForLayout(p, ['f1-4', 'f5-10', 'f11-12'], 12);
  assert.deepEqual(Object.fromEntries(Object.entries(now.fragments).map(([id, e]) => [id, e.rung])), { 'f1-4': 3, 'f5-10': 1, 'f11-12': 1 });
  assert.deepEqual(now.layout, { bars: 12, fragments: ['f1-4', 'f5-10', 'f11-12'] });
});

test('a rung\'s bars: the fragment, at rung 5 joined to the one before (the first to the one after)', () => {
  const { rungSpan } = plan;
  const cut = [[0, 3], [4, 7], [8, 11]];
  const cases = [
    [0, 1, [0, 3]],
    [1, 4, [4, 7]],
    [0, 5, [0, 7]],
    [1, 5, [0, 7]],
    [2, 5, [4, 11]],
  ];
  for (const [index, rung, want] of cases) assert.deepEqual(rungSpan(cut, index, rung), want, `fragment ${index} rung ${rung}`);
  assert.deepEqual(rungSpan([[0, 1]], 0, 5), [0, 1], 'a piece of one fragment sings it alone');
});

test('"next" leads to the next rung, after rung 5 to the next fragment not learned, then to the whole piece', () => {
  const { nextStep } = plan;
  const fresh = readPlan(null);
  const learned = (...names) => ({ ...fresh, fragments: Object.fromEntries(names.map((n) => [n, { rung: 5, best: 1, last: null, due: null }])) });
  const order = ['f1-4', 'f5-8', 'f9-12'];
  const cases = [
    [fresh, 'f1-4', 2, { learn: 'f1-4', rung: 3 }],
    [learned('f1-4'), 'f1-4', 5, { learn: 'f5-8', rung: 1 }],
    [learned('f1-4', 'f5-8'), 'f9-12', 5, { learn: 'f9-12', rung: 1 }],
    [learned('f5-8', 'f9-12'), 'f9-12', 5, { learn: 'f1-4', rung: 1 }],
    [learned('f1-4', 'f5-8', 'f9-12'), 'f9-12', 5, { play: true }],
  ];
  for (const [p, id, rung, want] of cases) assert.deepEqual(nextStep(p, order, id, rung), want, `${id} rung ${rung}`);
});

test("a fragment's first words are its syllables joined as the lyric marks them", () => {
  const sung = (...pairs) => pairs.map(([syllable, syllabic]) => ({ syllable, syllabic }));
  const gloria = sung(['Glo', 'begin'], ['ri', 'middle'], ['a', 'end'], ['in', 'single'], ['ex', 'begin'], ['cel', 'middle'], ['sis', 'end'], ['De', 'begin'], ['o', 'end']);
  assert.equal(firstWords(gloria), 'Gloria in excelsis Deo');
  assert.equal(firstWords(gloria, 2), 'Gloria in');
  // A word that runs on past the count is finished; one left open ends the text.
  assert.equal(firstWords(sung(['Glo', 'begin'], ['ri', 'middle']), 1), 'Glori');
  assert.equal(firstWords(sung(['A', ''], ['', 'single'], ['men', ''])), 'A men');
  assert.equal(firstWords([]), '');
});

test("each fragment's words come from the top part's sung notes in its own bars", () => {
  const note = (part, measureIndex, syllable, syllabic = 'single') => ({ part, measureIndex, syllable, syllabic });
  const notes = [
    note(0, 0, 'Ky', 'begin'), note(1, 0, 'Alto'), note(0, 1, 'ri', 'middle'), note(0, 1, 'e', 'end'),
    note(0, 2, 'e', 'begin'), note(0, 2, ''), note(0, 3, 'lei', 'middle'), note(0, 3, 'son', 'end'),
    // Outside every bar of the score, and a bar without a fragment.
    note(0, -1, 'lost'), note(0, 9, 'lost'),
  ];
  const cases = [
    [[[0, 1], [2, 3]], 0, 9, ['Kyrie', 'eleison']],
    [[[0, 3]], 0, 9, ['Kyrie eleison']],
    [[[0, 1], [2, 3]], 1, 9, ['Alto', '']],
    [[[0, 0], [2, 3]], 0, 9, ['Ky', 'eleison']],
    [[[0, 1], [2, 3]], 0, 2, ['Kyrie', '']],
    [[], 0, 9, []],
  ];
  for (const [cut, top, bars, want] of cases) assert.deepEqual(fragmentWords(cut, notes, top, bars), want, JSON.stringify(cut));
});
