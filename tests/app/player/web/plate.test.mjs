import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { addressUnder, linkBars, pointOnPicture, readInkMap, readPlate } = await pageModule('plate.mjs');

const origin = 'chorvale://player/';
const plateAt = 'chorvale://player/catalog/Masses/Kyrie.plate.json';

test('addresses from outside stay under their folder of the page origin', () => {
  const cases = [
    ['Kyrie.page-001.w2000.png', plateAt, 'catalog', 'chorvale://player/catalog/Masses/Kyrie.page-001.w2000.png'],
    ['../Scan.pdf.page-002.w2000.png', plateAt, 'catalog', 'chorvale://player/catalog/Scan.pdf.page-002.w2000.png'],
    ['Kyrie%20I.ink.json', plateAt, 'catalog', 'chorvale://player/catalog/Masses/Kyrie%20I.ink.json'],
    ['../../index.html', plateAt, 'catalog', null],
    ['../../modules/k.json', plateAt, 'catalog', null],
    ['%2e%2e/%2e%2e/x.png', plateAt, 'catalog', null],
    ['a%2F..%2F..%2Fx.png', plateAt, 'catalog', null],
    ['https://example.org/x.png', plateAt, 'catalog', null],
    ['chorvale://other/catalog/x.png', plateAt, 'catalog', null],
    ['/catalog/x.png', plateAt, 'catalog', 'chorvale://player/catalog/x.png'],
    ['chorvale://player/modules/Advent/001%20Hymn.musicxml.json', origin, 'modules', 'chorvale://player/modules/Advent/001%20Hymn.musicxml.json'],
    ['chorvale://player/catalog/k.json', origin, 'modules', null],
    ['chorvale://player/modules/', origin, 'modules', null],
    ['', origin, 'modules', null],
    [undefined, origin, 'modules', null],
  ];
  for (const [reference, base, folder, want] of cases) assert.equal(addressUnder(reference, base, origin, folder), want, String(reference));
});

test('a plate reads its pages; pages that do not read are left out', () => {
  const plate = readPlate(JSON.stringify({
    schema: 'plate/9',
    ink: 'Kyrie.ink.json',
    pages: [
      { page: 1, width: 2480, height: 3508, dpi: 300, picture: 'Kyrie.pdf.page-001.w2000.png' },
      { page: 2, width: 1200, height: 1700, picture: '../Scan.jpg.upright.png' },
      { page: 3, width: 0, height: 1700, picture: 'x.png' },
      { page: 4, width: 10, height: 10 },
    ],
  }));
  assert.deepEqual(plate, {
    ink: 'Kyrie.ink.json',
    pages: [
      { page: 1, width: 2480, height: 3508, dpi: 300, picture: 'Kyrie.pdf.page-001.w2000.png' },
      { page: 2, width: 1200, height: 1700, picture: '../Scan.jpg.upright.png' },
    ],
  });
  for (const raw of ['{', '[]', '{"pages": []}', '{"ink": "a", "pages": {}}']) assert.equal(readPlate(raw), null, raw);
});

test('ink maps of schemas 1 to 4 give their notes; only 4 gives bars; others give nothing', () => {
  const notes = [{ id: '1:0', measure: '3', note: 1, page: 2, page_x: 100.5, page_y: 40, part: 'P2', seq: 7 }];
  const bars = [{ id: '1:bars:0', kind: 'bar', measure: '3', page: 2, page_x0: 10, page_y0: 20, page_x1: 30, page_y1: 40 }];
  for (const schema of ['ink-map/1', 'ink-map/2', 'ink-map/3', 'ink-map/4']) {
    const ink = readInkMap({ schema, notes, bars, pages: [] });
    assert.deepEqual(ink.notes, [{ page: 2, part: 'P2', measure: '3', note: 1, x: 100.5, y: 40 }], schema);
    assert.deepEqual(ink.bars, schema === 'ink-map/4' ? [{ page: 2, measure: '3', x0: 10, y0: 20, x1: 30, y1: 40 }] : [], schema);
  }
  for (const schema of ['ink-map/9', 'ink-map', 'plate/1', undefined]) assert.equal(readInkMap({ schema, notes }), null, String(schema));
  const odd = readInkMap({ schema: 'ink-map/3', notes: [{ part: 'P1', measure: '1', note: 0, page_x: null, page_y: 2 }, { part: 'P1', measure: '1', page_x: 1, page_y: 2 }] });
  assert.deepEqual(odd.notes, [{ page: 1, part: 'P1', measure: '1', note: 0, x: 1, y: 2 }], 'a point that is not finite is left out; a missing page is 1');
});

test('a note stands on the picture at its page point times the picture over the plate page', () => {
  const page = { page: 1, width: 2480, height: 3508 };
  const cases = [
    // The picture served at 2000 pixels across.
    [{ x: 1240, y: 310 }, 2000, { x: 1000, y: 250 }],
    // A picture of the plate page's own width.
    [{ x: 77, y: 88 }, 2480, { x: 77, y: 88 }],
    // One rendered at 3200 for a larger screen.
    [{ x: 620, y: 1754 }, 3200, { x: 800, y: 2263.2258 }],
  ];
  for (const [ink, natural, want] of cases) {
    const got = pointOnPicture(ink, page, natural);
    assert.ok(Math.abs(got.x - want.x) < 1e-3 && Math.abs(got.y - want.y) < 1e-3, `${JSON.stringify(got)} at ${natural}`);
  }
});

test('bars go to the first part\'s measures in order, a repeated number to its next measure', () => {
  const measures = [{ number: '1' }, { number: '2' }, { number: '1' }, { number: '3' }];
  const bar = (measure, x0) => ({ page: 1, measure, x0, y0: 0, x1: x0 + 1, y1: 1 });
  const links = linkBars([bar('1', 0), bar('2', 10), bar('1', 20), bar('1', 30), bar('9', 40)], measures);
  assert.deepEqual([...links.entries()].map(([m, b]) => [m, b.x0]), [[0, 0], [1, 10], [2, 20]]);
});
