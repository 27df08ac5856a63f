import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { cursorSpan } = await pageModule('view.mjs');

// Four five-line staves 7 px apart (the hymn's first system as drawn at
// 1000 px): lines 119-147, 191-219, 263-291 and 335-363.
const satb = [119, 191, 263, 335].flatMap((t) => [0, 7, 14, 21, 28].map((d) => t + d));
const page = { top: 74, bottom: 704 };

test('the cursor reaches over its staves, not over the text of its system', () => {
  const cases = [
    // A note on the staff: one staff space beyond the outer lines. The
    // system's box (56 to 391, a tempo above and lyrics below) plays no part.
    ['note on a staff', satb, [{ top: 123, bottom: 130 }], page, { top: 112, bottom: 370 }],
    // A soprano note on ledger lines above, a bass note far below.
    ['ledger lines above', satb, [{ top: 98, bottom: 105 }], page, { top: 98, bottom: 370 }],
    ['ledger lines below', satb, [{ top: 372, bottom: 379 }], page, { top: 112, bottom: 379 }],
    // The first system of a page drawn flush with its top: never above the page.
    ['staff at the page top', satb.map((y) => y - 43), [{ top: 80, bottom: 87 }], page, { top: 74, bottom: 327 }],
    // Lines in any order; a single staff.
    ['one staff, lines unsorted', [147, 119, 133, 126, 140], [{ top: 123, bottom: 130 }], page, { top: 112, bottom: 154 }],
    // No staff line found: the system's box, within the page.
    ['no staff line', [], [{ top: 123, bottom: 130 }], page, { top: 74, bottom: 391 }],
    // A page whose bottom cuts the staves (a slot not yet grown).
    ['page ends early', satb, [{ top: 123, bottom: 130 }], { top: 74, bottom: 300 }, { top: 112, bottom: 300 }],
  ];
  for (const [name, lines, notes, within, want] of cases) {
    assert.deepEqual(cursorSpan({ lines, notes, page: within, system: { top: 56, bottom: 391 } }), want, name);
  }
});
