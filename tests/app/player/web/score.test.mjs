import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';
import { satbPiece } from './fixtures.mjs';

const { attributeValue, channelForPart, firstBars, prepareScore, walkStartTags } = await pageModule('score.mjs');
const { quickRefusal, XmlError } = await pageModule('xml.mjs');
const { linkInk } = await pageModule('plate.mjs');

const places = (text) => walkStartTags(text).notes.map(({ part, measure, note }) => `${part}|${measure}|${note}`);

test('the start-tag walk gives every note its part, measure and index', () => {
  const cases = [
    ['an empty text', '', []],
    ['end tags, notations and noteheads are no notes; a self-closing note is one',
      '<part id="P1"><measure number="1"><note><notations/><notehead>x</notehead></note><note/></measure></part>',
      ['P1|1|0', 'P1|1|1']],
    ['a note before any part or measure', '<note/><part id="P"><note/>', ['||0', 'P||1']],
    ['every measure tag restarts the index, a part tag does not',
      '<part id="A"><measure number="1"><note/><note/></measure><measure number="1"><note/></measure></part><part id="B"><note/>',
      ['A|1|0', 'A|1|1', 'A|1|0', 'B|1|1']],
    ['a line break after the name makes another name', '<part id="P"><measure number="2"><note\n default-x="3"/><note/>', ['P|2|0']],
    ['a note inside a comment is searched like any text', '<part id="P"><measure number="1"><!-- <note> --><note/>', ['P|1|0', 'P|1|1']],
    ['declarations and instructions are passed over', '<?xml version="1.0"?><!DOCTYPE x><part id="P"><measure number="4"><note>', ['P|4|0']],
    ['a text ending inside a tag ends the walk', '<part id="P"><measure number="1"><note/><note default-x="1"', ['P|1|0']],
  ];
  for (const [name, text, want] of cases) assert.deepEqual(places(text), want, name);
});

test('an attribute is found by plain search, also at the end of a longer name', () => {
  const cases = [
    ['<part id="P1">', 'id', 'P1'],
    ['<part uuid="Q" id="P1">', 'id', 'Q'],
    ["<part id='P1'>", 'id', ''],
    ['<measure number="12a" width="3">', 'number', '12a'],
    ['<part id="P1>', 'id', ''],
  ];
  for (const [tag, name, want] of cases) assert.equal(attributeValue(tag, name), want, tag);
});

test('the engraver reads a copy: note ids, first-part measure ids, one channel per part', () => {
  const text = '<?xml version="1.0"?><score-partwise version="4.0"><part-list>'
    + '<score-part id="P1"><part-name>S</part-name><midi-instrument id="x"><midi-channel>7</midi-channel></midi-instrument></score-part>'
    + '<score-part id="P2"/></part-list>'
    + '<part id="P1"><measure number="1" id="old"><note id="n1" default-x="2"><rest/><duration>1</duration></note><note xml:id="keep"><rest/><duration>1</duration></note></measure></part>'
    + '<part id="P2"><measure number="1"><note><rest/><duration>2</duration></note></measure></part></score-partwise>';
  const { text: copy, model } = prepareScore(text);
  assert.match(copy, /<note id="nt0" default-x="2">/);
  assert.match(copy, /<note id="nt1" xml:id="keep">/);
  assert.match(copy, /<note id="nt2">/);
  assert.match(copy, /<measure id="ms0" number="1">/);
  assert.doesNotMatch(copy, /<measure id="ms1"/, 'only the first part names its measures');
  assert.match(copy, /<score-part id="P1"><part-name>S<\/part-name><midi-instrument id="P1-I1"><midi-channel>1<\/midi-channel><midi-program>1<\/midi-program><\/midi-instrument><\/score-part>/);
  assert.match(copy, /<score-part id="P2"><midi-instrument id="P2-I1"><midi-channel>2<\/midi-channel>/);
  assert.deepEqual(model.parts.map((p) => p.id), ['P1', 'P2']);
});

test('the start of a score keeps the first measures of every part and nothing after them', () => {
  const m = (n, inner = '') => `<measure number="${n}">${inner}</measure>`;
  const partwise = (...parts) => `<score-partwise><part-list><score-part id="P1"/></part-list>${parts.join('')}</score-partwise>`;
  const cases = [
    ['every part loses its later measures, the part-list stays',
      partwise(`<part id="P1">${m(1, '<note/>')}${m(2)}${m(3)}</part>`, `<part id="P2">${m(1)}${m(2)}${m(3)}</part>`), 2,
      partwise(`<part id="P1">${m(1, '<note/>')}${m(2)}</part>`, `<part id="P2">${m(1)}${m(2)}</part>`)],
    ['a shorter part is left whole, self-closing measures count',
      partwise('<part id="P1"><measure number="1"/><measure number="2"/></part>', `<part id="P2">${m(1)}</part>`), 1,
      partwise('<part id="P1"><measure number="1"/></part>', `<part id="P2">${m(1)}</part>`)],
    ['a measure style or a measure in a comment is no measure',
      partwise(`<part id="P1">${m(1, '<attributes><measure-style/></attributes>')}<!-- <measure number="x"> -->${m(2)}</part>`), 1,
      partwise(`<part id="P1">${m(1, '<attributes><measure-style/></attributes>')}<!-- <measure number="x"> --></part>`)],
    ['a timewise score loses whole measures',
      `<score-timewise>${m(1, '<part id="P1"/>')}${m(2, '<part id="P1"/>')}</score-timewise>`, 1,
      `<score-timewise>${m(1, '<part id="P1"/>')}</score-timewise>`],
    ['nothing to cut gives null', partwise(`<part id="P1">${m(1)}${m(2)}</part>`), 2, null],
  ];
  for (const [name, text, count, want] of cases) assert.equal(firstBars(text, count), want, name);
});

