// The piece's state document as the page reads it, leniently: versions 1
// to 4, a newer version for the fields the page knows, unknown keys
// ignored and a field of the wrong type left out. A document that does not
// read gives null, and the page goes on from its query.

import { isObject, objectOf } from './json.mjs';

const text = (v) => (typeof v === 'string' ? v : undefined);
const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export function readStateDocument(raw) {
  const doc = objectOf(raw);
  if (!doc) return null;
  const v = doc.v;
  if (typeof v !== 'number' || !Number.isInteger(v) || v < 1) return null;
  const out = { v, piece: null, settings: {}, voice: null, plan: null, session: null, plays: 0, account: { xp: 0, profile: null } };
  if (isObject(doc.piece)) {
    const p = doc.piece;
    out.piece = { id: text(p.id) ?? '', name: text(p.name) ?? '', scoreUrl: text(p.scoreUrl) ?? '' };
    if (text(p.previewUrl)) out.piece.previewUrl = p.previewUrl;
    if (text(p.plate)) out.piece.plate = p.plate;
  }
  if (isObject(doc.settings)) {
    const s = doc.settings;
    if (text(s.dress) !== undefined) out.settings.dress = s.dress;
    if (text(s.input) !== undefined) out.settings.input = s.input;
    if (s.part === null || text(s.part) !== undefined) out.settings.part = s.part;
    if (finite(s.transpose) !== undefined) out.settings.transpose = Math.round(s.transpose);
    // Versions 1 and 2 kept no tempo.
    if (v >= 3 && finite(s.tempo) !== undefined) out.settings.tempo = s.tempo;
  }
  if (isObject(doc.voice)) {
    const r = doc.voice;
    if (finite(r.low) !== undefined && finite(r.high) !== undefined && Array.isArray(r.comfortable)
        && r.comfortable.length === 2 && r.comfortable.every((x) => finite(x) !== undefined)) {
      out.voice = { low: r.low, high: r.high, comfortable: [...r.comfortable], line: text(r.line) ?? '' };
    }
  }
  if (text(doc.plan) !== undefined) out.plan = doc.plan;
  if (text(doc.session) !== undefined) out.session = doc.session;
  if (finite(doc.plays) !== undefined) out.plays = doc.plays;
  // Version 1 kept no account.
  if (v >= 2 && isObject(doc.account)) {
    const a = doc.account;
    if (finite(a.xp) !== undefined) out.account.xp = a.xp;
    if (isObject(a.profile) && ['S', 'A', 'T', 'B'].includes(a.profile.line)) {
      out.account.profile = {
        line: a.profile.line,
        divisi: a.profile.divisi === 'lower' ? 'lower' : 'upper',
        source: text(a.profile.source) ?? '',
      };
    }
  }
  return out;
}

// The settings the page sends as `setting` signals, and whose echo in the
// next state events it waits for: a setting of a state event is applied
// only when no change of it sent by the page is still waiting, so that two
// quick changes do not flicker back. A change whose echo has not come
// within `patienceMs` stops waiting.
export class EchoWait {
  constructor(patienceMs = 10000, now = () => Date.now()) {
    this.patienceMs = patienceMs;
    this.now = now;
    this.waiting = new Map(); // key -> [{value, at}]
  }

  sent(key, value) {
    const list = this.waiting.get(key) ?? [];
    list.push({ value, at: this.now() });
    this.waiting.set(key, list);
  }

  // Called with each setting a state event holds: true when the page should
  // apply it. An echo of a waiting change takes it (and the older ones) off
  // the list.
  take(key, value) {
    const list = (this.waiting.get(key) ?? []).filter((w) => this.now() - w.at < this.patienceMs);
    const match = list.findIndex((w) => Object.is(w.value, value) || w.value === value);
    if (match !== -1) list.splice(0, match + 1);
    if (list.length) {
      this.waiting.set(key, list);
      return false;
    }
    this.waiting.delete(key);
    return true;
  }
}
