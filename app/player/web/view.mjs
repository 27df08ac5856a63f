// The engraved score: the engraver's pages, of which only those near the
// view stay in the document, the notes that sound marked "playing", the
// chosen part's notes marked "chosen", and a cursor at the sounding notes.

import { sanitizedSvg } from './sanitize.mjs';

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
    this.visible = new Set();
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
    this.visible.clear();
    for (let n = 1; n <= count; n++) {
      const slot = document.createElement('div');
      slot.className = 'page';
      slot.dataset.page = String(n);
      slot.style.minHeight = `${height}px`;
      this.sheet.append(slot);
      this.pages.push({ n, slot, svg: null, height, asked: null });
      this.observer.observe(slot);
    }
    this.cursor.hidden = true;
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
  take(n, svg) {
    const p = this.pages[n - 1];
    if (!p) return false;
    const element = sanitizedSvg(svg);
    if (!element) return false;
    this.#place(p, element);
    return true;
  }

  #place(p, element) {
    element.classList.add('engraved');
    element.removeAttribute('width');
    element.removeAttribute('height');
    p.slot.replaceChildren(element);
    p.svg = element;
    p.slot.style.minHeight = '';
    for (const g of element.querySelectorAll('g.note')) {
      if (this.chosen.has(g.id)) g.classList.add('chosen');
      if (this.playing.has(g.id)) g.classList.add('playing');
    }
    this.onDrawn?.(p.n);
  }

  // The same score laid out again (a transposition): page count `count`,
  // page n drawn from `svg`, the other pages near the view drawn again.
  relaid(count, n, svg) {
    if (count !== this.count) {
      this.setPages(count, this.barPages);
    } else {
      this.generation++;
      for (const p of this.pages) p.asked = null;
      this.#release(this.pages.filter((p) => p.svg));
    }
    this.current = n;
    const ok = this.take(n, svg);
    this.keepNear();
    return ok;
  }

  // Draws page n (once); resolves when it is in the document.
  async draw(n) {
    const p = this.pages[n - 1];
    if (!p) return false;
    if (p.svg) return true;
    if (p.asked) return p.asked;
    const generation = this.generation;
    p.asked = (async () => {
      try {
        const { svg } = await this.engraver.page(n);
        if (generation !== this.generation || p.svg) return false;
        const element = sanitizedSvg(svg);
        if (!element) return false;
        this.#place(p, element);
        return true;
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
    const box = first.getBoundingClientRect();
    const line = system.getBoundingClientRect();
    const frame = this.root.getBoundingClientRect();
    this.cursor.hidden = false;
    this.cursor.style.transform = `translate(${box.left - frame.left + this.root.scrollLeft + box.width / 2}px, ${line.top - frame.top + this.root.scrollTop}px)`;
    this.cursor.style.height = `${Math.max(line.height, box.height)}px`;
    if (scroll && (line.top < frame.top || line.bottom > frame.bottom)) {
      this.root.scrollTo({ top: line.top - frame.top + this.root.scrollTop - frame.height * 0.2, behavior: 'auto' });
    }
  }

  showPage(n) {
    const p = this.pages[n - 1];
    if (!p) return;
    this.current = n;
    this.keepNear();
    this.root.scrollTo({ top: p.slot.offsetTop - this.sheet.offsetTop, behavior: 'auto' });
  }

  pagesInDocument() {
    return this.pages.filter((p) => p.svg).map((p) => p.n);
  }
}
