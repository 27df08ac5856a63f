// The web player page: it takes a score from the application, draws it,
// plays it, follows it, and tells the application what the singer
// changed. Everything the page offers the application is `window.__player`.

import { bodies, post, sendSetting } from './bridge.mjs';
import { dressProperties, readDress, readGround } from './dress.mjs';
import { Engraver } from './engraver.mjs';
import { readOpening } from './query.mjs';
import { chosenNotes, isVoicePart, resolvePart } from './parts.mjs';
import { addressUnder } from './plate.mjs';
import { loadPrinted, PrintedView } from './printed.mjs';
import { clampTempo, clampTranspose, transposeLabel, transposeOption } from './settings.mjs';
import { Sound } from './sound.mjs';
import { EchoWait, readStateDocument } from './state.mjs';
import { measureIndexOfBar, Timeline } from './timeline.mjs';
import { ScoreView } from './view.mjs';
import { quickRefusal } from './xml.mjs';
import { longTasks, violations, watchLongTasks, watchViolations } from './perf.mjs';
import { barsOf, fragmentId, fragmentsOf, fragmentWords, isDue, isLearned, kRungs, nextRung, nextStep, planForLayout, readPlan, recordRun, rungMix, rungSpan, rungTask, runPasses, writePlan } from './plan.mjs';
import { decodeSamples, kFrame, performed, PitchFrames, singersNotes, validRate, voiceReading } from './sing.mjs';
import { base64Of, kTakeRate, mixIn, Take, takeName, wavBytes } from './take.mjs';
import { PitchDetector } from 'pitchy';

const $ = (id) => document.getElementById(id);
const opening = readOpening(location.search);
const origin = `${location.protocol}//${location.host}/`;

watchViolations();
watchLongTasks();

// ---------------------------------------------------------------- look

const look = { ...readDress(opening.style), ground: readGround(opening.ground) };
function wear(dress) {
  Object.assign(look, readDress(dress));
  for (const [name, value] of dressProperties(look.palette, look.ground)) document.documentElement.style.setProperty(name, value);
  for (const b of document.querySelectorAll('[data-dress]')) b.setAttribute('aria-pressed', String(b.dataset.dress === look.dress));
}
wear(look.dress);

// ---------------------------------------------------------------- status

const notes = new Map(); // key -> {text, reason}
function say(key, text, reason = '') {
  if (text) notes.set(key, { text, reason });
  else notes.delete(key);
  const status = $('status');
  status.replaceChildren();
  for (const n of notes.values()) {
    const line = document.createElement('div');
    line.textContent = n.text;
    if (n.reason) {
      const why = document.createElement('span');
      why.className = 'reason';
      why.textContent = n.reason;
      line.append(why);
    }
    status.append(line);
  }
  status.hidden = notes.size === 0;
}
// The notices take a band of their own under the bar, as tall as they are
// at the view's width, so that the score, the map and the Playback page
// start below them.
let noticeRoom = 0;
new ResizeObserver(() => {
  const status = $('status');
  noticeRoom = status.hidden ? 0 : status.offsetHeight + 16;
  document.documentElement.style.setProperty('--notice-room', `${noticeRoom}px`);
}).observe($('status'));

// ---------------------------------------------------------------- state

const engraver = new Engraver();
// The engraver's music font for symbols inside text, taken once.
engraver.on('font', (rule) => {
  try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(rule);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  } catch {
    // Without it a tempo's note shows as a box.
  }
});
const scoreView = new ScoreView($('score'), engraver);
const printedView = new PrintedView($('printed'));
const echoes = new EchoWait();

// module.html is the map as a page of its own.
const onModulePage = document.body.dataset.page === 'module';
const practice = {
  plans: !!opening.state, // without a state document progress cannot be kept
  session: opening.session,
  planText: null,
  stateRead: !opening.state,
  plan: null,
  fragments: [],
  bars: 0,
  sitting: null, // {id, index, rung, returning, started, result}
  begun: false,
  stale: false,
};
const mic = { input: opening.input, status: 'unknown', headphones: null, lagMs: 100, xp: undefined, gain: null };
let singing = false; // "sing" on in free play, or a singing rung's run
let run = null; // the run playing now: {fromMs, toMs, singing, notes, excluded, frames, take}
let lastRun = null;
let lastTake = null;
let voiceTest = null;
let lastVoiceReading = null;
let pitchQueued = false;

const player = {
  settings: {
    part: opening.part || null,
    divisi: opening.divisi,
    transpose: clampTranspose(opening.transpose ?? 0),
    tempo: clampTempo(opening.tempo ?? 1),
    voices: opening.voices === 'vocal' ? (opening.vowels === 'ah' ? 'ah' : 'vocal') : 'piano',
  },
  score: null, // {model, table, timeline, pages, midi}
  at: 0, // ms at the written tempo
  loading: 0,
  streaming: false,
  piece: null,
  printed: null,
  showPrinted: opening.opening === 'printed',
  wantPlay: false,
  loads: 0, // scores read and drawn
  failures: 0, // scores that could not be read
};

const sound = new Sound({
  generated: opening.sound === 'generated',
  layers: opening.layers,
  voices: player.settings.voices === 'piano' ? 'piano' : 'vocal',
  vowels: player.settings.voices === 'ah' ? 'ah' : 'words',
});
sound.tempo = player.settings.tempo;
sound.on('note', (text) => say('sound', text));
sound.on('ended', () => {
  player.at = player.score?.timeline.end ?? 0;
  showPlaying(false);
  finishRun(true);
});

function layoutWidth() {
  return Math.max(280, $('score').clientWidth - 24);
}
// A page about as tall as the view under the bar, so that Page Down turns
// one; the notices' band is counted in, so that a notice never moves a
// page break.
function layoutHeight() {
  const view = $('score').clientHeight;
  return Math.max(360, (view ? view + noticeRoom : 0) - 28);
}
function layoutScale(width) {
  return width < 600 ? 32 : 40;
}

// ---------------------------------------------------------------- score

function partLabel() {
  const choice = player.choice;
  if (!choice || !player.score) return 'All parts';
  const p = player.score.model.parts[choice.index];
  return p.name || p.id;
}

function applyPart() {
  const score = player.score;
  if (!score) return;
  player.choice = resolvePart(score.model.parts, player.settings.part ?? '', player.settings.divisi);
  const table = score.table;
  const choice = player.choice;
  let ordinals = [];
  if (choice) {
    const mine = table.notesOfPart(choice.index);
    ordinals = chosenNotes(mine, choice);
  }
  player.chosen = ordinals;
  scoreView.setChosen(ordinals.map((k) => `nt${k}`));
  printedView.setChosen(ordinals);
  $('part').textContent = partLabel();
  for (const b of $('part-menu').querySelectorAll('button')) {
    const mine = b.dataset.part === (choice ? score.model.parts[choice.index].id : '');
    b.setAttribute('aria-checked', String(mine));
  }
}

