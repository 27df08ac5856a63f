// Fetches the recorded piano's bank and cuts it down off the page's
// thread: taking in the whole file and reading it each hold a thread for
// most of a second.

import * as core from './vendor/spessasynth_core/index.js';
import { fetchBank, trimmedBank } from './bank.mjs';

if (core.SpessaLog) core.SpessaLog.infoEnabled = false;

onmessage = async ({ data: { url } }) => {
  let bytes;
  try {
    bytes = await fetchBank(url);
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
