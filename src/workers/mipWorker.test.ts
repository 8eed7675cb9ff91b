// The mip worker as the pool speaks to it: its answers are the frames' mip sets, and an answer after a pause is
// made in room it readied beforehand, never in memory it gave away.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { dspReady, mipmaps } from '../lib/dsp/dsp';
import { levelsFor, type MipReply, type MipRequest } from '../lib/audition/mipMessages';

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
  it('answers with each frame’s set and a spare copy of them; after a pause, in room readied for it', async () => {
    const big = Array.from({ length: 6 }, (_, i) => frame(256, i + 1));
    const fewer = big.slice(0, 4);
    const small = Array.from({ length: 3 }, (_, i) => frame(128, i + 2));
    const setSize = (n: number) => mipmaps(frame(n, 1), levelsFor(n)).length;

    const first = await ask(1, big);
    vi.runAllTimers(); // the pause: room for an answer of this size is readied
    const second = await ask(2, fewer); // made in the readied room, somewhat larger than it needs
    const third = await ask(3, fewer); // no pause: new memory, just as large as it needs
    vi.runAllTimers();
    const fourth = await ask(4, small); // work far smaller than the room: new memory

    for (const [{ reply }, frames] of [
      [first, big],
      [second, fewer],
      [third, fewer],
      [fourth, small],
    ] as const) {
      if ('error' in reply) throw new Error(reply.error);
      expect(reply.mips.map((set) => Array.from(set))).toEqual(frames.map((f) => Array.from(mipmaps(f, levelsFor(f.length)))));
      expect(Array.from(reply.spare)).toEqual(reply.mips.flatMap((set) => Array.from(set)));
      expect(reply.spare.buffer).not.toBe(reply.mips[0].buffer);
    }
    const bytes = ({ reply }: Answer) => ('error' in reply ? [] : [reply.mips[0].buffer.byteLength, reply.spare.buffer.byteLength]);
    const wholeSets = (frames: Float32Array[]) => frames.length * setSize(frames[0].length) * 4;
    expect(bytes(second)).toEqual([wholeSets(big), wholeSets(big)]);
    expect(bytes(third)).toEqual([wholeSets(fewer), wholeSets(fewer)]);
    expect(bytes(fourth)).toEqual([wholeSets(small), wholeSets(small)]);
    // Every buffer went once: what was given away is never written again.
    const all = answers.flatMap((a) => a.transfer);
    expect(new Set(all).size).toBe(all.length);
  });
});
