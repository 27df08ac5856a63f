// The page's side of the engraver's worker: it starts the worker, hands it
// a score, and asks it for pages. A new load ends a worker that is still
// busy and starts a fresh one, so that a long layout never holds up the
// next score; after a failure the next load starts fresh too.

import { NoteTable } from './notes.mjs';

export class Engraver {
  constructor(url = new URL('./engraver-worker.mjs', import.meta.url)) {
    this.url = url;
    this.worker = null;
    this.job = 0;
    this.pending = new Map();
    this.listeners = {};
    this.available = null;
    this.reason = '';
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

  #spawn() {
    if (this.worker) this.worker.terminate();
    let worker;
    let settle;
    const start = new Promise((resolve) => { settle = resolve; });
    if (!this.firstStart) this.firstStart = start;
    this.workerStart = start;
    try {
      worker = new Worker(this.url, { type: 'module' });
    } catch (e) {
      this.available = false;
      this.reason = String(e?.message ?? e);
      settle(false);
      return;
    }
    this.worker = worker;
    worker.onerror = (e) => {
      e.preventDefault?.();
      if (this.available === null || this.worker === worker) {
        this.available = this.available ?? false;
        this.reason = this.reason || String(e.message || 'The engraver could not be loaded.');
      }
      settle(false);
      this.#failAll(this.reason || 'The engraver stopped.');
    };
    worker.onmessage = ({ data }) => {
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

  #failAll(reason) {
    for (const [job, p] of this.pending) {
      p.reject(new Error(reason));
      this.pending.delete(job);
    }
  }

  #answer(data) {
    const p = this.pending.get(data.job);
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
      this.failed = true;
      this.pending.delete(data.job);
      p.reject(new Error(data.reason));
      return;
    }
    if (data.type === p.expects) {
      this.pending.delete(data.job);
      p.resolve(data);
    }
  }

  #ask(message, expects, early = null) {
    const job = ++this.job;
    return new Promise((resolve, reject) => {
      this.pending.set(job, { resolve, reject, expects, early });
      this.worker.postMessage({ ...message, job });
    });
  }

  // Reads and engraves a score: fulfils with {pages, timemap, midi,
  // barPages}; the model arrives first through on("model"), then the page
  // count with the first page through on("early"), with `quick` first from
  // a layout of the score's start (marked `partial`) where that is worth it.
  async load(text, { lyrics, options, quick = true }) {
    // A worker still laying out a score, or one whose last score failed,
    // is ended; an idle one is used again, and so is one only drawing pages
    // of the last score: those few pages take far less than a fresh
    // engraver's start, which a live reading would pay at every update.
    const laying = [...this.pending.values()].some((p) => p.expects !== 'page');
    this.#failAll('A newer score replaced this one.');
    if (laying || this.failed || !this.worker) this.#spawn();
    this.failed = false;
    const ok = await this.workerStart;
    if (!ok) throw new Error(this.reason || 'The score view could not start.');
    return this.#ask({ type: 'load', text, lyrics, options, quick }, 'engraved');
  }

  // Lays the score out again with another transposition, the timing kept;
  // `early` is given the page count and page `first` drawn, before the rest.
  transpose(transpose, first, early) {
    return this.#ask({ type: 'transpose', transpose, first }, 'engraved', early);
  }

  layout(width, height, scale) {
    return this.#ask({ type: 'layout', width, height, scale }, 'laid-out');
  }

  page(n) {
    return this.#ask({ type: 'page', n }, 'page');
  }

  // A transposition's whole layout, if it still waits, is done now.
  settleNow() {
    this.worker?.postMessage({ type: 'settle', job: 0 });
  }
}
