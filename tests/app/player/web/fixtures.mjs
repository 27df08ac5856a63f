// Scores, plates, ink maps and page pictures made for the player page's
// tests: a choir piece whose notes are known, so that every check can be
// stated from the piece itself.

import { deflateSync } from 'node:zlib';

const kSteps = ['C', 'D', 'E', 'F', 'G', 'A', 'B'];
const kSemis = [0, 2, 4, 5, 7, 9, 11];

// A pitch as MusicXML writes it, from a MIDI key (white keys only).
export function pitchOf(key) {
  const octave = Math.floor(key / 12) - 1;
  const semi = key % 12;
  const step = kSemis.indexOf(semi);
  if (step === -1) throw new Error(`key ${key} is not a white key`);
  return { step: kSteps[step], octave };
}

const kWords = ['Glo', 'ri', 'a', 'in', 'ex', 'cel', 'sis', 'De', 'o', 'et', 'in', 'ter', 'ra', 'pax', 'ho', 'mi'];

// An SATB piece of `bars` bars of four quarter notes in 4/4 at ♩ = `tempo`:
// each part steps through its own scale, with lyrics. Gives {xml, parts,
// notes: [{part, bar, beat, key, syllable}]}.
export function satbPiece({ bars = 16, tempo = 120, title = 'Morning Hymn', fifths = 0 } = {}) {
  const parts = [
    { id: 'P1', name: 'Soprano', clef: ['G', 2], base: 72, octaveChange: 0 },
    { id: 'P2', name: 'Alto', clef: ['G', 2], base: 65, octaveChange: 0 },
    { id: 'P3', name: 'Tenor', clef: ['G', 2], base: 53, octaveChange: -1 },
    { id: 'P4', name: 'Bass', clef: ['F', 4], base: 43, octaveChange: 0 },
  ];
  const whites = (from) => {
    const out = [];
    for (let k = from; out.length < 8; k++) if (kSemis.includes(k % 12)) out.push(k);
    return out;
  };
  const notes = [];
  let xml = '<?xml version="1.0" encoding="UTF-8"?>\n'
    + '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 4.0 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">\n'
    + `<score-partwise version="4.0"><work><work-title>${title}</work-title></work><part-list>`;
  for (const p of parts) xml += `<score-part id="${p.id}"><part-name>${p.name}</part-name></score-part>`;
  xml += '</part-list>';
  parts.forEach((p, pi) => {
    const scale = whites(p.base);
    xml += `<part id="${p.id}">`;
    for (let bar = 1; bar <= bars; bar++) {
      xml += `<measure number="${bar}">`;
      if (bar === 1) {
        xml += `<attributes><divisions>1</divisions><key><fifths>${fifths}</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>`
          + `<clef><sign>${p.clef[0]}</sign><line>${p.clef[1]}</line>${p.octaveChange ? `<clef-octave-change>${p.octaveChange}</clef-octave-change>` : ''}</clef></attributes>`;
        if (pi === 0) xml += `<direction placement="above"><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>${tempo}</per-minute></metronome></direction-type><sound tempo="${tempo}"/></direction>`;
      }
      for (let beat = 1; beat <= 4; beat++) {
        const key = scale[(bar + beat + pi) % scale.length];
        const { step, octave } = pitchOf(key);
        const syllable = kWords[((bar - 1) * 4 + beat - 1) % kWords.length];
        notes.push({ part: p.id, bar, beat, key, syllable });
        xml += `<note><pitch><step>${step}</step><octave>${octave}</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type>`
          + `<lyric number="1"><syllabic>single</syllabic><text>${syllable}</text></lyric></note>`;
      }
      xml += '</measure>';
    }
    xml += '</part>';
  });
  xml += '</score-partwise>\n';
  return { xml, parts, notes };
}

// One part holding one note: `key` for `beats` quarters at ♩ = 60, then a
// rest of `restBeats`.
export function singleNote({ key = 69, beats = 4, restBeats = 4, name = 'Piano', tempo = 60 } = {}) {
  const { step, octave } = pitchOf(key);
  const type = { 1: 'quarter', 2: 'half', 4: 'whole' }[beats] ?? 'whole';
  return '<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="4.0"><part-list>'
    + `<score-part id="P1"><part-name>${name}</part-name></score-part></part-list><part id="P1"><measure number="1">`
    + '<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>'
    + `<direction><sound tempo="${tempo}"/></direction>`
    + `<note><pitch><step>${step}</step><octave>${octave}</octave></pitch><duration>${beats}</duration><type>${type}</type></note>`
    + (beats < 4 ? `<note><rest/><duration>${4 - beats}</duration><type>${type}</type></note>` : '')
    + '</measure>'
    + (restBeats ? `<measure number="2"><note><rest measure="yes"/><duration>${restBeats}</duration></note></measure>` : '')
    + '</part></score-partwise>\n';
}

