// The engraver's worker: it reads the score, makes the engraver's copy and
// lays it out, so that no layout ever blocks the page. One worker serves
// one score; the page ends it and starts a fresh one for a new load. A
// worker that has laid out a long score hands its pages and what it knows
// of the score to the page, which gives them to a fresh worker: the
// engraver's memory never shrinks, and a fresh one holds a fraction of it.

import { firstBars, prepareScore } from './score.mjs';
import { NoteTable } from './notes.mjs';
import { XmlError } from './xml.mjs';
import { baseId, Timeline } from './timeline.mjs';

// A score the engraver would not take, as against a failure of its own.
class Refused extends Error {}

let toolkit = null;
let copy = null;
let options = {};
let bars = [];
let grace = new Set();
let measureCount = 0;
// The page of every measure ("ms<index>") of the last whole layout.
let measurePages = new Map();
let laidPages = 0;
// Whether the engraver holds the whole score as `options` lay it out; a
// worker that took a score over from another holds nothing yet.
let laidOut = false;
// A transposition whose whole layout waits until the singer stops pressing.
let pending = null;
// The starts of the score cut for quick layouts, by their measure count:
// the cut walks the whole text, and a singer stepping through keys asks
// for the same cut again and again.
const cuts = new Map();
const kCutsKept = 4;
// Pages drawn in each key of the current layout, by key and page: a singer
// trying a key and going back sees the page again at once. A drawn page is
// about 150 kB of text, and only the last few are kept.
const drawn = new Map();
const kDrawnKept = 8;

// The page of every bar of the time line, in its order. Each question to
// the engraver searches the whole score, so it is asked only at the ends
// of runs of bars: the bars first met in playing order follow the score's
// order, so their pages never go down, and a run whose ends share a page
// lies on it whole.
function barPages() {
  const order = [];
  const pageOf = new Map();
  for (const id of bars) {
    const b = baseId(id);
    if (!pageOf.has(b)) {
      pageOf.set(b, 0);
      order.push(b);
    }
  }
  const ask = (k) => {
    let page = pageOf.get(order[k]);
    if (!page) {
      page = toolkit.getPageWithElement(order[k]) || 1;
      pageOf.set(order[k], page);
    }
    return page;
  };
  const fill = (lo, hi) => {
    const low = ask(lo);
    const high = ask(hi);
    if (hi - lo < 2) return;
    if (low === high) {
      for (let k = lo + 1; k < hi; k++) pageOf.set(order[k], low);
      return;
    }
    const mid = (lo + hi) >> 1;
    fill(lo, mid);
    fill(mid, hi);
  };
  if (order.length) fill(0, order.length - 1);
  measurePages = pageOf;
  return bars.map((id) => pageOf.get(baseId(id)));
}

async function start() {
  try {
    const [{ default: createModule }, { VerovioToolkit }] = await Promise.all([
      import('./vendor/verovio/verovio-module.mjs'),
      import('./vendor/verovio/verovio.mjs'),
    ]);
    const module = await createModule();
    toolkit = new VerovioToolkit(module);
    postMessage({ type: 'started', version: toolkit.getVersion(), fontFace: musicTextFont() });
  } catch (e) {
    postMessage({ type: 'unavailable', reason: String(e?.message ?? e) });
  }
}

// The engraver draws music symbols inside text (a tempo's note) in its
// music font, which it embeds in every page. The page takes the font's
// rule once, and the pages come without it.
function musicTextFont() {
  try {
    toolkit.setOptions({ inputFrom: 'musicxml', smuflTextFont: 'embedded' });
    toolkit.loadData('<?xml version="1.0"?><score-partwise version="4.0"><part-list><score-part id="P1"><part-name></part-name></score-part></part-list>'
      + '<part id="P1"><measure number="1"><attributes><divisions>1</divisions><clef><sign>G</sign><line>2</line></clef></attributes>'
      + '<direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>60</per-minute></metronome></direction-type></direction>'
      + '<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note></measure></part></score-partwise>');
    const svg = toolkit.renderToSVG(1);
    const rule = svg.match(/@font-face\s*\{[^}]*\}/);
    return rule ? rule[0] : '';
  } catch {
    return '';
  }
}