function buildPartControls(parts) {
  const menu = $('part-menu');
  menu.replaceChildren();
  const option = (id, label) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('role', 'menuitemradio');
    b.dataset.control = `part:${id || 'none'}`;
    b.dataset.part = id;
    b.textContent = label;
    b.addEventListener('click', () => choosePart(id || null));
    menu.append(b);
  };
  option('', 'All parts');
  for (const p of parts) option(p.id, p.name || p.id);

  const rows = $('part-rows');
  rows.replaceChildren();
  const head = document.createElement('div');
  head.className = 'label';
  head.textContent = 'Parts';
  rows.append(head);
  for (const p of parts) {
    const row = document.createElement('div');
    row.className = 'part-row';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = p.name || p.id;
    const mute = document.createElement('button');
    mute.type = 'button';
    mute.dataset.control = `mute:${p.id}`;
    mute.setAttribute('aria-pressed', 'false');
    mute.setAttribute('aria-label', `Mute ${p.name || p.id}`);
    mute.textContent = 'Mute';
    mute.addEventListener('click', () => {
      const on = mute.getAttribute('aria-pressed') !== 'true';
      mute.setAttribute('aria-pressed', String(on));
      sound.setMuted(p.channel, on);
      used(mute);
    });
    const solo = document.createElement('button');
    solo.type = 'button';
    solo.dataset.control = `solo:${p.id}`;
    solo.setAttribute('aria-pressed', 'false');
    solo.setAttribute('aria-label', `Solo ${p.name || p.id}`);
    solo.textContent = 'Solo';
    solo.addEventListener('click', () => {
      const on = solo.getAttribute('aria-pressed') !== 'true';
      for (const other of rows.querySelectorAll('[data-control^="solo:"]')) other.setAttribute('aria-pressed', 'false');
      solo.setAttribute('aria-pressed', String(on));
      sound.setSolo(on ? p.channel : null);
      used(solo);
    });
    const volume = document.createElement('input');
    volume.type = 'range';
    volume.min = '0';
    volume.max = '1.5';
    volume.step = '0.05';
    volume.value = '1';
    volume.dataset.control = `volume:${p.id}`;
    volume.setAttribute('aria-label', `Volume of ${p.name || p.id}`);
    volume.addEventListener('input', () => {
      sound.setVolume(p.channel, Number(volume.value));
      used(volume);
    });
    row.append(name, mute, solo, volume);
    rows.append(row);
  }
}

// What the engraver is given for the current settings.
function engraverOptions() {
  const width = layoutWidth();
  return { width, height: layoutHeight(), scale: layoutScale(width), transpose: transposeOption(player.settings.transpose) };
}

// Reads and draws a score. `keep` keeps the position (bar and offset) of the
// score it replaces.
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

function markFirstPage() {
  if (player.firstPageMarked) return;
  player.firstPageMarked = true;
  performance.mark('first-page');
}

async function load(text, { keep = false } = {}) {
  const generation = ++player.loading;
  let model = null;
  let early = null;
  let shown = false;
  const first = !player.score;
  engraver.on('model', (m) => { model = m; });
  engraver.on('early', (e) => {
    if (generation !== player.loading) return;
    early = e;
    // A first score shows its first page as soon as it is laid out: from
    // the quick layout of its start when there is one, then from the whole
    // layout only if the page came out differently there.
    if (!first || e.n !== 1) return;
    if (e.partial || !shown) {
      scoreView.setPages(e.pages, []);
      shown = !!e.svg && scoreView.take(1, e.svg);
      if (shown) scoreView.whole(1).then((whole) => { if (whole) markFirstPage(); });
    } else {
      scoreView.resize(e.pages);
      if (e.svg) scoreView.take(1, e.svg);
    }
  });
  let engraved;
  // The engraver's MIDI sounds at the transposition it is laid out with.
  const midiTranspose = player.settings.transpose;
  try {
    engraved = await engraver.load(text, { lyrics: opening.lyrics, options: engraverOptions(), quick: first });
  } catch (e) {
    if (generation !== player.loading) return false;
    if (!player.score) scoreView.clear();
    say('score', 'This score could not be read.', String(e.message));
    player.failures++;
    return false;
  }
  if (generation !== player.loading || !model) return false;
  say('score', '');
  // The new score takes over where the old one is now: the same bar and
  // offset, within the new end.
  const wasPlaying = sound.isPlaying();
  const left = currentTime();
  const leftAt = performance.now();
  const before = player.score && keep ? player.score.timeline.place(left) : null;
  if (wasPlaying) player.at = sound.pause();
  const timeline = Timeline.unpack(engraved.timeline);
  // A long score's work is cut into tasks, so that the page keeps answering.
  await nextTask();
  if (generation !== player.loading) return false;
  const parts = model.parts.map((p) => ({ ...p, voice: isVoicePart(p) }));
  player.score = { model: { ...model, parts }, table: model.table, timeline, midi: engraved.midi };
  performance.mark('score-loaded');
  $('title').textContent = model.title || player.piece?.name || '';
  buildPartControls(parts);
  applyPart();
  await nextTask();
  if (generation !== player.loading) return false;
  sound.setScore({ parts, measures: model.measures, table: model.table, timeline, midi: engraved.midi, midiTranspose });
  sound.setTranspose(player.settings.transpose);
  if (first && early && scoreView.count === engraved.pages) scoreView.barPages = engraved.barPages;
  else scoreView.setPages(engraved.pages, engraved.barPages);
  player.at = before ? timeline.timeOf(before) : Math.min(player.at, timeline.end);
  // Where the old score was left and the new one taken up, for the page's checks.
  player.carried = { left, took: player.at, at: leftAt };
  if (opening.at !== null && !player.everLoaded) player.at = Math.max(0, Math.min(opening.at * 1000, timeline.end));
  player.everLoaded = true;
  if (wasPlaying) {
    await sound.play(player.at, { countIn: false });
    requestAnimationFrame(tick);
  }
  const page = scoreView.pageOfBar(Math.max(0, timeline.barAt(player.at)));
  scoreView.current = page;
  if (early?.svg && early.n === page && !scoreView.pages[page - 1]?.svg) scoreView.take(page, early.svg);
  const drawn = await scoreView.draw(page);
  if (generation !== player.loading) return false;
  if (drawn) markFirstPage();
  scoreView.keepNear();
  followNow();
  await showPrintedIfWanted();
  await practiceAfterLoad();
  if (generation !== player.loading) return false;
  player.loads++;
  // The sound loads once the first page is drawn.
  sound.prepare().then(() => {
    if (player.wantPlay) play();
    else sound.prime(player.at);
  });
  return true;
}

function currentTime() {
  const at = sound.position();
  return at === null ? player.at : at;
}