// A soprano line of quarter notes, four to a bar, at ♩ = `tempo`, with a
// syllable on each.
export function sopranoLine({ keys = [72, 74, 76, 77, 79, 77, 76, 74], tempo = 60, title = 'Soprano Line' } = {}) {
  let xml = '<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="4.0">'
    + `<work><work-title>${title}</work-title></work><part-list><score-part id="P1"><part-name>Soprano</part-name></score-part></part-list><part id="P1">`;
  for (let bar = 0; bar * 4 < keys.length; bar++) {
    xml += `<measure number="${bar + 1}">`;
    if (bar === 0) {
      xml += '<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>'
        + `<direction placement="above"><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>${tempo}</per-minute></metronome></direction-type><sound tempo="${tempo}"/></direction>`;
    }
    for (const [k, key] of keys.slice(bar * 4, bar * 4 + 4).entries()) {
      const { step, octave } = pitchOf(key);
      xml += `<note><pitch><step>${step}</step><octave>${octave}</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type>`
        + `<lyric number="1"><syllabic>single</syllabic><text>${kWords[bar * 4 + k]}</text></lyric></note>`;
    }
    xml += '</measure>';
  }
  return `${xml}</part></score-partwise>\n`;
}

// The plate and ink map of a piece printed on one page of `width` by
// `height` pixels: each system holds 4 bars, each staff 40 px apart, each
// note at its own place. Gives {plate, ink, points} with `points` keyed
// "part/bar/beat".
export function plateFor(piece, { width = 1200, height = 1700, picture = 'Hymn-page-1.png', schema = 'ink-map/4' } = {}) {
  const points = {};
  const notes = [];
  const bars = [];
  const barsPerSystem = 4;
  const systemHeight = 220;
  piece.notes.forEach((n) => {
    const system = Math.floor((n.bar - 1) / barsPerSystem);
    const pi = piece.parts.findIndex((p) => p.id === n.part);
    const x = 100 + ((n.bar - 1) % barsPerSystem) * 260 + (n.beat - 1) * 60 + 20;
    const y = 120 + system * systemHeight + pi * 40 + (72 - (n.key % 12)) * 0.5;
    points[`${n.part}/${n.bar}/${n.beat}`] = { x, y };
    notes.push({ id: `1:${notes.length}`, measure: String(n.bar), note: n.beat - 1, page: 1, page_x: x, page_y: y, part: n.part, seq: 999, work_x: x, work_y: y });
  });
  const lastBar = Math.max(...piece.notes.map((n) => n.bar));
  for (let bar = 1; bar <= lastBar; bar++) {
    const system = Math.floor((bar - 1) / barsPerSystem);
    const x0 = 100 + ((bar - 1) % barsPerSystem) * 260;
    bars.push({ id: `1:bars:${bar - 1}`, kind: 'bar', measure: String(bar), page: 1, page_x0: x0, page_y0: 100 + system * systemHeight, page_x1: x0 + 260, page_y1: 100 + system * systemHeight + 170 });
  }
  const ink = { schema, pages: [{ image: 'page-001.png', page: 1, transform: { dpi: null } }], notes, bars };
  const plate = { schema: 'plate/1', ink: 'Hymn.ink.json', pages: [{ page: 1, width, height, picture }] };
  return { plate, ink, points, width, height };
}

function crc32(bytes) {
  let c;
  const table = crc32.table ??= Array.from({ length: 256 }, (_, n) => {
    c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  let crc = 0xffffffff;
  for (const b of bytes) crc = table[(crc ^ b) & 255] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// A grey page picture of `width` by `height` with staff lines and a dark
// dot at every ink point, as a PNG.
export function pagePicture({ width, height, points, scale = 1 }) {
  const w = Math.round(width * scale);
  const h = Math.round(height * scale);
  const rows = Buffer.alloc((w + 1) * h, 250);
  for (let y = 0; y < h; y++) rows[y * (w + 1)] = 0;
  const ink = (x, y, v = 40) => {
    if (x >= 0 && y >= 0 && x < w && y < h) rows[y * (w + 1) + 1 + x] = v;
  };
  for (const { x, y } of Object.values(points)) {
    const cx = Math.round(x * scale);
    const cy = Math.round(y * scale);
    const r = Math.max(3, Math.round(6 * scale));
    for (let dy = -r; dy <= r; dy++) for (let dx = -r; dx <= r; dx++) if (dx * dx + dy * dy <= r * r) ink(cx + dx, cy + dy);
    for (let dx = -3 * r; dx <= 3 * r; dx++) ink(cx + dx, cy, 120);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header[8] = 8;
  header[9] = 0; // greyscale
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}
