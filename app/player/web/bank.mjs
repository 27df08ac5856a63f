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
