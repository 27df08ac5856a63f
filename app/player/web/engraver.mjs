// The page's side of the engraver's worker: it starts the worker, hands it
// a score, and asks it for pages. A new load ends a worker that is still
// busy and starts a fresh one, so that a long layout never holds up the
// next score; after any failure of a worker the next load starts fresh
// too, and a load the engraver itself broke down on is tried once more on
// a fresh worker.

import { NoteTable } from './notes.mjs';

// A score of this many pages is handed to a fresh worker once it is laid
// out, its pages kept here: the engraver's memory grows with a layout and
// never shrinks, and a 20-page score leaves a worker some 150 MB larger
// than a fresh one.
export const kHandOverFromPages = 8;
// Pages asked for at a time while they are kept, so that a page the singer
// asks for meanwhile waits for a few at most.
const kPagesAtOnce = 4;
// The pause after a layout before the hand-over starts, so that the pages
// the view asks for first come first.
const kHandOverAfterMs = 300;

export class Engraver {
  constructor(url = new URL('./engraver-worker.mjs', import.meta.url)) {
    this.url = url;
    this.worker = null;
    this.job = 0;
    this.pending = new Map();
    this.listeners = {};
    this.available = null;
    this.reason = '';
    this.handOverFrom = kHandOverFromPages;
    // The pages of the current layout, once its worker has handed them over.
    this.kept = null;
    this.handOvers = 0;
    this.handingOver = false;
    // Counts the requests that change the layout, so that a hand-over that
    // one overtakes is dropped.
    this.era = 0;
    this.loads = 0;
    // The last score laid out, as asked for ({text, lyrics, options}), and
    // the worker that holds it: a refused replacement leaves it shown.
    this.held = null;
    // Workers that failed a request or stopped with an error: whatever
    // their engraver holds may be in disorder, so no new score goes to them.
    this.faulty = new WeakSet();
    // Workers that stopped with an error: nothing sent to them is answered.
    this.dead = new WeakSet();
    this.#spawn();
  }

  on(type, handler) {
    this.listeners[type] = handler;
  }

  // Fulfils with true once the first worker has started its engraver, and
  // with false (the reason in `reason`) when it could not.
  started() {
    return this.firstStart;
  }

