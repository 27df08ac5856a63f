// Which choir line a part name stands for, and which part (and which half
// of it) the page follows for a "part" of the query or of the state
// document.

const kLineWords = new Map([
  // soprano
  ...['s', 'soprano', 'soprani', 'sopran', 'sopr', 'sop', 'cantus', 'superius', 'discantus', 'treble', 'canto']
    .map((w) => [w, 'S']),
  // alto
  ...['a', 'alto', 'alti', 'alt', 'altus', 'contralto', 'contr'].map((w) => [w, 'A']),
  // tenor
  ...['t', 'tenor', 'tenore', 'tenori', 'ten', 'tenores'].map((w) => [w, 'T']),
  // bass
  ...['b', 'bass', 'basso', 'bassi', 'bassus', 'bas', 'bs', 'bajo'].map((w) => [w, 'B']),
]);
// Words that may stand beside a line's name without changing it.
const kFillers = new Set(['solo', 'voice', 'voices', 'choir', 'chorus', 'chor', 'coro', 'and', 'und', 'et', 'e', 'y', 'stimme']);
const kNumbers = new Map([['1', 1], ['i', 1], ['2', 2], ['ii', 2], ['1st', 1], ['2nd', 2], ['primo', 1], ['secondo', 2]]);

function plain(text) {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/ß/g, 'ss').toLowerCase();
}

// The choir lines a part name names, in order ("Soprano" gives {lines:
// ["S"]}, "S. A." gives {lines: ["S", "A"]}), with the number of a divided
// line ("Soprano 2" gives {lines: ["S"], number: 2}); null when the name is
// not a voice's.
export function voiceLines(name) {
  if (typeof name !== 'string') return null;
  const tokens = plain(name)
    .replace(/([a-z])(\d)/g, '$1 $2')
    .split(/[\s/&+,;:()\-–]+|\.(?=\S)/)
    .map((t) => t.replace(/\.$/, ''))
    .filter(Boolean);
  if (!tokens.length) return null;
  const lines = [];
  let number = null;
  for (const t of tokens) {
    if (kLineWords.has(t)) {
      lines.push(kLineWords.get(t));
    } else if (kNumbers.has(t) && lines.length) {
      number = kNumbers.get(t);
    } else if (/^[satb]{2,4}$/.test(t) && t === [...t].sort((x, y) => 'satb'.indexOf(x) - 'satb'.indexOf(y)).join('')) {
      for (const c of t) lines.push(c.toUpperCase());
    } else if (!kFillers.has(t)) {
      return null;
    }
  }
  if (!lines.length || new Set(lines).size !== lines.length) return null;
  return number === null ? { lines } : { lines, number };
}

// Whether a part is sung: it carries lyrics or a voice's name.
export function isVoicePart(part) {
  return !!part.hasLyrics || !!voiceLines(part.name) || !!voiceLines(part.abbreviation);
}

function linesOf(part) {
  return voiceLines(part.name) ?? voiceLines(part.abbreviation);
}

// The part the page follows. `parts` are the score's parts ({id, name,
// abbreviation}); `wanted` is the query's or document's "part" and
// `divisi` "upper" or "lower". Gives {index, pick} with pick null (every
// note of the part), "top" or "bottom" (the top or bottom note of each
// chord or shared onset), or null when nothing matches.
export function resolvePart(parts, wanted, divisi) {
  if (typeof wanted !== 'string' || wanted === '') return null;
  const lower = divisi === 'lower';
  // 1. A part id.
  const byId = parts.findIndex((p) => p.id === wanted);
  if (byId !== -1) return { index: byId, pick: null };
  // 2. A line letter (or a line's name standing alone, such as "alto").
  let letter = null;
  if (/^[SATB]$/i.test(wanted)) letter = wanted.toUpperCase();
  // 3. A part name, in any case.
  if (!letter) {
    const key = plain(wanted).trim();
    const byName = parts.findIndex((p) => plain(p.name ?? '').trim() === key);
    if (byName !== -1) return { index: byName, pick: null };
    const named = voiceLines(wanted);
    if (named && named.lines.length === 1) letter = named.lines[0];
  }
  if (!letter) return null;
  const own = [];
  const shared = [];
  parts.forEach((p, index) => {
    const v = linesOf(p);
    if (!v) return;
    if (v.lines.length === 1 && v.lines[0] === letter) own.push({ index, number: v.number ?? null });
    else if (v.lines.length > 1 && v.lines.includes(letter)) shared.push({ index, at: v.lines.indexOf(letter), of: v.lines.length });
  });
  if (own.length) {
    const numbered = own.filter((o) => o.number !== null);
    if (numbered.length >= 2) {
      numbered.sort((a, b) => a.number - b.number);
      return { index: (lower ? numbered[numbered.length - 1] : numbered[0]).index, pick: null };
    }
    if (own.length >= 2) return { index: (lower ? own[own.length - 1] : own[0]).index, pick: null };
    return { index: own[0].index, pick: lower ? 'bottom' : 'top' };
  }
  if (shared.length) {
    const s = shared[0];
    return { index: s.index, pick: s.at === 0 ? 'top' : 'bottom' };
  }
  return null;
}

// The ordinals of the notes the singer follows: the chosen part's notes,
// and with a pick only the top or bottom sounding note at each onset (a
// chord, or two voices sharing the staff). Rests and grace notes are left
// out.
export function chosenNotes(notes, choice) {
  if (!choice) return [];
  const mine = notes.filter((n) => n.part === choice.index && !n.rest && !n.grace && n.pitch >= 0);
  if (!choice.pick) return mine.map((n) => n.ordinal);
  // Two voices on the staff: the upper half is the higher voice.
  const voices = new Map();
  for (const n of mine) {
    const v = voices.get(n.voice) ?? { sum: 0, count: 0 };
    v.sum += n.pitch;
    v.count++;
    voices.set(n.voice, v);
  }
  let pool = mine;
  if (voices.size > 1) {
    const ranked = [...voices.entries()].sort((a, b) => b[1].sum / b[1].count - a[1].sum / a[1].count);
    const voice = (choice.pick === 'top' ? ranked[0] : ranked[ranked.length - 1])[0];
    pool = mine.filter((n) => n.voice === voice);
  }
  const byOnset = new Map();
  for (const n of pool) {
    const key = `${n.measureIndex}:${Math.round(n.onset * 960)}`;
    const best = byOnset.get(key);
    if (!best || (choice.pick === 'top' ? n.pitch > best.pitch : n.pitch < best.pitch)) byOnset.set(key, n);
  }
  return [...byOnset.values()].map((n) => n.ordinal).sort((a, b) => a - b);
}
