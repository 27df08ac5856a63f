// Writes the pieces the page's window tests open into a documents folder:
//   node make-fixtures.mjs DIR
// DIR/Catalog holds the scores, the hymn's plate, ink map and page picture;
// DIR/Modules the hymn's state document.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pagePicture, plateFor, satbPiece, singleNote, sopranoLine } from './fixtures.mjs';

const dir = process.argv[2];
const bench = process.argv[3] === '--bench';
const catalog = join(dir, 'Catalog');
const modules = join(dir, 'Modules');
mkdirSync(catalog, { recursive: true });
mkdirSync(modules, { recursive: true });

const hymn = satbPiece({ bars: 24, tempo: 120 });
writeFileSync(join(catalog, 'Hymn.musicxml'), hymn.xml);
writeFileSync(join(catalog, 'Hymn.notes.json'), JSON.stringify(hymn.notes));
writeFileSync(join(catalog, 'Short.musicxml'), satbPiece({ bars: 2, tempo: 120 }).xml);
writeFileSync(join(catalog, 'Eight.musicxml'), satbPiece({ bars: 8, tempo: 120 }).xml);
// Long enough for its first page to come from a quick layout of its start.
const long = satbPiece({ bars: 48, tempo: 120, title: 'Long Hymn' });
writeFileSync(join(catalog, 'Long.musicxml'), long.xml);
writeFileSync(join(catalog, 'Long.notes.json'), JSON.stringify(long.notes));
const printed = plateFor(hymn);
writeFileSync(join(catalog, 'Hymn.plate.json'), JSON.stringify(printed.plate));
writeFileSync(join(catalog, 'Hymn.ink.json'), JSON.stringify(printed.ink));
writeFileSync(join(catalog, 'Hymn.points.json'), JSON.stringify({ width: printed.width, points: printed.points }));
// The picture is served at 1.5 times the plate page's size, as a larger
// rendering would be.
writeFileSync(join(catalog, 'Hymn-page-1.png'), pagePicture({ width: printed.width, height: printed.height, points: printed.points, scale: 1.5 }));
writeFileSync(join(catalog, 'A4.musicxml'), singleNote({ key: 69, beats: 4, restBeats: 4 }));
// C5 D5 E5 F5 | G5 F5 E5 D5 at ♩ = 60, a note a second, for singing along.
writeFileSync(join(catalog, 'Line.musicxml'), sopranoLine());
// Longer pieces for the benchmarks: about 4, 20 and 200 printed pages of
// four systems of four bars.
if (bench) {
  for (const [name, bars] of [['Pages4', 64], ['Pages20', 320], ['Pages200', 3200]]) {
    writeFileSync(join(catalog, `${name}.musicxml`), satbPiece({ bars, tempo: 120, title: name }).xml);
  }
}

// Quarter notes a second apart at ♩ = 120 (a note, a rest), for onsets.
let pulse = '<?xml version="1.0"?><score-partwise version="4.0"><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list><part id="P1">';
for (let bar = 1; bar <= 2; bar++) {
  pulse += `<measure number="${bar}">${bar === 1 ? '<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes><direction><sound tempo="120"/></direction>' : ''}`;
  for (let k = 0; k < 2; k++) pulse += '<note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note><note><rest/><duration>1</duration><type>quarter</type></note>';
  pulse += '</measure>';
}
writeFileSync(join(catalog, 'Pulse.musicxml'), `${pulse}</part></score-partwise>\n`);

const state = {
  account: { profile: null, xp: 40 },
  piece: { id: 'D6E2B0A4-0000-4000-8000-000000000001', name: 'Morning Hymn', plate: 'chorvale://player/catalog/Hymn.plate.json', scoreUrl: 'chorvale://player/catalog/Hymn.musicxml' },
  plan: null, plays: 0, session: null,
  settings: { dress: 'lesson/chapel', input: 'voice', part: null, tempo: 1, transpose: 0 },
  v: 4, voice: null,
};
writeFileSync(join(modules, 'Hymn.musicxml.json'), JSON.stringify(state));
// The soprano line's state document, opened in the sitting "S1".
writeFileSync(join(modules, 'Line.musicxml.json'), JSON.stringify({
  ...state,
  piece: { id: 'D6E2B0A4-0000-4000-8000-000000000002', name: 'Soprano Line', scoreUrl: 'chorvale://player/catalog/Line.musicxml' },
  session: 'S1',
  settings: { ...state.settings, part: 'P1' },
}));
