// The score text as the page works on it: the start-tag walk that gives
// every note its part, measure and index (the same walk the recogniser
// links its ink maps with), the copy the engraver reads (each note's id
// "nt<ordinal>", one MIDI channel per part), and the notes and parts the
// page plays, follows and highlights.

import { readXml, XmlError } from './xml.mjs';

// The value of `name`="..." inside one start tag: the first place where the
// name is followed by =", searched as plain text; empty when there is none.
export function attributeValue(tag, name) {
  const key = `${name}="`;
  const at = tag.indexOf(key);
  if (at === -1) return '';
  const end = tag.indexOf('"', at + key.length);
  if (end === -1) return '';
  return tag.slice(at + key.length, end);
}

// Walks the start tags of a text and acts on part, measure and note:
//   notes:    [{part, measure, note, at, end}] in document order (the index
//             is the note's ordinal; `at` and `end` bound its start tag),
//   measures: [{part, number, at, end}],
//   parts:    [{id, at, end}].
export function walkStartTags(text) {
  const notes = [];
  const measures = [];
  const parts = [];
  let part = '';
  let measure = '';
  let index = 0;
  let i = text.indexOf('<');
  while (i !== -1) {
    const next = text.charCodeAt(i + 1);
    // "?", "/" and "!" begin no start tag: go on right after this "<".
    if (next === 63 || next === 47 || next === 33) {
      i = text.indexOf('<', i + 1);
      continue;
    }
    const close = text.indexOf('>', i + 1);
    if (close === -1) break;
    // The name runs to the first blank, "/" or ">": a tab or a line break
    // does not end it.
    let j = i + 1;
    for (; j < close; j++) {
      const c = text.charCodeAt(j);
      if (c === 32 || c === 47) break;
    }
    const length = j - i - 1;
    if (length === 4 && text.startsWith('note', i + 1)) {
      notes.push({ part, measure, note: index, at: i, end: close + 1 });
      index++;
    } else if (length === 7 && text.startsWith('measure', i + 1)) {
      measure = attributeValue(text.slice(i, close + 1), 'number');
      index = 0;
      measures.push({ part, number: measure, at: i, end: close + 1 });
    } else if (length === 4 && text.startsWith('part', i + 1)) {
      part = attributeValue(text.slice(i, close + 1), 'id');
      parts.push({ id: part, at: i, end: close + 1 });
    }
    i = text.indexOf('<', close + 1);
  }
  return { notes, measures, parts };
}

// A start tag with its attribute `name` (a real attribute, not the end of a
// longer name) removed and ` name="value"` put right after the element name.
export function withAttribute(tag, elementName, name, value) {
  const re = new RegExp(`\\s${name.replace(/[.:-]/g, '\\$&')}\\s*=\\s*("[^"]*"|'[^']*')`, 'g');
  const head = tag.slice(0, 1 + elementName.length);
  const rest = tag.slice(1 + elementName.length).replace(re, '');
  return `${head} ${name}="${value}"${rest}`;
}

const kStepSemitones = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
// Melodic MIDI channels (0-based) in the order parts take them: channel 10
// (9 here) is the percussion channel and is skipped.
export const kMelodicChannels = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15];

export function channelForPart(index) {
  return kMelodicChannels[index % kMelodicChannels.length];
}

function midiInstrument(partId, channel) {
  return `<midi-instrument id="${partId}-I1"><midi-channel>${channel + 1}</midi-channel><midi-program>1</midi-program></midi-instrument>`;
}

