// The mip pool against workers that answer by hand: the frames' sets in order, whatever worker made them, and
// a failed worker replaced at the next call.
import { describe, expect, it, vi } from 'vitest';
import type { MipReply, MipRequest } from './mipMessages';
import { MipPool, type MipWorkerPort } from './mipPool';

/** A worker whose "mip set" of a frame is the frame twice over, answered when `answer` is called. */
class FakeWorker implements MipWorkerPort {
  onmessage: ((event: MessageEvent<MipReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  requests: MipRequest[] = [];
  terminated = false;
  postMessage(message: MipRequest): void {
    this.requests.push(message);
  }
  answer(error?: string): void {
    for (const { id, flat, lengths } of this.requests.splice(0)) {
      if (error) {
        this.onmessage?.({ data: { id, error, flat } } as MessageEvent<MipReply>);
        continue;
      }
      const mips: Float32Array[] = [];
      let at = 0;
      for (const n of lengths) {
        const frame = Array.from(flat.subarray(at, at + n));
        mips.push(Float32Array.from([...frame, ...frame]));
        at += n;
      }
      const spare = Float32Array.from(mips.flatMap((set) => Array.from(set)));
      this.onmessage?.({ data: { id, mips, spare, flat } } as MessageEvent<MipReply>);
    }
  }
  fail(): void {
    this.onerror?.({ message: 'a script error', preventDefault() {} } as ErrorEvent);
  }
  terminate(): void {
    this.terminated = true;
  }
}

function rig(size: number) {
  const workers: FakeWorker[] = [];
  const pool = new MipPool(() => {
    const worker = new FakeWorker();
    workers.push(worker);
    return worker;
  }, size);
  return { pool, workers };
}

// Frames as views of one buffer, as a gesture's new frames are: what is sent must be copies of their own parts.
const shared = new Float32Array(5 * 4).map((_, i) => i);
const frames = Array.from({ length: 5 }, (_, i) => shared.subarray(i * 4, i * 4 + 4));

describe('mip pool', () => {
  it('shares the frames among its workers and gives every set, with its spare, in the frames’ order', async () => {
    const { pool, workers } = rig(2);
    const result = pool.compute(frames);
    expect(workers).toHaveLength(2);
    expect(workers.map((w) => w.requests[0].lengths)).toEqual([
      [4, 4, 4],
      [4, 4],
    ]);
    expect(workers.every((w) => w.requests[0].flat.buffer !== shared.buffer)).toBe(true);
    workers[1].answer();
    workers[0].answer();
    const { mips, spares } = await result;
    mips.forEach((set, i) => expect(Array.from(set)).toEqual([...frames[i], ...frames[i]]));
    expect(spares.map((s) => Array.from(s))).toEqual(mips.map((s) => Array.from(s)));
    expect(shared.length).toBe(20);
  });

  it('fills the request buffers the workers gave back again, where they are large enough', async () => {
    const { pool, workers } = rig(2);
    const first = pool.compute(frames);
    const given = workers.map((w) => w.requests[0].flat.buffer);
    workers.forEach((w) => w.answer());
    await first;
    // Two frames fit either buffer given back; five need more than either holds.
    const second = pool.compute(frames.slice(0, 2));
    const refilled = workers.map((w) => w.requests[0]?.flat);
    expect(refilled.map((flat) => flat && given.includes(flat.buffer))).toEqual([true, true]);
    expect(refilled.map((flat) => flat && Array.from(flat))).toEqual([[...frames[0]], [...frames[1]]]);
    workers.forEach((w) => w.answer());
    const { mips } = await second;
    mips.forEach((set, i) => expect(Array.from(set)).toEqual([...frames[i], ...frames[i]]));
  });

  it('an error answer fails that call; a failed worker is logged, stops its fellows, fails what waits, and new ones take the next call', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      const { pool, workers } = rig(2);
      const first = pool.compute(frames);
      workers[0].answer('out of memory');
      workers[1].answer();
      await expect(first).rejects.toThrow('out of memory');

      const waiting = pool.compute(frames);
      workers[0].fail();
      await expect(waiting).rejects.toThrow('A mip worker failed');
      expect(errors.mock.calls.map(String).join()).toMatch(/A mip worker failed: a script error/);
      expect(workers.map((w) => w.terminated)).toEqual([true, true]);
      // A late error of a stopped worker fails nothing of the new ones.
      const next = pool.compute(frames);
      workers[1].fail();
      expect(workers).toHaveLength(4);
      workers.slice(2).forEach((w) => w.answer());
      const { mips } = await next;
      mips.forEach((set, i) => expect(Array.from(set)).toEqual([...frames[i], ...frames[i]]));
      expect(errors).toHaveBeenCalledTimes(1);
    } finally {
      errors.mockRestore();
    }
  });

  it('stops its workers when disposed, and answers nothing more', async () => {
    const { pool, workers } = rig(2);
    const waiting = pool.compute(frames);
    pool.dispose();
    await expect(waiting).rejects.toThrow();
    expect(workers.every((w) => w.terminated)).toBe(true);
    await expect(pool.compute([])).rejects.toThrow();
  });
});
