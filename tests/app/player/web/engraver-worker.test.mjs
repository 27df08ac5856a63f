import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';
import { satbPiece } from './fixtures.mjs';

// The engraver's worker run in this thread, over the real engraver, which
// here refuses any text with the title "Refused Hymn".
const sent = [];
globalThis.postMessage = (message) => sent.push(message);
globalThis.onmessage = null;
const { VerovioToolkit } = await pageModule('vendor/verovio/verovio.mjs');
const loadData = VerovioToolkit.prototype.loadData;
VerovioToolkit.prototype.loadData = function (text) {
  return text.includes('Refused Hymn') ? false : loadData.call(this, text);
};
await pageModule('engraver-worker.mjs');
const handle = globalThis.onmessage;

// The worker's answers to one request.
async function ask(message) {
  const from = sent.length;
  await handle({ data: message });
  return sent.slice(from);
}
const notesOn = (svg) => (svg.match(/<g id="nt\d+" class="note/g) ?? []).length;

test('a replacement the engraver refuses leaves the score before it drawable', async () => {
  const options = { width: 1000, height: 760, scale: 40, transpose: '' };
  const hymn = satbPiece({ bars: 8 });
  const laid = await ask({ type: 'load', job: 1, text: hymn.xml, lyrics: true, options, quick: false });
  assert.equal(laid.at(-1).type, 'engraved');
  const refused = satbPiece({ bars: 4, title: 'Refused Hymn' });
  const failed = (await ask({ type: 'load', job: 2, text: refused.xml, lyrics: true, options })).at(-1);
  assert.deepEqual([failed.type, failed.engine], ['failed', false]);
  // The hymn's eight bars stand on its one page (the refused text has four).
  const page = (await ask({ type: 'page', job: 3, n: 1 })).at(-1);
  assert.equal(page.type, 'page');
  assert.equal(notesOn(page.svg), hymn.notes.length);
  // A key is laid out for the hymn as well.
  const key = (await ask({ type: 'transpose', job: 4, transpose: '+2', first: 1 })).find((m) => m.svg);
  assert.equal(notesOn(key.svg), hymn.notes.length);
});
