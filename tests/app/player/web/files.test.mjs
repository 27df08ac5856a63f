import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pageFolder } from './page.mjs';

test("the page's own files name no outside address", () => {
  const own = readdirSync(pageFolder).filter((name) => /\.(html|mjs|css)$/.test(name));
  assert.ok(own.includes('index.html') && own.includes('main.mjs') && own.includes('player.css'), own.join(' '));
  for (const name of own) {
    const text = readFileSync(join(pageFolder, name), 'utf8');
    // An address with a scheme of its own, or one that takes the page's
    // scheme to another host ("//host/...").
    assert.deepEqual(text.match(/[a-z][a-z0-9+.-]*:\/\/[^\s'"`)]*/gi) ?? [], [], name);
    assert.deepEqual(text.match(/(?:["'`(]|url\(\s*)\/\/[a-z0-9-]+(?:\.[a-z0-9-]+)+/gi) ?? [], [], name);
  }
});
