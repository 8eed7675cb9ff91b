// The mip pool against workers that answer by hand: the frames' sets in order, whatever worker made them; a worker
// that fails, answers with an error or misses its deadline replaced, its share left to the page; the kept request
// buffers within their bound; and the engine's sound following through a worker that died.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { dspReady, mipmaps, mipmapsInto } from '../dsp/dsp';
import { AudioEngine, type GraphNode } from './audio';
import { mipLevelCount } from './mipCache';
import type { MipReply, MipRequest } from './mipMessages';
import type { WorkletMessage } from './synthMessages';
import { runningPlatform } from './testPlatform';
import { keptRequestBytes, MipPool, roundsToGiveUp, shareDeadlineMs, type MipWorkerPort, type PoolTimers } from './mipPool';

/** A worker whose "mip set" of a frame is the frame twice over (or `setOf` it), answered when `answer` is called. */
class FakeWorker implements MipWorkerPort {
  constructor(readonly setOf?: (frame: Float32Array) => Float32Array) {}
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
        const frame = flat.subarray(at, at + n);
        const set = this.setOf?.(frame) ?? new Float32Array(2 * n);
        if (!this.setOf) {
          set.set(frame);
          set.set(frame, n);
        }
        mips.push(set);
        at += n;
      }
      const spare = new Float32Array(mips.reduce((sum, set) => sum + set.length, 0));
      mips.reduce((offset, set) => (spare.set(set, offset), offset + set.length), 0);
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