function layoutOptions({ width, height, scale, transpose }) {
  const o = {
    inputFrom: 'musicxml',
    scale,
    pageWidth: Math.max(600, Math.round((width * 100) / scale)),
    pageHeight: Math.max(800, Math.round((height * 100) / scale)),
    adjustPageHeight: true,
    breaks: 'auto',
    footer: 'none',
    header: 'encoded',
    svgViewBox: true,
    svgRemoveXlink: true,
    // No indentation: the page is half the text to send, parse and keep.
    svgFormatRaw: true,
    smuflTextFont: 'none',
    pageMarginLeft: 40,
    pageMarginRight: 40,
    pageMarginTop: 40,
    pageMarginBottom: 20,
  };
  o.transpose = transpose || '';
  return o;
}

// The number of measures a quick layout of page n takes: those of the last
// whole layout up to that page and a third of a page more, as a new key can
// move a few bars; before any layout, a first guess.
const kFirstBars = 20;
function quickCount(n) {
  if (!measurePages.size) return kFirstBars;
  let last = -1;
  let onPage = 0;
  for (let k = 0; k < measureCount; k++) {
    const p = measurePages.get(`ms${k}`);
    if (p === undefined || p > n) break;
    last = k;
    if (p === n) onPage++;
  }
  return last + 1 + Math.max(4, Math.ceil(onPage / 3));
}

// The height of a drawn page's view box, so that a short page tells how
// much of a page its measures fill.
function drawnHeight(svg) {
  const box = /viewBox="[\d.-]+ [\d.-]+ [\d.-]+ ([\d.]+)"/.exec(svg.slice(0, 400));
  return box ? Number(box[1]) : 0;
}

// Lays out only the start of the score, enough for page n to be whole, and
// gives {n, svg, pages}; null when the quick layout would save little. A
// page is whole once a later page begins within the measures laid out.
function quickPage(n, { estimate }) {
  let count = quickCount(n);
  const room = measureCount * 0.6;
  for (let attempt = 0; attempt < 2 && count < room; attempt++) {
    const start = scoreStart(count);
    laidOut = false;
    if (!start || !toolkit.loadData(start)) return null;
    const pages = toolkit.getPageCount();
    if (pages > n) {
      const svg = toolkit.renderToSVG(n);
      return { n, svg, pages: Math.max(pages, estimate(count)) };
    }
    // The measures fill part of one page: take as many more as fill it.
    const o = layoutOptions(options);
    const filled = drawnHeight(toolkit.renderToSVG(pages)) / ((o.pageHeight * o.scale) / 100);
    if (pages !== n || !(filled > 0.05)) return null;
    count = Math.ceil((count / filled) * 1.25) + 4;
  }
  return null;
}

function scoreStart(count) {
  let start = cuts.get(count);
  if (start === undefined) {
    start = firstBars(copy, count);
    if (cuts.size >= kCutsKept) cuts.delete(cuts.keys().next().value);
    cuts.set(count, start);
  }
  return start;
}

function drawnKey(n) {
  return `${options.transpose || ''}|${n}`;
}

// Keeps page n as drawn in the current key: `pages` is the page count,
// `barPages` the bars' pages where the whole score was laid out (else null).
function keepDrawn(n, svg, pages, barPages) {
  if (!svg) return;
  const key = drawnKey(n);
  drawn.delete(key);
  if (drawn.size >= kDrawnKept) drawn.delete(drawn.keys().next().value);
  drawn.set(key, { n, svg, pages, barPages });
}

// A page as the engraver drew it, without the names it makes anew on every
// layout, so that two layouts of one page can be compared.
function drawnAlike(a, b) {
  const plain = (svg) => {
    const root = /<svg[^>]* id="([^"]+)"/.exec(svg.slice(0, 600))?.[1];
    return (root ? svg.split(root).join('') : svg).replace(/ id="[^"]*"/g, '');
  };
  return a.length > 0 && plain(a) === plain(b);
}

