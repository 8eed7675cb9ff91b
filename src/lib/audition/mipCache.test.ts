// The mip cache on its own, and as the engine uses it with mip workers answered by hand: a table of many new
// frames waits for the workers' sets and goes with them, the latest table only; the sets a failed worker held are
// made on the page and the next table goes to the workers again; the sets of tables no longer held are given back,
// and the memory the cache keeps stays within its bounds.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { dspReady, mipLength, mipmaps, mipmapsInto } from '../dsp/dsp';
import { AudioEngine, type GraphNode } from './audio';
import {
  keptRoom,
  keptRoomBytes,
  liveFrameLimit,
  MipCache,
  mipLevelCount,
  mipSetLength,
  type MipSets,
  type MipSource,
} from './mipCache';
import type { WorkletMessage } from './synthMessages';
import { runningPlatform } from './testPlatform';

const n = 64;
const frame = (seed: number) => Float32Array.from({ length: n }, (_, i) => Math.sin((seed + 1) * i * 0.1) * 0.5 + i / n / 4);
const table = (count: number, from = 0) => Array.from({ length: count }, (_, i) => frame(from + i));
const setOf = (f: Float32Array) => mipmaps(f, mipLevelCount(n));

/** Each frame's set as the last message that carried it had it, by index. */
function playedSets(posted: WorkletMessage[]): Map<number, Float32Array> {
  const sets = new Map<number, Float32Array>();
  for (const m of posted) {
    if (m.type === 'frame') sets.set(m.index, m.mips);
    if (m.type !== 'frames' && m.type !== 'table') continue;
    const all = m.mips.flatMap((a) =>
      Array.from({ length: a.length / m.setLength }, (_, i) => a.subarray(i * m.setLength, (i + 1) * m.setLength)),
    );
    const indices = m.type === 'frames' ? Array.from(m.indices) : all.map((_, i) => i);
    indices.forEach((index, i) => sets.set(index, all[i]));
  }
  return sets;
}

/** An engine with a running fake node, workers answered by hand, and the page's own mip calls counted. */
async function rig({ running = true } = {}) {
  const posted: WorkletMessage[] = [];
  const node: GraphNode = {
    post: (message) => void posted.push(message),
    listen() {},
    param: () => ({ value: 0, setTargetAtTime() {} }),
    disconnect() {},
  };
  const count = { pageCalls: 0 };
  const platform = runningPlatform(node, {
    mipmapsInto: (...args) => (count.pageCalls++, mipmapsInto(...args)),
  });
  /** Answers a request: every set, those of the frames `lost` picks missing (their worker failed), or an error. */
  type Answer = (how?: { error?: string; lost?: (i: number) => boolean }) => Promise<void>;
  const asked: { frames: readonly Float32Array[]; answer: Answer }[] = [];
  const workers: MipSource = {
    compute: (frames) =>
      new Promise((resolve, reject) => {
        const answer: Answer = async ({ error, lost = () => false } = {}) => {
          if (error) reject(new Error(error));
          else {
            const mips = frames.map((f, i) => (lost(i) ? undefined : setOf(f)));
            resolve({ mips, spares: mips.map((set) => set?.slice()) } satisfies MipSets);
          }
          await new Promise((ok) => setTimeout(ok, 0));
        };
        asked.push({ frames, answer });
      }),
  };
  const engine = new AudioEngine(platform);
  engine.useMipWorkers(workers);
  if (running) await engine.ensure();
  return { engine, posted, asked, count };
}

let restore = () => {};
beforeAll(() => dspReady());
afterEach(() => restore());