// Marks the notes sounding now and moves the cursor there.
function followNow({ scroll = true } = {}) {
  const score = player.score;
  if (!score) return;
  const t = currentTime();
  const sounding = score.timeline.soundingAt(t);
  const bar = Math.max(0, score.timeline.barAt(t));
  scoreView.follow(sounding.map((k) => `nt${k}`), bar, { scroll });
  if (player.showPrinted && player.printed) {
    const measure = measureIndexOfBar(score.timeline.bars[bar]?.id ?? '');
    printedView.follow(sounding, measure, { scroll });
  }
}

// A play counts once per page load, as soon as the page has sounded for
// more than 60 s in all, so that a page closed abruptly still counts it.
const kPlayedSeconds = 60;
let soundedMs = 0;
let lastTick = 0;
let playedSent = false;
function countSounded(now) {
  if (lastTick && sound.isPlaying()) soundedMs += Math.min(250, now - lastTick);
  lastTick = now;
  if (!playedSent && soundedMs > kPlayedSeconds * 1000) {
    playedSent = true;
    post(bodies.played(Math.round(soundedMs) / 1000));
  }
}

const frames = [];
function tick(now) {
  if (!sound.isPlaying()) {
    lastTick = 0;
    return;
  }
  if (lastTick) {
    frames.push(now - lastTick);
    if (frames.length > 60) frames.shift();
  }
  countSounded(now);
  player.at = currentTime();
  followNow();
  if (run && run.toMs !== null && player.at >= run.toMs) {
    pause();
    return;
  }
  requestAnimationFrame(tick);
}

function showPlaying(on) {
  const b = $('play');
  b.setAttribute('aria-label', on ? 'Pause' : 'Play');
  b.setAttribute('aria-pressed', String(on));
  b.querySelector('.glyph').textContent = on ? '\u275A\u275A' : '\u25B6';
}

async function play() {
  const score = player.score;
  if (!score) return false;
  if (sound.isPlaying() || player.wantPlay) return true;
  sound.wake();
  // Asked for: a Pause from now on stops it, even before it sounds.
  player.wantPlay = true;
  showPlaying(true);
  if (sound.state === 'idle' || sound.state === 'loading') {
    say('loading', 'Loading sound\u2026');
    await sound.prepare();
    say('loading', '');
    if (!player.wantPlay) return false;
  }
  if (player.at >= score.timeline.end) player.at = 0;
  if (!run && singing) beginRun({ fromMs: player.at, toMs: null, singing: true });
  await sound.play(player.at);
  if (!player.wantPlay) {
    sound.pause();
    return false;
  }
  player.wantPlay = false;
  requestAnimationFrame(tick);
  return true;
}

function pause() {
  player.wantPlay = false;
  say('loading', '');
  const at = sound.pause();
  if (at !== null) player.at = at;
  showPlaying(false);
  followNow({ scroll: false });
  sound.prime(player.at);
  if (run) finishRun(run.toMs !== null ? player.at >= run.toMs - 1 : player.at >= (player.score?.timeline.end ?? 0) - 1);
}

async function seek(ms) {
  const score = player.score;
  if (!score) return;
  const t = Math.max(0, Math.min(ms, score.timeline.end));
  const playing = sound.isPlaying();
  if (playing) sound.pause();
  player.at = t;
  followNow();
  if (playing) {
    await sound.play(t, { countIn: false });
    requestAnimationFrame(tick);
  } else {
    sound.prime(t);
  }
}

function moveBars(step) {
  const score = player.score;
  if (!score || !score.timeline.bars.length) return;
  const bar = Math.max(0, score.timeline.barAt(currentTime()));
  const next = Math.max(0, Math.min(score.timeline.bars.length - 1, bar + step));
  seek(score.timeline.barStart(next));
}

function movePages(step) {
  const score = player.score;
  if (!score) return;
  const bar = Math.max(0, score.timeline.barAt(currentTime()));
  const page = scoreView.pageOfBar(bar) + step;
  const target = scoreView.barPages.findIndex((p) => p === page);
  if (target !== -1) seek(score.timeline.barStart(target));
  else if (step > 0) seek(score.timeline.end);
  else seek(0);
}

// ---------------------------------------------------------------- settings

// The first use of each control in a page load is told once.
const usedControls = new Set();
function used(control) {
  const name = control?.dataset?.control;
  if (!name || usedControls.has(name)) return;
  usedControls.add(name);
  post(bodies.used(name));
}

function send(key, value) {
  echoes.sent(key, value);
  sendSetting(key, value);
}

function choosePart(id, { tell = true } = {}) {
  player.settings.part = id;
  applyPart();
  closeMenu();
  if (tell) send('part', id);
  performance.mark('redrawn');
}

async function setTranspose(value, { tell = true } = {}) {
  const t = clampTranspose(value);
  $('transpose').textContent = transposeLabel(t);
  if (t === player.settings.transpose && player.transposed === t) return;
  player.settings.transpose = t;
  if (tell) send('transpose', t);
  if (!player.score) return;
  player.transposed = t;
  const generation = ++player.loading;
  // The timing stays: only the notes change. Playing stops while the score
  // is laid out again and goes on from where it then is.
  const playing = sound.isPlaying();
  if (playing) player.at = sound.pause();
  // The sound takes the new key at once: its keys are moved by the page.
  let resumed = false;
  const resume = async () => {
    if (resumed) return;
    resumed = true;
    sound.setTranspose(t);
    if (playing && !sound.isPlaying()) {
      await sound.play(player.at, { countIn: false });
      requestAnimationFrame(tick);
    } else if (!sound.isPlaying()) {
      sound.prime(player.at);
    }
  };
  // The page in view is laid out and drawn first; with a quick layout of
  // the score's start, the other pages wait for the whole layout.
  const early = (e) => {
    if (generation !== player.loading) return;
    if (e.barPages) scoreView.barPages = e.barPages;
    scoreView.relaid(e.pages, e.n, e.svg, { hold: !!e.partial });
    scoreView.whole(scoreView.current).then(() => performance.mark('redrawn'));
    followNow({ scroll: false });
    resume();
  };
  try {
    const engraved = await engraver.transpose(transposeOption(t), scoreView.current, early);
    if (generation !== player.loading || engraved.superseded) return;
    scoreView.barPages = engraved.barPages;
    scoreView.settle(engraved.pages, engraved.n, engraved.svg);
    followNow();
    await resume();
  } catch (e) {
    if (generation === player.loading) say('score', 'This score could not be read.', String(e.message));
  }
}

function setTempo(value, { tell = true } = {}) {
  const t = clampTempo(value);
  player.settings.tempo = t;
  $('tempo').textContent = `${Math.round(t * 100)}%`;
  sound.setTempo(t);
  // A sitting keeps the document's tempo: slowing down inside it is the
  // singer's own, not a setting.
  if (tell && !practice.sitting) send('tempo', t);
}

