// The page's own readings: its long main-thread tasks, measured by the
// browser where it reports them and otherwise by how late a steady
// heartbeat runs.

export const longTasks = { count: 0, longest: 0, since: 0, list: [] };

function record(ms) {
  longTasks.count++;
  longTasks.since++;
  longTasks.longest = Math.max(longTasks.longest, ms);
  longTasks.list.push(Math.round(ms));
  if (longTasks.list.length > 200) longTasks.list.shift();
}

let watching = false;

export function watchLongTasks() {
  if (watching) return;
  watching = true;
  const types = globalThis.PerformanceObserver?.supportedEntryTypes ?? [];
  if (types.includes('longtask')) {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) record(e.duration);
    }).observe({ type: 'longtask', buffered: true });
    return;
  }
  // A task longer than 50 ms holds back the next beat by as much. The beat
  // is a timer: a message through a channel can wait in the browser's own
  // queues while the page's thread is free, and would count that as a task.
  // A hidden view's timers are slowed on purpose, so it counts nothing.
  const beat = 20;
  let last = performance.now();
  const step = () => {
    const now = performance.now();
    const late = now - last - beat;
    if (late > 50 && !globalThis.document?.hidden) record(late + beat);
    last = now;
    setTimeout(step, beat);
  };
  setTimeout(step, beat);
}

// The milliseconds since the page started of each mark, by name (the last
// of each name).
export function marks() {
  const out = {};
  for (const m of performance.getEntriesByType('mark')) out[m.name] = m.startTime;
  return out;
}

// Every content-security violation the page meets, for its checks.
export const violations = [];
let hearing = false;

export function watchViolations() {
  if (hearing || typeof document === 'undefined') return;
  hearing = true;
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });
}