describe('the mip cache with workers', () => {
  it('gives a frame of n samples a set of its levels back to back', () => {
    expect(mipSetLength(n, mipLength)).toBe(setOf(frame(0)).length);
  });

  it('has a table of many new frames wait for the workers’ sets and go with them, then the latest table', async () => {
    const { engine, posted, asked, count } = await rig();
    const frames = table(64);
    engine.setTable(frames);
    expect(posted.filter((m) => m.type === 'table')).toHaveLength(0);
    expect(asked).toHaveLength(1);
    expect(new Set(asked[0].frames)).toEqual(new Set(frames));
    expect(engine.heldFrames()).toContain(asked[0].frames);
    // A few more frames while the workers run: the latest table waits for the sets too.
    const later = [...table(liveFrameLimit, 100), ...frames.slice(liveFrameLimit)];
    engine.setTable(later);
    await asked[0].answer();
    expect(asked).toHaveLength(1);
    const sets = playedSets(posted);
    later.forEach((f, i) => expect(sets.get(i), `frame ${i}`).toEqual(setOf(f)));
    // The page made only the sets of the latest table's few new frames.
    expect(count.pageCalls).toBe(liveFrameLimit);
  });

  it('makes on the page the sets a failed worker held, for that table only: the next one goes to the workers', async () => {
    const { engine, posted, asked, count } = await rig();
    const frames = table(64);
    engine.setTable(frames);
    await asked[0].answer({ lost: (i) => i >= 40 });
    const sets = playedSets(posted);
    frames.forEach((f, i) => expect(sets.get(i), `frame ${i}`).toEqual(setOf(f)));
    expect(count.pageCalls).toBe(24);
    // A table of the failed frames and many new ones: the new ones go to the workers, the failed ones not again.
    const next = [...frames.slice(40), ...table(40, 100)];
    engine.setTable(next);
    expect(asked).toHaveLength(2);
    expect(new Set(asked[1].frames)).toEqual(new Set(next.slice(24)));
    await asked[1].answer();
    playedSets(posted).forEach((set, i) => expect(set, `frame ${i}`).toEqual(setOf(next[i])));
    expect(count.pageCalls).toBe(24);
  });

  it('logs workers that make no more and has the page make this table and the later ones', async () => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    restore = () => warned.mockRestore();
    const { engine, posted, asked, count } = await rig();
    const frames = table(64);
    engine.setTable(frames);
    await asked[0].answer({ error: 'worker down' });
    expect(warned.mock.calls.map(String).join()).toMatch(
      /mip workers could not make the sets of 64 frames; the page makes them from now on.*worker down/,
    );
    playedSets(posted).forEach((set, i) => expect(set, `frame ${i}`).toEqual(setOf(frames[i])));
    engine.setTable(table(64, 300));
    expect(asked).toHaveLength(1);
    expect(count.pageCalls).toBe(128);
  });

  it('gives back the sets of a table replaced while its frames live on, and makes them again when it comes back', async () => {
    const { engine, asked } = await rig();
    const first = table(64);
    engine.setTable(first);
    await asked[0].answer();
    const second = table(64, 100);
    engine.setTable(second);
    await asked[1].answer();
    expect(first.filter((f) => engine.hasMips(f))).toEqual([]);
    expect(second.every((f) => engine.hasMips(f))).toBe(true);
    engine.setTable(first);
    expect(asked).toHaveLength(3);
  });

  it('before the first note, gives back the sets of tables the workers made once they would double what is kept', async () => {
    const { engine, asked } = await rig({ running: false });
    const tables = [0, 100, 200].map((from) => table(64, from));
    const held: number[][] = [];
    for (const [i, frames] of tables.entries()) {
      engine.setTable(frames);
      await asked[i].answer();
      held.push(tables.map((t) => t.filter((f) => engine.hasMips(f)).length));
    }
    expect(held).toEqual([
      [64, 0, 0],
      [64, 64, 0],
      [0, 0, 64],
    ]);
  });

  it('gives back the sets of frames a few at a time replaced once it holds twice the sets it kept', async () => {
    const { engine } = await rig();
    const frames = table(liveFrameLimit);
    engine.setTable(frames);
    const replaced: Float32Array[] = [];
    let now = frames;
    // 8 kept: the sets of up to 8 + 8 frames let go stay, with the 8 held.
    for (let i = 0; i < 2 * liveFrameLimit; i++) {
      replaced.push(now[0]);
      now = [frame(500 + i), ...now.slice(1)];
      engine.setTable(now);
    }
    expect(replaced.every((f) => engine.hasMips(f))).toBe(true);
    replaced.push(now[0]);
    now = [frame(600), ...now.slice(1)];
    engine.setTable(now);
    expect(replaced.filter((f) => engine.hasMips(f))).toEqual([]);
    expect(now.every((f) => engine.hasMips(f))).toBe(true);
  });
});

/** A cache whose page-made sets are counted, as the engine's is. */
function cacheRig() {
  const count = { calls: 0 };
  const cache = new MipCache({
    fullBand: false,
    mipmapsInto: (...args) => (count.calls++, mipmapsInto(...args)),
    mipLength,
  });
  return { cache, count };
}

/** The sets of `frames` back to back in `blocks` buffers of their own, and each set's view in them. */
function setsInBlocks(frames: readonly Float32Array[], blocks: number): { buffers: ArrayBufferLike[]; views: Float32Array[] } {
  const size = setOf(frames[0]).length;
  const per = Math.ceil(frames.length / blocks);
  const arrays = Array.from({ length: blocks }, () => new Float32Array(per * size));
  const views = frames.map((f, i) => {
    const view = arrays[Math.floor(i / per)].subarray((i % per) * size, ((i % per) + 1) * size);
    view.set(setOf(f));
    return view;
  });
  return { buffers: arrays.map((a) => a.buffer), views };
}

const detach = (buffer: ArrayBufferLike) => void structuredClone(buffer, { transfer: [buffer as ArrayBuffer] });
const unpack = (packed: { setLength: number; mips: Float32Array[] }) =>
  packed.mips.flatMap((a) =>
    Array.from({ length: a.length / packed.setLength }, (_, i) => a.subarray(i * packed.setLength, (i + 1) * packed.setLength)),
  );