function setVoices(mode, { tell = true } = {}) {
  player.settings.voices = mode;
  for (const m of ['piano', 'vocal', 'ah']) {
    document.querySelector(`[data-control="voices-${m}"]`).setAttribute('aria-pressed', String(m === mode));
  }
  sound.setVoices(mode === 'piano' ? 'piano' : 'vocal', mode === 'ah' ? 'ah' : 'words');
  // A voices change is the host's to keep: it is never echoed.
  if (tell) sendSetting('voices', mode);
}

function setDress(dress, { tell = true } = {}) {
  wear(dress);
  if (tell) send('dress', look.dress);
}

// ---------------------------------------------------------------- printed pages

async function showPrintedIfWanted() {
  const want = player.showPrinted;
  $('printed').hidden = true;
  $('score').hidden = false;
  document.querySelector('[data-control="printed"]').setAttribute('aria-pressed', String(want));
  if (!want || !player.score) return;
  const plate = player.piece?.plate;
  if (!plate) {
    say('printed', 'This piece has no printed pages: the engraved score is shown.');
    return;
  }
  if (!player.printed || player.printed.address !== plate) {
    const printed = await loadPrinted(plate, origin);
    player.printed = printed ? { ...printed, address: plate } : null;
    if (player.printed) printedView.show(player.printed, player.score.table.places(), player.score.model.measures);
  }
  if (!player.printed) {
    say('printed', 'The printed pages could not be read: the engraved score is shown.');
    return;
  }
  say('printed', '');
  printedView.setChosen(player.chosen ?? []);
  $('score').hidden = true;
  $('printed').hidden = false;
  followNow();
}

// ---------------------------------------------------------------- open things

function menuOpen() {
  return !$('part-menu').hidden;
}
function openMenu() {
  $('part-menu').hidden = false;
  $('part').setAttribute('aria-expanded', 'true');
  $('part-menu').querySelector('[aria-checked="true"]')?.focus();
  sendNav();
}
function closeMenu() {
  if (!menuOpen()) return false;
  $('part-menu').hidden = true;
  $('part').setAttribute('aria-expanded', 'false');
  sendNav();
  return true;
}
function playbackOpen() {
  return !$('playback').hidden;
}
function openPlayback() {
  $('playback').hidden = false;
  $('open-playback').setAttribute('aria-expanded', 'true');
  sendNav();
}
function closePlayback() {
  if (!playbackOpen()) return false;
  $('playback').hidden = true;
  $('open-playback').setAttribute('aria-expanded', 'false');
  sendNav();
  return true;
}
function closeExportMenu() {
  if ($('export-menu').hidden) return false;
  $('export-menu').hidden = true;
  $('export').setAttribute('aria-expanded', 'false');
  return true;
}
function closeMap() {
  if ($('map').hidden || onModulePage) return false;
  $('map').hidden = true;
  sendNav();
  return true;
}
function closeVoiceTest() {
  if ($('voice-card').hidden) return false;
  endVoiceTest(false);
  return true;
}
// Closes the nearest open thing: a menu, then the voice test, the map,
// then the Playback page.
function closeNearest() {
  return closeMenu() || closeExportMenu() || closeVoiceTest() || closeMap() || closePlayback();
}

// ---------------------------------------------------------------- navigation

const nativeNav = opening.nav === 'native';
function sendNav() {
  if (!nativeNav) return;
  const r = $('nav-slot').getBoundingClientRect();
  post(bodies.nav([{ id: 'back', kind: 'back', x: Math.round(r.left), y: Math.round(r.top), width: 44, height: 44 }]));
}
if (nativeNav) {
  $('nav-slot').classList.add('native');
  $('back').tabIndex = -1;
  $('back').setAttribute('aria-hidden', 'true');
} else {
  post(bodies.close(false));
}
window.__chorvaleNav = (id) => {
  if (id !== 'back') return false;
  if (closeNearest()) return true;
  return leaveSitting();
};
new ResizeObserver(() => sendNav()).observe(document.body);

// ---------------------------------------------------------------- controls

const actions = {
  back: () => {
    if (!closeNearest() && !leaveSitting()) post(bodies.signal('back'));
  },
  'module-back': () => {
    leaveSitting();
    post(bodies.signal('back'));
  },
  map: () => ($('map').hidden ? openMap() : closeMap()),
  whole: () => {
    leaveSitting({ tellBack: false });
    post(bodies.signal('play'));
  },
  start: () => startRung(),
  again: () => startRung(),
  next: () => nextSitting(),
  sing: () => setSinging(!singing),
  input: () => setInput(mic.input === 'voice' ? 'listen' : 'voice'),
  'voice-test': () => startVoiceTest(),
  'voice-test-next': () => voiceTestStep(),
  'voice-test-close': () => endVoiceTest(false),
  export: () => {
    const menu = $('export-menu');
    menu.hidden = !menu.hidden;
    $('export').setAttribute('aria-expanded', String(!menu.hidden));
  },
  'export:voice': () => exportTake(false),
  'export:mix': () => exportTake(true),
  play: () => (sound.isPlaying() || player.wantPlay ? pause() : play()),
  part: () => (menuOpen() ? closeMenu() : openMenu()),
  playback: () => (playbackOpen() ? closePlayback() : openPlayback()),
  'playback-close': () => closePlayback(),
  'tempo-down': () => setTempo(Math.round((player.settings.tempo - 0.05) * 100) / 100),
  'tempo-up': () => setTempo(Math.round((player.settings.tempo + 0.05) * 100) / 100),
  'transpose-down': () => setTranspose(player.settings.transpose - 1),
  'transpose-up': () => setTranspose(player.settings.transpose + 1),
  'voices-piano': () => setVoices('piano'),
  'voices-vocal': () => setVoices('vocal'),
  'voices-ah': () => setVoices('ah'),
  'count-in': (b) => {
    const on = b.getAttribute('aria-pressed') !== 'true';
    b.setAttribute('aria-pressed', String(on));
    sound.setCountIn(on);
  },
  metronome: (b) => {
    const on = b.getAttribute('aria-pressed') !== 'true';
    b.setAttribute('aria-pressed', String(on));
    sound.setMetronome(on);
  },
  printed: () => {
    player.showPrinted = !player.showPrinted;
    showPrintedIfWanted();
  },
};

document.addEventListener('click', (e) => {
  const control = e.target.closest?.('[data-control]');
  if (!control) return;
  const name = control.dataset.control;
  if (name.startsWith('dress:')) {
    setDress(control.dataset.dress);
    used(control);
    return;
  }
  actions[name]?.(control);
  used(control);
});

document.addEventListener('pointerdown', (e) => {
  if (menuOpen() && !e.target.closest('.part-box')) closeMenu();
});

window.addEventListener('keydown', (e) => {
  if (e.defaultPrevented) return;
  const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
  if (e.code === 'Space' && plain && !e.shiftKey && !e.repeat) {
    e.preventDefault();
    actions.play();
    return;
  }
  if (e.key === 'Escape') {
    if (closeNearest()) e.preventDefault();
    return;
  }
  if (!plain || e.target.closest?.('input, select, [role="menu"]')) return;
  const moves = { ArrowLeft: () => moveBars(-1), ArrowUp: () => moveBars(-1), ArrowRight: () => moveBars(1), ArrowDown: () => moveBars(1), PageUp: () => movePages(-1), PageDown: () => movePages(1) };
  if (moves[e.key]) {
    e.preventDefault();
    moves[e.key]();
  }
});

