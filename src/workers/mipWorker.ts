// The mip worker: the mip sets of frames the page sends, from its own DSP module, off the page's thread.
import { dspReady, mipmaps } from '../lib/dsp/dsp';
import { levelsFor, safeSet, type MipReply, type MipRequest } from '../lib/audition/mipMessages';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<MipRequest>) => void) | null;
  postMessage(message: MipReply, transfer?: Transferable[]): void;
};

scope.onmessage = async ({ data: { id, flat, lengths } }) => {
  try {
    await dspReady();
    const sets: Float32Array[] = [];
    let at = 0;
    for (const n of lengths) {
      const frame = flat.subarray(at, at + n);
      const set = mipmaps(frame, levelsFor(n));
      safeSet(frame, set);
      sets.push(set);
      at += n;
    }
    const out = new Float32Array(sets.reduce((sum, set) => sum + set.length, 0));
    at = 0;
    for (const set of sets) {
      out.set(set, at);
      at += set.length;
    }
    const spare = out.slice();
    scope.postMessage({ id, flat: out, spare, lengths: sets.map((set) => set.length) }, [out.buffer, spare.buffer]);
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
