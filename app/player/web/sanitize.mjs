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
// a drawn page may use. The parser's answer never changes, so it is asked
// once, on the first page cleaned.
let svgNamespaceOfPage = null;
function svgNamespace(doc) {
  if (svgNamespaceOfPage === null) {
    const t = doc.createElement('template');
    t.innerHTML = '<svg></svg>';
    svgNamespaceOfPage = t.content.firstChild.namespaceURI;
  }
  return svgNamespaceOfPage;
}

const kDroppedAttributes = new Set(['style', 'src', 'action', 'formaction', 'data']);

// Whether the attribute may stay: no event handlers, no styles, no sources
// and no links that leave the picture.
function attributeKept(attr) {
  const name = attr.name.toLowerCase();
  if (name.startsWith('on') || kDroppedAttributes.has(name)) return false;
  if (name === 'href' || name === 'xlink:href' || attr.localName === 'href') return cleanLink(attr.value);
  return true;
}

// An SVG element made from the text, or null when it does not parse as SVG.
// A page holds thousands of elements: the walk goes sibling by sibling
// without copying lists, and the cleaned tree is moved into the page, not
// copied.
export function sanitizedSvg(text, doc = document) {
  const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
  const root = parsed.documentElement;
  const svg = svgNamespace(doc);
  if (!root || root.localName !== 'svg' || root.namespaceURI !== svg || parsed.getElementsByTagName('parsererror').length)
    return null;
  const walker = [root];
  while (walker.length) {
    const el = walker.pop();
    for (let child = el.firstElementChild; child; ) {
      const next = child.nextElementSibling;
      if (kDropped.has(child.localName) || child.namespaceURI !== svg) child.remove();
      else walker.push(child);
      child = next;
    }
    const attributes = el.attributes;
    for (let i = attributes.length - 1; i >= 0; i--) {
      if (!attributeKept(attributes[i])) el.removeAttributeNode(attributes[i]);
    }
  }
  return doc.adoptNode(root);
}
