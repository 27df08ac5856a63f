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
});

function layoutWidth() {
  return Math.max(280, $('score').clientWidth - 24);
}
// A page about as tall as the view, so that Page Down turns one.
function layoutHeight() {
  return Math.max(360, $('score').clientHeight - 28);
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
  const first = !player.score;
  engraver.on('model', (m) => { model = m; });
  engraver.on('early', (e) => {
    if (generation !== player.loading) return;
    early = e;
    // A first score shows its first page as soon as it is laid out.
    if (first && e.n === 1) {
      scoreView.setPages(e.pages, []);
      if (scoreView.take(1, e.svg)) markFirstPage();
    }
  });
  let engraved;
  try {
    engraved = await engraver.load(text, { lyrics: opening.lyrics, options: engraverOptions() });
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
  sound.setScore({ parts, measures: model.measures, table: model.table, timeline, midi: engraved.midi });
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
  if (early && early.n === page && !scoreView.pages[page - 1]?.svg) scoreView.take(page, early.svg);
  const drawn = await scoreView.draw(page);
  if (generation !== player.loading) return false;
  if (drawn) markFirstPage();
  scoreView.keepNear();
  followNow();
  await showPrintedIfWanted();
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
    post(bodies.signal('played', { seconds: Math.round(soundedMs) / 1000 }));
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
  post(bodies.signal('used', { control: name }));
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
  // The page in view is laid out and drawn first.
  const early = (e) => {
    if (generation !== player.loading) return;
    scoreView.barPages = e.barPages;
    scoreView.relaid(e.pages, e.n, e.svg);
    performance.mark('redrawn');
    followNow({ scroll: false });
  };
  try {
    const engraved = await engraver.transpose(transposeOption(t), scoreView.current, early);
    if (generation !== player.loading) return;
    player.score.midi = engraved.midi;
    sound.setScore({ ...sound.score, midi: engraved.midi });
    scoreView.barPages = engraved.barPages;
    followNow();
    if (playing && !sound.isPlaying()) {
      await sound.play(player.at, { countIn: false });
      requestAnimationFrame(tick);
    } else if (!sound.isPlaying()) {
      sound.prime(player.at);
    }
  } catch (e) {
    if (generation === player.loading) say('score', 'This score could not be read.', String(e.message));
  }
}

function setTempo(value, { tell = true } = {}) {
  const t = clampTempo(value);
  player.settings.tempo = t;
  $('tempo').textContent = `${Math.round(t * 100)}%`;
  sound.setTempo(t);
  if (tell) send('tempo', t);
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
// Closes the nearest open thing: a menu, then the Playback page.
function closeNearest() {
  return closeMenu() || closePlayback();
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
window.__chorvaleNav = (id) => (id === 'back' ? closeNearest() : false);
new ResizeObserver(() => sendNav()).observe(document.body);

// ---------------------------------------------------------------- controls

const actions = {
  back: () => {
    if (!closeNearest()) post(bodies.signal('back'));
  },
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
  if (player.score && player.showPrinted) showPrintedIfWanted();
}

window.addEventListener('message', (e) => {
  const data = e.data;
  if (!data || data.v !== 1 || data.type !== 'state') return;
  applyState(readStateDocument(data.state));
});

async function readFirstState() {
  const url = addressUnder(opening.state, origin, origin, 'modules');
  if (!url) return;
  try {
    const answer = await fetch(url);
    if (!answer.ok) return;
    applyState(readStateDocument(await answer.text()), { first: true });
  } catch {
    // The page goes on from its query.
  }
}

// ---------------------------------------------------------------- start

$('tempo').textContent = `${Math.round(player.settings.tempo * 100)}%`;
$('transpose').textContent = transposeLabel(player.settings.transpose);
player.transposed = player.settings.transpose;
setVoices(player.settings.voices, { tell: false });
if (opening.open) openPlayback();
sendNav();
post(bodies.signal('orientations', { style: look.layout, orientations: ['landscape', 'portrait'] }));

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
  setHeadphones() {},
  setMicStatus() {},
  pushMicPcmBase64() {},
};

// For the page's own checks: what it holds now.
export const page = { player, sound, scoreView, printedView, engraver, opening, currentTime, say, notes, longTasks, violations };
