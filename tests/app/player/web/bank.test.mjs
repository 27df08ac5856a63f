import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { pageFolder, pageModule } from './page.mjs';

const { trimmedBank } = await pageModule('bank.mjs');
const core = await import(pathToFileURL(join(process.env.CHORVALE_NPM, 'spessasynth_core/dist/index.js')).href);
core.SpessaLog.infoEnabled = false;

const bytesOf = (buffer) => buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length);

// What a preset plays for every key at a range of velocities: the samples'
// names, voice by voice, as the synthesiser reads the bank.
const kVelocities = [1, 32, 64, 96, 127];
function voices(preset, keys) {
  const out = [];
  for (const key of keys) for (const velocity of kVelocities) out.push(preset.getVoiceParameters(key, velocity).map((v) => v.sample.name).join('+'));
  return out;
}

test('the shipped bank is cut down to the piano, Choir Aahs and the drum kit, which play as before', () => {
  const file = readFileSync(join(pageFolder, 'sounds', 'MuseScore_General_Lite.sf3'));
  const whole = core.SoundBankLoader.fromArrayBuffer(bytesOf(file));
  const out = trimmedBank(core, bytesOf(file));
  assert.ok(out.byteLength < 20e6 && out.byteLength < file.length / 2, `${out.byteLength} bytes`);
  const cut = core.SoundBankLoader.fromArrayBuffer(out);
  const names = (bank) => bank.presets.map((p) => `${p.isGMGSDrum ? 'drums' : `${p.bankMSB}:${p.bankLSB}`}:${p.program}`).sort();
  assert.deepEqual(names(cut), ['0:0:0', '0:0:52', 'drums:0']);
  const find = (bank, program, drums) => bank.presets.find((p) => p.program === program && !!p.isGMGSDrum === drums && (drums || p.bankMSB === 0));
  const piano = [];
  for (let k = 21; k <= 108; k++) piano.push(k);
  for (const [program, drums, keys] of [[0, false, piano], [52, false, [40, 60, 69, 84]], [0, true, [76, 77]]]) {
    const before = voices(find(whole, program, drums), keys);
    // Every key sounds at the velocities the score's MIDI plays.
    assert.ok(before.every((v, k) => v.length || kVelocities[k % kVelocities.length] < 64), `every key of ${program} sounds`);
    assert.deepEqual(voices(find(cut, program, drums), keys), before, `preset ${program}${drums ? ' (drums)' : ''}`);
  }
});

test('a text that is no sound bank is not cut', () => {
  const cases = [new TextEncoder().encode('RIFF....sfbkLIST').buffer, new ArrayBuffer(0)];
  for (const bytes of cases) assert.throws(() => trimmedBank(core, bytes));
});

test('a bank read in two passes, a piece at a time, is cut to the same bank as the whole file', async () => {
  const { playedPartOfBank } = await pageModule('bank.mjs');
  // Pieces of an odd size, so that chunks and samples start within them.
  for (const [name, size] of [['MuseScore_General_Lite.sf3', 65537], ['MuseScore_General_Full.sf3', 1 << 20]]) {
    const file = readFileSync(join(pageFolder, 'sounds', name));
    const pieces = async function* () {
      for (let at = 0; at < file.length; at += size) yield new Uint8Array(file.subarray(at, at + size));
    };
    const part = await playedPartOfBank(pieces);
    assert.ok(part.byteLength < file.length / 2, `${name}: ${part.byteLength} bytes`);
    assert.deepEqual(new Uint8Array(trimmedBank(core, part)), new Uint8Array(trimmedBank(core, bytesOf(file))), name);
  }
  const notBank = async function* () { yield new TextEncoder().encode('RIFF....WAVEfmt '); };
  await assert.rejects(playedPartOfBank(notBank), /not a sound bank/);
});
