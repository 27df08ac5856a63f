import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { dressProperties, readDress, readGround } = await pageModule('dress.mjs');

test('a style names a dress of the lesson layout; anything else is paper', () => {
  const cases = [
    ['lesson/paper', 'lesson/paper'], ['lesson/paper-white', 'lesson/paper-white'], ['lesson/chapel', 'lesson/chapel'],
    ['lesson/twilight', 'lesson/twilight'], ['lesson/Chapel', 'lesson/paper'], ['stage/chapel', 'lesson/paper'],
    ['lesson/chapel/x', 'lesson/paper'], ['lesson', 'lesson/paper'], ['', 'lesson/paper'], [undefined, 'lesson/paper'],
  ];
  for (const [style, dress] of cases) assert.equal(readDress(style).dress, dress, String(style));
});

test('the dresses wear the skins\' colours, and the ground fills or clears the page', () => {
  const get = (palette, ground) => Object.fromEntries(dressProperties(palette, ground));
  const cases = [
    ['paper', 'paper', { '--accent': '#4e80b8', '--ink': '#3a3630', '--paper': '#fffdf9', '--ground': '#fffdf9' }],
    ['paper-white', 'paper', { '--accent': '#4e80b8', '--paper': '#ffffff', '--ground': '#ffffff' }],
    ['chapel', 'picture', { '--accent': '#6e8458', '--ink': '#3e3428', '--ground': 'transparent', '--sheet': 'rgba(252, 248, 240, 0.86)' }],
    ['twilight', 'paper', { '--accent': '#5874ae', '--background': '#e3cde2', '--card': 'rgba(252, 247, 244, 0.86)' }],
  ];
  for (const [palette, ground, want] of cases) {
    const got = get(palette, ground);
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${palette} ${k}`);
  }
  assert.deepEqual(['paper', 'picture', '', 'tile', undefined].map(readGround), ['paper', 'picture', 'paper', 'paper', 'paper']);
});
