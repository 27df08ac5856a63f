// A small non-validating XML reader for MusicXML texts. It reports start
// tags, end tags and text with their places in the text, and refuses what
// is not well-formed. It never loads anything: a DOCTYPE that declares an
// external entity is refused, and entities other than XML's own are unknown.

export const kMaxScoreBytes = 64 * 1024 * 1024;

export class XmlError extends Error {}

// The UTF-8 length of a text, counted without encoding it.
export function utf8Length(text) {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 4;
        i++;
      } else n += 3;
    } else n += 3;
    if (n > kMaxScoreBytes) return n;
  }
  return n;
}

function lineOf(text, at) {
  let line = 1;
  for (let i = text.indexOf('\n'); i !== -1 && i < at; i = text.indexOf('\n', i + 1)) line++;
  return line;
}

function fail(text, at, what) {
  throw new XmlError(`${what} (line ${lineOf(text, at)}).`);
}

const kEntities = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

// Replaces character and entity references; an unknown one is an error.
export function decodeEntities(raw, text = raw, at = 0) {
  if (raw.indexOf('&') === -1) return raw;
  return raw.replace(/&([^;&\s]*);?/g, (whole, name) => {
    if (!whole.endsWith(';')) fail(text, at, 'The text is not XML: an "&" does not begin a reference');
    if (name.startsWith('#x') || name.startsWith('#X')) {
      const code = Number.parseInt(name.slice(2), 16);
      if (!/^#[xX][0-9a-fA-F]+$/.test(name) || code > 0x10ffff) fail(text, at, `The text is not XML: "&${name};" is no character`);
      return String.fromCodePoint(code);
    }
    if (name.startsWith('#')) {
      const code = Number.parseInt(name.slice(1), 10);
      if (!/^#[0-9]+$/.test(name) || code > 0x10ffff) fail(text, at, `The text is not XML: "&${name};" is no character`);
      return String.fromCodePoint(code);
    }
    if (Object.hasOwn(kEntities, name)) return kEntities[name];
    fail(text, at, `The text uses the entity "&${name};", which it does not define`);
    return '';
  });
}

const kNameStart = /[A-Za-z_:\u00C0-\uFFFF]/;
const kNameChar = /[A-Za-z0-9_:.\-\u00B7\u00C0-\uFFFF]/;

function readName(text, i) {
  if (i >= text.length || !kNameStart.test(text[i])) return null;
  let j = i + 1;
  while (j < text.length && kNameChar.test(text[j])) j++;
  return text.slice(i, j);
}

function isSpace(c) {
  return c === ' ' || c === '\t' || c === '\n' || c === '\r';
}

// The DOCTYPE declaration beginning at `i` ("<!DOCTYPE"); the index after it.
// An ENTITY declaration with SYSTEM or PUBLIC is refused.
function skipDoctype(text, i) {
  let j = i + 9;
  let inSubset = false;
  let subsetStart = -1;
  while (j < text.length) {
    const c = text[j];
    if (c === '"' || c === "'") {
      const end = text.indexOf(c, j + 1);
      if (end === -1) break;
      j = end + 1;
      continue;
    }
    if (!inSubset && c === '[') {
      inSubset = true;
      subsetStart = j + 1;
    } else if (inSubset && c === ']') {
      inSubset = false;
      const subset = text.slice(subsetStart, j);
      if (/<!ENTITY\s+(%\s+)?[^\s>]+\s+(SYSTEM|PUBLIC)\b/.test(subset)) {
        fail(text, i, 'The score declares an external entity, which is never loaded');
      }
    } else if (inSubset && text.startsWith('<!--', j)) {
      const end = text.indexOf('-->', j + 4);
      if (end === -1) break;
      j = end + 3;
      continue;
    } else if (!inSubset && c === '>') {
      return j + 1;
    }
    j++;
  }
  fail(text, i, 'The text is not XML: its DOCTYPE does not end');
  return text.length;
}

// Reads the whole text, calling
//   handler.start(name, attributes, tagStart, tagEnd, selfClosing)
//   handler.end(name, tagStart, tagEnd)
//   handler.text(decodedText, start, end)
// where tagEnd is the index after the tag's ">". Throws XmlError with a
// sentence that says what is wrong. Returns the root element's name.
export function readXml(text, handler = {}) {
  const stack = [];
  let root = null;
  let i = 0;
  const n = text.length;
  if (text.charCodeAt(0) === 0xfeff) i = 1;
  while (i < n) {
    const lt = text.indexOf('<', i);
    const textEnd = lt === -1 ? n : lt;
    if (textEnd > i) {
      const raw = text.slice(i, textEnd);
      if (stack.length === 0) {
        if (/\S/.test(raw)) fail(text, i, root ? 'The text is not XML: text follows its root element' : 'The text is not XML');
      } else if (handler.text) {
        handler.text(decodeEntities(raw, text, i), i, textEnd);
      } else if (raw.indexOf('&') !== -1) {
        decodeEntities(raw, text, i);
      }
    }
    if (lt === -1) break;
    i = lt;
    if (text.startsWith('<!--', i)) {
      const end = text.indexOf('-->', i + 4);
      if (end === -1) fail(text, i, 'The text is not XML: a comment does not end');
      i = end + 3;
      continue;
    }
    if (text.startsWith('<![CDATA[', i)) {
      if (stack.length === 0) fail(text, i, 'The text is not XML: character data stands outside its root element');
      const end = text.indexOf(']]>', i + 9);
      if (end === -1) fail(text, i, 'The text is not XML: a CDATA section does not end');
      if (handler.text) handler.text(text.slice(i + 9, end), i, end + 3);
      i = end + 3;
      continue;
    }
    if (text.startsWith('<!DOCTYPE', i)) {
      if (stack.length || root) fail(text, i, 'The text is not XML: a DOCTYPE stands inside the document');
      i = skipDoctype(text, i);
      continue;
    }
    if (text.startsWith('<?', i)) {
      const end = text.indexOf('?>', i + 2);
      if (end === -1) fail(text, i, 'The text is not XML: a processing instruction does not end');
      i = end + 2;
      continue;
    }
    if (text[i + 1] === '/') {
      const name = readName(text, i + 2);
      if (!name) fail(text, i, 'The text is not XML: an end tag has no name');
      let j = i + 2 + name.length;
      while (j < n && isSpace(text[j])) j++;
      if (text[j] !== '>') fail(text, i, `The text is not XML: the end tag </${name}> is broken`);
      const open = stack.pop();
      if (open !== name) {
        fail(text, i, open ? `The text is not XML: </${name}> closes <${open}>` : `The text is not XML: </${name}> closes nothing`);
      }
      if (handler.end) handler.end(name, i, j + 1);
      i = j + 1;
      continue;
    }
    const name = readName(text, i + 1);
    if (!name) fail(text, i, 'The text is not XML: a "<" begins no tag');
    if (stack.length === 0 && root) fail(text, i, 'The text is not XML: it has more than one root element');
    let j = i + 1 + name.length;
    const attributes = {};
    let selfClosing = false;
    for (;;) {
      const before = j;
      while (j < n && isSpace(text[j])) j++;
      if (j >= n) fail(text, i, `The text is not XML: the tag <${name}> does not end`);
      if (text[j] === '>') {
        j++;
        break;
      }
      if (text[j] === '/' && text[j + 1] === '>') {
        selfClosing = true;
        j += 2;
        break;
      }
      if (j === before) fail(text, i, `The text is not XML: the tag <${name}> is broken`);
      const attr = readName(text, j);
      if (!attr) fail(text, i, `The text is not XML: the tag <${name}> is broken`);
      j += attr.length;
      while (j < n && isSpace(text[j])) j++;
      if (text[j] !== '=') fail(text, i, `The text is not XML: the attribute ${attr} of <${name}> has no value`);
      j++;
      while (j < n && isSpace(text[j])) j++;
      const quote = text[j];
      if (quote !== '"' && quote !== "'") fail(text, i, `The text is not XML: the attribute ${attr} of <${name}> is not quoted`);
      const close = text.indexOf(quote, j + 1);
      if (close === -1) fail(text, i, `The text is not XML: the tag <${name}> does not end`);
      const raw = text.slice(j + 1, close);
      if (raw.indexOf('<') !== -1) fail(text, i, `The text is not XML: the attribute ${attr} of <${name}> holds a "<"`);
      if (Object.hasOwn(attributes, attr)) fail(text, i, `The text is not XML: <${name}> has the attribute ${attr} twice`);
      attributes[attr] = decodeEntities(raw, text, i);
      j = close + 1;
    }
    if (stack.length === 0) root = name;
    if (handler.start) handler.start(name, attributes, i, j, selfClosing);
    if (selfClosing) {
      if (handler.end) handler.end(name, j, j);
    } else {
      stack.push(name);
    }
    i = j;
  }
  if (stack.length) fail(text, n, `The text is not XML: <${stack[stack.length - 1]}> is not closed`);
  if (!root) throw new XmlError('The text is not XML: it holds no element.');
  return root;
}

// A quick look at a text before it is read: the reason it cannot be a
// MusicXML score, or the empty text when it may be one. Cheap enough for
// the main thread at every size the page takes.
export function quickRefusal(text) {
  if (typeof text !== 'string') return 'The score is not a text.';
  if (text.length === 0 || !/\S/.test(text)) return 'The score is empty.';
  if (text.length > kMaxScoreBytes || utf8Length(text) > kMaxScoreBytes) {
    return 'The score is larger than 64 MiB.';
  }
  // The prolog: declarations, comments, processing instructions, DOCTYPE.
  let i = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  for (;;) {
    while (i < text.length && isSpace(text[i])) i++;
    if (text[i] !== '<') return 'The text is not XML.';
    if (text.startsWith('<?', i)) {
      const end = text.indexOf('?>', i);
      if (end === -1) return 'The text is not XML: a processing instruction does not end.';
      i = end + 2;
    } else if (text.startsWith('<!--', i)) {
      const end = text.indexOf('-->', i);
      if (end === -1) return 'The text is not XML: a comment does not end.';
      i = end + 3;
    } else if (text.startsWith('<!DOCTYPE', i)) {
      try {
        i = skipDoctype(text, i);
      } catch (e) {
        return e.message;
      }
    } else break;
  }
  const root = readName(text, i + 1);
  if (!root) return 'The text is not XML.';
  if (root !== 'score-partwise' && root !== 'score-timewise') {
    return `The text is XML but not a MusicXML score: its root element is <${root}>.`;
  }
  if (!/<part[\s/>]/.test(text)) return 'The score has no parts.';
  return '';
}
