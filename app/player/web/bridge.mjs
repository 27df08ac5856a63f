// Every message the page sends to the application goes through here: the
// bodies are built in one place, in the key order the host reads, and
// posted to the "chorvale" handler. A page shown without the application
// (no handler) posts nothing.

const listeners = [];

// Lets a caller see every body posted (the page's own readouts, tests).
export function onPost(listener) {
  listeners.push(listener);
}

export function post(body) {
  for (const l of listeners) l(body);
  const handler = globalThis.webkit?.messageHandlers?.chorvale;
  if (!handler) return false;
  try {
    handler.postMessage(body);
    return true;
  } catch {
    return false;
  }
}

export const bodies = {
  signal(name, payload = {}) {
    return { type: 'signal', v: 1, signal: { name, ...payload } };
  },
  setting(key, value) {
    return bodies.signal('setting', { key, value });
  },
  learn(fragment, rung) {
    return bodies.signal('learn', { fragment, rung });
  },
  return(fragment) {
    return bodies.signal('return', { fragment });
  },
  sittingFinished(plan) {
    return bodies.signal('sittingFinished', { plan });
  },
  performed(notes) {
    return bodies.signal('performed', { notes });
  },
  voiceTested({ low, high, comfortable, line }) {
    return bodies.signal('voiceTested', { reading: { low, high, comfortable: [...comfortable], line } });
  },
  played(seconds) {
    return bodies.signal('played', { seconds });
  },
  used(control) {
    return bodies.signal('used', { control });
  },
  orientations(style) {
    return bodies.signal('orientations', { style, orientations: ['landscape', 'portrait'] });
  },
  nav(buttons) {
    return { type: 'nav', buttons: buttons.map(({ id, kind, x, y, width, height }) => ({ id, kind, x, y, width, height })) };
  },
  close(on) {
    return { type: 'close', on: !!on };
  },
  sing(on) {
    return { type: 'sing', on: !!on };
  },
  file(base64, name) {
    return { type: 'file', base64, name };
  },
  perf({ t, playing, q, line, raf }) {
    return { type: 'perf', t, playing: !!playing, q, line, raf };
  },
};

export function sendSetting(key, value) {
  return post(bodies.setting(key, value));
}

export function sendSignal(name, payload) {
  return post(bodies.signal(name, payload));
}
