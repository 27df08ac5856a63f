import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { keptBytes, pack, unpack } = await pageModule('packed.mjs');

test('a packed page comes back to the same text, letters beyond ASCII and all, in far fewer bytes', async () => {
  const system = '<g class="system"><g class="note" id="nt7"><use href="#E0A4" x="1200" y="3400"></use></g>'
    + '<text class="syl">Kýri-e, «Glória» ŝtel — ü</text></g>';
  const svg = `<svg xmlns="http://www.w3.org/2000/svg">${system.repeat(400)}</svg>`;
  const kept = await pack(svg);
  assert.ok(kept instanceof Uint8Array);
  assert.equal(await unpack(kept), svg);
  assert.ok(keptBytes(kept) * 10 < svg.length, `${keptBytes(kept)} bytes kept of ${svg.length}`);
  // The empty text, and a text kept as it is where nothing packs.
  assert.equal(await unpack(await pack('')), '');
  assert.equal(await unpack('<svg/>'), '<svg/>');
});
