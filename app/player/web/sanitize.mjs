// The engraver's pages are parsed as SVG and cleaned before they enter the
// page: no scripts, no foreign content, no event attributes, no links that
// leave the picture. Titles and lyrics come from recognised pages, so the
// page never trusts the text drawn in them.

// Styles too: the page's own style sheet draws the score, and inline
// styles are not allowed in the page.
const kDropped = new Set(['script', 'style', 'foreignObject', 'iframe', 'object', 'embed', 'audio', 'video', 'a', 'animate', 'set', 'animateMotion', 'animateTransform', 'handler', 'listener']);

function cleanLink(value) {
  return typeof value === 'string' && value.trim().startsWith('#');
}

// The namespace the page's own parser gives an <svg> element: the only one
// a drawn page may use.
function svgNamespace(doc) {
  const t = doc.createElement('template');
  t.innerHTML = '<svg></svg>';
  return t.content.firstChild.namespaceURI;
}

// An SVG element made from the text, or null when it does not parse as SVG.
export function sanitizedSvg(text, doc = document) {
  const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
  const root = parsed.documentElement;
  const svg = svgNamespace(doc);
  if (!root || root.localName !== 'svg' || root.namespaceURI !== svg || parsed.getElementsByTagName('parsererror').length)
    return null;
  const walker = [root];
  while (walker.length) {
    const el = walker.pop();
    for (const child of [...el.children]) {
      if (kDropped.has(child.localName) || child.namespaceURI !== svg) {
        child.remove();
        continue;
      }
      walker.push(child);
    }
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      if (name.startsWith('on')) el.removeAttribute(attr.name);
      else if ((name === 'href' || name === 'xlink:href' || attr.localName === 'href') && !cleanLink(attr.value)) el.removeAttributeNode(attr);
      else if (name === 'style') el.removeAttribute(attr.name);
      else if (/^(src|action|formaction|data)$/.test(name)) el.removeAttribute(attr.name);
    }
  }
  return doc.importNode(root, true);
}
