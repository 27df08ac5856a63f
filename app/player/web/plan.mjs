// The page's practice plans: a piece's fragments (its phrases), the five
// rungs of learning one, the returns that keep it, and the plan text that
// the application keeps for the page without reading it.

export const kRungs = 5;
export const kPassShare = 0.75;
export const kReturnDays = [2, 7, 21, 60];
export const kPlanLimit = 64 * 1024;
export const kUnreadableKept = 16 * 1024;
const kDay = 24 * 60 * 60 * 1000;
const kPunctuation = /[.,;:!?]["'»”’)]*$/;

// Where a fragment may end: after bar b (0-based) when every voice part
// rests there, at a double or final bar line, before a rehearsal mark, or
// where the top voice part's last syllable of the bar ends a phrase.
// `bars`: [{restEnd, barline, rehearsal, lastSyllable}] per bar.
export function cutCandidates(bars) {
  const out = new Set();
  bars.forEach((b, k) => {
    if (k === bars.length - 1) return;
    if (b.restEnd || b.barline === 'light-light' || b.barline === 'light-heavy' || b.barline === 'heavy-light'
        || b.barline === 'heavy-heavy' || bars[k + 1].rehearsal || kPunctuation.test(b.lastSyllable ?? '')) out.add(k);
  });
  return out;
}

// Fragments as [first, last] bars (0-based), 2 to 8 bars each (a piece of
// one bar is one fragment).
export function fragmentsOf(bars) {
  const n = bars.length;
  if (n === 0) return [];
  if (n === 1) return [[0, 0]];
  const candidates = cutCandidates(bars);
  let pieces = [];
  let start = 0;
  for (let k = 0; k < n - 1; k++) {
    if (candidates.has(k)) {
      pieces.push([start, k]);
      start = k + 1;
    }
  }
  pieces.push([start, n - 1]);
  const size = ([a, b]) => b - a + 1;
  // A piece shorter than two bars joins the neighbour that gives the
  // shorter whole.
  for (;;) {
    const k = pieces.findIndex((p) => size(p) < 2);
    if (k === -1 || pieces.length === 1) break;
    const left = k > 0 ? size(pieces[k - 1]) : Infinity;
    const right = k < pieces.length - 1 ? size(pieces[k + 1]) : Infinity;
    if (left <= right) pieces.splice(k - 1, 2, [pieces[k - 1][0], pieces[k][1]]);
    else pieces.splice(k, 2, [pieces[k][0], pieces[k + 1][1]]);
  }
  // A piece longer than eight is cut at the candidate nearest its middle
  // that leaves two bars on either side, or evenly when there is none.
  const split = ([a, b]) => {
    if (b - a + 1 <= 8) return [[a, b]];
    const middle = (a + b) / 2;
    let best = -1;
    for (const c of candidates) {
      if (c >= a + 1 && c <= b - 2 && (best === -1 || Math.abs(c + 0.5 - middle) < Math.abs(best + 0.5 - middle))) best = c;
    }
    if (best !== -1) return [...split([a, best]), ...split([best + 1, b])];
    const count = Math.ceil((b - a + 1) / 8);
    const out = [];
    for (let i = 0; i < count; i++) {
      const from = a + Math.round(((b - a + 1) * i) / count);
      const to = a + Math.round(((b - a + 1) * (i + 1)) / count) - 1;
      out.push([from, to]);
    }
    return out;
  };
  pieces = pieces.flatMap(split);
  return pieces;
}

// A fragment's id: "f" + its first bar + "-" + its last bar, counted from 1.
export function fragmentId([a, b]) {
  return `f${a + 1}-${b + 1}`;
}

export function fragmentBars(id) {
  const m = /^f(\d+)-(\d+)$/.exec(String(id));
  return m ? [Number(m[1]) - 1, Number(m[2]) - 1] : null;
}

// The mix of a rung: the singer's part's level, the others', and whether
// the microphone is on.
export function rungMix(rung) {
  switch (rung) {
    case 1: return { own: 1, others: 0, sing: false };
    case 2: return { own: 1, others: 0, sing: true };
    case 3: return { own: 0.35, others: 1, sing: true };
    case 4: return { own: 0, others: 1, sing: true };
    default: return { own: 0, others: 1, sing: true };
  }
}

// Whether a run passes its rung: rung 1 when heard to its end, a singing
// rung when at least three quarters of the part's notes were performed (a
// share of null: not scored, as without headphones, passes on completion).
export function runPasses(rung, { completed, share }) {
  if (!completed) return false;
  if (rung === 1) return true;
  if (share === null || share === undefined) return true;
  return share >= kPassShare;
}

// The days to the next return after one that passed: 2, 7, 21, then 60.
export function nextReturnDays(previousDays) {
  const k = kReturnDays.indexOf(previousDays);
  if (k === -1) return previousDays > kReturnDays[kReturnDays.length - 1] ? kReturnDays[kReturnDays.length - 1] : kReturnDays[0];
  return kReturnDays[Math.min(k + 1, kReturnDays.length - 1)];
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function timeOf(v) {
  if (typeof v !== 'string') return null;
  const t = Date.parse(v);
  return Number.isFinite(t) ? new Date(t).toISOString() : null;
}

function fragmentEntry(raw) {
  if (!isObject(raw)) return null;
  const rung = typeof raw.rung === 'number' && Number.isFinite(raw.rung) ? Math.max(0, Math.min(kRungs, Math.round(raw.rung))) : 0;
  const best = typeof raw.best === 'number' && Number.isFinite(raw.best) ? Math.max(0, Math.min(1, raw.best)) : 0;
  return { rung, best, last: timeOf(raw.last), due: timeOf(raw.due) };
}

function sittingEntry(raw) {
  if (!isObject(raw) || typeof raw.fragment !== 'string') return null;
  return {
    session: typeof raw.session === 'string' ? raw.session : '',
    fragment: raw.fragment,
    rung: typeof raw.rung === 'number' && Number.isFinite(raw.rung) ? Math.max(0, Math.min(kRungs, Math.round(raw.rung))) : 0,
    started: timeOf(raw.started),
    result: typeof raw.result === 'number' && Number.isFinite(raw.result) ? raw.result : typeof raw.result === 'string' ? raw.result : null,
  };
}

const kKnown = new Set(['schema', 'fragments', 'sittings', 'layout', 'unreadable']);

// Reads the plan text of a state document; never fails. Text that is not a
// JSON object starts a fresh plan that keeps its first 16 KB once under
// "unreadable"; a text without "schema" is read for the fields it has; a
// newer "plan/N" for the known fields, its other keys kept for writing.
export function readPlan(text) {
  const plan = { schema: 'plan/1', fragments: {}, sittings: [], layout: { bars: 0, fragments: [] }, extra: {} };
  if (text === null || text === undefined || text === '') return plan;
  let doc;
  try {
    doc = JSON.parse(String(text));
  } catch {
    doc = undefined;
  }
  if (!isObject(doc)) {
    plan.unreadable = String(text).slice(0, kUnreadableKept);
    return plan;
  }
  if (typeof doc.unreadable === 'string') plan.unreadable = doc.unreadable.slice(0, kUnreadableKept);
  if (isObject(doc.fragments)) {
    for (const [id, raw] of Object.entries(doc.fragments)) {
      const e = fragmentEntry(raw);
      if (e) plan.fragments[id] = e;
    }
  }
  if (Array.isArray(doc.sittings)) plan.sittings = doc.sittings.map(sittingEntry).filter(Boolean);
  if (isObject(doc.layout)) {
    const bars = doc.layout.bars;
    plan.layout.bars = Number.isInteger(bars) && bars >= 0 ? bars : 0;
    plan.layout.fragments = Array.isArray(doc.layout.fragments) ? doc.layout.fragments.filter((f) => typeof f === 'string') : [];
  }
  if (typeof doc.schema === 'string' && /^plan\/\d+$/.test(doc.schema) && doc.schema !== 'plan/1') {
    plan.schema = doc.schema;
    for (const [k, v] of Object.entries(doc)) if (!kKnown.has(k)) plan.extra[k] = v;
  }
  return plan;
}

// The plan for the present fragments: a fragment id that is gone (the
// score changed) passes its progress to the present fragments that overlap
// its bars, each taking the lowest rung among them.
export function planForLayout(plan, ids, barCount) {
  const present = new Set(ids);
  const gone = Object.entries(plan.fragments).filter(([id]) => !present.has(id));
  const out = { ...plan, fragments: {}, layout: { bars: barCount, fragments: [...ids] } };
  for (const id of ids) {
    if (plan.fragments[id]) {
      out.fragments[id] = { ...plan.fragments[id] };
      continue;
    }
    const [a, b] = fragmentBars(id) ?? [0, -1];
    const overlapping = gone.filter(([g]) => {
      const r = fragmentBars(g);
      return r && r[0] <= b && r[1] >= a;
    });
    if (overlapping.length) {
      const rung = Math.min(...overlapping.map(([, e]) => e.rung));
      out.fragments[id] = { rung, best: 0, last: null, due: null };
    }
  }
  return out;
}

// The plan's text: compact JSON under 64 KB, the oldest sittings going
// first when it is too long.
export function writePlan(plan) {
  const body = (sittings) => {
    const doc = { ...plan.extra, schema: plan.schema, fragments: plan.fragments, sittings, layout: plan.layout };
    if (plan.unreadable !== undefined) doc.unreadable = plan.unreadable;
    return JSON.stringify(doc);
  };
  let sittings = plan.sittings.slice(-20);
  let text = body(sittings);
  while (new TextEncoder().encode(text).length >= kPlanLimit && sittings.length) {
    sittings = sittings.slice(1);
    text = body(sittings);
  }
  if (new TextEncoder().encode(text).length >= kPlanLimit && plan.unreadable !== undefined) {
    text = body([]).replace(/,"unreadable":"(?:[^"\\]|\\.)*"/, '');
  }
  return text;
}

// The rung a fragment is learned at next (1 for a new one), and whether it
// is learned (rung 5 passed).
export function nextRung(plan, id) {
  const e = plan.fragments[id];
  if (!e) return 1;
  return Math.min(kRungs, e.rung + 1);
}

export function isLearned(plan, id) {
  return (plan.fragments[id]?.rung ?? 0) >= kRungs;
}

export function isDue(plan, id, now = Date.now()) {
  const due = plan.fragments[id]?.due;
  return !!due && Date.parse(due) <= now;
}

// Records a run: a passed learning rung raises the fragment's rung (rung 5
// makes it learned, due in 2 days); a return that passes sets the next due
// date, one that fails falls back to rung 3.
export function recordRun(plan, { id, rung, returning = false, passed, share, session, started, now = Date.now() }) {
  const at = new Date(now).toISOString();
  const e = plan.fragments[id] ?? { rung: 0, best: 0, last: null, due: null };
  const next = { ...e, last: at };
  if (typeof share === 'number' && Number.isFinite(share)) next.best = Math.max(e.best, Math.min(1, share));
  if (returning) {
    if (passed) {
      const previous = e.due && e.last ? Math.round((Date.parse(e.due) - Date.parse(e.last)) / kDay) : 0;
      next.due = new Date(now + nextReturnDays(previous) * kDay).toISOString();
      next.rung = kRungs;
    } else {
      next.rung = 3;
      next.due = null;
    }
  } else if (passed && rung > e.rung) {
    next.rung = Math.min(kRungs, rung);
    if (next.rung === kRungs) next.due = new Date(now + kReturnDays[0] * kDay).toISOString();
  }
  const sittings = [...plan.sittings, { session: session ?? '', fragment: id, rung: returning ? 4 : rung, started: started ?? at, result: typeof share === 'number' ? share : passed ? 'passed' : 'failed' }].slice(-20);
  return { ...plan, fragments: { ...plan.fragments, [id]: next }, sittings };
}

// What the fragments are cut by, per bar of the first part: whether every
// voice part rests at its end (a part without notes there rests), its bar
// line, whether a rehearsal mark stands in it, and the top voice part's
// last syllable in it. `notes`: [{part, measureIndex, onset, rest, chord,
// grace, syllable}]; `voiceParts`: part indices, the top one first.
export function barsOf(measures, notes, voiceParts) {
  const last = new Map(); // "part:bar" -> the note that sounds last
  const syllables = new Map(); // bar -> last syllable of the top voice part
  const top = voiceParts[0];
  for (const n of notes) {
    if (n.grace || n.chord || n.measureIndex < 0) continue;
    const key = `${n.part}:${n.measureIndex}`;
    const seen = last.get(key);
    if (!seen || n.onset >= seen.onset) last.set(key, n);
    if (n.part === top && n.syllable) syllables.set(n.measureIndex, n.syllable);
  }
  return measures.map((m, k) => ({
    restEnd: voiceParts.length > 0 && voiceParts.every((p) => {
      const n = last.get(`${p}:${k}`);
      return !n || n.rest;
    }),
    barline: m.barline ?? '',
    rehearsal: !!m.rehearsal,
    lastSyllable: syllables.get(k) ?? '',
  }));
}

// The bars a rung's run covers: the fragment's, and at rung 5 the fragment
// joined to the one before it (the first fragment to the one after).
// `fragments`: [[first, last]] in order.
export function rungSpan(fragments, index, rung) {
  const [a, b] = fragments[index];
  if (rung !== kRungs || fragments.length < 2) return [a, b];
  if (index === 0) return [a, fragments[1][1]];
  return [fragments[index - 1][0], b];
}

// What a rung asks of the singer.
export function rungTask(rung, { returning = false, first = false } = {}) {
  if (returning) return 'Sing it with the others only, from memory.';
  switch (rung) {
    case 1: return 'Listen to your part.';
    case 2: return 'Sing with your part loud.';
    case 3: return 'Sing with your part soft and the others.';
    case 4: return 'Sing with the others only.';
    default: return first ? 'Sing this fragment joined to the one after it.' : 'Sing this fragment joined to the one before it.';
  }
}

// Where "next" leads after a sitting: the next rung of the fragment, or
// after rung 5 the next fragment at rung 1, or once every fragment is
// learned the whole piece.
export function nextStep(plan, ids, id, rung) {
  if (rung < kRungs) return { learn: id, rung: rung + 1 };
  const k = ids.indexOf(id);
  for (let i = 1; i <= ids.length; i++) {
    const other = ids[(k + i) % ids.length];
    if (!isLearned(plan, other)) return { learn: other, rung: nextRung(plan, other) };
  }
  return { play: true };
}

// The first words a fragment sings, its syllables joined into words as the
// lyric's syllabic marks say ("Glo-ri-a in" reads "Gloria in").
export function firstWords(sung, count = 4) {
  const words = [];
  let open = false;
  for (const { syllable, syllabic } of sung) {
    if (!syllable) continue;
    if (open && words.length) words[words.length - 1] += syllable;
    else if (words.length === count) break;
    else words.push(syllable);
    open = syllabic === 'begin' || syllabic === 'middle';
  }
  return words.join(' ');
}

// The first words of each fragment (`cut`: [[first, last]] bars, in order)
// in the top part's sung notes. Each note goes to the fragment of its bar
// in one pass, in the notes' order: a long score has tens of thousands of
// notes and hundreds of fragments.
export function fragmentWords(cut, notes, top, bars) {
  const fragmentOfBar = new Int32Array(bars).fill(-1);
  cut.forEach(([first, last], k) => fragmentOfBar.fill(k, first, last + 1));
  const sung = cut.map(() => []);
  for (const n of notes) {
    if (n.part !== top || !n.syllable || !(n.measureIndex >= 0 && n.measureIndex < bars)) continue;
    const k = fragmentOfBar[n.measureIndex];
    if (k >= 0) sung[k].push(n);
  }
  return sung.map((list) => firstWords(list));
}
