import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageModule } from './page.mjs';

// Workers the engraver starts, driven by the test: what they were sent,
// whether they were ended, and their answers given by hand.
const workers = [];
globalThis.Worker = class {
  constructor(url) {
    this.url = url;
    this.sent = [];
    this.ended = false;
    workers.push(this);
  }
  postMessage(message) {
    this.sent.push(message);
  }
  terminate() {
    this.ended = true;
  }
  answer(data) {
    this.onmessage({ data });
  }
};

const { Engraver } = await pageModule('engraver.mjs');
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
const outcome = (promise) => promise.then((a) => `engraved ${a.pages}`, (e) => `failed: ${e.message}`);

test('an error from a worker already ended fails none of the requests waiting on the current one', async () => {
  workers.length = 0;
  const engraver = new Engraver('engraver-worker.mjs');
  const [first] = workers;
  first.answer({ type: 'started' });
  const replaced = outcome(engraver.load('<a/>', { options: {} }));
  await settled();
  // A second score while the first is still being laid out ends that worker.
  const current = outcome(engraver.load('<b/>', { options: {} }));
  const [, second] = workers;
  assert.equal(first.ended, true);
  second.answer({ type: 'started' });
  await settled();
  const { job } = second.sent.find((m) => m.type === 'load');
  first.onerror({ message: 'The ended worker broke.' });
  second.answer({ type: 'engraved', job, pages: 2 });
  assert.equal(await replaced, 'failed: A newer score replaced this one.');
  assert.equal(await current, 'engraved 2');
  assert.equal(engraver.available, true);
  assert.equal(engraver.reason, '');

  // The current worker's own error still fails what waits on it.
  const waiting = outcome(engraver.transpose('+2', 1, null));
  second.onerror({ message: 'The current worker broke.' });
  assert.equal(await waiting, 'failed: The current worker broke.');
});
