// The mip worker: the mip sets of frames the page sends, from its own DSP module, off the page's thread.
import { dspReady, mipLength, mipmapsInto } from '../lib/dsp/dsp';
import { mipLevelCount, mipSetLength } from '../lib/audition/mipCache';
import type { MipReply, MipRequest } from '../lib/audition/mipMessages';
import { fitsRoom, smallestRoom } from '../lib/audition/room';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<MipRequest>) => void) | null;
  postMessage(message: MipReply, transfer?: Transferable[]): void;
};

const setLengths = new Map<number, number>();
/** The length of an n-sample frame's mip set; a request's frames mostly share one length. */
function setLength(n: number): number {
  let size = setLengths.get(n);
  if (size === undefined) {
    size = mipSetLength(n, mipLength);
    setLengths.set(n, size);
  }
  return size;
}

/**
 * Memory for the next answer's two blocks, written through once while the worker waits: memory never written
 * costs several times more to fill than the mip work done in it, so the answer after a pause (a gesture's end)
 * does not pay for it. Each answer gives its blocks away and leaves room of its size for the next.
 */
let ready: Float32Array[] = [];
let readying: ReturnType<typeof setTimeout> | undefined;

/** A block of `total` samples: the smallest of the readied ones that fits them (see `fitsRoom`), or new memory. */
function room(total: number): Float32Array {
  const best = smallestRoom(
    ready.map((block) => block.length),
    total,
  );
  return best < 0 ? new Float32Array(total) : ready.splice(best, 1)[0].subarray(0, total);
}

function readyFor(total: number): void {
  clearTimeout(readying);
  readying = setTimeout(() => {
    readying = undefined;
    ready = ready.filter((block) => fitsRoom(block.length, total));
    while (ready.length < 2) ready.push(new Float32Array(total).fill(0));
  });
}

/**
 * Calls of the mip work it takes the engine to bring its code (the module's and the binding's) to their fastest
 * tier: about 4,000, while a worker answers a table's 256 frames or so at a time, so that the answer at a
 * gesture's end would otherwise run several times slower than it can. Made up while the worker waits, 64 calls at a
 * time, so that a request never waits long behind them.
 */
const warmCalls = 4096;
let calls = 0;
/** The frame and set the warm-up works on, from its start until it is done; one of each, whatever comes meanwhile. */
let warm: { frame: Float32Array; set: Float32Array } | undefined;

function warmUp(n: number): void {
  if (calls >= warmCalls || warm) return;
  const frame = Float32Array.from({ length: n }, (_, t) => Math.sin((2 * Math.PI * t) / n) + 0.3 * Math.sin((6 * Math.PI * t) / n));
  warm = { frame, set: new Float32Array(setLength(n)) };
  const step = () => {
    const { frame, set } = warm!;
    for (let i = 0; i < 64 && calls < warmCalls; i++, calls++) mipmapsInto(frame, mipLevelCount(n), set, 0);
    if (calls < warmCalls) setTimeout(step);
    else warm = undefined;
  };
  setTimeout(step);
}

/** The memory kept between answers, in samples: the readied blocks, and the warm-up's frame and set while it runs. */
export function keptMemory(): { readied: number[]; warmUp: number } {
  return { readied: ready.map((block) => block.length), warmUp: warm ? warm.frame.length + warm.set.length : 0 };
}

scope.onmessage = async ({ data: { id, flat, lengths } }) => {
  try {
    await dspReady();
    let total = 0;
    const sizes = lengths.map((n) => {
      const size = setLength(n);
      total += size;
      return size;
    });
    // Every set is made into one block, whose views the page's cache keeps: an array per set would cost more
    // than making it.
    const block = room(total);
    const mips: Float32Array[] = [];
    let at = 0;
    let out = 0;
    lengths.forEach((n, i) => {
      const frame = flat.subarray(at, at + n);
      mipmapsInto(frame, mipLevelCount(n), block, out);
      calls++;
      // The synthesiser's intake makes the samples finite before a voice reads them.
      mips.push(block.subarray(out, out + sizes[i]));
      at += n;
      out += sizes[i];
    });
    // The one copy made here: the sets back to back, for the audio thread to take over whole.
    const spare = room(total);
    spare.set(block);
    scope.postMessage({ id, mips, spare, flat }, [flat.buffer, block.buffer, spare.buffer] as ArrayBuffer[]);
    readyFor(total);
    if (lengths.length > 0) warmUp(lengths[0]);
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error), flat }, [flat.buffer]);
  }
};
