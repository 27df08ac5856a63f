// The score's notes packed into typed arrays, so that the engraver's worker
// hands a long score to the page in one cheap transfer.

const kRest = 1;
const kGrace = 2;
const kChord = 4;
const kTieStart = 8;
const kTieStop = 16;

export class NoteTable {
  static pack(model) {
    const notes = model.notes;
    const n = notes.length;
    const t = {
      count: n,
      part: new Int16Array(n),
      measureIndex: new Int32Array(n),
      pitch: new Int16Array(n),
      flags: new Uint8Array(n),
      onset: new Float64Array(n),
      length: new Float32Array(n),
      voice: new Int16Array(n),
      syllable: new Array(n),
      syllabic: new Array(n),
      placePart: new Int32Array(n),
      placeMeasure: new Int32Array(n),
      placeNote: new Int32Array(n),
      strings: [],
    };
    const strings = new Map();
    const intern = (s) => {
      let k = strings.get(s);
      if (k === undefined) {
        k = t.strings.length;
        strings.set(s, k);
        t.strings.push(s);
      }
      return k;
    };
    for (let k = 0; k < n; k++) {
      const note = notes[k];
      t.part[k] = note.part;
      t.measureIndex[k] = note.measureIndex;
      t.pitch[k] = note.pitch;
      t.flags[k] = (note.rest ? kRest : 0) | (note.grace ? kGrace : 0) | (note.chord ? kChord : 0)
        | (note.tieStart ? kTieStart : 0) | (note.tieStop ? kTieStop : 0);
      t.onset[k] = note.onset;
      t.length[k] = note.length;
      t.voice[k] = Number.parseInt(note.voice, 10) || 0;
      t.syllable[k] = note.syllable ?? '';
      t.syllabic[k] = note.syllabic ?? '';
      const place = model.places[k];
      t.placePart[k] = intern(place.part);
      t.placeMeasure[k] = intern(place.measure);
      t.placeNote[k] = place.note;
    }
    return {
      table: t,
      transfer: [t.part, t.measureIndex, t.pitch, t.flags, t.onset, t.length, t.voice, t.placePart, t.placeMeasure, t.placeNote].map((a) => a.buffer),
    };
  }

  constructor(table) {
    Object.assign(this, table);
  }

  isRest(k) { return (this.flags[k] & kRest) !== 0; }
  isGrace(k) { return (this.flags[k] & kGrace) !== 0; }
  isChord(k) { return (this.flags[k] & kChord) !== 0; }
  isTieStop(k) { return (this.flags[k] & kTieStop) !== 0; }
  isTieStart(k) { return (this.flags[k] & kTieStart) !== 0; }

  // The note as the page's logic modules take it.
  note(k) {
    return {
      ordinal: k,
      part: this.part[k],
      measureIndex: this.measureIndex[k],
      pitch: this.pitch[k],
      rest: this.isRest(k),
      grace: this.isGrace(k),
      chord: this.isChord(k),
      tieStart: this.isTieStart(k),
      tieStop: this.isTieStop(k),
      onset: this.onset[k],
      length: this.length[k],
      voice: String(this.voice[k]),
      syllable: this.syllable[k],
      syllabic: this.syllabic[k],
    };
  }

  notesOfPart(index) {
    const out = [];
    for (let k = 0; k < this.count; k++) if (this.part[k] === index) out.push(this.note(k));
    return out;
  }

  places() {
    const out = new Array(this.count);
    for (let k = 0; k < this.count; k++) {
      out[k] = { part: this.strings[this.placePart[k]], measure: this.strings[this.placeMeasure[k]], note: this.placeNote[k] };
    }
    return out;
  }
}