describe('the mip cache', () => {
  it('takes sets made elsewhere: no mip work, their spares go once as they are, in their runs, then copies', () => {
    const { cache, count } = cacheRig();
    const frames = table(4);
    const spares = setsInBlocks(frames, 2);
    frames.forEach((f, i) => expect(cache.adopt(f, setOf(f), spares.views[i])).toBe(true));
    const spared = cache.pack(frames);
    expect(count.calls).toBe(0);
    expect(spared.transfer).toEqual(spares.buffers);
    expect(spared.mips.map((run) => run.buffer)).toEqual(spares.buffers);
    unpack(spared).forEach((set, i) => expect(set).toEqual(setOf(frames[i])));
    // The spares went with that message: the next is packed from the cache's own sets.
    const copied = cache.pack(frames);
    expect(copied.mips).toHaveLength(1);
    expect(spares.buffers).not.toContain(copied.mips[0].buffer);
    unpack(copied).forEach((set, i) => expect(set).toEqual(setOf(frames[i])));
    expect(count.calls).toBe(0);
  });

  it.each<[string, (adopt: (frames: Float32Array[], blocks: number) => void, cache: MipCache, frames: Float32Array[]) => void]>([
    [
      'a frame of its own went in between',
      (adopt, cache, frames) => {
        adopt(frames, 2);
        cache.copyOf(frames[0]);
      },
    ],
    [
      'a set of the wrong length was refused',
      (adopt, cache, frames) => {
        adopt(frames.slice(0, 11), 1);
        expect(cache.adopt(frames[11], new Float32Array(5), new Float32Array(5))).toBe(false);
      },
    ],
    ['the spares scatter over more than eight arrays', (adopt, _, frames) => adopt(frames, frames.length)],
  ])('packs every set from the cache, no spare, when %s', (_, before) => {
    const { cache } = cacheRig();
    const frames = table(12);
    const spareBuffers: ArrayBufferLike[] = [];
    const adopt = (some: Float32Array[], blocks: number) => {
      const { buffers, views } = setsInBlocks(some, blocks);
      spareBuffers.push(...buffers);
      some.forEach((f, i) => cache.adopt(f, setOf(f), views[i]));
    };
    before(adopt, cache, frames);
    const packed = cache.pack(frames);
    expect(packed.mips).toHaveLength(1);
    expect(spareBuffers).not.toContain(packed.mips[0].buffer);
    unpack(packed).forEach((set, i) => expect(set, `frame ${i}`).toEqual(setOf(frames[i])));
  });

  it('keeps the sets of the frames held only, and copies those of a block less than half held out of it', () => {
    const { cache, count } = cacheRig();
    const frames = table(8);
    const { buffers, views } = setsInBlocks(frames, 2);
    frames.forEach((f, i) => cache.adopt(f, views[i]));
    // Frames 0-3 share the first block and 4-7 the second: one set held of the first, two of the second.
    cache.keepOnly([[frames[0], frames[4]], undefined, [frames[5]]]);
    detach(buffers[0]);
    const held = cache.pack([frames[0], frames[4], frames[5]]);
    expect(count.calls).toBe(0);
    unpack(held).forEach((set, i) => expect(set).toEqual(setOf([frames[0], frames[4], frames[5]][i])));
    // The others were given back: sent again, they are made again.
    cache.pack(frames.slice(1, 4));
    expect(count.calls).toBe(3);
  });

  it.each<[string, number, { taken: boolean; keptBytes: number }]>([
    ['work of its size takes it', 4, { taken: true, keptBytes: 0 }],
    ['work of half its size takes it', 2, { taken: true, keptBytes: 0 }],
    ['work under half its size leaves it, and it goes', 1, { taken: false, keptBytes: 0 }],
    ['work larger than it leaves it, kept', 5, { taken: false, keptBytes: 1 }],
  ])('room the synthesiser let go, of four sets: %s', (_, count, { taken, keptBytes }) => {
    const { cache } = cacheRig();
    const setBytes = setOf(frame(0)).length * Float32Array.BYTES_PER_ELEMENT;
    const room = new ArrayBuffer(4 * setBytes);
    cache.giveBack(room);
    const frames = table(count);
    const packed = cache.pack(frames);
    expect(packed.mips[0].buffer === room).toBe(taken);
    expect(cache.roomBytes).toBe(keptBytes * room.byteLength);
    unpack(packed).forEach((set, i) => expect(set, `frame ${i}`).toEqual(setOf(frames[i])));
  });

  it('keeps as room the largest buffers the synthesiser let go, within the count and bytes, none over the bound', () => {
    const { cache } = cacheRig();
    cache.giveBack(new ArrayBuffer(keptRoomBytes + 4));
    expect(cache.roomBytes).toBe(0);
    const mib = 1 << 20;
    for (let i = 0; i < 5; i++) cache.giveBack(new ArrayBuffer(20 * mib));
    expect(cache.roomBytes).toBe(60 * mib);
    for (let i = 0; i < 5; i++) cache.giveBack(new ArrayBuffer(mib));
    expect(keptRoom).toBe(4);
    expect(cache.roomBytes).toBe(61 * mib);
  });
});
