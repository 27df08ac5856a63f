// The recorded piano's bank cut down to the presets the page plays: the
// grand piano, Choir Aahs and the drum kit whose wood blocks count in and
// keep time. The synthesiser keeps every sample of its bank in memory, and
// these are a fifth of either file.

import { kChoirAahs, kPiano } from './midi.mjs';

export function playedPreset(preset) {
  if (preset.isGMGSDrum) return preset.program === 0;
  return preset.bankMSB === 0 && preset.bankLSB === 0 && (preset.program === kPiano || preset.program === kChoirAahs);
}

// `core` is spessasynth_core. Gives the new bank's bytes, its samples kept
// as they were compressed; throws when the bank cannot be read or holds no
// grand piano.
export function trimmedBank(core, bytes) {
  const bank = core.SoundBankLoader.fromArrayBuffer(bytes);
  const kept = bank.presets.filter(playedPreset);
  if (!kept.some((p) => !p.isGMGSDrum && p.program === kPiano)) throw new Error('The sound bank holds no grand piano.');
  for (const p of [...bank.presets]) if (!kept.includes(p)) bank.deletePreset(p);
  bank.removeUnusedElements();
  return bank.writeSF2({ writeDefaultModulators: true, writeExtendedLimits: true });
}

// The bank file's bytes; throws when it is missing or is no sound bank.
export async function fetchBank(url) {
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`The recorded piano is missing (${answer.status}).`);
  const bytes = await answer.arrayBuffer();
  const head = new Uint8Array(bytes, 0, Math.min(12, bytes.byteLength));
  const tag = String.fromCharCode(...head);
  if (bytes.byteLength < 12 || !tag.startsWith('RIFF') || tag.slice(8, 12) !== 'sfbk') {
    throw new Error('The recorded piano is not a sound bank.');
  }
  return bytes;
}

// The file read in two passes, so that its samples, most of it, are never
// held whole: the first keeps everything but the samples and finds those
// the played presets use, the second keeps just those. `pass()` gives the
// file's bytes anew each time, as an async iterable of Uint8Array pieces.
// Gives a bank with every preset, instrument and sample header of the file,
// the samples no played preset uses left empty; throws when the file is no
// sound bank.
export async function playedPartOfBank(pass) {
  const layout = await chunksOf(pass());
  const pdta = layout.lists.get('pdta');
  if (!pdta || !layout.smpl) throw new Error('The recorded piano is not a sound bank.');
  const { shdr, ranges } = usedSamples(pdta);
  const data = await gathered(pass(), layout.smpl.start, ranges);
  // Each kept sample moves (its start and end, and the loop of one not
  // compressed, whose loop counts from the file's start); the others hold
  // nothing.
  for (let k = 0; k < shdr.count; k++) {
    const r = ranges.get(k);
    const delta = r ? (r.to - r.start) / (r.compressed ? 1 : 2) : 0;
    for (const field of r?.compressed ? [20, 24] : [20, 24, 28, 32]) {
      const at = shdr.offset + k * 46 + field;
      pdta.view.setUint32(at, r ? pdta.view.getUint32(at, true) + delta : 0, true);
    }
  }
  const parts = [];
  const list = (type, bytes) => parts.push(riffHead('LIST', bytes.length + 4), ascii(type), bytes);
  const info = layout.lists.get('INFO');
  if (info) list('INFO', info.body);
  list('sdta', concat([riffHead('smpl', data.length), data]));
  list('pdta', pdta.body);
  const body = concat(parts);
  return concat([riffHead('RIFF', body.length + 4), ascii('sfbk'), body]).buffer;
}

