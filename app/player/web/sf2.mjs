// The page's own piano: a small additive piano tone rendered at start into
// a SoundFont bank of one preset (bank 0, program 0), used when the
// recorded piano is not chosen or cannot be loaded.

export const kGeneratedRate = 32000;
// One sample per octave, on the A's, so that A4 plays its sample unshifted.
export const kGeneratedRoots = [21, 33, 45, 57, 69, 81, 93, 105];

function frequencyOf(key) {
  return 440 * 2 ** ((key - 69) / 12);
}

// One piano-like tone: partials slightly stretched, the higher ones softer
// and shorter, a quick attack. The fundamental is exactly the key's pitch.
export function pianoTone(key, seconds = 2.5, rate = kGeneratedRate) {
  const f0 = frequencyOf(key);
  const n = Math.round(seconds * rate);
  const out = new Float32Array(n);
  const stretch = 0.0004;
  const sustain = Math.min(4, 2.2 * (440 / f0) ** 0.35);
  for (let k = 1; k <= 14; k++) {
    const f = k * f0 * Math.sqrt((1 + stretch * k * k) / (1 + stretch));
    if (f >= rate / 2.2) break;
    const amplitude = (k === 1 ? 1 : 0.55 / k ** 1.1) * (k === 2 ? 1.2 : 1);
    const tau = sustain / (1 + 0.6 * (k - 1));
    const w = (2 * Math.PI * f) / rate;
    // A rotating phasor instead of a sine per sample.
    let re = 0;
    let im = amplitude;
    const cr = Math.cos(w);
    const ci = Math.sin(w);
    const fall = Math.exp(-1 / (tau * rate));
    for (let i = 0; i < n; i++) {
      out[i] += re;
      const r = re * cr - im * ci;
      im = (re * ci + im * cr) * fall;
      re = r * fall;
    }
  }
  const attack = Math.round(0.004 * rate);
  let peak = 0;
  for (let i = 0; i < n; i++) {
    if (i < attack) out[i] *= i / attack;
    peak = Math.max(peak, Math.abs(out[i]));
  }
  const tail = Math.round(0.05 * rate);
  for (let i = 0; i < n; i++) {
    let g = 0.7 / (peak || 1);
    if (i > n - tail) g *= (n - i) / tail;
    out[i] *= g;
  }
  return out;
}

