// How the page was opened: every key of its address's query, read into one
// opening record.

// The pairs of a query text ("?a=1&b=2" or "a=1&b=2"): split at "&", each
// piece at its first "=", both sides percent-decoded; a "+" stays a plus,
// and a bad escape keeps its raw text.
export function queryPairs(search) {
  const text = String(search ?? '').replace(/^\?/, '');
  const pairs = [];
  for (const piece of text.split('&')) {
    if (piece === '') continue;
    const eq = piece.indexOf('=');
    const key = eq === -1 ? piece : piece.slice(0, eq);
    const value = eq === -1 ? '' : piece.slice(eq + 1);
    pairs.push([decode(key), decode(value)]);
  }
  return pairs;
}

function decode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function whole(text) {
  if (text === undefined || !/^[-+]?\d+$/.test(text.trim())) return null;
  return Number.parseInt(text, 10);
}

function number(text) {
  if (text === undefined || text.trim() === '') return null;
  const v = Number(text);
  return Number.isFinite(v) ? v : null;
}

// The keys this page gives meaning to, read into typed fields; every key
// is also kept by name in `keys` (a later pair of a key replaces an
// earlier one, so that switches appended at the end win).
export function readOpening(search) {
  const keys = new Map(queryPairs(search));
  const get = (k) => keys.get(k);
  return {
    keys,
    open: get('open') === 'on',
    lyrics: get('lyrics') !== '0',
    style: get('style') ?? '',
    opening: get('opening') ?? '',
    part: get('part') ?? '',
    divisi: get('divisi') === 'lower' ? 'lower' : 'upper',
    input: get('input') === 'listen' ? 'listen' : 'voice',
    transpose: whole(get('transpose')),
    tempo: number(get('tempo')),
    session: get('session') ?? '',
    plan: get('plan') ?? '',
    fragment: get('fragment') ?? '',
    rung: whole(get('rung')),
    state: get('state') ?? '',
    platform: get('platform') ?? '',
    perf: get('perf') === '1',
    ground: get('ground') ?? '',
    sound: get('sound') === 'generated' ? 'generated' : 'recorded',
    layers: get('layers') === '2' ? 2 : 4,
    voices: get('voices') === 'vocal' ? 'vocal' : 'piano',
    vowels: get('vowels') === 'ah' ? 'ah' : 'words',
    nav: get('nav') ?? '',
    at: number(get('at')),
  };
}