const ascii = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
function riffHead(id, size) {
  const out = new Uint8Array(8);
  out.set(ascii(id));
  new DataView(out.buffer).setUint32(4, size, true);
  return out;
}
function concat(pieces) {
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// Reads an async iterable of byte pieces by counts.
class PieceReader {
  constructor(pieces) {
    this.pieces = pieces[Symbol.asyncIterator]();
    this.piece = new Uint8Array(0);
    this.at = 0;
    this.offset = 0;
  }

  async #fill() {
    while (this.at >= this.piece.length) {
      const { done, value } = await this.pieces.next();
      if (done) return false;
      this.piece = value;
      this.at = 0;
    }
    return true;
  }

  // The next n bytes, or null where the file ends first.
  async read(n) {
    const out = new Uint8Array(n);
    for (let got = 0; got < n; ) {
      if (!(await this.#fill())) return null;
      const take = Math.min(n - got, this.piece.length - this.at);
      out.set(this.piece.subarray(this.at, this.at + take), got);
      this.at += take;
      got += take;
    }
    this.offset += n;
    return out;
  }

  // Skips n bytes; calls `seen(offset, bytes)` with each piece skipped.
  async skip(n, seen = null) {
    for (let left = n; left > 0; ) {
      if (!(await this.#fill())) return false;
      const take = Math.min(left, this.piece.length - this.at);
      seen?.(this.offset, this.piece.subarray(this.at, this.at + take));
      this.at += take;
      this.offset += take;
      left -= take;
    }
    return true;
  }
}

const tagOf = (bytes, at = 0) => String.fromCharCode(...bytes.subarray(at, at + 4));
const sizeOf = (bytes, at = 4) => new DataView(bytes.buffer, bytes.byteOffset).getUint32(at, true);

// The file's lists but for its samples ({body, view} by type) and where its
// sample data lies ({start, size}).
async function chunksOf(pieces) {
  const reader = new PieceReader(pieces);
  const head = await reader.read(12);
  if (!head || tagOf(head) !== 'RIFF' || tagOf(head, 8) !== 'sfbk') throw new Error('The recorded piano is not a sound bank.');
  const end = 8 + sizeOf(head);
  const lists = new Map();
  let smpl = null;
  while (reader.offset + 8 <= end) {
    const chunk = await reader.read(8);
    if (!chunk) break;
    // Sizes are taken as they stand: the banks in use put no pad byte
    // after a chunk of odd size.
    const size = sizeOf(chunk);
    if (tagOf(chunk) !== 'LIST' || size < 4) {
      await reader.skip(size);
      continue;
    }
    const type = tagOf(await reader.read(4));
    if (type === 'sdta') {
      const inner = await reader.read(8);
      if (!inner || tagOf(inner) !== 'smpl') throw new Error('The recorded piano is not a sound bank.');
      smpl = { start: reader.offset, size: sizeOf(inner) };
      await reader.skip(size - 12);
      continue;
    }
    const body = await reader.read(size - 4);
    if (!body) break;
    lists.set(type, { body, view: new DataView(body.buffer) });
  }
  return { lists, smpl };
}

// The sample headers' place in the preset data, and the byte ranges of the
// samples the played presets use (by sample index: {start, end,
// compressed, to}, `to` where each goes in the cut file's sample data).
function usedSamples({ body, view }) {
  const sub = new Map();
  for (let at = 0; at + 8 <= body.length; ) {
    const size = view.getUint32(at + 4, true);
    sub.set(tagOf(body, at), { offset: at + 8, count: 0, size });
    at += 8 + size;
  }
  const need = (id, record) => {
    const c = sub.get(id);
    if (!c) throw new Error('The recorded piano is not a sound bank.');
    c.count = Math.floor(c.size / record);
    return c;
  };
  const [phdr, pbag, pgen, inst, ibag, igen, shdr] = [['phdr', 38], ['pbag', 4], ['pgen', 4], ['inst', 22], ['ibag', 4], ['igen', 4], ['shdr', 46]].map(([id, r]) => need(id, r));
  const u16 = (c, k, field, record) => view.getUint16(c.offset + k * record + field, true);
  // The amounts of generator `oper` in the zones `from` to `to` (bags).
  const amounts = (bags, gens, from, to, oper) => {
    const out = [];
    for (let b = from; b < to && b + 1 < bags.count; b++) {
      for (let g = u16(bags, b, 0, 4); g < u16(bags, b + 1, 0, 4) && g < gens.count; g++) if (u16(gens, g, 0, 4) === oper) out.push(u16(gens, g, 2, 4));
    }
    return out;
  };
  const instruments = new Set();
  for (let k = 0; k + 1 < phdr.count; k++) {
    const program = u16(phdr, k, 20, 38);
    const bank = u16(phdr, k, 22, 38);
    if (!playedPreset({ program, isGMGSDrum: (bank & 128) > 0, bankMSB: bank & 127, bankLSB: bank >> 8 })) continue;
    for (const i of amounts(pbag, pgen, u16(phdr, k, 24, 38), u16(phdr, k + 1, 24, 38), kInstrument)) instruments.add(i);
  }
  const samples = new Set();
  for (const i of instruments) {
    if (i + 1 >= inst.count) continue;
    for (const s of amounts(ibag, igen, u16(inst, i, 20, 22), u16(inst, i + 1, 20, 22), kSampleId)) samples.add(s);
  }
  // A stereo sample's other side plays with it.
  for (const s of [...samples]) if (s < shdr.count && u16(shdr, s, 44, 46) & 14) samples.add(u16(shdr, s, 42, 46));
  const ranges = new Map();
  let to = 0;
  for (const s of [...samples].filter((s) => s + 1 < shdr.count).sort((a, b) => a - b)) {
    const at = shdr.offset + s * 46;
    const compressed = (view.getUint16(at + 44, true) & 16) > 0;
    const unit = compressed ? 1 : 2;
    const start = view.getUint32(at + 20, true) * unit;
    const end = view.getUint32(at + 24, true) * unit;
    if (!(end > start)) continue;
    ranges.set(s, { start, end, compressed, to });
    to += end - start + ((end - start) & 1);
  }
  return { shdr, ranges };
}
const kInstrument = 41;
const kSampleId = 53;

// The bytes of `ranges` (offsets within the sample data at `start` of the
// file), laid one after another as their `to` says.
async function gathered(pieces, start, ranges) {
  const list = [...ranges.values()].sort((a, b) => a.start - b.start);
  const length = list.reduce((n, r) => Math.max(n, r.to + r.end - r.start), 0);
  const out = new Uint8Array(length + (length & 1));
  const reader = new PieceReader(pieces);
  let next = 0;
  await reader.skip(start + list.reduce((n, r) => Math.max(n, r.end), 0), (offset, bytes) => {
    const from = offset - start;
    const upTo = from + bytes.length;
    while (next < list.length && list[next].end <= from) next++;
    for (let k = next; k < list.length && list[k].start < upTo; k++) {
      const r = list[k];
      const a = Math.max(r.start, from);
      const b = Math.min(r.end, upTo);
      if (b > a) out.set(bytes.subarray(a - from, b - from), r.to + a - r.start);
    }
  });
  return out;
}