class Writer {
  constructor() {
    this.parts = [];
    this.size = 0;
  }
  bytes(u8) {
    this.parts.push(u8);
    this.size += u8.length;
  }
  u16(v) {
    this.bytes(Uint8Array.of(v & 255, (v >> 8) & 255));
  }
  u32(v) {
    this.bytes(Uint8Array.of(v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255));
  }
  fourcc(s) {
    this.bytes(Uint8Array.from(s, (c) => c.charCodeAt(0)));
  }
  name(s, length = 20) {
    const b = new Uint8Array(length);
    for (let i = 0; i < Math.min(s.length, length - 1); i++) b[i] = s.charCodeAt(i) & 0x7f;
    this.bytes(b);
  }
  concat() {
    const out = new Uint8Array(this.size);
    let at = 0;
    for (const p of this.parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
}

function chunk(id, body) {
  const w = new Writer();
  w.fourcc(id);
  w.u32(body.length);
  w.bytes(body);
  if (body.length & 1) w.bytes(Uint8Array.of(0));
  return w.concat();
}

function list(type, chunks) {
  const w = new Writer();
  w.fourcc(type);
  for (const c of chunks) w.bytes(c);
  return chunk('LIST', w.concat());
}

const kGen = { keyRange: 43, instrument: 41, sampleID: 53, releaseVolEnv: 38, sampleModes: 54, overridingRootKey: 58 };

// The bank's bytes (an SF2 file).
export function generatedPianoBank({ seconds = 2.5 } = {}) {
  const tones = kGeneratedRoots.map((key) => pianoTone(key, seconds));
  const pad = 46;
  const total = tones.reduce((s, t) => s + t.length + pad, 0);
  const pcm = new Uint8Array(total * 2);
  const view = new DataView(pcm.buffer);
  const starts = [];
  let at = 0;
  for (const t of tones) {
    starts.push(at);
    for (let i = 0; i < t.length; i++) view.setInt16((at + i) * 2, Math.round(Math.max(-1, Math.min(1, t[i])) * 32767), true);
    at += t.length + pad;
  }

  const info = list('INFO', [
    chunk('ifil', Uint8Array.of(2, 0, 1, 0)),
    chunk('isng', Uint8Array.from('EMU8000\0', (c) => c.charCodeAt(0))),
    chunk('INAM', Uint8Array.from('Chorvale piano\0\0', (c) => c.charCodeAt(0))),
  ]);
  const sdta = list('sdta', [chunk('smpl', pcm)]);

  const phdr = new Writer();
  phdr.name('Piano');
  phdr.u16(0); phdr.u16(0); phdr.u16(0); phdr.u32(0); phdr.u32(0); phdr.u32(0);
  phdr.name('EOP');
  phdr.u16(0); phdr.u16(0); phdr.u16(1); phdr.u32(0); phdr.u32(0); phdr.u32(0);
  const pbag = new Writer();
  pbag.u16(0); pbag.u16(0);
  pbag.u16(1); pbag.u16(0);
  const pmod = new Writer();
  pmod.bytes(new Uint8Array(10));
  const pgen = new Writer();
  pgen.u16(kGen.instrument); pgen.u16(0);
  pgen.u16(0); pgen.u16(0);

  const inst = new Writer();
  inst.name('Piano');
  inst.u16(0);
  inst.name('EOI');
  inst.u16(kGeneratedRoots.length);
  const ibag = new Writer();
  const igen = new Writer();
  let genIndex = 0;
  kGeneratedRoots.forEach((root, k) => {
    ibag.u16(genIndex); ibag.u16(0);
    const lo = k === 0 ? 0 : root - 6;
    const hi = k === kGeneratedRoots.length - 1 ? 127 : root + 5;
    igen.u16(kGen.keyRange); igen.bytes(Uint8Array.of(lo, hi));
    // A release of about 0.4 s: 1200 * log2(0.4) timecents.
    igen.u16(kGen.releaseVolEnv); igen.u16(-1586 & 0xffff);
    igen.u16(kGen.sampleModes); igen.u16(0);
    igen.u16(kGen.sampleID); igen.u16(k);
    genIndex += 4;
  });
  ibag.u16(genIndex); ibag.u16(0);
  igen.u16(0); igen.u16(0);
  const imod = new Writer();
  imod.bytes(new Uint8Array(10));

  const shdr = new Writer();
  kGeneratedRoots.forEach((root, k) => {
    shdr.name(`Piano ${root}`);
    shdr.u32(starts[k]);
    shdr.u32(starts[k] + tones[k].length);
    shdr.u32(starts[k]);
    shdr.u32(starts[k] + tones[k].length - 1);
    shdr.u32(kGeneratedRate);
    shdr.bytes(Uint8Array.of(root, 0));
    shdr.u16(0);
    shdr.u16(1);
  });
  shdr.name('EOS');
  shdr.bytes(new Uint8Array(26));

  const pdta = list('pdta', [
    chunk('phdr', phdr.concat()), chunk('pbag', pbag.concat()), chunk('pmod', pmod.concat()), chunk('pgen', pgen.concat()),
    chunk('inst', inst.concat()), chunk('ibag', ibag.concat()), chunk('imod', imod.concat()), chunk('igen', igen.concat()),
    chunk('shdr', shdr.concat()),
  ]);
  const body = new Writer();
  body.fourcc('sfbk');
  body.bytes(info);
  body.bytes(sdta);
  body.bytes(pdta);
  return chunk('RIFF', body.concat());
}
