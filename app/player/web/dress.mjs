// The page's dresses: "<layout>/<palette>", in the colours of the
// application's built-in skins, and the ground beneath the pages.

const kPaper = {
  accent: '#4e80b8', accentDeep: '#3c6797', accentSoft: '#e9f0f8', onAccent: '#ffffff',
  ink: '#3a3630', inkSoft: '#5c5347', inkMuted: '#6e665b', gray: '#8a7f70', faint: '#a79c8c',
  line: '#e8dfd0', track: '#ddd5c6', background: '#f6f0e5', paper: '#fffdf9', surface: '#ffffff',
  shadow: '#3a3630', red: '#b4593f', orange: '#c08a3e', green: '#6e8f63', sky: '#6e97c4',
};

export const kPalettes = {
  paper: kPaper,
  // Paper's colours on white paper.
  'paper-white': { ...kPaper, paper: '#ffffff', background: '#ffffff' },
  chapel: {
    accent: '#6e8458', accentDeep: '#556a43', accentSoft: '#e9ede0', onAccent: '#ffffff',
    ink: '#3e3428', inkSoft: '#54493b', inkMuted: '#6f6353', gray: '#8c806f', faint: '#a89c8a',
    line: '#e6dccb', track: '#dad0be', background: '#f4eee2', paper: '#fcf8f0', surface: '#ffffff',
    shadow: '#3e3428', red: '#b0614f', orange: '#c39a5a', green: '#6e8458', sky: '#8fa6bf',
  },
  twilight: {
    accent: '#5874ae', accentDeep: '#435c92', accentSoft: '#e6e9f4', onAccent: '#ffffff',
    ink: '#3d2b47', inkSoft: '#54445c', inkMuted: '#6c5f72', gray: '#8b7f8e', faint: '#a89daa',
    line: '#e7dce0', track: '#dcd2da', background: '#e3cde2', paper: '#fcf7f4', surface: '#ffffff',
    shadow: '#3d2b47', red: '#b55a5e', orange: '#c08a55', green: '#6e8f6e', sky: '#7e95c8',
  },
};

export const kDresses = Object.keys(kPalettes).map((p) => `lesson/${p}`);

// The dress a "style" names, "lesson/paper" for anything else.
export function readDress(style) {
  const [layout, palette, ...rest] = String(style ?? '').split('/');
  if (layout === 'lesson' && rest.length === 0 && Object.hasOwn(kPalettes, palette)) {
    return { dress: `lesson/${palette}`, layout, palette };
  }
  return { dress: 'lesson/paper', layout: 'lesson', palette: 'paper' };
}

// "paper" fills the page, "picture" leaves it clear over the native
// ground; no ground (or anything else) is paper.
export function readGround(ground) {
  return ground === 'picture' ? 'picture' : 'paper';
}

const cssName = (key) => `--${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;

function withAlpha(hex, alpha) {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

// The CSS custom properties of a palette and ground, as [name, value] pairs.
export function dressProperties(palette, ground) {
  const colours = kPalettes[palette] ?? kPaper;
  const out = Object.entries(colours).map(([k, v]) => [cssName(k), v]);
  out.push(['--card', withAlpha(colours.paper, 0.86)]);
  out.push(['--pale', withAlpha('#ffffff', 0.72)]);
  out.push(['--ground', ground === 'picture' ? 'transparent' : colours.paper]);
  out.push(['--sheet', ground === 'picture' ? withAlpha(colours.paper, 0.86) : colours.paper]);
  return out;
}
