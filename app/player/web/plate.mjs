// The printed pages of a scanned piece: its plate record, its ink map, the
// addresses they name, and where each note stands on a page picture.

import { isObject, objectOf } from './json.mjs';

// An address from outside (the state document, a plate) resolved against
// `base`, kept only when it stays on the page's own origin under the
// folder `folder` ("catalog" or "modules"); null otherwise. The percent-
// decoded path may hold no "..", no empty piece and no backslash.
export function addressUnder(reference, base, origin, folder) {
  if (typeof reference !== 'string' || reference === '') return null;
  let url;
  try {
    url = new URL(reference, base);
  } catch {
    return null;
  }
  let home;
  try {
    home = new URL(origin);
  } catch {
    return null;
  }
  if (url.protocol !== home.protocol || url.host !== home.host) return null;
  const pieces = url.pathname.split('/');
  if (pieces[0] !== '' || pieces[1] !== folder || pieces.length < 3) return null;
  for (const raw of pieces.slice(2)) {
    let piece;
    try {
      piece = decodeURIComponent(raw);
    } catch {
      return null;
    }
    if (piece === '' || piece === '.' || piece === '..' || piece.includes('/') || piece.includes('\\')) return null;
  }
  url.hash = '';
  return url.href;
}

// A plate record: {ink, pages: [{page, width, height, dpi, picture}]}, or
// null when it does not read. Pages that do not read are left out.
export function readPlate(raw) {
  const doc = objectOf(raw);
  if (!doc || typeof doc.ink !== 'string' || !Array.isArray(doc.pages)) return null;
  const pages = [];
  for (const p of doc.pages) {
    if (!isObject(p) || typeof p.picture !== 'string') continue;
    if (![p.page, p.width, p.height].every((x) => Number.isInteger(x) && x > 0)) continue;
    const page = { page: p.page, width: p.width, height: p.height, picture: p.picture };
    if (typeof p.dpi === 'number' && Number.isFinite(p.dpi)) page.dpi = p.dpi;
    pages.push(page);
  }
  return { ink: doc.ink, pages };
}

export const kInkSchemas = ['ink-map/1', 'ink-map/2', 'ink-map/3', 'ink-map/4'];

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// An ink map: {schema, notes: [{page, part, measure, note, x, y}], bars:
// [{page, measure, x0, y0, x1, y1}]}, or null when its schema is none of
// the four (the pages then show without a highlight). Bars are read only
// from "ink-map/4".
export function readInkMap(raw) {
  const doc = objectOf(raw);
  if (!doc || !kInkSchemas.includes(doc.schema)) return null;
  const notes = [];
  for (const n of Array.isArray(doc.notes) ? doc.notes : []) {
    if (!isObject(n)) continue;
    const x = num(n.page_x);
    const y = num(n.page_y);
    if (x === null || y === null) continue;
    notes.push({
      page: Number.isInteger(n.page) ? n.page : 1,
      part: typeof n.part === 'string' ? n.part : '',
      measure: typeof n.measure === 'string' ? n.measure : '',
      note: Number.isInteger(n.note) && n.note >= 0 ? n.note : 0,
      x,
      y,
    });
  }
  const bars = [];
  if (doc.schema === 'ink-map/4') {
    for (const b of Array.isArray(doc.bars) ? doc.bars : []) {
      if (!isObject(b) || typeof b.measure !== 'string') continue;
      const box = [b.page_x0, b.page_y0, b.page_x1, b.page_y1].map(num);
      if (box.some((v) => v === null)) continue;
      bars.push({ page: Number.isInteger(b.page) ? b.page : 1, measure: b.measure, x0: box[0], y0: box[1], x1: box[2], y1: box[3] });
    }
  }
  return { schema: doc.schema, notes, bars };
}

// Occurrences of each (part, measure number) in a text's note places, in
// text order: key "part\u0000measure" -> [[ordinal by index], ...].
function occurrencesOf(places) {
  const byKey = new Map();
  let lastKey = null;
  let lastIndex = -1;
  places.forEach((p, ordinal) => {
    const key = `${p.part}\u0000${p.measure}`;
    let list = byKey.get(key);
    if (!list) {
      list = [];
      byKey.set(key, list);
    }
    // A new occurrence begins where the walk restarted the measure (its
    // index went back to 0) or another measure came between.
    if (key !== lastKey || p.note <= lastIndex) list.push([]);
    list[list.length - 1][p.note] = ordinal;
    lastKey = key;
    lastIndex = p.note;
  });
  return byKey;
}

// Links the ink notes to the notes of the text the page received, by their
// (part, measure, note) address: when a measure number repeats within a
// part, a note goes to the earliest occurrence whose note at that index is
// still unclaimed. Gives a Map ordinal -> ink note.
export function linkInk(inkNotes, places) {
  const occurrences = occurrencesOf(places);
  const claimed = new Set();
  const out = new Map();
  for (const ink of inkNotes) {
    const list = occurrences.get(`${ink.part}\u0000${ink.measure}`);
    if (!list) continue;
    for (const occurrence of list) {
      const ordinal = occurrence[ink.note];
      if (ordinal === undefined || claimed.has(ordinal)) continue;
      claimed.add(ordinal);
      out.set(ordinal, ink);
      break;
    }
  }
  return out;
}

// Links the bars of an ink-map/4 to the first part's measures in order:
// the k-th bar of a measure number is that number's k-th measure. Gives a
// Map measure index -> bar.
export function linkBars(bars, measures) {
  const byNumber = new Map();
  measures.forEach((m, index) => {
    const list = byNumber.get(m.number) ?? [];
    list.push(index);
    byNumber.set(m.number, list);
  });
  const used = new Map();
  const out = new Map();
  for (const bar of bars) {
    const list = byNumber.get(bar.measure);
    if (!list) continue;
    const k = used.get(bar.measure) ?? 0;
    if (k >= list.length) continue;
    used.set(bar.measure, k + 1);
    out.set(list[k], bar);
  }
  return out;
}

// Where an ink point stands on a page picture, in the picture's own
// pixels: the point times the picture's natural width over the plate
// page's width.
export function pointOnPicture(ink, platePage, naturalWidth) {
  const scale = naturalWidth / platePage.width;
  return { x: ink.x * scale, y: ink.y * scale };
}