// Layout follows the view's width, redone 300 ms after a resize ends.
let resizeTimer = 0;
let laidOutWidth = 0;
new ResizeObserver(() => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(async () => {
    const width = layoutWidth();
    if (!player.score || Math.abs(width - laidOutWidth) < 8) return;
    laidOutWidth = width;
    try {
      const laid = await engraver.layout(width, layoutHeight(), layoutScale(width));
      const at = currentTime();
      scoreView.setPages(laid.pages, laid.barPages);
      scoreView.current = scoreView.pageOfBar(Math.max(0, player.score.timeline.barAt(at)));
      await scoreView.draw(scoreView.current);
      performance.mark('redrawn');
      followNow();
    } catch {
      // A newer score is on its way.
    }
  }, 300);
}).observe($('score'));

// ---------------------------------------------------------------- practice

// The page's plans: the piece's fragments, the plan text kept through the
// state document, the map, and a sitting's rung card.

// The score's practice fragments with their first words. A long score has
// tens of thousands of notes, so the work is cut into tasks.
async function scoreFragments(score) {
  const { table, measures, parts } = score.model;
  const all = [];
  for (let k = 0; k < table.count; k++) all.push(table.note(k));
  await nextTask();
  const voiceParts = parts.map((p, k) => (p.voice ? k : -1)).filter((k) => k >= 0);
  const cut = fragmentsOf(barsOf(measures, all, voiceParts.length ? voiceParts : parts.map((p, k) => k)));
  await nextTask();
  const words = fragmentWords(cut, all, voiceParts[0] ?? 0, measures.length);
  return cut.map(([first, last], k) => ({ id: fragmentId([first, last]), first, last, words: words[k] }));
}

async function practiceAfterLoad() {
  const score = player.score;
  if (!score) return;
  score.fragments ??= scoreFragments(score);
  const fragments = await score.fragments;
  if (player.score !== score) return;
  practice.fragments = fragments;
  practice.bars = score.model.measures.length;
  if (!practice.stateRead) return;
  practice.plan = planForLayout(readPlan(practice.planText), practice.fragments.map((f) => f.id), practice.bars);
  $('open-map').hidden = !practice.plans;
  renderMap();
  if (!practice.begun) {
    practice.begun = true;
    beginPractice();
  } else if (practice.sitting) {
    markFragment();
  }
}

function beginPractice() {
  const want = opening.plan;
  if (!practice.plans) {
    if (want === 'map' || want === 'learn' || want === 'return' || onModulePage) {
      openMap();
      $('map-note').hidden = false;
      $('map-note').textContent = 'Progress cannot be kept for this piece here: free playing only.';
    }
    return;
  }
  if (want === 'learn' || want === 'return') {
    const index = practice.fragments.findIndex((f) => f.id === opening.fragment);
    if (index === -1) {
      say('plan', 'That fragment is not in this score any more: choose one on the map.');
      openMap();
      return;
    }
    const returning = want === 'return';
    const rung = returning ? 4 : Math.max(1, Math.min(kRungs, opening.rung ?? nextRung(practice.plan, opening.fragment)));
    practice.sitting = { id: opening.fragment, index, rung, returning, started: new Date().toISOString(), result: '' };
    showRungCard();
    markFragment();
    seek(sittingSpan().fromMs);
    return;
  }
  if (want === 'map' || onModulePage) openMap();
}

function openMap() {
  renderMap();
  $('map').hidden = false;
  sendNav();
}

function renderMap() {
  const list = $('fragments');
  list.replaceChildren();
  const plans = practice.plans && practice.plan;
  $('whole').hidden = false;
  if (!plans) return;
  for (const f of practice.fragments) {
    const e = practice.plan.fragments[f.id];
    const item = document.createElement('li');
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.fragment = f.id;
    const bars = document.createElement('span');
    bars.className = 'bars';
    bars.textContent = f.first === f.last ? `Bar ${f.first + 1}` : `Bars ${f.first + 1}\u2013${f.last + 1}`;
    const words = document.createElement('span');
    words.className = 'words';
    words.textContent = f.words || '\u00a0';
    const dots = document.createElement('span');
    dots.className = 'dots';
    const rung = e?.rung ?? 0;
    dots.textContent = '\u25CF'.repeat(rung) + '\u25CB'.repeat(kRungs - rung);
    dots.setAttribute('aria-label', `${rung} of ${kRungs} steps passed`);
    b.append(bars, words, dots);
    if (isDue(practice.plan, f.id)) {
      const due = document.createElement('span');
      due.className = 'due';
      due.textContent = 'due';
      b.append(due);
    }
    b.addEventListener('click', () => chooseFragment(f.id));
    item.append(b);
    list.append(item);
  }
}

function chooseFragment(id) {
  leaveSitting({ tellBack: false });
  if (isLearned(practice.plan, id) && isDue(practice.plan, id)) post(bodies.return(id));
  else post(bodies.learn(id, nextRung(practice.plan, id)));
}

// The span of the sitting's run on the time line (ms at the written tempo).
function sittingSpan() {
  const s = practice.sitting;
  const timeline = player.score.timeline;
  const cut = practice.fragments.map((f) => [f.first, f.last]);
  const [a, b] = rungSpan(cut, s.index, s.returning ? 4 : s.rung);
  return { fromMs: timeline.barStart(a), toMs: timeline.barStart(b + 1) };
}

function markFragment() {
  const s = practice.sitting;
  const bars = player.score?.timeline.bars ?? [];
  for (const g of document.querySelectorAll('g.measure.in-fragment')) g.classList.remove('in-fragment');
  if (!s) return;
  const f = practice.fragments[s.index];
  for (let k = f.first; k <= f.last; k++) {
    const g = bars[k] && document.getElementById(bars[k].id);
    if (g) g.classList.add('in-fragment');
  }
}

function showRungCard() {
  const s = practice.sitting;
  $('rung-card').hidden = !s;
  if (!s) return;
  const f = practice.fragments[s.index];
  $('rung-title').textContent = s.returning ? `Return, bars ${f.first + 1}\u2013${f.last + 1}` : `Step ${s.rung} of ${kRungs}, bars ${f.first + 1}\u2013${f.last + 1}`;
  $('rung-what').textContent = rungTask(s.rung, { returning: s.returning, first: s.index === 0 });
  $('rung-result').textContent = s.result;
}

function applyRungMix() {
  const s = practice.sitting;
  const score = player.score;
  if (!s || !score) return;
  const mix = rungMix(s.returning ? 4 : s.rung);
  const own = player.choice ? score.model.parts[player.choice.index].channel : null;
  for (const p of score.model.parts) sound.setVolume(p.channel, p.channel === own ? mix.own : own === null ? 1 : mix.others);
}

