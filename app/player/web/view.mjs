// The engraved score: the engraver's pages, of which only those near the
// view stay in the document, the notes that sound marked "playing", the
// chosen part's notes marked "chosen", and a cursor at the sounding notes.

import { sanitizedSvg } from './sanitize.mjs';

const kSlotsAtOnce = 24;

// The next frame, or a moment later where the view draws no frames (a
// hidden window), so that a page is never left half shown.
function nextFrame(f) {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    f();
  };
  const timer = setTimeout(once, 100);
  requestAnimationFrame(once);
}

// Where the cursor reaches, top and bottom: over the staves of its system
// (`lines`, the tops of their staff lines), a staff space beyond them, and
// over the heads of the sounding notes (`notes`) that lie outside them;
// never beyond its page. The system's own box (`system`) serves only where
// no staff line is found: text in it, a tempo's above all, reaches far
// above the music.
export function cursorSpan({ lines, notes, page, system }) {
  let top;
  let bottom;
  if (lines.length) {
    const ys = [...lines].sort((a, b) => a - b);
    let space = Infinity;
    for (let k = 1; k < ys.length; k++) if (ys[k] - ys[k - 1] > 0.5) space = Math.min(space, ys[k] - ys[k - 1]);
    if (!Number.isFinite(space)) space = 0;
    top = ys[0] - space;
    bottom = ys[ys.length - 1] + space;
  } else {
    top = system.top;
    bottom = system.bottom;
  }
  for (const n of notes) {
    top = Math.min(top, n.top);
    bottom = Math.max(bottom, n.bottom);
  }
  top = Math.max(top, page.top);
  bottom = Math.min(bottom, page.bottom);
  return { top, bottom: Math.max(top, bottom) };
}

export class ScoreView {
  constructor(root, engraver) {
    this.root = root;
    this.engraver = engraver;
    this.pages = [];
    this.count = 0;
    this.generation = 0;
    this.playing = new Set();
    this.chosen = new Set();
    this.barPages = [];
    this.current = 1;
    this.cursor = document.createElement('div');
    this.cursor.className = 'cursor';
    this.cursor.hidden = true;
    this.sheet = document.createElement('div');
    this.sheet.className = 'pages';
    root.append(this.sheet, this.cursor);
    this.observer = new IntersectionObserver((entries) => this.#seen(entries), { root, rootMargin: '50% 0px' });
    // A singer who scrolls away from a page laid out alone wants the rest.
    root.addEventListener('scroll', () => { if (this.held) this.engraver.settleNow?.(); }, { passive: true });
    this.visible = new Set();
    this.held = false;
    this.placed = 0;
    this.placing = 0;
    this.onDrawn = null;
  }

  // A newly laid-out score of `count` pages; `barPages[k]` is the page of the
  // k-th bar of the time line.
  setPages(count, barPages = []) {
    this.generation++;
    this.count = count;
    this.barPages = barPages;
    const height = this.pages[0]?.height ?? Math.round(this.root.clientWidth * 1.3);
    for (const p of this.pages) this.observer.unobserve(p.slot);
    this.sheet.replaceChildren();
    this.pages = [];
    this.placed = 0;
    this.visible.clear();
    for (let n = 1; n <= count; n++) this.#addSlot(n, height);
    this.#placeSlots();
    this.held = false;
    this.cursor.hidden = true;
  }

  // The same layout with another page count: slots are added or taken
  // away at the end, and the pages drawn stay.
  resize(count) {
    while (this.pages.length > count) {
      const p = this.pages.pop();
      this.observer.unobserve(p.slot);
      this.visible.delete(p.n);
      p.slot.remove();
    }
    this.placed = Math.min(this.placed, this.pages.length);
    const height = this.pages[0]?.height ?? Math.round(this.root.clientWidth * 1.3);
    for (let n = this.pages.length + 1; n <= count; n++) this.#addSlot(n, height);
    this.count = count;
    if (this.current > count) this.current = Math.max(1, count);
    this.#placeSlots();
  }

  #addSlot(n, height) {
    const slot = document.createElement('div');
    slot.className = 'page';
    slot.dataset.page = String(n);
    slot.style.minHeight = `${height}px`;
    this.pages.push({ n, slot, svg: null, height, asked: null });
  }

