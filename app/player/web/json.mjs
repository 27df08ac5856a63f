// Reading the JSON records the page is handed: a text or a value already
// parsed, an object or nothing.

export const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The object a text (or value) holds; null for anything else, broken JSON
// included.
export function objectOf(raw) {
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      return null;
    }
  }
  return isObject(value) ? value : null;
}
