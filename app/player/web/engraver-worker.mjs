// The engraver's worker: it reads the score, makes the engraver's copy and
// lays it out, so that no layout ever blocks the page. One worker serves
// one score; the page ends it and starts a fresh one for a new load.

import { prepareScore } from './score.mjs';
import { NoteTable } from './notes.mjs';
import { XmlError } from './xml.mjs';
import { baseId, Timeline } from './timeline.mjs';

let toolkit = null;
let copy = null;
let options = {};
let bars = [];
let grace = new Set();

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
    smuflTextFont: 'none',
    pageMarginLeft: 40,
    pageMarginRight: 40,
    pageMarginTop: 40,
    pageMarginBottom: 20,
  };
  o.transpose = transpose || '';
  return o;
}

// Lays the score out and sends, in this order: the page count with the
// page `first` drawn (the page can show it at once), then the time map,
// the MIDI and the page of every bar. A transposition keeps the timing and
// the page moves the MIDI's keys itself, so that only the layout is done
// again.
function engrave(job, { first = 1, timing = true } = {}) {
  toolkit.setOptions(layoutOptions(options));
  if (!toolkit.loadData(copy)) throw new Error(toolkit.getLog() || 'The engraver refused the score.');
  const pages = toolkit.getPageCount();
  if (!pages) throw new Error(toolkit.getLog().trim() || 'The engraver found nothing to draw.');
  const n = Math.min(Math.max(1, first), pages);
  const svg = toolkit.renderToSVG(n);
  if (!timing) {
    // A transposition can move the page breaks: the bars' pages come with it.
    const moved = barPages();
    postMessage({ type: 'early', job, pages, n, svg, barPages: moved });
    postMessage({ type: 'engraved', job, pages, timeline: null, midi: null, barPages: moved });
    return;
  }
  postMessage({ type: 'early', job, pages, n, svg, barPages: [] });
  const timemap = toolkit.renderToTimemap({ includeMeasures: true });
  bars = timemap.filter((e) => e.measureOn).map((e) => e.measureOn);
  const packed = new Timeline(timemap, (k) => grace.has(k)).pack();
  const base64 = toolkit.renderToMIDI();
  const midi = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  postMessage({ type: 'engraved', job, pages, timeline: packed.packed, midi, barPages: barPages() }, [...packed.transfer, midi.buffer]);
}

function page(job, n) {
  const svg = toolkit.renderToSVG(n);
  postMessage({ type: 'page', job, n, svg });
}

const ready = start();

onmessage = async ({ data }) => {
  await ready;
  const { job } = data;
  if (!toolkit) {
    postMessage({ type: 'failed', job, reason: 'The score view could not start.' });
    return;
  }
  try {
    switch (data.type) {
      case 'load': {
        const { text, model } = prepareScore(data.text, { lyrics: data.lyrics });
        copy = text;
        options = data.options;
        grace = new Set(model.notes.filter((n) => n.grace).map((n) => n.ordinal));
        const packed = NoteTable.pack(model);
        postMessage(
          { type: 'model', job, parts: model.parts, measures: model.measures, title: model.title, table: packed.table },
          packed.transfer,
        );
        engrave(job);
        break;
      }
      case 'transpose':
        options = { ...options, transpose: data.transpose };
        engrave(job, { first: data.first, timing: false });
        break;
      case 'layout':
        options = { ...options, width: data.width, height: data.height, scale: data.scale };
        toolkit.setOptions(layoutOptions(options));
        toolkit.redoLayout();
        postMessage({ type: 'laid-out', job, pages: toolkit.getPageCount(), barPages: barPages() });
        break;
      case 'page':
        page(job, data.n);
        break;
      default:
        break;
    }
  } catch (e) {
    const reason = e instanceof XmlError ? e.message : String(e?.message ?? e);
    postMessage({ type: 'failed', job, reason });
  }
};