async function startRung() {
  const s = practice.sitting;
  if (!s || !player.score) return;
  if (run) pause();
  applyRungMix();
  const span = sittingSpan();
  const sings = s.returning || rungMix(s.rung).sing;
  beginRun({ fromMs: span.fromMs, toMs: span.toMs, singing: sings });
  player.at = span.fromMs;
  followNow();
  markFragment();
  await play();
}

// Records the sitting's run in the plan and saves it through the
// application, so that closing at any moment loses nothing.
function sittingRunEnded(ended) {
  const s = practice.sitting;
  if (!s || practice.stale) return;
  // Each run ended, for whoever waits on them.
  practice.runs = (practice.runs ?? 0) + 1;
  $('rung-result').dataset.runs = String(practice.runs);
  const passed = runPasses(s.returning ? 4 : s.rung, { completed: ended.completed, share: ended.share });
  if (!ended.completed) {
    s.result = 'Stopped before the end.';
    showRungCard();
    return;
  }
  practice.plan = recordRun(practice.plan, { id: s.id, rung: s.rung, returning: s.returning, passed, share: ended.share ?? undefined, session: practice.session, started: s.started });
  const scored = ended.share === null ? '' : ` ${Math.round(ended.share * 100)}% of the notes sung.`;
  s.result = (passed ? 'Passed.' : 'Not yet: try again.') + scored + (ended.why ? ` ${ended.why}` : '');
  s.passed = passed;
  showRungCard();
  renderMap();
  saveSitting();
}

function saveSitting() {
  if (!practice.sitting || practice.stale || !practice.plan) return;
  post(bodies.sittingFinished(writePlan(practice.plan)));
}

function nextSitting() {
  const s = practice.sitting;
  if (!s || practice.stale) return;
  const ids = practice.fragments.map((f) => f.id);
  const at = s.returning ? practice.plan.fragments[s.id]?.rung ?? 3 : s.rung;
  const step = nextStep(practice.plan, ids, s.id, at);
  saveSitting();
  practice.sitting = null;
  $('rung-card').hidden = true;
  if (step.play) post(bodies.signal('play'));
  else post(bodies.learn(step.learn, step.rung));
}

// Back in a sitting saves first; true when it took the Back.
function leaveSitting({ tellBack = true } = {}) {
  if (!practice.sitting) return false;
  if (run) pause();
  saveSitting();
  practice.sitting = null;
  $('rung-card').hidden = true;
  if (tellBack) post(bodies.signal('back'));
  return true;
}

function endSittingUnsaved() {
  practice.stale = true;
  if (run) {
    const r = run;
    run = null;
    if (r.singing) stopSinging();
    sound.pause();
    showPlaying(false);
  }
  practice.sitting = null;
  $('rung-card').hidden = true;
  say('plan', 'This piece was opened again elsewhere: this sitting has ended.');
}

// ---------------------------------------------------------------- microphone

let detector = null;
function detect(frame, rate) {
  detector ??= PitchDetector.forFloat32Array(kFrame);
  return detector.findPitch(frame, rate);
}

// The playing clock in ms at the current tempo, which the notes' windows
// and the samples' arrival share.
function playingClock() {
  return currentTime() / player.settings.tempo;
}

function setInput(value, { tell = true } = {}) {
  mic.input = value === 'listen' ? 'listen' : 'voice';
  $('input').setAttribute('aria-pressed', String(mic.input === 'voice'));
  if (mic.input === 'listen' && singing) setSinging(false);
  if (tell) send('input', mic.input);
}

function setSinging(on) {
  if (on && mic.input === 'listen') {
    say('mic', 'Singing is off: the input is set to listen only.');
    return;
  }
  if (on === singing) return;
  singing = on;
  $('sing').setAttribute('aria-pressed', String(on));
  if (on) post(bodies.sing(true));
  // A run still going ends with the pause, which says "sing" off.
  else if (run?.singing && !practice.sitting) pause();
  else post(bodies.sing(false));
}

function stopSinging() {
  if (!practice.sitting && singing) {
    singing = false;
    $('sing').setAttribute('aria-pressed', 'false');
  }
  post(bodies.sing(false));
}

// The notes of the chosen part the run scores, with their windows at the
// current tempo, and those the page's own sound makes unsafe to count.
function runNotes(fromMs, toMs) {
  const score = player.score;
  const chosen = new Set(player.chosen ?? []);
  const spans = new Map();
  for (const i of score.timeline.intervals) if (!spans.has(i.ordinal)) spans.set(i.ordinal, i);
  const mine = [];
  const others = [];
  for (const [ordinal, i] of spans) {
    if (i.end <= fromMs || i.start >= toMs) continue;
    const n = score.table.note(ordinal);
    if (n.rest || n.grace) continue;
    const entry = { ordinal, pitch: n.pitch, on: i.start, off: i.end, tieStart: n.tieStart, tieStop: n.tieStop, part: n.part };
    (chosen.has(ordinal) ? mine : others).push(entry);
  }
  const notes = singersNotes(mine, { tempo: player.settings.tempo, transpose: player.settings.transpose });
  const excluded = new Set();
  if (mic.headphones !== true) {
    const parts = score.model.parts;
    const audible = (k) => {
      const ch = parts[k].channel;
      return !sound.muted.has(ch) && (sound.solo === null || sound.solo === undefined || sound.solo === ch) && (sound.volumes.get(ch) ?? 1) > 0;
    };
    const ownAudible = player.choice ? audible(player.choice.index) : false;
    for (const n of notes) {
      const on = n.on * player.settings.tempo;
      const off = n.off * player.settings.tempo;
      const doubled = others.some((o) => audible(o.part) && o.on < off && o.off > on && (((o.pitch - (n.target - player.settings.transpose)) % 12) + 12) % 12 === 0);
      if (ownAudible || doubled) excluded.add(n.ordinal);
    }
  }
  return { notes, excluded };
}

function beginRun({ fromMs, toMs, singing: sings }) {
  const listening = mic.input === 'listen';
  const micOn = sings && !listening;
  const { notes, excluded } = player.score ? runNotes(fromMs, toMs ?? player.score.timeline.end) : { notes: [], excluded: new Set() };
  run = { fromMs, toMs, singing: micOn, notes, excluded, frames: new PitchFrames(detect), take: new Take(), takeFrom: fromMs };
  if (micOn && practice.sitting) post(bodies.sing(true));
  if (micOn && mic.headphones !== true && excluded.size) say('headphones', 'With headphones on, the page can hear your singing apart from its own sound.');
  else say('headphones', '');
  drawPitchLine();
}