/** Timers of a clock that moves only when the test says. */
class FakeClock implements PoolTimers {
  now = 0;
  #timers = new Map<number, { at: number; run: () => void }>();
  #next = 0;
  set(run: () => void, ms: number): unknown {
    const id = ++this.#next;
    this.#timers.set(id, { at: this.now + ms, run });
    return id;
  }
  clear(handle: unknown): void {
    this.#timers.delete(handle as number);
  }
  advance(ms: number): void {
    this.now += ms;
    for (const [id, timer] of [...this.#timers]) {
      if (timer.at > this.now) continue;
      this.#timers.delete(id);
      timer.run();
    }
  }
  get pending(): number {
    return this.#timers.size;
  }
}

function rig(size: number, setOf?: (frame: Float32Array) => Float32Array) {
  const workers: FakeWorker[] = [];
  const clock = new FakeClock();
  const pool = new MipPool(
    () => {
      const worker = new FakeWorker(setOf);
      workers.push(worker);
      return worker;
    },
    size,
    clock,
  );
  return { pool, workers, clock };
}

// Frames as views of one buffer, as a gesture's new frames are: what is sent must be copies of their own parts.
const shared = new Float32Array(5 * 4).map((_, i) => i);
const frames = Array.from({ length: 5 }, (_, i) => shared.subarray(i * 4, i * 4 + 4));
const twice = (f: Float32Array) => [...f, ...f];
const setsOf = (mips: (Float32Array | undefined)[]) => mips.map((set) => set && Array.from(set));

let errors: MockInstance;
beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => errors.mockRestore());
const logged = () => errors.mock.calls.map(String);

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
    expect(setsOf(mips)).toEqual(frames.map(twice));
    expect(setsOf(spares)).toEqual(setsOf(mips));
    expect(shared.length).toBe(20);
  });

  it('fills the request buffers the workers gave back again, where they fit', async () => {
    const { pool, workers } = rig(2);
    const first = pool.compute(frames.slice(0, 4));
    const given = workers.map((w) => w.requests[0].flat.buffer);
    workers.forEach((w) => w.answer());
    await first;
    // Two frames a worker fit the buffers given back; a frame of one sample each is far less than either.
    const second = pool.compute(frames.slice(0, 4));
    expect(workers.map((w) => given.includes(w.requests[0].flat.buffer))).toEqual([true, true]);
    expect(workers.map((w) => Array.from(w.requests[0].flat))).toEqual([
      [...frames[0], ...frames[1]],
      [...frames[2], ...frames[3]],
    ]);
    workers.forEach((w) => w.answer());
    expect(setsOf((await second).mips)).toEqual(frames.slice(0, 4).map(twice));
    const third = pool.compute([new Float32Array(1), new Float32Array(1)]);
    expect(workers.map((w) => given.includes(w.requests[0].flat.buffer))).toEqual([false, false]);
    workers.forEach((w) => w.answer());
    await third;
  });

  it.each([1, 2])('keeps a request buffer per worker, none larger than the bound: %i workers', async (size) => {
    const { pool, workers } = rig(size);
    // Every call of one frame goes to the first worker.
    const round = async (batches: Float32Array[][]) => {
      const asked = batches.map((batch) => pool.compute(batch));
      const buffers = workers[0].requests.map((r) => r.flat.buffer);
      workers[0].answer();
      await Promise.all(asked);
      return buffers;
    };
    const big = [new Float32Array(keptRequestBytes / 4 + 1)];
    const [large] = await round([big]);
    expect((await round([big]))[0] === large).toBe(false);
    const small = Array.from({ length: size + 1 }, () => [new Float32Array(8)]);
    const first = await round(small);
    const second = await round(small);
    expect(second.filter((buffer) => first.includes(buffer))).toHaveLength(size);
  });

  it.each<[string, (worker: FakeWorker) => void, RegExp]>([
    ['fails', (w) => w.fail(), /A mip worker failed: a script error; it is replaced/],
    [
      'answers with an error',
      (w) => w.answer('out of memory'),
      /A mip worker could not make the sets of 3 frames: out of memory; it is replaced/,
    ],
  ])(
    'a worker that %s is logged and terminated; its share comes back without sets and a new worker takes the next call',
    async (_, go, message) => {
      const { pool, workers } = rig(2);
      const first = pool.compute(frames);
      go(workers[0]);
      workers[1].answer();
      const { mips, spares } = await first;
      expect(setsOf(mips)).toEqual([undefined, undefined, undefined, ...frames.slice(3).map(twice)]);
      expect(spares.slice(0, 3)).toEqual([undefined, undefined, undefined]);
      expect(logged()).toEqual([expect.stringMatching(message)]);
      expect(workers.map((w) => w.terminated)).toEqual([true, false]);
      // A late word of the worker let go changes nothing.
      workers[0].fail();
      const next = pool.compute(frames);
      expect(workers).toHaveLength(3);
      expect(workers[2].requests).toHaveLength(1);
      workers.slice(1).forEach((w) => w.answer());
      expect(setsOf((await next).mips)).toEqual(frames.map(twice));
      expect(errors).toHaveBeenCalledTimes(1);
    },
  );

  it('replaces a worker that misses its deadline, from the share’s size: longer while it starts, and never early', async () => {
    const { pool, workers, clock } = rig(1);
    const first = pool.compute(frames);
    clock.advance(shareDeadlineMs(20, false) - 1);
    expect(workers[0].terminated).toBe(false);
    workers[0].answer();
    await first;
    expect(clock.pending).toBe(0);

    // Started, it answers within the shorter deadline, or is let go.
    const stuck = pool.compute(frames);
    clock.advance(shareDeadlineMs(20, true) - 1);
    expect(workers[0].terminated).toBe(false);
    clock.advance(1);
    expect(workers[0].terminated).toBe(true);
    expect(setsOf((await stuck).mips)).toEqual(frames.map(() => undefined));
    expect(logged()).toEqual([expect.stringMatching(/A mip worker did not answer within 2\.0 s; it is replaced/)]);

    // Its late answer fills nothing; the next call goes to a new worker, whose first share has the longer deadline.
    workers[0].answer();
    const next = pool.compute(frames);
    expect(workers).toHaveLength(2);
    clock.advance(shareDeadlineMs(20, true));
    expect(workers[1].terminated).toBe(false);
    workers[1].answer();
    expect(setsOf((await next).mips)).toEqual(frames.map(twice));
  });

  it.each([
    ['while it starts', false],
    ['once started', true],
  ])('gives a share of many samples time for them %s: a microsecond a sample', async (_, started) => {
    const { pool, workers, clock } = rig(1);
    if (started) {
      const first = pool.compute(frames);
      workers[0].answer();
      await first;
    }
    const samples = 3_000_000;
    const asked = pool.compute([new Float32Array(samples / 2), new Float32Array(samples / 2)]);
    const base = shareDeadlineMs(0, started);
    clock.advance(base + samples / 1_000 - 1);
    expect(workers[0].terminated).toBe(false);
    clock.advance(1);
    expect(workers[0].terminated).toBe(true);
    await asked;
    expect(logged()).toEqual([expect.stringMatching(`did not answer within ${((base + 3_000) / 1_000).toFixed(1)} s`)]);
  });

  it('gives its workers up after calls in a row of which nothing was answered, and an answer between resets the count', async () => {
    const { pool, workers, clock } = rig(2);
    const failRound = async () => {
      const asked = pool.compute(frames);
      workers.filter((w) => !w.terminated).forEach((w) => w.fail());
      return asked;
    };
    for (let i = 1; i < roundsToGiveUp; i++) await failRound();
    const answered = pool.compute(frames);
    workers.filter((w) => !w.terminated)[0].answer();
    clock.advance(shareDeadlineMs(20, false));
    await answered;
    for (let i = 1; i < roundsToGiveUp; i++) await failRound();
    expect(workers.filter((w) => !w.terminated)).toHaveLength(0);
    await expect(failRound()).rejects.toThrow(`The mip workers failed ${roundsToGiveUp} times in a row`);
    const started = workers.length;
    await expect(pool.compute(frames)).rejects.toThrow('given up');
    expect(workers).toHaveLength(started);
  });

  it('stops its workers when disposed, and answers nothing more', async () => {
    const { pool, workers, clock } = rig(2);
    const waiting = pool.compute(frames);
    pool.dispose();
    expect(setsOf((await waiting).mips)).toEqual(frames.map(() => undefined));
    expect(workers.every((w) => w.terminated)).toBe(true);
    expect(clock.pending).toBe(0);
    await expect(pool.compute([])).rejects.toThrow();
  });
});

