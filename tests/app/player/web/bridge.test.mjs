import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

const { bodies, post, sendSetting } = await pageModule('bridge.mjs');

test('every message body, byte for byte', () => {
  const cases = [
    [bodies.setting('transpose', 2), '{"type":"signal","v":1,"signal":{"name":"setting","key":"transpose","value":2}}'],
    [bodies.setting('tempo', 0.8), '{"type":"signal","v":1,"signal":{"name":"setting","key":"tempo","value":0.8}}'],
    [bodies.setting('part', null), '{"type":"signal","v":1,"signal":{"name":"setting","key":"part","value":null}}'],
    [bodies.setting('part', 'P2'), '{"type":"signal","v":1,"signal":{"name":"setting","key":"part","value":"P2"}}'],
    [bodies.setting('dress', 'lesson/chapel'), '{"type":"signal","v":1,"signal":{"name":"setting","key":"dress","value":"lesson/chapel"}}'],
    [bodies.setting('voices', 'ah'), '{"type":"signal","v":1,"signal":{"name":"setting","key":"voices","value":"ah"}}'],
    [bodies.signal('back'), '{"type":"signal","v":1,"signal":{"name":"back"}}'],
    [bodies.signal('used', { control: 'transpose-up' }), '{"type":"signal","v":1,"signal":{"name":"used","control":"transpose-up"}}'],
    [bodies.signal('played', { seconds: 61.25 }), '{"type":"signal","v":1,"signal":{"name":"played","seconds":61.25}}'],
    [bodies.signal('orientations', { style: 'lesson', orientations: ['landscape', 'portrait'] }),
      '{"type":"signal","v":1,"signal":{"name":"orientations","style":"lesson","orientations":["landscape","portrait"]}}'],
    [bodies.learn('f5-8', 3), '{"type":"signal","v":1,"signal":{"name":"learn","fragment":"f5-8","rung":3}}'],
    [bodies.return('f1-4'), '{"type":"signal","v":1,"signal":{"name":"return","fragment":"f1-4"}}'],
    [bodies.sittingFinished('{"schema":"plan/1"}'), '{"type":"signal","v":1,"signal":{"name":"sittingFinished","plan":"{\\"schema\\":\\"plan/1\\"}"}}'],
    [bodies.performed(0), '{"type":"signal","v":1,"signal":{"name":"performed","notes":0}}'],
    [bodies.voiceTested({ low: 48, high: 67, comfortable: [51.8, 63.2], line: 'T', extra: 1 }),
      '{"type":"signal","v":1,"signal":{"name":"voiceTested","reading":{"low":48,"high":67,"comfortable":[51.8,63.2],"line":"T"}}}'],
    [bodies.played(61.25), '{"type":"signal","v":1,"signal":{"name":"played","seconds":61.25}}'],
    [bodies.used('sing'), '{"type":"signal","v":1,"signal":{"name":"used","control":"sing"}}'],
    [bodies.orientations('lesson'), '{"type":"signal","v":1,"signal":{"name":"orientations","style":"lesson","orientations":["landscape","portrait"]}}'],
    [bodies.signal('play'), '{"type":"signal","v":1,"signal":{"name":"play"}}'],
    [bodies.sing(false), '{"type":"sing","on":false}'],
    [bodies.nav([{ id: 'back', kind: 'back', x: 12, y: 8, width: 44, height: 44, extra: 1 }]),
      '{"type":"nav","buttons":[{"id":"back","kind":"back","x":12,"y":8,"width":44,"height":44}]}'],
    [bodies.close(false), '{"type":"close","on":false}'],
    [bodies.sing(true), '{"type":"sing","on":true}'],
    [bodies.file('AAEC', 'Hymn - Alto.wav'), '{"type":"file","base64":"AAEC","name":"Hymn - Alto.wav"}'],
    [bodies.perf({ t: 5, playing: 1, q: 0, line: 'first-page=812', raf: [16.7] }), '{"type":"perf","t":5,"playing":true,"q":0,"line":"first-page=812","raf":[16.7]}'],
  ];
  for (const [body, text] of cases) assert.equal(JSON.stringify(body), text);
});

test('messages go to the "chorvale" handler, and nowhere without one', () => {
  const sent = [];
  globalThis.webkit = { messageHandlers: { chorvale: { postMessage: (b) => sent.push(JSON.stringify(b)) } } };
  assert.equal(sendSetting('input', 'listen'), true);
  assert.deepEqual(sent, ['{"type":"signal","v":1,"signal":{"name":"setting","key":"input","value":"listen"}}']);
  delete globalThis.webkit;
  assert.equal(post(bodies.close(true)), false);
});
