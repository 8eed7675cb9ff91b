// The mip worker as the pool speaks to it: its answers are the frames' mip sets, never in memory it gave away, and
// never in blocks that would keep far more memory than their sets; what it keeps between answers stays within the
// bounds of the audio path's memory table (mipCache.ts).
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { dspReady, mipLength, mipmaps } from '../lib/dsp/dsp';
import { mipLevelCount, mipSetLength } from '../lib/audition/mipCache';
import { fitsRoom } from '../lib/audition/room';
import type { MipReply, MipRequest } from '../lib/audition/mipMessages';

// The worker's mip calls, counted: its warm-up is bounded by them.
vi.mock('../lib/dsp/dsp', async (importOriginal) => {
  const dsp = await importOriginal<typeof import('../lib/dsp/dsp')>();
  let calls = 0;
  return {
    ...dsp,
    mipmapsInto: (...args: Parameters<typeof dsp.mipmapsInto>) => {
      calls++;
      return dsp.mipmapsInto(...args);
    },
    mipCalls: () => calls,
  };
});

interface Answer {
  reply: MipReply;
  transfer: ArrayBuffer[];
}

const answers: Answer[] = [];
const scope = {
  onmessage: null as ((event: { data: MipRequest }) => Promise<void>) | null,
  postMessage(reply: MipReply, transfer: ArrayBuffer[]) {
    // A transfer takes the buffers away from the worker: so do the copies here, as structuredClone would.
    answers.push({ reply: structuredClone(reply, { transfer }), transfer });
  },
};

beforeAll(async () => {
  await dspReady();
  vi.useFakeTimers();
  vi.stubGlobal('self', scope);
  await import('./mipWorker');
});
afterAll(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const frame = (n: number, k: number) => Float32Array.from({ length: n }, (_, t) => Math.sin((2 * Math.PI * k * t) / n) * 0.7);

async function ask(id: number, frames: Float32Array[]): Promise<Answer> {
  const flat = new Float32Array(frames.reduce((sum, f) => sum + f.length, 0));
  let at = 0;
  for (const f of frames) {
    flat.set(f, at);
    at += f.length;
  }
  const before = answers.length;
  await scope.onmessage!({ data: { id, flat, lengths: frames.map((f) => f.length) } });
  expect(answers).toHaveLength(before + 1);
  return answers[before];
}

describe('mip worker', () => {
  it('answers with each frame’s set and a spare copy, sends no buffer twice, and keeps no block over twice its sets', async () => {
    const big = Array.from({ length: 6 }, (_, i) => frame(256, i + 1));
    const fewer = big.slice(0, 4);
    const small = Array.from({ length: 3 }, (_, i) => frame(128, i + 2));
    const setSize = (n: number) => mipmaps(frame(n, 1), mipLevelCount(n)).length;
    // After a pause the worker answers in room it readied for the last answer's size; without one, in new memory;
    // room far larger than the work must not go with it.
    const steps: [string, Float32Array[], boolean][] = [
      ['the first request', big, true],
      ['fewer frames after a pause', fewer, false],
      ['the same again at once', fewer, true],
      ['far smaller work after a pause', small, false],
    ];
    for (const [id, [what, frames, pauseAfter]] of steps.entries()) {
      const { reply } = await ask(id + 1, frames);
      if (pauseAfter) vi.runAllTimers();
      if ('error' in reply) throw new Error(`${what}: ${reply.error}`);
      expect(
        reply.mips.map((set) => Array.from(set)),
        what,
      ).toEqual(frames.map((f) => Array.from(mipmaps(f, mipLevelCount(f.length)))));
      expect(Array.from(reply.spare), what).toEqual(reply.mips.flatMap((set) => Array.from(set)));
      expect(reply.spare.buffer, what).not.toBe(reply.mips[0].buffer);
      // The page's cache keeps the sets' block whole, and the synthesiser the spare's: each at most twice the sets.
      const need = frames.length * setSize(frames[0].length) * Float32Array.BYTES_PER_ELEMENT;
      for (const bytes of [reply.mips[0].buffer.byteLength, reply.spare.buffer.byteLength]) {
        expect(bytes, `${what}: ${bytes} bytes for ${need}`).toBeGreaterThanOrEqual(need);
        expect(bytes, `${what}: ${bytes} bytes for ${need}`).toBeLessThanOrEqual(2 * need);
      }
    }
    // Every buffer went once: what was given away is never written again.
    const all = answers.flatMap((a) => a.transfer);
    expect(new Set(all).size).toBe(all.length);
  });
});

describe('mip worker memory', () => {
  let keptMemory: () => { readied: number[]; warmUp: number };
  /** The mip calls made since this worker started. */
  let mipCalls: () => number;
  beforeAll(async () => {
    // A worker of its own, as a new one starts: nothing readied, not warmed up.
    vi.resetModules();
    ({ keptMemory } = await import('./mipWorker'));
    const counted = (await import('../lib/dsp/dsp')) as unknown as { mipCalls: () => number };
    const before = counted.mipCalls();
    mipCalls = () => counted.mipCalls() - before;
  });

  const sets = (frames: Float32Array[]) => frames.reduce((sum, f) => sum + mipSetLength(f.length, mipLength), 0);

  it('warms up on one frame and one set of the first request’s length, and lets them go after 4,096 calls', async () => {
    const first = Array.from({ length: 3 }, (_, i) => frame(256, i + 1));
    await ask(1, first);
    const warmUp = 256 + mipSetLength(256, mipLength);
    expect(keptMemory().warmUp).toBe(warmUp);
    // A request of another length meanwhile starts no second warm-up.
    await ask(2, [frame(1024, 1)]);
    expect(keptMemory().warmUp).toBe(warmUp);
    vi.runAllTimers();
    expect(keptMemory().warmUp).toBe(0);
    expect(mipCalls()).toBe(4096);
    await ask(3, first);
    vi.runAllTimers();
    expect(keptMemory().warmUp).toBe(0);
  });

  it('readies two blocks after each answer, fitting its sets, and lets larger ones go when the work shrinks', async () => {
    const steps: [string, Float32Array[]][] = [
      ['many frames', Array.from({ length: 8 }, (_, i) => frame(256, i + 1))],
      ['the same again', Array.from({ length: 8 }, (_, i) => frame(256, i + 2))],
      ['far fewer', [frame(256, 1)]],
      ['more again', Array.from({ length: 4 }, (_, i) => frame(512, i + 1))],
    ];
    for (const [id, [what, frames]] of steps.entries()) {
      await ask(10 + id, frames);
      vi.runAllTimers();
      const { readied } = keptMemory();
      expect(readied, what).toHaveLength(2);
      for (const length of readied) expect(fitsRoom(length, sets(frames)), `${what}: ${length} for ${sets(frames)}`).toBe(true);
    }
  });
});