// The whole score laid out: the page count with page `first` drawn, the
// page of every bar, then (with `timing`) the time map and the MIDI. A page
// already shown from a quick layout is sent again only if it came out
// differently.
function whole(job, { first, timing, shown }) {
  toolkit.setOptions(layoutOptions(options));
  if (!toolkit.loadData(copy)) throw new Refused(toolkit.getLog() || 'The engraver refused the score.');
  const pages = toolkit.getPageCount();
  if (!pages) throw new Refused(toolkit.getLog().trim() || 'The engraver found nothing to draw.');
  laidPages = pages;
  laidOut = true;
  const n = Math.min(Math.max(1, first), pages);
  let svg = toolkit.renderToSVG(n);
  const page = svg;
  if (shown && shown.n === n && drawnAlike(shown.svg, svg)) svg = null;
  if (!timing) {
    // A transposition can move the page breaks: the bars' pages come with it.
    const moved = barPages();
    keepDrawn(n, page, pages, moved);
    if (!shown) postMessage({ type: 'early', job, pages, n, svg, barPages: moved });
    postMessage({ type: 'engraved', job, pages, n, svg: shown ? svg : null, timeline: null, midi: null, barPages: moved });
    return;
  }
  postMessage({ type: 'early', job, pages, n, svg, barPages: [] });
  const timemap = toolkit.renderToTimemap({ includeMeasures: true });
  bars = timemap.filter((e) => e.measureOn).map((e) => e.measureOn);
  const packed = new Timeline(timemap, (k) => grace.has(k)).pack();
  const base64 = toolkit.renderToMIDI();
  const midi = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const moved = barPages();
  keepDrawn(n, page, pages, moved);
  postMessage({ type: 'engraved', job, pages, n, svg: null, timeline: packed.packed, midi, barPages: moved }, [...packed.transfer, midi.buffer]);
}

// Lays the score out. Page `first` comes first, from a quick layout of the
// score's start where that is worth it (marked `partial`, with the page
// count guessed), then the whole score. After a transposition the whole
// layout waits until no other transposition follows within a second, so
// that a singer stepping through keys sees each page at once: a press
// that came while the whole layout ran would wait for all of it. Any
// other request, or the singer moving to another page, ends the wait.
const kSettleMs = 1000;
function engrave(job, { first = 1, timing = true, quick = true } = {}) {
  toolkit.setOptions(layoutOptions(options));
  const estimate = timing
    ? (count) => {
        // The first measure of page 2 tells how many a page holds.
        let lo = 0;
        let hi = count - 1;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if ((toolkit.getPageWithElement(`ms${mid}`) || 1) >= 2) hi = mid;
          else lo = mid + 1;
        }
        return lo > 0 ? Math.ceil(measureCount / lo) : 1;
      }
    : () => laidPages;
  // A page already drawn in this key is shown again as it was, and, as a
  // quick page is, stands until the whole layout.
  const again = timing ? null : drawn.get(drawnKey(first));
  const shown = again ?? (quick ? quickPage(first, { estimate }) : null);
  if (!shown) {
    whole(job, { first, timing, shown: null });
    return;
  }
  if (!again) keepDrawn(shown.n, shown.svg, shown.pages, null);
  postMessage({ type: 'early', job, partial: true, pages: shown.pages, n: shown.n, svg: shown.svg, barPages: again?.barPages ?? null });
  if (timing) {
    whole(job, { first, timing, shown });
    return;
  }
  pending = { job, first, shown, timer: setTimeout(settle, kSettleMs) };
}

// Does the whole layout a transposition left waiting.
function settle() {
  if (!pending) return;
  const { job, first, shown, timer } = pending;
  clearTimeout(timer);
  pending = null;
  try {
    whole(job, { first, timing: false, shown });
  } catch (e) {
    postMessage(failure(job, e));
  }
}