describe('the audio engine through a worker’s death', () => {
  beforeAll(() => dspReady());

  it('plays the table a dead worker held once its deadline passes, and the next table goes to a new worker', async () => {
    const posted: WorkletMessage[] = [];
    const node: GraphNode = {
      post: (message) => void posted.push(message),
      listen() {},
      param: () => ({ value: 0, setTargetAtTime() {} }),
      disconnect() {},
    };
    const page = { calls: 0 };
    const engine = new AudioEngine(runningPlatform(node, { mipmapsInto: (...args) => (page.calls++, mipmapsInto(...args)) }));
    const n = 64;
    const setOf = (f: Float32Array) => mipmaps(f, mipLevelCount(n));
    const { pool, workers, clock } = rig(1, setOf);
    engine.useMipWorkers(pool);
    await engine.ensure();
    const table = (from: number) =>
      Array.from({ length: 16 }, (_, f) => Float32Array.from({ length: n }, (_, i) => Math.sin(((from + f + 1) * i) / 9)));
    const settle = () => new Promise((ok) => setTimeout(ok, 0));
    const played = (frames: Float32Array[]) => {
      const last = posted.filter((m) => m.type === 'table' || m.type === 'frames').at(-1);
      if (!last || (last.type !== 'table' && last.type !== 'frames')) throw new Error('no table was played');
      const all = last.mips.flatMap((a) =>
        Array.from({ length: a.length / last.setLength }, (_, i) => a.subarray(i * last.setLength, (i + 1) * last.setLength)),
      );
      frames.forEach((f, i) => expect(all[i], `frame ${i}`).toEqual(setOf(f)));
    };

    // The worker was killed: it never answers, and nothing tells the page.
    const first = table(0);
    engine.setTable(first);
    expect(workers[0].requests).toHaveLength(1);
    clock.advance(shareDeadlineMs(16 * n, false));
    await settle();
    played(first);
    expect(page.calls).toBe(16);
    expect(logged()).toEqual([expect.stringMatching(/did not answer within 15\.0 s/)]);

    const next = table(100);
    engine.setTable(next);
    expect(workers).toHaveLength(2);
    workers[1].answer();
    await settle();
    played(next);
    expect(page.calls).toBe(16);
  });
});
