// The player settings the page applies, each within its range.

export const kTransposeRange = [-12, 12];
export const kTempoRange = [0.4, 1.2];

// Semitones, a whole number from -12 to +12 (halves away from zero, as the
// host reads them); anything that is not a finite number is 0.
export function clampTranspose(value) {
  const v = Number(value);
  if (!Number.isFinite(v)) return 0;
  const whole = Math.sign(v) * Math.round(Math.abs(v));
  return Math.min(kTransposeRange[1], Math.max(kTransposeRange[0], whole)) + 0;
}

// A tempo factor from 0.4 to 1.2; anything that is not a finite number
// counts as 1.
export function clampTempo(value) {
  const v = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(v)) return 1;
  return Math.min(kTempoRange[1], Math.max(kTempoRange[0], v));
}

// The engraver's form of a transposition: "+2", "-3", "" for none.
export function transposeOption(semitones) {
  if (!semitones) return '';
  return semitones > 0 ? `+${semitones}` : `${semitones}`;
}

// "-2", "0", "+3" as the page shows it (with a true minus sign).
export function transposeLabel(semitones) {
  if (semitones > 0) return `+${semitones}`;
  if (semitones < 0) return `\u2212${-semitones}`;
  return '0';
}