// Ends the run: scores it, reports its performed notes once, keeps its take.
function finishRun(completed) {
  const r = run;
  if (!r) return;
  run = null;
  let share = null;
  let count = 0;
  let why = '';
  if (r.singing) {
    if (practice.sitting || !singing) post(bodies.sing(false));
    if (practice.sitting && singing) {
      singing = false;
      $('sing').setAttribute('aria-pressed', 'false');
    }
    if (mic.status === 'granted') {
      const rate = r.frames.rate || 48000;
      const done = performed(r.notes, r.frames.frames, rate, r.excluded);
      count = done.size;
      const counted = r.notes.length - r.excluded.size;
      share = counted > 0 ? count / counted : null;
      if (counted === 0 && r.notes.length) why = 'Your part could be heard from the page: with headphones your singing is counted.';
      post(bodies.performed(count));
      mic.gain = count;
      showXp(mic.xp);
    } else {
      why = mic.status === 'denied' ? 'The microphone is not allowed.' : 'The microphone could not start.';
    }
    if (r.take.length) lastTake = { take: r.take, fromMs: r.takeFrom };
  }
  lastRun = { completed, share, count, why, notes: r.notes.length, frames: r.frames.frames.length };
  drawPitchLine(r);
  sittingRunEnded(lastRun);
}

function pushSamples(base64, rate) {
  if (!validRate(rate)) return false;
  const samples = decodeSamples(base64);
  if (!samples || !samples.length) return false;
  if (voiceTest) {
    voiceTest.frames[voiceTest.step === 0 ? 'hold' : 'glide'].push(samples, rate, performance.now());
    return true;
  }
  if (!run || !run.singing) return false;
  run.frames.push(samples, rate, playingClock() - mic.lagMs, performance.now());
  run.take.append(samples, rate);
  if (!pitchQueued) {
    pitchQueued = true;
    requestAnimationFrame(() => {
      pitchQueued = false;
      drawPitchLine();
    });
  }
  return true;
}

// The singer's pitch line against the part's notes of the run, or of the
// last run once it has ended.
let drawnRun = null;
function drawPitchLine(r = run ?? drawnRun) {
  drawnRun = r;
  const canvas = $('pitch-line');
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const w = canvas.width;
  const h = canvas.height;
  ctx.clearRect(0, 0, w, h);
  if (!r || !r.notes.length) return;
  const from = Math.min(...r.notes.map((n) => n.on));
  const to = Math.max(...r.notes.map((n) => n.off));
  const low = Math.min(...r.notes.map((n) => n.target)) - 4;
  const high = Math.max(...r.notes.map((n) => n.target)) + 4;
  const x = (t) => ((t - from) / Math.max(1, to - from)) * w;
  const y = (m) => h - ((m - low) / Math.max(1, high - low)) * h;
  const style = getComputedStyle(document.documentElement);
  ctx.fillStyle = style.getPropertyValue('--accent-soft') || '#e9f0f8';
  ctx.strokeStyle = style.getPropertyValue('--accent') || '#4e80b8';
  for (const n of r.notes) ctx.fillRect(x(n.on), y(n.target) - 5, Math.max(2, x(n.off) - x(n.on) - 2), 10);
  ctx.beginPath();
  let drawing = false;
  for (const f of r.frames.frames) {
    if (!f.voiced || f.t < from || f.t > to) {
      drawing = false;
      continue;
    }
    let m = f.midi;
    // An octave away from the part is drawn where it is sung against.
    const near = r.notes.find((n) => f.t >= n.on && f.t < n.off);
    if (near) while (m < near.target - 6) m += 12;
    if (near) while (m > near.target + 6) m -= 12;
    if (drawing) ctx.lineTo(x(f.t), y(m));
    else ctx.moveTo(x(f.t), y(m));
    drawing = true;
  }
  ctx.lineWidth = 2;
  ctx.stroke();
}

function showXp(xp) {
  if (typeof xp === 'number') mic.xp = xp;
  const box = $('xp');
  box.hidden = typeof mic.xp !== 'number';
  box.textContent = `${mic.xp ?? 0} XP` + (mic.gain !== null ? ` (+${mic.gain})` : '');
}

// ---------------------------------------------------------------- the voice test

const kVoiceSteps = [
  ['Hold a comfortable note.', 3000],
  ['Glide down to your lowest note.', 8000],
  ['Glide up to your highest note.', 8000],
];

function startVoiceTest() {
  if (run) pause();
  if (mic.input === 'listen') {
    say('mic', 'The voice test needs the microphone: the input is set to listen only.');
    return;
  }
  voiceTest = { step: -1, frames: { hold: new PitchFrames(detect), glide: new PitchFrames(detect) }, timer: 0 };
  $('voice-card').hidden = false;
  $('voice-result').textContent = '';
  post(bodies.sing(true));
  voiceTestStep();
}

function voiceTestStep() {
  if (!voiceTest) return;
  clearTimeout(voiceTest.timer);
  voiceTest.step++;
  if (voiceTest.step >= kVoiceSteps.length) {
    endVoiceTest(true);
    return;
  }
  const [what, ms] = kVoiceSteps[voiceTest.step];
  $('voice-step').textContent = `Step ${voiceTest.step + 1} of ${kVoiceSteps.length}: ${what}`;
  voiceTest.timer = setTimeout(voiceTestStep, ms);
}

const noteName = (m) => `${['C', 'C\u266F', 'D', 'E\u266D', 'E', 'F', 'F\u266F', 'G', 'A\u266D', 'A', 'B\u266D', 'B'][((Math.round(m) % 12) + 12) % 12]}${Math.floor(Math.round(m) / 12) - 1}`;
const kLineNames = { S: 'Soprano', A: 'Alto', T: 'Tenor', B: 'Bass' };

function endVoiceTest(done) {
  const t = voiceTest;
  if (!t) {
    $('voice-card').hidden = true;
    return;
  }
  clearTimeout(t.timer);
  voiceTest = null;
  post(bodies.sing(false));
  if (!done) {
    $('voice-card').hidden = true;
    return;
  }
  const reading = voiceReading(t.frames.glide.frames, t.frames.glide.rate || 48000);
  if (!reading) {
    $('voice-step').textContent = '';
    $('voice-result').textContent = 'Not enough of your voice was heard: please try again.';
    return;
  }
  const r2 = (v) => Math.round(v * 100) / 100;
  const out = { low: r2(reading.low), high: r2(reading.high), comfortable: reading.comfortable.map(r2), line: reading.line };
  lastVoiceReading = out;
  $('voice-step').textContent = '';
  $('voice-result').textContent = `Your range: ${noteName(out.low)} to ${noteName(out.high)}. Your line: ${kLineNames[out.line]}.`;
  post(bodies.voiceTested(out));
}

// ---------------------------------------------------------------- take export

