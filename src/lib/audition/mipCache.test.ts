// The mip cache as the engine uses it with mip workers answered by hand: a table of many new frames waits for the
// workers' sets and goes with them, the latest table only; a failure is logged and leaves that table (and the rest
// of the gesture under way) to the page, and new workers take the next one.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { dspReady, mipLength, mipmaps, mipmapsInto } from '../dsp/dsp';
import { AudioEngine, type GraphNode } from './audio';
import { liveFrameLimit, mipLevelCount, mipSetLength, type MipSource } from './mipCache';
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
async function rig() {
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
  const asked: { frames: readonly Float32Array[]; answer: (error?: string) => Promise<void> }[] = [];
  const workers: MipSource = {
    compute: (frames) =>
      new Promise((resolve, reject) => {
        const answer = async (error?: string) => {
          if (error) reject(new Error(error));
          else resolve({ mips: frames.map(setOf), spares: frames.map(setOf) });
          await new Promise((ok) => setTimeout(ok, 0));
        };
        asked.push({ frames, answer });
      }),
  };
  const engine = new AudioEngine(platform);
  const gesture = { on: false };
  engine.useMipWorkers(workers, () => gesture.on);
  await engine.ensure();
  return { engine, posted, asked, count, gesture };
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

  it.each<[string, boolean]>([
    ['outside a gesture', false],
    ['in a gesture, the rest of which the page makes too', true],
  ])('logs a failure and leaves that table to the page; new workers take the next one: %s', async (_, inGesture) => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    restore = () => warned.mockRestore();
    const { engine, posted, asked, gesture } = await rig();
    gesture.on = inGesture;
    const frames = table(64);
    engine.setTable(frames);
    await asked[0].answer('worker down');
    expect(warned.mock.calls.map(String).join()).toMatch(/mip workers could not make the sets of 64 frames.*worker down/);
    let now = frames;
    if (inGesture) {
      now = table(64, 200);
      engine.setTable(now);
      gesture.on = false;
    }
    // The page made the sets of the table that waited on the failed workers, and of the gesture's later ones.
    const sets = playedSets(posted);
    now.forEach((f, i) => expect(sets.get(i), `frame ${i}`).toEqual(setOf(f)));
    const next = table(64, 300);
    engine.setTable(next);
    // Outside the gesture the page makes that table's sets once more; the one after it goes to new workers.
    expect(asked).toHaveLength(inGesture ? 1 : 2);
    if (inGesture) {
      engine.setTable(table(64, 400));
      expect(asked).toHaveLength(2);
    }
  });
});
