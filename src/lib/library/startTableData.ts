// The start table's samples as the build made them: the classic morph is the same on every start, so the page fetches
// it ready-made while it starts rather than compute it before its first view. Kept free of the document and the
// library so that the page's entry can start the fetch before the workspace's code is loaded.

/** The start table's shape: the classic morph at this frame size and count. */
export const startFrameSize = 2048;
export const startFrameCount = 64;

/** Where the build writes the samples, little-endian 32-bit floats, frame after frame. */
export const startTableUrl = new URL('../dsp/generated/startTable.bin', import.meta.url);

let fetched: Float32Array | undefined;
let pending: Promise<void> | undefined;

/** Whether bytes hold a whole start table. */
export function isStartTable(bytes: ArrayBuffer): boolean {
  return bytes.byteLength === startFrameSize * startFrameCount * Float32Array.BYTES_PER_ELEMENT;
}

/**
 * Starts fetching the samples; every call answers the same promise, which never fails: without the file (a build
 * that made none, a test page) the table is computed when it is loaded, as it always could be.
 */
export function prefetchStartTable(): Promise<void> {
  pending ??= (async () => {
    if (typeof process !== 'undefined' && !!process.versions?.node) return;
    try {
      const response = await fetch(startTableUrl, { credentials: 'same-origin' });
      if (!response.ok) return;
      const bytes = await response.arrayBuffer();
      if (isStartTable(bytes)) fetched = new Float32Array(bytes);
    } catch {
      // Computed instead.
    }
  })();
  return pending;
}

/** The fetched samples, when they have arrived; the frames are copied out of them, so they are never handed on. */
export function startTableSamples(): Float32Array | undefined {
  return fetched;
}