test('parts take the melodic channels in order, skipping channel 10', () => {
  // 1-based MIDI channels of parts 1 to 17.
  const want = [1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 1, 2];
  assert.deepEqual(want.map((_, k) => channelForPart(k) + 1), want);
});

test('the notes of a piece: pitches, onsets, grace notes, chords, ties and syllables', () => {
  const text = '<score-partwise version="4.0"><part-list><score-part id="P1"><part-name>Soprano</part-name></score-part></part-list>'
    + '<part id="P1"><measure number="1"><attributes><divisions>2</divisions><time><beats>3</beats><beat-type>4</beat-type></time></attributes>'
    + '<note><grace/><pitch><step>D</step><octave>5</octave></pitch></note>'
    + '<note><pitch><step>C</step><alter>1</alter><octave>5</octave></pitch><duration>2</duration><lyric><text>Kyr</text></lyric></note>'
    + '<note><chord/><pitch><step>E</step><octave>4</octave></pitch><duration>2</duration></note>'
    + '<backup><duration>2</duration></backup><note><pitch><step>A</step><octave>3</octave></pitch><duration>2</duration><voice>2</voice></note>'
    + '<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><tie type="start"/></note></measure>'
    + '<measure number="2"><note><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration><tie type="stop"/><lyric number="2"><text>two</text></lyric><lyric number="1"><text>ie</text></lyric></note></measure></part></score-partwise>';
  const { model } = prepareScore(text);
  const row = (n) => [n.pitch, n.onset, n.grace, n.chord, n.tieStart, n.tieStop, n.syllable, n.measureIndex];
  assert.deepEqual(model.notes.map(row), [
    [74, 0, true, false, false, false, '', 0],
    [73, 0, false, false, false, false, 'Kyr', 0],
    [64, 0, false, true, false, false, '', 0],
    [57, 0, false, false, false, false, '', 0],
    [67, 1, false, false, true, false, '', 0],
    [67, 3, false, false, false, true, 'ie', 1],
  ]);
  assert.deepEqual(model.measures, [{ number: '1', beats: 3, beatType: 4 }, { number: '2', beats: 3, beatType: 4 }]);
  assert.equal(model.parts[0].hasLyrics, true);
});

test('texts that are no score are refused with the reason, before or while reading', () => {
  const score = (body) => `<score-partwise version="4.0"><part-list><score-part id="P1"/></part-list>${body}</score-partwise>`;
  const cases = [
    ['', 'The score is empty.'],
    ['   \n', 'The score is empty.'],
    ['this is not XML', 'The text is not XML.'],
    ['<?xml version="1.0"?><html><body/></html>', 'The text is XML but not a MusicXML score: its root element is <html>.'],
    [score(''), 'The score has no parts.'],
    ['<!DOCTYPE score-partwise [<!ENTITY x SYSTEM "file:///etc/passwd">]>' + score('<part id="P1">&x;</part>'),
      /The score declares an external entity, which is never loaded/],
    ['<'.repeat(64 * 1024 * 1024 + 1), 'The score is larger than 64 MiB.'],
    ['<score-partwise>' + 'é'.repeat(33 * 1024 * 1024) + '<part></part></score-partwise>', 'The score is larger than 64 MiB.'],
  ];
  for (const [text, want] of cases) {
    const reason = quickRefusal(text);
    if (want instanceof RegExp) assert.match(reason, want, text.slice(0, 60));
    else assert.equal(reason, want, text.slice(0, 60));
  }
  // The public DOCTYPE every MusicXML file carries is no refusal, and its
  // document is never loaded.
  assert.equal(quickRefusal(satbPiece({ bars: 1 }).xml), '');
  // What only reading finds.
  const broken = [
    [score('<part id="P1"><measure number="1"><note></measure></part>'), /<\/measure> closes <note>/],
    [score('<part id="P1"><measure number="1">&nbsp;</measure></part>'), /entity "&nbsp;"/],
    [score('<part id="P1"><measure number="1"></measure></part>') + '<extra/>', /more than one root element/],
  ];
  for (const [text, want] of broken) assert.throws(() => prepareScore(text), (e) => e instanceof XmlError && want.test(e.message));
});

test('an ink note links by its address, a repeated measure number to the earliest unclaimed occurrence', () => {
  // Measures 1, 2 and 1 again (a repeat written out with its own number).
  const text = '<part id="P1"><measure number="1"><note/><note/></measure><measure number="2"><note/></measure>'
    + '<measure number="1"><note/><note/></measure></part><part id="P2"><measure number="1"><note/></measure></part>';
  const inks = [
    { part: 'P1', measure: '1', note: 1, x: 1, y: 1 },
    { part: 'P1', measure: '1', note: 1, x: 2, y: 2 },
    { part: 'P1', measure: '1', note: 0, x: 3, y: 3 },
    { part: 'P1', measure: '1', note: 1, x: 4, y: 4 }, // no third occurrence
    { part: 'P2', measure: '1', note: 0, x: 5, y: 5 },
    { part: 'P1', measure: '9', note: 0, x: 6, y: 6 }, // no such measure
  ];
  const links = linkInk(inks, walkStartTags(text).notes);
  assert.deepEqual([...links.entries()].map(([ordinal, ink]) => [ordinal, ink.x]).sort((a, b) => a[0] - b[0]), [[0, 3], [1, 1], [4, 2], [5, 5]]);
});
