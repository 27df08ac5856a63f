// The page's sound: a synthesiser in an audio worklet plays the score's
// MIDI through a sequencer whose rate is the tempo. The clock is the audio
// context's; when no audio output runs, a wall clock takes over so that
// the score still follows, and the page says there is no sound.

import { composeMidi, composeMidiInSteps, kChoirAahs, kDrumChannel, kPiano } from './midi.mjs';
import { fetchBank } from './bank.mjs';
import { generatedPianoBank } from './sf2.mjs';
import { clicks as clickTimes } from './timeline.mjs';
import { kFormants, vowelOf } from './vowels.mjs';

export const kProcessorUrl = new URL('./vendor/spessasynth_lib/spessasynth_processor.min.js', import.meta.url).href;
export const kBankUrls = {
  full: new URL('./sounds/MuseScore_General_Full.sf3', import.meta.url).href,
  lite: new URL('./sounds/MuseScore_General_Lite.sf3', import.meta.url).href,
};

let libraries = null;
// spessasynth_lib and spessasynth_core, loaded only when sound is wanted.
function loadLibraries() {
  libraries ??= Promise.all([import('spessasynth_lib'), import('spessasynth_core')]).then(([lib, core]) => ({ lib, core }));
  return libraries;
}

let generated = null;
function generatedBank() {
  generated ??= generatedPianoBank();
  return generated;
}

// The next task: a message to itself, which, unlike a timer, is neither
// held back a few milliseconds each time nor slowed in a hidden view.
function nextTask() {
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(0);
  });
}

export const kBankWorkerUrl = new URL('./bank-worker.mjs', import.meta.url).href;

// The bank fetched and cut down in a worker to the presets the page plays,
// so that the page's thread never holds the whole file: {bytes}, or
// {reason} when the file is missing or no bank. Null when the worker
// failed after it was given the address, or could not start.
function trimmedInWorker(url) {
  return new Promise((resolve) => {
    let worker;
    try {
      worker = new Worker(kBankWorkerUrl, { type: 'module' });
    } catch {
      resolve(null);
      return;
    }
    const done = (out) => {
      worker.terminate();
      resolve(out);
    };
    worker.onerror = (e) => {
      e.preventDefault?.();
      done(null);
    };
    worker.onmessage = ({ data }) => {
      if (data.type === 'started') worker.postMessage({ url });
      else if (data.type === 'missing') done({ reason: data.reason });
      else done({ bytes: data.bytes });
    };
  });
}

// The recorded piano's bank as the synthesiser gets it; without the
// worker, the file as fetched.
async function recordedBank(url) {
  const trimmed = await trimmedInWorker(url);
  if (trimmed?.reason) throw new Error(trimmed.reason);
  return trimmed?.bytes ?? fetchBank(url);
}

// Whether an audio context runs within `ms` of asking it to.
async function resumes(context, ms = 400) {
  if (context.state === 'running') return true;
  try {
    await Promise.race([context.resume(), new Promise((r) => setTimeout(r, ms))]);
  } catch {
    return false;
  }
  return context.state === 'running';
}

export class Sound {
  // `choice`: {generated, layers, voices ("piano" | "vocal"), vowels ("ah" |
  // "words")}.
  constructor(choice) {
    this.choice = { ...choice };
    this.state = 'idle'; // idle, loading, ready, silent
    this.note = ''; // what the page says about its sound
    this.score = null;
    this.tempo = 1;
    // The transposition that sounds, in semitones; the score's MIDI was
    // made at `score.midiTranspose`.
    this.transpose = 0;
    this.muted = new Set();
    this.solo = null;
    this.volumes = new Map();
    this.countIn = true;
    this.metronome = false;
    this.playing = null; // {from, countInMs, wallStart, t0}
    this.listeners = {};
    this.bankSource = '';
  }

  on(name, handler) {
    this.listeners[name] = handler;
  }

