// A pencil stroke over many frames, the audio engine fed as the workspace feeds it: the stroke reuses the memory of
// moves that nobody holds any more, yet every frame anyone can still reach keeps its samples, the stroke is one
// undo step and the engine ends on the stroke's last frames.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AudioEngine, type GraphNode } from '../audition/audio';
import { mipLevelCount } from '../audition/mipCache';
import type { WorkletMessage } from '../audition/synthMessages';
import { TableFeed, type FeedTimers } from '../audition/tableFeed';
import { runningPlatform } from '../audition/testPlatform';
import { dspReady, mipmaps } from '../dsp/dsp';
import { registerFrameHolder } from '../document/gestureFramePool';
import { TableDocument, type Frame } from '../document/tableDoc';
import { FrameGestures, type PointerAt } from './frameGestures';
import { resetZoom } from './zoomWindow.svelte';

const n = 64;
const count = 48;
/** The pointer at cycle position x and value v in the editor's 178 × 228 box. */
const at = (x: number, v: number): PointerAt => ({ px: 14 + 150 * x, py: 114 - 100 * v });
/** A stroke back and forth across the cycle, every point a move. */
const stroke = Array.from({ length: 24 }, (_, k) => at(((k * 7) % 20) / 20 + 0.02, Math.sin(k / 3) * 0.8));
/** A distinct ramp per frame, so a frame written from another's samples shows. */
const frame = (seed: number) => Float32Array.from({ length: n }, (_, i) => Math.sin((seed + 1) * i * 0.1) * 0.5 + i / n / 4);

/** Timers the test runs by hand: the feed's pause passes only when the test says so. */
function handTimers() {
  let due: (() => void)[] = [];
  const timers: FeedTimers = {
    set: (run) => (due.push(run), run),
    clear: (handle) => (due = due.filter((run) => run !== handle)),
  };
  return { timers, pause: () => due.splice(0).forEach((run) => run()) };
}

/** A document of `count` selected frames, an engine with a fake node and the feed between them. */
async function workspace() {
  const doc = new TableDocument();
  doc.load(
    'Stroke',
    Array.from({ length: count }, (_, i) => frame(i)),
  );
  doc.selectAll();
  const posted: WorkletMessage[] = [];
  const node: GraphNode = {
    post: (message) => void posted.push(message),
    listen() {},
    param: () => ({ value: 0, setTargetAtTime() {} }),
    disconnect() {},
  };
  const platform = runningPlatform(node);
  const engine = new AudioEngine(platform);
  const clock = handTimers();
  const feed = new TableFeed(engine, () => doc.inGesture, clock.timers);
  const stop = doc.passing.subscribe((s) => feed.update(s.frames, s.rows, s.layers));
  await engine.ensure();
  const editor = new FrameGestures(doc);
  editor.setSize(178, 228);
  return { doc, posted, clock, editor, stop };
}

/** Each frame of each mip message's sets, by index, the last message's winning. */
function playedSets(posted: WorkletMessage[]): Map<number, Float32Array> {
  const sets = new Map<number, Float32Array>();
  for (const m of posted) {
    if (m.type !== 'frames' && m.type !== 'table') continue;
    const all = m.mips.flatMap((a) =>
      Array.from({ length: a.length / m.setLength }, (_, i) => a.subarray(i * m.setLength, (i + 1) * m.setLength)),
    );
    const indices = m.type === 'frames' ? Array.from(m.indices) : all.map((_, i) => i);
    indices.forEach((index, i) => sets.set(index, all[i]));
  }
  return sets;
}

let stopAll = () => {};
beforeAll(() => dspReady());
afterEach(() => {
  stopAll();
  resetZoom();
});

describe('a stroke over many frames, its observers saying what they keep', () => {
  it.each<[string, boolean]>([
    ['a view that keeps every list it was shown, registered as such a view registers', true],
    ['the engine and the feed alone', false],
  ])(
    'every frame the document was handed keeps its samples while anyone holds it: %s; one step, the engine ends on the last frames',
    async (_, keepAll) => {
      const { doc, posted, clock, editor, stop } = await workspace();
      const original = [...doc.frames];
      // A view that keeps every list it is shown registers as such a view does. Without it the test keeps, unknown
      // to the pools, the list the engine took at the last pause: the engine still holds it until the next.
      const shown: (readonly Frame[])[] = [];
      const view = { heldFrames: () => shown };
      if (keepAll) registerFrameHolder(view);
      let taken: { frames: readonly Frame[]; copies: Float32Array[] } | undefined;
      const check = () => {
        for (const list of shown) list.forEach((f, i) => expect(f).toEqual(shownCopies.get(list)![i]));
        taken?.frames.forEach((f, i) => expect(f).toEqual(taken!.copies[i]));
      };
      const shownCopies = new Map<readonly Frame[], Float32Array[]>();
      const pause = () => {
        check();
        clock.pause();
        taken = { frames: doc.frames, copies: doc.frames.map((f) => f.slice()) };
      };
      const buffers = new Set<ArrayBufferLike>();
      let last: readonly Frame[] = original;
      let reused = 0;
      // Without a register of what it keeps, it says it keeps nothing past the next notice: only the last list.
      const listen = (keepAll ? doc : doc.passing).subscribe((s) => {
        // Every move replaces every frame: a buffer of an earlier list in a new one is memory used again.
        if (s.frames === last) return;
        last = s.frames;
        const fresh = new Set(s.frames.map((f) => f.buffer));
        for (const buffer of fresh) if (buffers.has(buffer)) reused++;
        for (const buffer of fresh) buffers.add(buffer);
        if (keepAll) {
          shown.push(s.frames);
          shownCopies.set(
            s.frames,
            s.frames.map((f) => f.slice()),
          );
        }
      });
      stopAll = () => {
        listen();
        stop();
      };
      editor.press(stroke[0]);
      check();
      stroke.slice(1).forEach((p, k) => {
        editor.move(p);
        // Now and then the moves pause, and the engine takes the table as it is.
        if (k % 5 === 4) pause();
      });
      check();
      editor.release();
      clock.pause();
      check();
      void view;
      // Held by a view nothing comes back; held by the engine and the feed alone, the stroke runs on a few slabs.
      if (keepAll) expect(reused).toBe(0);
      else expect(reused).toBeGreaterThan(stroke.length / 2);
      const final = [...doc.frames];
      const sets = playedSets(posted);
      final.forEach((f, i) => expect(sets.get(i)).toEqual(mipmaps(f, mipLevelCount(n))));
      expect(final.every((f, i) => f !== original[i])).toBe(true);
      expect(doc.capture().undo).toHaveLength(1);
      doc.undo();
      expect(doc.frames).toEqual(original);
      expect(original.every((f, i) => f.every((v, t) => v === frame(i)[t]))).toBe(true);
    },
  );
});
