// Text kept packed: a long score's laid-out pages stay with the page once
// their engraver is gone, and an engraved page packs to a tenth of its text.
// Where the browser cannot pack, the text stays as it is.

const kFormat = 'deflate-raw';

function streamOf(bytes) {
  return new ReadableStream({
    start(controller) {
      controller.enqueue(bytes);
      controller.close();
    },
  });
}

// The text packed, as bytes, or the text itself where packing is missing.
export async function pack(text) {
  if (typeof CompressionStream !== 'function') return text;
  const packed = streamOf(new TextEncoder().encode(text)).pipeThrough(new CompressionStream(kFormat));
  return new Uint8Array(await new Response(packed).arrayBuffer());
}

// The text of what pack() gave.
export async function unpack(kept) {
  if (typeof kept === 'string') return kept;
  return new Response(streamOf(kept).pipeThrough(new DecompressionStream(kFormat))).text();
}

// The bytes a kept text holds (a text counts a byte a character).
export function keptBytes(kept) {
  return typeof kept === 'string' ? kept.length : kept.byteLength;
}
