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

// The job of the last request of a type sent to a worker.
const jobOf = (worker, type) => worker.sent.findLast((m) => m.type === type).job;

// Starts an engraver with its first worker started and a score laid out on it.
async function laidOut() {
  workers.length = 0;
  const engraver = new Engraver('engraver-worker.mjs');
  workers[0].answer({ type: 'started' });
  const first = outcome(engraver.load('<a/>', { options: {} }));
  await settled();
  workers[0].answer({ type: 'engraved', job: jobOf(workers[0], 'load'), pages: 1 });
  assert.equal(await first, 'engraved 1');
  return engraver;
}

test('after any failure of its worker, the next score goes to a fresh one', async (t) => {
  // Each way a worker can fail, done to the worker the first score was laid out on.
  const failures = {
    'a failed load': async (engraver, w) => {
      const broken = outcome(engraver.load('<broken/>', { options: {} }));
      await settled();
      w.answer({ type: 'failed', job: jobOf(w, 'load'), reason: 'The text is not XML.' });
      assert.equal(await broken, 'failed: The text is not XML.');
    },
    'a failed page': async (engraver, w) => {
      const page = engraver.page(2).then(() => 'drawn', (e) => e.message);
      w.answer({ type: 'failed', job: jobOf(w, 'page'), reason: 'Out of bounds memory access' });
      assert.equal(await page, 'Out of bounds memory access');
    },
    // The page asked for is dropped by a newer score, which goes to the same
    // idle worker; the worker's failure answer to the page comes after.
    'a failure answered to a request dropped meanwhile': async (engraver, w) => {
      engraver.page(2).catch(() => {});
      const next = outcome(engraver.load('<b/>', { options: {} }));
      await settled();
      assert.equal(workers.length, 1, 'a worker only drawing pages takes the next score');
      w.answer({ type: 'failed', job: jobOf(w, 'page'), reason: 'Out of bounds memory access' });
      w.answer({ type: 'engraved', job: jobOf(w, 'load'), pages: 3 });
      assert.equal(await next, 'engraved 3');
    },
    'an error of the worker': async (engraver, w) => {
      const waiting = outcome(engraver.transpose('+1', 1, null));
      w.onerror({ message: 'The worker broke.' });
      assert.equal(await waiting, 'failed: The worker broke.');
    },
  };
  for (const [name, fail] of Object.entries(failures)) {
    await t.test(name, async () => {
      const engraver = await laidOut();
      const [w] = workers;
      await fail(engraver, w);
      const good = outcome(engraver.load('<good/>', { options: {} }));
      await settled();
      assert.equal(w.ended, true, 'the worker that failed is ended');
      const fresh = workers.at(-1);
      assert.notEqual(fresh, w);
      fresh.answer({ type: 'started' });
      await settled();
      assert.equal(w.sent.filter((m) => m.type === 'load' && m.text === '<good/>').length, 0);
      fresh.answer({ type: 'engraved', job: jobOf(fresh, 'load'), pages: 2 });
      assert.equal(await good, 'engraved 2');
    });
  }
});

test('a load the engraver broke down on is tried once more on a fresh worker, a refused text is not', async (t) => {
  const cases = [
    // [the answers of the first and any second worker, what the load comes to, workers started for it]
    { name: 'a trap, then laid out', answers: [{ engine: true, reason: 'Out of bounds memory access' }, { pages: 4 }], outcome: 'engraved 4', fresh: 1 },
    { name: 'a trap twice', answers: [{ engine: true, reason: 'Out of bounds memory access' }, { engine: true, reason: 'unreachable' }], outcome: 'failed: unreachable', fresh: 1 },
    { name: 'a text refused', answers: [{ engine: false, reason: 'The score has no parts.' }], outcome: 'failed: The score has no parts.', fresh: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const engraver = await laidOut();
      const load = outcome(engraver.load('<c/>', { options: {} }));
      // A page asked of the worker meanwhile: an ended worker never answers it.
      let page = 'waiting';
      engraver.page(1).then(() => { page = 'drawn'; }, () => { page = 'failed'; });
      for (const a of c.answers) {
        await settled();
        const w = workers.at(-1);
        if (w.sent.length === 0) {
          w.answer({ type: 'started' });
          await settled();
        }
        const job = jobOf(w, 'load');
        assert.equal(w.sent.findLast((m) => m.type === 'load').text, '<c/>');
        if (a.pages) w.answer({ type: 'engraved', job, pages: a.pages });
        else w.answer({ type: 'failed', job, reason: a.reason, engine: a.engine });
      }
      assert.equal(await load, c.outcome);
      assert.equal(workers.length - 1, c.fresh);
      await settled();
      if (c.fresh) assert.equal(page, 'failed', 'what waited on the worker that broke down is settled');
    });
  }
});

