// The singer's last take: the microphone's samples kept at 24,000 Hz as
// 16-bit integers (ten minutes at most), and the WAV file it exports as.

export const kTakeRate = 24000;
export const kTakeSeconds = 600;

// Linear resampling, which is plenty for a voice kept to listen back to.
export function resample(samples, fromRate, toRate = kTakeRate) {
  if (fromRate === toRate) return Float32Array.from(samples);
  const n = Math.floor((samples.length * toRate) / fromRate);
  const out = new Float32Array(n);
  const step = fromRate / toRate;
  for (let i = 0; i < n; i++) {
    const x = i * step;
    const k = Math.floor(x);
    const a = samples[k] ?? 0;
    const b = samples[k + 1] ?? a;
    out[i] = a + (b - a) * (x - k);
  }
  return out;
}

export function toInt16(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]));
    out[i] = Math.round(v < 0 ? v * 0x8000 : v * 0x7fff);
  }
  return out;
}

// A take as it grows: batches appended, the oldest samples dropped past
// ten minutes.
export class Take {
  constructor() {
    this.chunks = [];
    this.length = 0;
  }

  append(samples, rate) {
    const s = toInt16(resample(samples, rate));
    if (!s.length) return;
    this.chunks.push(s);
    this.length += s.length;
    const limit = kTakeRate * kTakeSeconds;
    while (this.length > limit) {
      const over = this.length - limit;
      const first = this.chunks[0];
      if (first.length <= over) {
        this.chunks.shift();
        this.length -= first.length;
      } else {
        this.chunks[0] = first.subarray(over);
        this.length -= over;
      }
    }
  }

  samples() {
    const out = new Int16Array(this.length);
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  }
}

// Mixes the accompaniment (floats, any rate, mono) into the take at its
// start, halving both so that the sum does not clip.
export function mixIn(voice, others, othersRate) {
  const o = resample(others, othersRate);
  const out = new Int16Array(voice.length);
  for (let i = 0; i < voice.length; i++) {
    const v = voice[i] / 0x8000 / 2 + (o[i] ?? 0) / 2;
    out[i] = Math.round(Math.max(-1, Math.min(1, v)) * 0x7fff);
  }
  return out;
}

// A mono 16-bit PCM WAV file of `samples` at `rate`.
export function wavBytes(samples, rate = kTakeRate) {
  const data = samples.length * 2;
  const bytes = new Uint8Array(44 + data);
  const view = new DataView(bytes.buffer);
  const ascii = (at, text) => [...text].forEach((c, k) => view.setUint8(at + k, c.charCodeAt(0)));
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, data, true);
  for (let i = 0; i < samples.length; i++) view.setInt16(44 + i * 2, samples[i], true);
  return bytes;
}

export function base64Of(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// "<title> - <part> - <yyyy-mm-dd hh.mm>.wav" (local time), with no "/"
// and no leading ".", so that it is one plain file name.
export function takeName(title, part, when = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  const stamp = `${when.getFullYear()}-${two(when.getMonth() + 1)}-${two(when.getDate())} ${two(when.getHours())}.${two(when.getMinutes())}`;
  const clean = (s) => String(s ?? '').replace(/[/\\\u0000-\u001f]/g, '-').trim();
  const name = `${clean(title) || 'Take'} - ${clean(part) || 'All parts'} - ${stamp}.wav`;
  return name.replace(/^[.\s]+/, '');
}
