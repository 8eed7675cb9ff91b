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
    const mips: Float32Array[] = [];
    let at = 0;
    let total = 0;
    for (const n of lengths) {
      const frame = flat.subarray(at, at + n);
      // Each set comes out of the module in a new array of its own, which the page's cache can keep as it is.
      const set = mipmaps(frame, levelsFor(n));
      safeSet(frame, set);
      mips.push(set);
      at += n;
      total += set.length;
    }
    // The one copy made here: the sets back to back, for the audio thread to take over whole.
    const spare = new Float32Array(total);
    at = 0;
    for (const set of mips) {
      spare.set(set, at);
      at += set.length;
    }
    // A buffer listed twice can't be transferred: sets sharing one go as one.
    const transfer = new Set<ArrayBuffer>([flat.buffer, spare.buffer, ...mips.map((set) => set.buffer)] as ArrayBuffer[]);
    scope.postMessage({ id, mips, spare, flat }, [...transfer]);
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error), flat }, [flat.buffer]);
  }
};
