// Cuts the recorded piano's bank down off the page's thread: reading the
// whole file takes most of a second.

import * as core from './vendor/spessasynth_core/index.js';
import { trimmedBank } from './bank.mjs';

if (core.SpessaLog) core.SpessaLog.infoEnabled = false;

onmessage = ({ data: { bytes } }) => {
  try {
    const out = trimmedBank(core, bytes);
    postMessage({ type: 'trimmed', bytes: out }, [out]);
  } catch (e) {
    // The bytes go back as they came: the synthesiser may still read them.
    postMessage({ type: 'kept', bytes, reason: String(e?.message ?? e) }, [bytes]);
  }
};
postMessage({ type: 'started' });