  #say(note) {
    this.note = note;
    this.listeners.note?.(note);
  }

  // Loads the synthesiser and its bank; resolves when the page can sound
  // (or knows it cannot). Called once the first page is drawn.
  prepare() {
    this.preparing ??= this.#prepare();
    return this.preparing;
  }

  async #prepare() {
    this.state = 'loading';
    const Context = globalThis.AudioContext ?? globalThis.webkitAudioContext;
    if (!Context || typeof globalThis.AudioWorkletNode !== 'function') {
      this.state = 'silent';
      this.#say(Context ? 'There is no sound: this view has no audio worklets.' : 'There is no sound: this view has no audio.');
      return false;
    }
    try {
      this.context = new Context({ latencyHint: 'interactive' });
      if (!this.context.audioWorklet) throw new Error('no audio worklets');
      const [{ lib }] = await Promise.all([loadLibraries(), this.context.audioWorklet.addModule(kProcessorUrl)]);
      this.synth = new lib.WorkletSynthesizer(this.context, { oneOutput: false });
      const bank = await this.#bankBytes();
      await this.synth.soundBankManager.addSoundBank(bank, 'main');
      await this.synth.isReady;
      this.master = this.context.createGain();
      this.master.connect(this.context.destination);
      this.synth.worklet.connect(this.master, 0);
      this.sequencer = new lib.Sequencer(this.synth, { skipToFirstNoteOn: false });
      this.sequencer.eventHandler.addEvent('songEnded', 'page', () => this.#ended());
      this.#route();
    } catch (e) {
      this.state = 'silent';
      this.#say(`There is no sound: ${String(e?.message ?? e).replace(/\.$/, '')}.`);
      return false;
    }
    this.state = 'ready';
    return true;
  }

  // Whether the audio output runs, resuming it (the context may start only
  // on the singer's action, such as Play). When it does not, the page says
  // so and the wall clock takes over.
  async #outputRuns() {
    if (await resumes(this.context)) {
      if (this.note.startsWith('There is no sound')) this.#say('');
      return true;
    }
    this.#noOutput();
    return false;
  }

  #noOutput() {
    this.#say('There is no sound: no audio output runs. The score follows without it.');
  }

  // The bank's bytes: the recorded piano (the Lite file with two layers,
  // else the Full file), or the page's own piano when it is chosen or the
  // recorded one cannot be read.
  async #bankBytes() {
    if (this.choice.generated) {
      this.bankSource = 'generated';
      return generatedBank().slice().buffer;
    }
    const url = this.choice.layers === 2 ? kBankUrls.lite : kBankUrls.full;
    try {
      const bytes = await recordedBank(url);
      this.bankSource = url;
      return bytes;
    } catch (e) {
      this.bankSource = 'generated';
      this.#say(`${String(e.message).replace(/\.$/, '')}: the page's own piano plays instead.`);
      return generatedBank().slice().buffer;
    }
  }

  // The score to play: the engraver's MIDI (made at the transposition
  // `midiTranspose`), the time line, the parts (with their channels and
  // whether they are sung) and the notes.
  setScore(score) {
    this.score = score;
    this.revision = (this.revision ?? 0) + 1;
    this.primed = null;
    this.priming = null;
    this.#route();
  }

  // A transposition moves the score's keys; the timing stays.
  setTranspose(semitones) {
    if (semitones === this.transpose) return;
    this.transpose = semitones;
    this.revision = (this.revision ?? 0) + 1;
    this.primed = null;
    this.priming = null;
  }

  // Loads the song for a play from `fromMs`, so that Play starts at once.
  // The sequencer decodes the samples the song needs while it loads. The
  // song is made between the page's other tasks (a long score's takes a few
  // hundred milliseconds); fulfils with {countInMs} once the sequencer
  // holds it, or with null when another was asked for meanwhile.
  prime(fromMs, { countIn = this.countIn } = {}) {
    if (this.state !== 'ready' || !this.score || this.playing) return Promise.resolve(null);
    const key = `${this.revision}|${fromMs}|${countIn}|${this.metronome}|${this.choice.voices}|${this.choice.vowels}`;
    if (this.priming?.key === key) return this.priming.done;
    const priming = { key };
    this.priming = priming;
    this.primed = null;
    priming.done = this.#compose({ fromMs, countIn }, true)
      .then(({ countInMs, bytes }) => {
        if (this.priming !== priming || this.playing) return null;
        this.sequencer.loadNewSongList([{ binary: bytes.buffer, fileName: 'score.mid' }]);
        this.sequencer.loopCount = 0;
        this.primed = { key, countInMs };
        return this.primed;
      })
      .catch(() => null);
    return priming.done;
  }

  // Channels whose parts are sung.
  #voiceChannels() {
    return new Set((this.score?.parts ?? []).filter((p) => p.voice).map((p) => p.channel));
  }

  #programs() {
    const out = new Map();
    const vocal = this.choice.voices === 'vocal';
    for (const p of this.score?.parts ?? []) out.set(p.channel, vocal && p.voice ? kChoirAahs : kPiano);
    return out;
  }

  #formantsWanted() {
    return this.choice.voices === 'vocal' && this.choice.vowels !== 'ah';
  }

  // Connects each channel's own output: a sung channel through its formant
  // filter when the words' vowels are wanted, every other one straight.
  #route(context = this.context, synth = this.synth, master = this.master) {
    if (!context || !synth || !master) return null;
    const filters = new Map();
    for (let ch = 0; ch < 16; ch++) {
      try { synth.worklet.disconnect(ch + 1); } catch { /* not connected */ }
    }
    const voice = this.#voiceChannels();
    for (let ch = 0; ch < 16; ch++) {
      if (voice.has(ch) && this.#formantsWanted()) {
        const input = context.createGain();
        const out = context.createGain();
        const dry = context.createGain();
        dry.gain.value = 0.25;
        input.connect(dry).connect(out);
        const bands = kFormants.a.map(([f, bw], k) => {
          const band = context.createBiquadFilter();
          band.type = 'bandpass';
          band.frequency.value = f;
          band.Q.value = f / bw;
          const g = context.createGain();
          g.gain.value = [2.2, 1.4, 0.9][k];
          input.connect(band).connect(g).connect(out);
          return band;
        });
        out.connect(master);
        synth.worklet.connect(input, ch + 1);
        filters.set(ch, bands);
      } else {
        synth.worklet.connect(master, ch + 1);
      }
    }
    if (context === this.context) this.filters = filters;
    return filters;
  }

  // Moves each formant filter to the vowel of its part's syllables as they
  // come, from score time `fromMs` sounding at context time `at`.
  #scheduleVowels(filters, fromMs, at, rate) {
    if (!filters?.size || !this.score) return;
    const { parts, table, timeline } = this.score;
    for (const [ch, bands] of filters) {
      for (const b of bands) b.frequency.cancelScheduledValues(0);
      const part = parts.find((p) => p.channel === ch);
      if (!part) continue;
      for (const interval of timeline.intervals) {
        const k = interval.ordinal;
        if (table.part[k] !== part.index || !table.syllable[k]) continue;
        if (interval.end <= fromMs) continue;
        const when = at + Math.max(0, interval.start - fromMs) / 1000 / rate;
        const vowel = kFormants[vowelOf(table.syllable[k])];
        bands.forEach((b, j) => b.frequency.setValueAtTime(vowel[j][0], when));
      }
    }
  }

  // The song's MIDI and its count-in; `inSteps` makes it between other
  // tasks and fulfils with them.
  #compose({ fromMs = 0, countIn = this.countIn, muted = new Set(), volumes = new Map() } = {}, inSteps = false) {
    const { timeline, measures, midi } = this.score;
    const { countInMs, clicks } = clickTimes(timeline, measures, { countIn, metronome: this.metronome });
    const options = {
      programs: this.#programs(),
      countInMs,
      clicks,
      muted,
      volumes,
      endMs: timeline.end,
      fromMs,
      transpose: this.transpose - (this.score.midiTranspose ?? 0),
    };
    if (inSteps) return composeMidiInSteps(midi, options, nextTask).then((bytes) => ({ countInMs, bytes }));
    return { countInMs, bytes: composeMidi(midi, options) };
  }

  // Score milliseconds now; null when not playing.
  position() {
    const p = this.playing;
    if (!p) return null;
    let scoreMs;
    if (p.wall) {
      scoreMs = p.from + (performance.now() - p.wallStart) * this.tempo;
    } else {
      const songMs = this.sequencer.currentTime * 1000;
      scoreMs = p.from + Math.max(0, songMs - p.countInMs);
    }
    if (p.wall && scoreMs >= this.score.timeline.end) {
      queueMicrotask(() => this.#ended());
      return this.score.timeline.end;
    }
    return Math.min(scoreMs, this.score.timeline.end);
  }

  isPlaying() {
    return !!this.playing;
  }

  // Starts playing from score time `fromMs`. With sound, a count-in bar
  // comes first; without, the wall clock runs.
  // Asks the output to start, at once, while the singer's action (a key, a
  // button) still counts.
  wake() {
    try {
      this.context?.resume().catch(() => {});
    } catch {
      // No output: the play finds out.
    }
  }

  async play(fromMs, { countIn = this.countIn } = {}) {
    if (!this.score) return false;
    this.wake();
    // A pause that comes while the output starts wins.
    const asked = (this.asked = {});
    const runs = this.state === 'ready' && (await this.#outputRuns());
    if (this.asked !== asked) return false;
    // A song asked for meanwhile (a seek, a new key) stands in for this
    // one's, which is then made again.
    let primed = null;
    for (let tries = 0; runs && !primed && tries < 3; tries++) {
      primed = await this.prime(fromMs, { countIn });
      if (this.asked !== asked) return false;
    }
    if (runs && !primed) this.#noOutput();
    if (primed) {
      const { countInMs } = primed;
      this.primed = null;
      this.priming = null;
      this.sequencer.playbackRate = this.tempo;
      this.#applyChannels();
      this.sequencer.play();
      const at = this.context.currentTime;
      this.playing = { from: fromMs, countInMs, wall: false, startedAt: at };
      this.#scheduleVowels(this.filters, fromMs, at + countInMs / 1000 / this.tempo, this.tempo);
      this.#watchStart();
      return true;
    }
    this.playing = { from: fromMs, countInMs: 0, wall: true, wallStart: performance.now() };
    return true;
  }

  // Marks when the sound starts; a clock that has not moved after 600 ms
  // hands over to the wall clock.
  #watchStart() {
    const playing = this.playing;
    const started = performance.now();
    const contextStart = this.context.currentTime;
    const check = () => {
      if (this.playing !== playing) return;
      if (this.sequencer.currentTime > 0 && this.context.currentTime > contextStart) {
        playing.sounding = true;
        performance.mark('sound-started');
        this.listeners.sounding?.();
        return;
      }
      if (performance.now() - started > 600 && this.context.currentTime <= contextStart) {
        this.sequencer.pause();
        this.playing = { from: playing.from, countInMs: 0, wall: true, wallStart: started };
        this.#noOutput();
        return;
      }
      setTimeout(check, 4);
    };
    check();
  }

  pause() {
    this.asked = null;
    const at = this.position();
    if (this.playing && !this.playing.wall) {
      this.sequencer.pause();
      this.synth.stopAll(false);
      for (const bands of this.filters?.values() ?? []) for (const b of bands) b.frequency.cancelScheduledValues(0);
    }
    this.playing = null;
    return at;
  }

  #ended() {
    if (!this.playing) return;
    this.playing = null;
    this.listeners.ended?.();
  }

  setTempo(tempo) {
    const at = this.position();
    this.tempo = tempo;
    if (this.playing && !this.playing.wall) {
      this.sequencer.playbackRate = tempo;
      const songMs = this.sequencer.currentTime * 1000;
      const ahead = Math.max(0, this.playing.countInMs - songMs);
      this.#scheduleVowels(this.filters, at ?? 0, this.context.currentTime + ahead / 1000 / tempo, tempo);
    } else if (this.playing) {
      this.playing = { ...this.playing, wallStart: performance.now(), from: at };
    }
  }

  #applyChannels() {
    if (!this.synth) return;
    for (let ch = 0; ch < 16; ch++) {
      if (ch === kDrumChannel) continue;
      const channel = this.synth.midiChannels[ch];
      if (!channel) continue;
      const off = this.solo !== null ? ch !== this.solo : this.muted.has(ch);
      channel.setSystemParameter('isMuted', off);
      channel.setSystemParameter('gain', this.volumes.get(ch) ?? 1);
    }
  }

  setMuted(channel, muted) {
    if (muted) this.muted.add(channel);
    else this.muted.delete(channel);
    this.#applyChannels();
  }

  setSolo(channel) {
    this.solo = channel;
    this.#applyChannels();
  }

  setVolume(channel, gain) {
    this.volumes.set(channel, gain);
    this.#applyChannels();
  }

  // A change of the voices or the metronome takes effect at once: the
  // sequencer takes the new MIDI where it is.
  async #restart() {
    if (!this.playing || this.playing.wall) {
      this.#route();
      return;
    }
    const at = this.pause();
    this.#route();
    await this.play(at ?? 0, { countIn: false });
  }

  setVoices(voices, vowels = this.choice.vowels) {
    this.choice = { ...this.choice, voices, vowels };
    return this.#restart();
  }

  setMetronome(on) {
    this.metronome = !!on;
    return this.#restart();
  }

  setCountIn(on) {
    this.countIn = !!on;
  }

  // The recorded bank's bytes for offline renderings, kept a minute after
  // the last one (the playing synthesiser holds its own copy).
  async #recordedBank() {
    clearTimeout(this.bankTimer);
    this.bankTimer = setTimeout(() => { this.bankBytes = null; }, 60000);
    if (this.bankBytes?.url !== this.bankSource) this.bankBytes = { url: this.bankSource, bytes: await recordedBank(this.bankSource) };
    return this.bankBytes.bytes;
  }

  // Renders `seconds` of the score from `fromMs` through an offline audio
  // context with the page's own routing; `solo` plays one channel alone,
  // `mute` leaves one out.
  async renderOffline({ fromMs = 0, seconds = 2, sampleRate = 44100, countIn = false, solo = null, mute = null, tempo = this.tempo } = {}) {
    if (!this.score) throw new Error('No score is loaded.');
    const { lib, core } = await loadLibraries();
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: Math.round(seconds * sampleRate), sampleRate });
    await context.audioWorklet.addModule(kProcessorUrl);
    const synth = new lib.WorkletSynthesizer(context, { oneOutput: false });
    const master = context.createGain();
    master.connect(context.destination);
    synth.worklet.connect(master, 0);
    const filters = this.#route(context, synth, master);
    const muted = new Set();
    if (solo !== null) for (const p of this.score.parts) if (p.channel !== solo) muted.add(p.channel);
    if (mute !== null) muted.add(mute);
    const { countInMs, bytes } = this.#compose({ fromMs, countIn, muted });
    const midi = core.BasicMIDI.fromArrayBuffer(bytes.buffer);
    const bank = this.bankSource && this.bankSource !== 'generated' ? (await this.#recordedBank()).slice(0) : generatedBank().slice().buffer;
    this.#scheduleVowels(filters, fromMs, countInMs / 1000 / tempo, tempo);
    await synth.startOfflineRender({
      midiSequence: midi,
      soundBankList: [{ bankOffset: 0, soundBankBuffer: bank }],
      loopCount: 0,
      sequencerOptions: { skipToFirstNoteOn: false, initialPlaybackRate: tempo },
    });
    return context.startRendering();
  }
}