async function exportTake(withOthers) {
  closeExportMenu();
  const kept = lastTake;
  if (!kept || !kept.take.length) {
    say('export', 'There is no take to export yet: sing a run first.');
    return false;
  }
  say('export', '');
  let samples = kept.take.samples();
  if (withOthers) {
    try {
      const own = player.choice ? player.score.model.parts[player.choice.index].channel : null;
      const rendered = await sound.renderOffline({ fromMs: kept.fromMs, seconds: samples.length / kTakeRate, sampleRate: kTakeRate, countIn: false, mute: own });
      const left = rendered.getChannelData(0);
      const right = rendered.numberOfChannels > 1 ? rendered.getChannelData(1) : left;
      const mono = new Float32Array(left.length);
      for (let i = 0; i < mono.length; i++) mono[i] = (left[i] + right[i]) / 2;
      samples = mixIn(samples, mono, rendered.sampleRate);
    } catch (e) {
      say('export', 'The others could not be rendered: your voice was exported alone.', String(e?.message ?? e));
    }
  }
  const title = $('title').textContent || player.piece?.name || '';
  post(bodies.file(base64Of(wavBytes(samples)), takeName(title, partLabel())));
  return true;
}

document.addEventListener('visibilitychange', () => {
  if (document.visibilityState !== 'hidden') return;
  if (run?.singing) pause();
  if (singing) setSinging(false);
  if (voiceTest) endVoiceTest(false);
});

$('lag').addEventListener('change', () => {
  const v = Number($('lag').value);
  mic.lagMs = Number.isFinite(v) ? Math.max(0, Math.min(1000, v)) : 100;
  $('lag').value = String(mic.lagMs);
  used($('lag'));
});

// ---------------------------------------------------------------- the state document

function applyState(doc, { first = false } = {}) {
  if (!doc) return;
  if (doc.piece) {
    player.piece = doc.piece;
    if (!$('title').textContent) $('title').textContent = doc.piece.name;
  }
  const s = doc.settings;
  const take = (key, value) => value !== undefined && (first || echoes.take(key, value));
  if (take('dress', s.dress)) setDress(s.dress, { tell: false });
  if (typeof s.part === 'string' || (!first && s.part === null)) {
    if (take('part', s.part)) choosePart(s.part, { tell: false });
  }
  if (take('transpose', s.transpose)) setTranspose(s.transpose, { tell: false });
  if (take('tempo', s.tempo)) setTempo(s.tempo, { tell: false });
  if (take('input', s.input)) setInput(s.input, { tell: false });
  if (player.score && player.showPrinted) showPrintedIfWanted();
  showXp(doc.account?.xp);
  if (first) {
    practice.planText = doc.plan;
    practice.stateRead = true;
    if (practice.fragments.length) practiceAfterLoad();
  } else if (doc.session && practice.session && doc.session !== practice.session && practice.sitting) {
    // A newer opening of the piece has its own sitting: this one ends
    // without saving, so that it never overwrites the newer plan.
    endSittingUnsaved();
  }
}

window.addEventListener('message', (e) => {
  const data = e.data;
  if (!data || data.v !== 1 || data.type !== 'state') return;
  applyState(readStateDocument(data.state));
});

async function readFirstState() {
  const url = addressUnder(opening.state, origin, origin, 'modules');
  if (!url) {
    practice.stateRead = true;
    practice.plans = false;
    return;
  }
  try {
    const answer = await fetch(url);
    if (!answer.ok) return;
    applyState(readStateDocument(await answer.text()), { first: true });
  } catch {
    // The page goes on from its query.
  } finally {
    // Without a readable state document progress could not be kept.
    if (!practice.stateRead) {
      practice.stateRead = true;
      practice.plans = false;
      if (practice.fragments.length) practiceAfterLoad();
    }
  }
}

// ---------------------------------------------------------------- start

$('tempo').textContent = `${Math.round(player.settings.tempo * 100)}%`;
$('transpose').textContent = transposeLabel(player.settings.transpose);
player.transposed = player.settings.transpose;
setVoices(player.settings.voices, { tell: false });
if (opening.open) openPlayback();
sendNav();
post(bodies.orientations(look.layout));

// With perf=1: a small readout, and a "perf" message every 5 s and at each
// mark of the page's own.
const started = performance.now();
let marksSent = 0;
let longSeen = 0;
function sendPerf() {
  const list = performance.getEntriesByType('mark');
  const line = list.map((e) => `${e.name}=${Math.round(e.startTime)}`).join('\n');
  const body = bodies.perf({ t: Math.round((performance.now() - started) / 100) / 10, playing: sound.isPlaying(), q: longTasks.count - longSeen, line, raf: frames.map((f) => Math.round(f * 10) / 10) });
  longSeen = longTasks.count;
  post(body);
  const readout = $('readout');
  if (readout) readout.textContent = line.replaceAll('\n', '  ');
}
if (opening.perf) {
  const readout = document.createElement('div');
  readout.id = 'readout';
  readout.className = 'readout';
  readout.setAttribute('aria-hidden', 'true');
  document.body.append(readout);
  setInterval(sendPerf, 5000);
  setInterval(() => {
    const n = performance.getEntriesByType('mark').length;
    if (n !== marksSent) {
      marksSent = n;
      sendPerf();
    }
  }, 250);
}
const stateRead = readFirstState();

const ready = engraver.started().then(async (ok) => {
  if (!ok) say('engraver', 'The score view could not start', engraver.reason);
  await stateRead;
  return true;
});

function take(text, keep) {
  const refusal = quickRefusal(text);
  if (refusal) {
    say('score', 'This score could not be read.', refusal);
    return false;
  }
  say('waiting', '');
  load(text, { keep });
  return true;
}

window.__player = {
  ready,
  loadScoreXML(text) {
    player.streaming = false;
    say('more', '');
    return take(text, false);
  },
  replaceScoreXML(text, options = {}) {
    const more = !!options?.more;
    const ok = take(text, true);
    if (ok) say('more', more ? 'Reading more pages\u2026' : '');
    player.streaming = more;
    return ok;
  },
  awaitScore() {
    say('waiting', 'The first page is being read\u2026');
    return true;
  },
  seekSeconds(seconds) {
    const s = Number(seconds);
    seek(Number.isFinite(s) ? s * 1000 : 0);
  },
  pause,
  play() {
    play();
  },
  setHeadphones(on) {
    mic.headphones = on === true;
    return true;
  },
  setMicStatus(status) {
    mic.status = ['granted', 'denied', 'failed'].includes(status) ? status : 'failed';
    if (mic.status === 'denied') say('mic', 'The microphone is not allowed', 'The run plays, but is not scored.');
    else if (mic.status === 'failed') say('mic', 'The microphone could not start', 'The run plays, but is not scored.');
    else say('mic', '');
    return true;
  },
  pushMicPcmBase64(base64, rate) {
    return pushSamples(base64, rate);
  },
};

// For the page's own checks: what it holds now.
export const page = { player, sound, scoreView, printedView, engraver, opening, currentTime, say, notes, longTasks, violations, practice, mic, lastRun: () => lastRun, lastVoiceReading: () => lastVoiceReading };
