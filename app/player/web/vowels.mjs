// The vowel a syllable is sung on, and the three formants that shape a
// voice channel towards it.

const kVowelOf = { a: 'a', e: 'e', i: 'i', o: 'o', u: 'u', y: 'i' };

// The first vowel letter of a syllable ("y" counts as "i"; accents are
// dropped: "é" is "e"); "a" when it has none.
export function vowelOf(syllable) {
  const plain = String(syllable ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  for (const c of plain) {
    if (kVowelOf[c]) return kVowelOf[c];
    if (c === 'æ') return 'a';
    if (c === 'ø' || c === 'œ') return 'o';
  }
  return 'a';
}

// F1 to F3 in Hz, with their bandwidths, for the five sung vowels.
export const kFormants = {
  a: [[800, 80], [1150, 90], [2900, 120]],
  e: [[450, 70], [1900, 100], [2600, 120]],
  i: [[300, 50], [2300, 100], [3000, 120]],
  o: [[500, 70], [850, 80], [2500, 120]],
  u: [[330, 50], [750, 80], [2400, 120]],
};
