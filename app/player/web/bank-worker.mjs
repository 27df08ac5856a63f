// Fetches the recorded piano's bank and cuts it down off the page's
// thread: taking in the whole file and reading it each hold a thread for
// most of a second. The file is read as it comes, twice, so that its
// samples are never held whole (the Full file is 86 MB, the piano and the
// rest the page plays a fifth of it).

import * as core from './vendor/spessasynth_core/index.js';
import { playedPartOfBank, trimmedBank } from './bank.mjs';

if (core.SpessaLog) core.SpessaLog.infoEnabled = false;

// The file's bytes as they arrive, at each call anew; throws when it is
// missing.
function passes(url) {
  return async function* () {
    const answer = await fetch(url);
    if (!answer.ok) throw new Error(`The recorded piano is missing (${answer.status}).`);
    if (!answer.body?.getReader) {
      yield new Uint8Array(await answer.arrayBuffer());
      return;
    }
    const reader = answer.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      yield value;
    }
  };
}

onmessage = async ({ data: { url } }) => {
  let bytes;
  try {
    bytes = await playedPartOfBank(passes(url));
  } catch (e) {
    postMessage({ type: 'missing', reason: String(e?.message ?? e) });
    return;
  }
  try {
    const out = trimmedBank(core, bytes);
    postMessage({ type: 'trimmed', bytes: out }, [out]);
  } catch (e) {
    // The bytes go back as they came: the synthesiser may still read them.
    postMessage({ type: 'kept', bytes, reason: String(e?.message ?? e) }, [bytes]);
  }
};
postMessage({ type: 'started' });