  // Starts a fresh worker in place of the current one; `started` is one
  // already made, which is taken as started (a hand-over's, which says so
  // itself if it cannot start: a request it cannot answer fails).
  #spawn(started = null) {
    if (this.worker) this.worker.terminate();
    let worker = started;
    let settle;
    const start = new Promise((resolve) => { settle = resolve; });
    if (!this.firstStart) this.firstStart = start;
    this.workerStart = start;
    if (started) settle(true);
    try {
      worker ??= new Worker(this.url, { type: 'module' });
    } catch (e) {
      this.available = false;
      this.reason = String(e?.message ?? e);
      settle(false);
      return;
    }
    this.worker = worker;
    worker.onerror = (e) => {
      e.preventDefault?.();
      this.faulty.add(worker);
      this.dead.add(worker);
      settle(false);
      // A worker already replaced (ended for a new score, or after handing
      // its pages over) holds none of the requests that wait now.
      if (this.worker !== worker) return;
      this.available = this.available ?? false;
      this.reason = this.reason || String(e.message || 'The engraver could not be loaded.');
      this.#failAll(this.reason || 'The engraver stopped.', true);
    };
    worker.onmessage = ({ data }) => {
      // A failure answer marks its worker even when the request it answers
      // was dropped meanwhile (for a newer score): that score went to the
      // same worker, but the one after it must not.
      if (data.type === 'failed' || data.type === 'unavailable') this.faulty.add(worker);
      if (worker !== this.worker) return;
      switch (data.type) {
        case 'started':
          this.available = true;
          if (data.fontFace && !this.fontFace) {
            this.fontFace = data.fontFace;
            this.listeners.font?.(data.fontFace);
          }
          settle(true);
          break;
        case 'unavailable':
          this.available = false;
          this.reason = data.reason;
          settle(false);
          break;
        default:
          this.#answer(data);
      }
    };
  }

  // `engine` marks a failure of the engraver itself, not of what it was given.
  #failAll(reason, engine = false) {
    for (const [job, p] of this.pending) {
      p.reject(Object.assign(new Error(reason), { engine }));
      this.pending.delete(job);
    }
  }

  #answer(data) {
    const p = this.pending.get(data.job);
    if (p?.quiet && data.type !== p.expects && data.type !== 'failed') return;
    if (data.type === 'model') {
      this.listeners.model?.({ ...data, table: new NoteTable(data.table) });
      return;
    }
    if (data.type === 'early') {
      if (p) (p.early ?? this.listeners.early)?.(data);
      return;
    }
    if (!p) return;
    if (data.type === 'failed') {
      this.pending.delete(data.job);
      p.reject(Object.assign(new Error(data.reason), { engine: !!data.engine }));
      return;
    }
    if (data.type === p.expects) {
      this.pending.delete(data.job);
      p.resolve(data);
    }
  }

  // `quiet`: only the answer is wanted, none of what comes before it.
  #ask(message, expects, early = null, quiet = false) {
    const job = ++this.job;
    return new Promise((resolve, reject) => {
      if (this.dead.has(this.worker)) {
        reject(Object.assign(new Error(this.reason || 'The engraver stopped.'), { engine: true }));
        return;
      }
      this.pending.set(job, { resolve, reject, expects, early, message, quiet });
      this.worker.postMessage({ ...message, job });
    });
  }

  // The layout is about to change: kept pages and a coming hand-over go.
  #changed() {
    this.era++;
    this.kept = null;
    clearTimeout(this.handOverTimer);
  }

  // Hands a long score's layout to a fresh worker a moment after it is done.
  #handOverLater(answer) {
    clearTimeout(this.handOverTimer);
    if (answer.superseded || !(answer.pages >= this.handOverFrom)) return answer;
    const era = this.era;
    this.handOverTimer = setTimeout(() => this.#handOver(era, answer.pages).catch(() => {}), kHandOverAfterMs);
    return answer;
  }

  // Takes every page of the layout from the worker and what it knew of the
  // score, for a fresh worker that lays the score out again only when asked
  // for something the kept pages do not answer. The old worker ends before
  // the fresh one starts, so that two engravers never live at once: the
  // kept pages answer meanwhile, and anything else waits for the fresh one.
  // A new request that overtakes the hand-over drops it.
  async #handOver(era, count) {
    const worker = this.worker;
    const still = () => this.era === era && this.worker === worker;
    this.handingOver = true;
    try {
      const pages = [];
      for (let from = 1; from <= count; from += kPagesAtOnce) {
        const { svgs } = await this.#ask({ type: 'pages', from, to: from + kPagesAtOnce - 1 }, 'pages');
        if (!still()) return;
        pages.push(...svgs);
      }
      const { state } = await this.#ask({ type: 'hand-over' }, 'handed-over');
      if (!still() || pages.length !== count) return;
      let fresh;
      try {
        fresh = new Worker(this.url, { type: 'module' });
      } catch {
        return;
      }
      fresh.postMessage({ type: 'take-over', state, job: 0 });
      this.#takeOver(fresh, pages);
    } finally {
      this.handingOver = false;
    }
  }

  // The fresh worker, holding the score, replaces the current one.
  #takeOver(fresh, pages) {
    const old = this.worker;
    this.kept = { pages };
    // The old worker answers in order, so whatever still waits was asked
    // after the hand-over: pages, which the kept ones answer.
    const waiting = [...this.pending.values()];
    this.pending.clear();
    this.#spawn(fresh);
    if (this.held?.worker === old) this.held.worker = fresh;
    this.handOvers++;
    for (const p of waiting) {
      const n = p.message.n;
      if (p.expects === 'page' && pages[n - 1] !== undefined) p.resolve({ type: 'page', n, svg: pages[n - 1] });
      else p.reject(new Error('The engraver was started afresh.'));
    }
  }

  // Reads and engraves a score: fulfils with {pages, timemap, midi,
  // barPages}; the model arrives first through on("model"), then the page
  // count with the first page through on("early"), with `quick` first from
  // a layout of the score's start (marked `partial`) where that is worth it.
  async load(text, { lyrics, options, quick = true }) {
    const kept = this.kept;
    // A worker still laying out a score, or one that failed anything, is
    // ended; an idle one is used again, and so is one only drawing pages of
    // the last score: those few pages take far less than a fresh
    // engraver's start, which a live reading would pay at every update.
    const laying = [...this.pending.values()].some((p) => p.expects !== 'page');
    this.#changed();
    const mine = ++this.loads;
    this.#failAll('A newer score replaced this one.');
    if (laying || !this.worker || this.faulty.has(this.worker)) this.#spawn();
    const engrave = async () => {
      const ok = await this.workerStart;
      if (!ok) throw new Error(this.reason || 'The score view could not start.');
      if (this.loads !== mine) throw new Error('A newer score replaced this one.');
      const answer = await this.#ask({ type: 'load', text, lyrics, options, quick }, 'engraved');
      if (this.loads === mine) this.held = { request: { text, lyrics, options: { ...options } }, worker: this.worker };
      return this.#handOverLater(answer);
    };
    try {
      try {
        return await engrave();
      } catch (e) {
        // The engraver broke down, not on the text: once more on a fresh one.
        if (!e.engine || this.loads !== mine) throw e;
        this.#failAll('The engraver was started afresh.');
        this.#spawn();
        return await engrave();
      }
    } catch (e) {
      if (this.loads === mine) this.#keepShowing(kept);
      throw e;
    }
  }

  // After a refused load the score shown before stays drawable: its kept
  // pages stay, the worker that held it goes back to it by itself, and a
  // fresh worker is given its text again.
  #keepShowing(kept) {
    this.kept = kept;
    const held = this.held;
    if (!held || !this.worker || held.worker === this.worker) return;
    held.worker = this.worker;
    this.#ask({ type: 'load', ...held.request, quick: false }, 'engraved', () => {}, true).catch(() => {});
  }

  // Lays the score out again with another transposition, the timing kept;
  // `early` is given the page count and page `first` drawn, before the rest.
  transpose(transpose, first, early) {
    this.#changed();
    return this.#ask({ type: 'transpose', transpose, first }, 'engraved', early).then((a) => {
      this.#heldWith({ transpose });
      return this.#handOverLater(a);
    });
  }

  layout(width, height, scale) {
    this.#changed();
    return this.#ask({ type: 'layout', width, height, scale }, 'laid-out').then((a) => {
      this.#heldWith({ width, height, scale });
      return this.#handOverLater(a);
    });
  }

  #heldWith(changed) {
    if (this.held) this.held.request.options = { ...this.held.request.options, ...changed };
  }

  page(n) {
    const svg = this.kept?.pages[n - 1];
    if (svg !== undefined) return Promise.resolve({ type: 'page', n, svg });
    return this.#ask({ type: 'page', n }, 'page');
  }

  // A transposition's whole layout, if it still waits, is done now.
  settleNow() {
    this.worker?.postMessage({ type: 'settle', job: 0 });
  }
}