// The answer to a request that failed; `engine` when the engraver itself
// broke down (a trap of its WebAssembly, say) rather than refused the text.
function failure(job, e) {
  const engine = !(e instanceof XmlError || e instanceof Refused);
  return { type: 'failed', job, reason: String(e?.message ?? e), engine };
}

// A waiting transposition that a newer one replaces ends unanswered.
function dropPending() {
  if (!pending) return;
  clearTimeout(pending.timer);
  postMessage({ type: 'engraved', job: pending.job, superseded: true, pages: 0, barPages: null });
  pending = null;
}

// Lays the whole score out with `options` where the engraver does not hold
// it so (a worker that took the score over).
function layOutWhole() {
  if (laidOut) return;
  toolkit.setOptions(layoutOptions(options));
  if (!toolkit.loadData(copy)) throw new Refused(toolkit.getLog() || 'The engraver refused the score.');
  laidPages = toolkit.getPageCount();
  laidOut = true;
}

function page(job, n) {
  layOutWhole();
  const svg = toolkit.renderToSVG(n);
  postMessage({ type: 'page', job, n, svg });
}

// Pages `from` to `to` of the whole layout, for the page to keep.
function pages(job, from, to) {
  layOutWhole();
  const svgs = [];
  for (let n = from; n <= Math.min(to, laidPages); n++) svgs.push(toolkit.renderToSVG(n));
  postMessage({ type: 'pages', job, from, svgs });
}

// What a fresh worker needs to go on with this score.
function handOver() {
  return { copy, options, bars, grace: [...grace], measureCount, measurePages: [...measurePages], laidPages };
}

// What this worker held before a load, until the load is laid out.
let before = null;

function takeOver(state) {
  ({ copy, options, bars, measureCount, laidPages } = state);
  grace = new Set(state.grace);
  measurePages = new Map(state.measurePages);
  cuts.clear();
  drawn.clear();
  laidOut = false;
}

const ready = start();

onmessage = async ({ data }) => {
  await ready;
  const { job } = data;
  if (!toolkit) {
    postMessage({ type: 'failed', job, reason: 'The score view could not start.', engine: true });
    return;
  }
  try {
    if (data.type === 'transpose' || data.type === 'load') dropPending();
    else settle();
    switch (data.type) {
      case 'load': {
        const { text, model } = prepareScore(data.text, { lyrics: data.lyrics });
        before = handOver();
        copy = text;
        laidOut = false;
        cuts.clear();
        drawn.clear();
        options = data.options;
        measureCount = model.measures.length;
        measurePages = new Map();
        grace = new Set(model.notes.filter((n) => n.grace).map((n) => n.ordinal));
        const packed = NoteTable.pack(model);
        postMessage(
          { type: 'model', job, parts: model.parts, measures: model.measures, title: model.title, table: packed.table },
          packed.transfer,
        );
        engrave(job, { quick: data.quick !== false });
        before = null;
        break;
      }
      case 'transpose':
        options = { ...options, transpose: data.transpose };
        engrave(job, { first: data.first, timing: false });
        break;
      case 'layout':
        options = { ...options, width: data.width, height: data.height, scale: data.scale };
        drawn.clear();
        if (laidOut) {
          toolkit.setOptions(layoutOptions(options));
          toolkit.redoLayout();
          laidPages = toolkit.getPageCount();
        } else {
          layOutWhole();
        }
        postMessage({ type: 'laid-out', job, pages: laidPages, barPages: barPages() });
        break;
      case 'page':
        page(job, data.n);
        break;
      case 'pages':
        pages(job, data.from, data.to);
        break;
      case 'hand-over':
        postMessage({ type: 'handed-over', job, state: handOver() });
        break;
      case 'take-over':
        takeOver(data.state);
        postMessage({ type: 'taken-over', job });
        break;
      default:
        break;
    }
  } catch (e) {
    // A refused replacement leaves the score before it drawable: the
    // engraver holds the refused text, so it lays that score out anew.
    if (before) takeOver(before);
    before = null;
    postMessage(failure(job, e));
  }
};