  // Puts the slots of pages 1 to n in the document, in order.
  #placeUpTo(n) {
    const upTo = Math.min(n, this.pages.length);
    if (this.placed >= upTo) return;
    const slots = [];
    for (; this.placed < upTo; this.placed++) slots.push(this.pages[this.placed].slot);
    this.sheet.append(...slots);
    for (const slot of slots) this.observer.observe(slot);
  }

  // The slots near the current page go in at once, the others a few at a
  // time, so that a long score never holds the page for long.
  #placeSlots() {
    this.#placeUpTo(Math.max(this.current + 2, kSlotsAtOnce));
    if (this.placed >= this.pages.length || this.placing) return;
    this.placing = setTimeout(() => {
      this.placing = 0;
      this.#placeUpTo(this.placed + kSlotsAtOnce);
      this.#placeSlots();
    }, 0);
  }

  clear() {
    this.setPages(0);
  }

  #seen(entries) {
    for (const e of entries) {
      const n = Number(e.target.dataset.page);
      if (e.isIntersecting) this.visible.add(n);
      else this.visible.delete(n);
    }
    this.keepNear();
  }

  // The pages in or next to the view, and the current one, stay drawn.
  keepNear() {
    // A page laid out alone is shown until the whole layout is done.
    if (this.held) return;
    const wanted = new Set();
    for (const n of [...this.visible, this.current]) for (const m of [n - 1, n, n + 1]) if (m >= 1 && m <= this.count) wanted.add(m);
    this.#release(this.pages.filter((p) => p.svg && !wanted.has(p.n)));
    // The engraver draws in the order asked: the current page first.
    if (wanted.has(this.current)) this.draw(this.current);
    for (const n of [...wanted].sort((a, b) => a - b)) this.draw(n);
  }

  // Takes pages out of the document, each slot keeping its height. All
  // heights are read before anything changes, so that the layout is worked
  // out once, not once per page.
  #release(pages) {
    for (const p of pages) p.height = p.slot.getBoundingClientRect().height || p.height;
    for (const p of pages) {
      p.slot.style.minHeight = `${p.height}px`;
      p.svg.remove();
      p.svg = null;
    }
  }

  // Puts the engraver's SVG of page n in place (a page it sent unasked).
  // `atOnce` shows it whole at once: a page that replaces one in view.
  take(n, svg, { atOnce = false } = {}) {
    const p = this.pages[n - 1];
    if (!p) return false;
    this.#placeUpTo(n);
    const element = sanitizedSvg(svg);
    if (!element) return false;
    this.#place(p, element, atOnce);
    return true;
  }

  #place(p, element, atOnce = false) {
    element.classList.add('engraved');
    element.removeAttribute('width');
    element.removeAttribute('height');
    for (const g of element.querySelectorAll('g.note')) {
      if (this.chosen.has(g.id)) g.classList.add('chosen');
      if (this.playing.has(g.id)) g.classList.add('playing');
    }
    // A page drawn at once is one long task for the browser (thousands of
    // elements styled, laid out and painted), so its systems after the
    // first are shown one a frame. The hidden ones are in the document
    // already: their notes are found and marked as the others are.
    // A page that replaces the one in view (a new key) is shown whole, so
    // that the singer never sees half of it.
    const later = atOnce ? [] : [...element.querySelectorAll('g.system')].slice(1);
    for (const system of later) system.classList.add('later');
    p.slot.replaceChildren(element);
    p.svg = element;
    p.slot.style.minHeight = '';
    p.whole = later.length ? this.#reveal(p, element, later) : Promise.resolve(true);
    return p.whole;
  }

  // Shows the hidden systems one at a time; fulfils with whether the page
  // is still the one drawn when the last is shown.
  #reveal(p, element, later) {
    return new Promise((resolve) => {
      const step = () => {
        if (p.svg !== element) {
          resolve(false);
          return;
        }
        later.shift().classList.remove('later');
        if (later.length) nextFrame(step);
        else {
          if (this.playing.size) this.#placeCursor(false);
          resolve(true);
        }
      };
      nextFrame(step);
    });
  }

  // Fulfils once page n is whole in the document (false when it is not
  // drawn, or replaced before it was whole).
  whole(n) {
    const p = this.pages[n - 1];
    return p?.svg ? p.whole : Promise.resolve(false);
  }

  // The same score laid out again (a transposition): page count `count`,
  // page n drawn from `svg`, the other pages near the view drawn again, or,
  // with `hold`, left until settle() brings the whole layout.
  relaid(count, n, svg, { hold = false } = {}) {
    this.generation++;
    for (const p of this.pages) p.asked = null;
    this.#release(this.pages.filter((p) => p.svg));
    this.resize(count);
    this.current = Math.min(n, Math.max(1, count));
    this.held = hold;
    const ok = this.take(n, svg, { atOnce: true });
    this.keepNear();
    return ok;
  }

  // The whole layout after relaid(): its page count, and page n again when
  // it came out differently there (`svg`, else null).
  settle(count, n, svg) {
    this.held = false;
    this.resize(count);
    if (svg) this.take(n, svg, { atOnce: true });
    this.keepNear();
  }

  // Draws page n (once); resolves when it is in the document.
  async draw(n) {
    const p = this.pages[n - 1];
    if (!p) return false;
    if (p.svg) return p.whole;
    if (p.asked) return p.asked;
    const generation = this.generation;
    p.asked = (async () => {
      try {
        const { svg } = await this.engraver.page(n);
        if (generation !== this.generation || p.svg) return false;
        const element = sanitizedSvg(svg);
        if (!element) return false;
        this.#placeUpTo(n);
        await this.#place(p, element);
        return p.svg === element;
      } catch {
        return false;
      } finally {
        p.asked = null;
      }
    })();
    return p.asked;
  }

  pageOfBar(bar) {
    return this.barPages[bar] ?? 1;
  }

  setChosen(ids) {
    const next = new Set(ids);
    for (const id of this.chosen) if (!next.has(id)) document.getElementById(id)?.classList.remove('chosen');
    for (const id of next) if (!this.chosen.has(id)) document.getElementById(id)?.classList.add('chosen');
    this.chosen = next;
  }

  // Marks the sounding notes and moves the cursor to them; `bar` is the
  // time line's bar, so that its page is drawn and shown.
  follow(ids, bar, { scroll = true } = {}) {
    const page = this.pageOfBar(bar);
    if (page !== this.current) {
      this.current = page;
      this.keepNear();
    }
    const next = new Set(ids);
    for (const id of this.playing) if (!next.has(id)) document.getElementById(id)?.classList.remove('playing');
    for (const id of next) if (!this.playing.has(id)) document.getElementById(id)?.classList.add('playing');
    this.playing = next;
    this.#placeCursor(scroll);
  }

  #placeCursor(scroll) {
    let first = null;
    for (const id of this.playing) {
      const el = document.getElementById(id);
      if (el) {
        first = el;
        break;
      }
    }
    if (!first) {
      this.cursor.hidden = true;
      return;
    }
    const system = first.closest('g.system') ?? first;
    // A note's group holds its syllables too: its head alone says where it is.
    const head = (note) => (note.querySelector(':scope > g.notehead') ?? note).getBoundingClientRect();
    const box = head(first);
    const measure = first.closest('g.measure');
    const lines = [];
    for (const staff of measure ? measure.querySelectorAll(':scope > g.staff') : []) {
      for (const path of staff.querySelectorAll(':scope > path')) lines.push(path.getBoundingClientRect().top);
    }
    const page = first.closest('.page')?.getBoundingClientRect() ?? system.getBoundingClientRect();
    const notes = [];
    for (const id of this.playing) {
      const el = document.getElementById(id);
      if (el && el.closest('g.system') === system) notes.push(head(el));
    }
    const line = cursorSpan({ lines, notes, page, system: system.getBoundingClientRect() });
    const frame = this.root.getBoundingClientRect();
    this.cursor.hidden = false;
    this.cursor.style.transform = `translate(${box.left - frame.left + this.root.scrollLeft + box.width / 2}px, ${line.top - frame.top + this.root.scrollTop}px)`;
    this.cursor.style.height = `${line.bottom - line.top}px`;
    if (scroll && (line.top < frame.top || line.bottom > frame.bottom)) {
      this.root.scrollTo({ top: line.top - frame.top + this.root.scrollTop - frame.height * 0.2, behavior: 'auto' });
    }
  }

  showPage(n) {
    const p = this.pages[n - 1];
    if (!p) return;
    this.#placeUpTo(n + 1);
    this.current = n;
    this.keepNear();
    this.root.scrollTo({ top: p.slot.offsetTop - this.sheet.offsetTop, behavior: 'auto' });
  }

  pagesInDocument() {
    return this.pages.filter((p) => p.svg).map((p) => p.n);
  }
}