test('a layout or key asked while a score waits for its worker does not stand in for a newer score', async () => {
  workers.length = 0;
  const engraver = new Engraver('engraver-worker.mjs');
  const [w] = workers;
  const load = outcome(engraver.load('<d/>', { options: {} }));
  engraver.layout(800, 600, 40).catch(() => {});
  engraver.transpose('+1', 1, null).catch(() => {});
  w.answer({ type: 'started' });
  await settled();
  w.answer({ type: 'engraved', job: jobOf(w, 'load'), pages: 2 });
  assert.equal(await load, 'engraved 2');
});

test('a score refused on a fresh worker leaves that worker the score shown before', async () => {
  const engraver = await laidOut();
  const [first] = workers;
  let models = 0;
  engraver.on('model', () => { models++; });
  // A key still being laid out: the next score goes to a fresh worker.
  engraver.transpose('+1', 1, null).catch(() => {});
  const refused = outcome(engraver.load('<refused/>', { options: {} }));
  const fresh = workers[1];
  assert.equal(first.ended, true);
  fresh.answer({ type: 'started' });
  await settled();
  fresh.answer({ type: 'model', job: jobOf(fresh, 'load') });
  fresh.answer({ type: 'failed', job: jobOf(fresh, 'load'), reason: 'The engraver refused the score.' });
  assert.equal(await refused, 'failed: The engraver refused the score.');
  assert.equal(models, 1);
  // The fresh worker is given the score shown before, and its pages come from it.
  const again = fresh.sent.findLast((m) => m.type === 'load');
  assert.equal(again.text, '<a/>');
  const page = engraver.page(1).then((a) => a.svg);
  fresh.answer({ type: 'model', job: again.job });
  fresh.answer({ type: 'engraved', job: again.job, pages: 1 });
  fresh.answer({ type: 'page', job: jobOf(fresh, 'page'), n: 1, svg: '<svg/>' });
  assert.equal(await page, '<svg/>');
  assert.equal(models, 1, 'the score given again tells the page nothing');
});

test('a long layout goes to a fresh worker only once the old one has ended, its pages kept meanwhile', async () => {
  workers.length = 0;
  const engraver = new Engraver('engraver-worker.mjs');
  engraver.handOverFrom = 2;
  const [old] = workers;
  old.answer({ type: 'started' });
  const load = outcome(engraver.load('<long/>', { options: {} }));
  await settled();
  old.answer({ type: 'engraved', job: jobOf(old, 'load'), pages: 3 });
  assert.equal(await load, 'engraved 3');
  // The hand-over starts a moment after the layout.
  await new Promise((resolve) => setTimeout(resolve, 400));
  assert.equal(workers.length, 1, 'no fresh worker while the old one gives its pages');
  old.answer({ type: 'pages', job: jobOf(old, 'pages'), from: 1, svgs: ['<p1/>', '<p2/>', '<p3/>'] });
  await settled();
  old.answer({ type: 'handed-over', job: jobOf(old, 'hand-over'), state: { copy: '<long/>' } });
  await settled();
  assert.equal(workers.length, 2);
  const fresh = workers[1];
  assert.equal(old.ended, true);
  assert.deepEqual(fresh.sent.map((m) => m.type), ['take-over']);
  // Before the fresh one has even started, the kept pages answer.
  assert.equal((await engraver.page(2)).svg, '<p2/>');
  assert.equal(engraver.handOvers, 1);
});