// Reads a MusicXML text; throws XmlError with the reason it cannot be read.
// Gives the engraver's copy and the score's model:
//   text:  the copy (note ids "nt<ordinal>", first-part measure ids
//          "ms<index>", a midi-instrument per score-part, lyrics dropped
//          when `lyrics` is false),
//   model: {root, parts, notes, measures, title}.
export function prepareScore(source, { lyrics = true } = {}) {
  const walk = walkStartTags(source);
  const ordinalAt = new Map();
  walk.notes.forEach((n, k) => ordinalAt.set(n.at, k));

  const parts = [];
  const partById = new Map();
  const addPart = (id) => {
    let p = partById.get(id);
    if (!p) {
      p = { id, name: '', abbreviation: '', index: parts.length, hasLyrics: false, notes: 0, channel: 0 };
      parts.push(p);
      partById.set(id, p);
    }
    return p;
  };

  const notes = [];
  const measures = [];
  const splices = [];
  let workTitle = '';
  let movementTitle = '';
  // Element path and what is being read.
  const path = [];
  let scorePart = null;
  let scorePartMidi = [];
  let note = null;
  let textOf = null; // {key, value}
  let currentPart = null;
  let partState = null;
  const states = new Map();
  let timewise = false;
  let measureCount = 0;
  let firstPartId = null;
  let lyric = null;
  let lyricStart = -1;
  let pendingTimewiseMeasure = null;
  let barlineLocation = 'right';

  const stateOf = (id) => {
    let s = states.get(id);
    if (!s) {
      s = { divisions: 1, time: 0, measureStart: 0, measureMax: 0, last: null, measureIndex: -1, beats: 4, beatType: 4 };
      states.set(id, s);
    }
    return s;
  };
  const beginMeasure = (s, number) => {
    s.time = s.measureMax = s.measureStart = Math.max(s.measureMax, s.time);
    s.measureIndex++;
    s.number = number;
  };

  let openMidi = null;
  const handler = {
    start(name, attrs, at, end, selfClosing) {
      const parent = path[path.length - 1];
      path.push(name);
      if (path.length === 1) {
        timewise = name === 'score-timewise';
        return;
      }
      switch (name) {
        case 'score-part':
          scorePart = addPart(attrs.id ?? '');
          scorePartMidi = [];
          scorePart.tag = selfClosing ? { at, end } : null;
          break;
        case 'midi-instrument':
        case 'midi-device':
          if (scorePart && parent === 'score-part') {
            openMidi = { at, end };
            scorePartMidi.push(openMidi);
          }
          break;
        case 'part':
          if (parent === 'part-list') break;
          currentPart = addPart(attrs.id ?? '');
          if (firstPartId === null) firstPartId = currentPart.id;
          partState = stateOf(currentPart.id);
          if (timewise && pendingTimewiseMeasure !== null && partState.seenMeasure !== measureCount) {
            partState.seenMeasure = measureCount;
            beginMeasure(partState, pendingTimewiseMeasure);
          }
          break;
        case 'measure':
          if (timewise) {
            pendingTimewiseMeasure = attrs.number ?? '';
            measures.push({ number: attrs.number ?? '', beats: 0, beatType: 0 });
            splices.push({ at, end, text: withAttribute(source.slice(at, end), 'measure', 'id', `ms${measureCount++}`) });
          } else if (partState) {
            beginMeasure(partState, attrs.number ?? '');
            if (currentPart.id === firstPartId) {
              measures.push({ number: attrs.number ?? '', beats: partState.beats, beatType: partState.beatType });
              splices.push({ at, end, text: withAttribute(source.slice(at, end), 'measure', 'id', `ms${measureCount++}`) });
            }
          }
          break;
        case 'note': {
          const ordinal = ordinalAt.get(at);
          note = {
            ordinal: ordinal ?? -1,
            part: currentPart ? currentPart.index : -1,
            measureIndex: partState ? partState.measureIndex : -1,
            rest: false, grace: false, chord: false, cue: false,
            step: '', alter: 0, octave: 0, duration: 0,
            tieStart: false, tieStop: false, voice: '', staff: '',
            syllable: '', syllabic: '', lyricNumber: '',
          };
          if (ordinal !== undefined) {
            splices.push({ at, end, text: withAttribute(source.slice(at, end), 'note', 'id', `nt${ordinal}`) });
          }
          break;
        }
        case 'lyric':
          if (note) {
            lyric = { number: attrs.number ?? '', text: '', syllabic: '' };
            lyricStart = at;
          }
          break;
        case 'rest':
          if (note) note.rest = true;
          break;
        case 'grace':
          if (note) note.grace = true;
          break;
        case 'chord':
          if (note) note.chord = true;
          break;
        case 'cue':
          if (note) note.cue = true;
          break;
        case 'tie':
          if (note) {
            if (attrs.type === 'start') note.tieStart = true;
            if (attrs.type === 'stop') note.tieStop = true;
          }
          break;
        case 'barline':
          barlineLocation = attrs.location ?? 'right';
          break;
        case 'rehearsal':
          if (partState && measures[partState.measureIndex]) measures[partState.measureIndex].rehearsal = true;
          break;
        case 'part-name':
        case 'part-abbreviation':
        case 'bar-style':
        case 'divisions':
        case 'step':
        case 'alter':
        case 'octave':
        case 'duration':
        case 'voice':
        case 'staff':
        case 'text':
        case 'syllabic':
        case 'beats':
        case 'beat-type':
        case 'work-title':
        case 'movement-title':
          textOf = { key: name, parent, value: '' };
          break;
        default:
          break;
      }
    },
    end(name, at, end) {
      if (textOf && textOf.key === name) {
        const v = textOf.value.trim();
        const parent = textOf.parent;
        textOf = null;
        switch (name) {
          case 'part-name':
            if (scorePart && parent === 'score-part') scorePart.name = v;
            break;
          case 'part-abbreviation':
            if (scorePart && parent === 'score-part') scorePart.abbreviation = v;
            break;
          case 'divisions':
            if (partState && Number(v) > 0) partState.divisions = Number(v);
            break;
          case 'bar-style':
            if (barlineLocation === 'right' && partState && measures[partState.measureIndex] && (timewise || currentPart?.id === firstPartId)) {
              measures[partState.measureIndex].barline = v;
            }
            break;
          case 'step':
            if (note && parent === 'pitch') note.step = v;
            break;
          case 'alter':
            if (note && parent === 'pitch') note.alter = Number(v) || 0;
            break;
          case 'octave':
            if (note && parent === 'pitch') note.octave = Number(v) || 0;
            break;
          case 'duration':
            if (note && parent === 'note') note.duration = Number(v) || 0;
            else if (partState && (parent === 'backup' || parent === 'forward')) {
              const q = (Number(v) || 0) / partState.divisions;
              partState.time += parent === 'backup' ? -q : q;
              partState.measureMax = Math.max(partState.measureMax, partState.time);
            }
            break;
          case 'voice':
            if (note && parent === 'note') note.voice = v;
            break;
          case 'staff':
            if (note && parent === 'note') note.staff = v;
            break;
          case 'text':
            if (lyric) lyric.text += v;
            break;
          case 'syllabic':
            if (lyric) lyric.syllabic = v;
            break;
          case 'beats':
            if (partState && Number.parseInt(v, 10) > 0) {
              partState.beats = Number.parseInt(v, 10);
              const m = measures[measures.length - 1];
              if (m && (timewise || currentPart?.id === firstPartId) && partState.measureIndex === measures.length - 1) m.beats = partState.beats;
            }
            break;
          case 'beat-type':
            if (partState && Number.parseInt(v, 10) > 0) {
              partState.beatType = Number.parseInt(v, 10);
              const m = measures[measures.length - 1];
              if (m && (timewise || currentPart?.id === firstPartId) && partState.measureIndex === measures.length - 1) m.beatType = partState.beatType;
            }
            break;
          case 'work-title':
            if (v) workTitle = v;
            break;
          case 'movement-title':
            if (v) movementTitle = v;
            break;
          default:
            break;
        }
      }
      switch (name) {
        case 'score-part':
          if (scorePart) {
            if (scorePart.tag) {
              splices.push({ at: scorePart.tag.at, end: scorePart.tag.end, whole: scorePart });
            } else {
              for (const m of scorePartMidi) splices.push({ at: m.at, end: m.end, text: '' });
              splices.push({ at, end: at, instrument: scorePart });
            }
          }
          scorePart = null;
          break;
        case 'midi-instrument':
        case 'midi-device':
          if (openMidi && path[path.length - 2] === 'score-part') {
            openMidi.end = end;
            openMidi = null;
          }
          break;
        case 'lyric':
          if (lyric && note) {
            if (!lyrics) splices.push({ at: lyricStart, end, text: '' });
            const first = note.syllable === '' || lyric.number === '1';
            if (first && lyric.text && (note.lyricNumber === '' || lyric.number === '1')) {
              note.syllable = lyric.text;
              note.syllabic = lyric.syllabic;
              note.lyricNumber = lyric.number || '1';
            }
          }
          lyric = null;
          break;
        case 'note':
          finishNote();
          break;
        case 'part':
          if (path[path.length - 2] !== 'part-list') {
            currentPart = null;
            partState = null;
          }
          break;
        default:
          break;
      }
      path.pop();
    },
    text(value) {
      if (textOf) textOf.value += value;
    },
  };

  function finishNote() {
    if (!note) return;
    const n = note;
    note = null;
    const s = partState;
    if (s) {
      const q = n.duration / s.divisions;
      if (n.chord && s.last) {
        n.onset = s.last.onset;
      } else {
        n.onset = s.time;
        if (!n.grace) s.time += q;
        s.measureMax = Math.max(s.measureMax, s.time);
      }
      n.length = n.grace ? 0 : q;
      s.last = n;
      n.measureNumber = s.number ?? '';
    } else {
      n.onset = 0;
      n.length = 0;
      n.measureNumber = '';
    }
    n.pitch = !n.rest && kStepSemitones[n.step] !== undefined
      ? (n.octave + 1) * 12 + kStepSemitones[n.step] + Math.round(n.alter)
      : -1;
    const p = parts[n.part];
    if (p) {
      p.notes++;
      if (n.syllable) p.hasLyrics = true;
    }
    if (n.ordinal >= 0) notes[n.ordinal] = n;
  }

  const root = readXml(source, handler);
  if (root !== 'score-partwise' && root !== 'score-timewise') {
    throw new XmlError(`The text is XML but not a MusicXML score: its root element is <${root}>.`);
  }
  if (!walk.parts.length || !parts.length) throw new XmlError('The score has no parts.');

  // Fill the ordinals the walk found but the reader did not (a note start
  // tag inside a comment), so that every ordinal has an entry.
  for (let k = 0; k < walk.notes.length; k++) {
    if (!notes[k]) {
      notes[k] = {
        ordinal: k, part: -1, measureIndex: -1, rest: true, grace: false, chord: false, cue: false,
        pitch: -1, onset: 0, length: 0, tieStart: false, tieStop: false, voice: '', staff: '',
        syllable: '', syllabic: '', measureNumber: walk.notes[k].measure, ghost: true,
      };
    }
  }
  parts.forEach((p, k) => {
    p.channel = channelForPart(k);
    delete p.tag;
  });

  // The copy: splices in text order, dropped midi elements removed, one
  // midi-instrument put before each score-part's end.
  splices.sort((a, b) => a.at - b.at);
  let out = '';
  let from = 0;
  for (const s of splices) {
    if (s.at < from) continue;
    out += source.slice(from, s.at);
    if (s.whole) out += `<score-part id="${s.whole.id}">${midiInstrument(s.whole.id, s.whole.channel)}</score-part>`;
    else if (s.instrument) out += midiInstrument(s.instrument.id, s.instrument.channel);
    else out += s.text;
    from = s.end;
  }
  out += source.slice(from);

  return {
    text: out,
    model: { root, parts, notes, measures, title: workTitle || movementTitle, places: walk.notes.map(({ part, measure, note: index }) => ({ part, measure, note: index })) },
  };
}

// The engraver's copy cut down to its first `count` measures: in a partwise
// score every part loses its measures from the count-th on, in a timewise
// score the measures themselves go. A quick layout of the start of a long
// score gives its first pages long before the whole is laid out. Null when
// nothing would be cut.
export function firstBars(text, count) {
  const cuts = [];
  const path = [];
  let timewise = false;
  let index = 0;
  let from = -1;
  readXml(text, {
    start(name, attrs, at) {
      path.push(name);
      const depth = path.length;
      if (depth === 1) timewise = name === 'score-timewise';
      else if (!timewise && depth === 2 && name === 'part') index = 0;
      const measure = name === 'measure' && (timewise ? depth === 2 : depth === 3 && path[1] === 'part');
      if (measure && index++ === count && from === -1) from = at;
    },
    end(name, at) {
      // The cut runs up to the end tag that holds the measures.
      if (from !== -1 && path.length === (timewise ? 1 : 2)) {
        cuts.push([from, at]);
        from = -1;
      }
      path.pop();
    },
  });
  if (!cuts.length) return null;
  let out = '';
  let last = 0;
  for (const [a, b] of cuts) {
    out += text.slice(last, a);
    last = b;
  }
  return out + text.slice(last);
}
