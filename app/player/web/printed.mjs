// The printed pages of a scanned piece: its page pictures, with markers on
// the sounding notes and, with a map of bars, the current bar shaded. Only
// the current page and its neighbours stay decoded.

import { addressUnder, linkBars, linkInk, pointOnPicture, readInkMap, readPlate } from './plate.mjs';

async function fetchJson(url) {
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`${answer.status}`);
  return answer.text();
}

// Reads the plate at `plateAddress` and its ink map. Gives {plate, pages:
// [{platePage, url}], ink (or null), plateUrl}, or null when there is no
// usable plate. Every address must stay under "catalog/".
export async function loadPrinted(plateAddress, origin) {
  const plateUrl = addressUnder(plateAddress, origin, origin, 'catalog');
  if (!plateUrl) return null;
  let plate;
  try {
    plate = readPlate(await fetchJson(plateUrl));
  } catch {
    return null;
  }
  if (!plate || !plate.pages.length) return null;
  const pages = [];
  for (const p of plate.pages) {
    const url = addressUnder(p.picture, plateUrl, origin, 'catalog');
    if (url) pages.push({ platePage: p, url });
  }
  if (!pages.length) return null;
  let ink = null;
  const inkUrl = addressUnder(plate.ink, plateUrl, origin, 'catalog');
  if (inkUrl) {
    try {
      ink = readInkMap(await fetchJson(inkUrl));
    } catch {
      ink = null;
    }
  }
  return { plate, pages, ink, plateUrl };
}

export class PrintedView {
  constructor(root) {
    this.root = root;
    this.cards = [];
    this.links = new Map();
    this.bars = new Map();
    this.chosen = new Set();
    this.current = 1;
  }

  // `printed` from loadPrinted; `places` the received text's note places;
  // `measures` the first part's measures.
  show(printed, places, measures) {
    this.printed = printed;
    this.links = printed.ink ? linkInk(printed.ink.notes, places) : new Map();
    this.bars = printed.ink ? linkBars(printed.ink.bars, measures) : new Map();
    this.root.replaceChildren();
    this.cards = printed.pages.map(({ platePage, url }, index) => {
      const card = document.createElement('div');
      card.className = 'picture-card';
      card.dataset.page = String(platePage.page);
      card.style.aspectRatio = `${platePage.width} / ${platePage.height}`;
      const img = document.createElement('img');
      img.alt = `Page ${platePage.page}`;
      img.decoding = 'async';
      img.addEventListener('load', () => {
        if (this.last) this.follow(...this.last);
      });
      const marks = document.createElement('div');
      marks.className = 'marks';
      card.append(img, marks);
      this.root.append(card);
      return { card, img, marks, platePage, url, index };
    });
    this.#keepDecoded();
  }

  // Only the current page and its neighbours keep their pictures.
  #keepDecoded() {
    const at = this.cards.findIndex((c) => c.platePage.page === this.current);
    const centre = at === -1 ? 0 : at;
    for (const c of this.cards) {
      const near = Math.abs(c.index - centre) <= 1;
      if (near && !c.img.getAttribute('src')) c.img.src = c.url;
      if (!near && c.img.getAttribute('src')) {
        c.img.removeAttribute('src');
        c.marks.replaceChildren();
      }
    }
  }

  decodedPages() {
    return this.cards.filter((c) => c.img.getAttribute('src')).map((c) => c.platePage.page);
  }

  setChosen(ordinals) {
    this.chosen = new Set(ordinals);
  }

  // Marks the sounding notes (ordinals) and the bar of measure index `measure`.
  follow(ordinals, measure, { scroll = true } = {}) {
    this.last = [ordinals, measure, { scroll: false }];
    const inks = ordinals.map((k) => [k, this.links.get(k)]).filter(([, ink]) => ink);
    const page = inks.length ? inks[0][1].page : this.bars.get(measure)?.page ?? this.current;
    if (page !== this.current) {
      this.current = page;
      this.#keepDecoded();
      const card = this.cards.find((c) => c.platePage.page === page);
      if (card && scroll) card.card.scrollIntoView({ block: 'nearest' });
    }
    for (const c of this.cards) c.marks.replaceChildren();
    const bar = this.bars.get(measure);
    if (bar) this.#mark(bar.page, (card, scale) => {
      const box = document.createElement('div');
      box.className = 'bar-shade';
      Object.assign(box.style, {
        left: `${bar.x0 * scale}px`, top: `${bar.y0 * scale}px`,
        width: `${(bar.x1 - bar.x0) * scale}px`, height: `${(bar.y1 - bar.y0) * scale}px`,
      });
      return box;
    });
    for (const [ordinal, ink] of inks) {
      this.#mark(ink.page, (card, scale, natural) => {
        const point = pointOnPicture(ink, card.platePage, natural);
        const dot = document.createElement('div');
        dot.className = this.chosen.has(ordinal) ? 'marker chosen' : 'marker';
        dot.dataset.ordinal = String(ordinal);
        dot.dataset.x = String(point.x);
        dot.dataset.y = String(point.y);
        dot.style.left = `${(point.x * card.img.clientWidth) / natural}px`;
        dot.style.top = `${(point.y * card.img.clientWidth) / natural}px`;
        void scale;
        return dot;
      });
    }
  }

  #mark(page, make) {
    const card = this.cards.find((c) => c.platePage.page === page);
    if (!card || !card.img.getAttribute('src')) return;
    const natural = card.img.naturalWidth;
    // Drawn once the picture has come (its load follows again).
    if (!natural || !card.img.complete) return;
    // Ink points are in the plate page's pixels; the shown picture is
    // scaled to the card.
    const scale = card.img.clientWidth / card.platePage.width;
    card.marks.append(make(card, scale, natural));
  }
}
