// The table feed: which document changes reach the engine at once and which wait for the gesture to pause.
import { describe, expect, it, vi } from 'vitest';
import { gesturePauseMs, liveFrameLimit, TableFeed, type FeedTimers, type MipSource } from './tableFeed';

/** Timers run by hand: `advance` fires whatever is due. */
function manualTimers() {
  let now = 0;
  let next = 0;
  const due = new Map<number, { at: number; run: () => void }>();
  const timers: FeedTimers = {
    set: (run, ms) => {
      due.set(++next, { at: now + ms, run });
      return next;
    },
    clear: (handle) => due.delete(handle as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...due]) {
      if (t.at <= now) {
        due.delete(id);
        t.run();
      }
    }
  };
  return { timers, advance, pending: () => due.size };
}

function rig() {
  const sent: { frames: readonly Float32Array[]; rows: number; layers: number }[] = [];
  let gesture = false;
  const clock = manualTimers();
  const feed = new TableFeed(
    { setTable: (frames, rows = 1, layers = 1) => void sent.push({ frames, rows, layers }), hasMips: () => true, adoptMips() {} },
    () => gesture,
    clock.timers,
  );
  return { sent, feed, clock, setGesture: (on: boolean) => (gesture = on) };
}

const table = (count: number) => Array.from({ length: count }, () => new Float32Array(4));
/** The list with its first `changed` frames replaced by new objects. */
const edit = (frames: readonly Float32Array[], changed: number) => frames.map((f, i) => (i < changed ? new Float32Array(4) : f));

describe('table feed', () => {
  it.each([
    { name: 'outside a gesture, however many frames change', gesture: false, changed: 64, rows: 1, waits: false },
    { name: 'during a gesture on a few frames', gesture: true, changed: liveFrameLimit, rows: 1, waits: false },
    { name: 'during a gesture on many frames', gesture: true, changed: liveFrameLimit + 1, rows: 1, waits: true },
    { name: 'during a gesture that changes the shape', gesture: true, changed: 64, rows: 2, waits: false },
  ])('$name: waits $waits', ({ gesture, changed, rows, waits }) => {
    const { sent, feed, setGesture } = rig();
    const frames = table(64);
    feed.update(frames, 1, 1);
    setGesture(gesture);
    feed.update(edit(frames, changed), rows, 1);
    expect(sent).toHaveLength(waits ? 1 : 2);
  });

  it('a gesture on many frames sends its latest table once the moves pause, and nothing twice', () => {
    const { sent, feed, clock, setGesture } = rig();
    let frames: Float32Array[] = table(64);
    feed.update(frames, 1, 1);
    setGesture(true);
    for (let move = 0; move < 10; move++) {
      frames = edit(frames, 64);
      feed.update(frames, 1, 1);
      clock.advance(gesturePauseMs / 2);
    }
    expect(sent).toHaveLength(1);
    setGesture(false);
    clock.advance(gesturePauseMs);
    expect(sent).toHaveLength(2);
    expect(sent[1].frames).toEqual(frames);
    expect(clock.pending()).toBe(0);
  });

  it('a change outside the gesture, or the end of the feed, drops what waits', () => {
    const { sent, feed, clock, setGesture } = rig();
    const frames = table(64);
    feed.update(frames, 1, 1);
    setGesture(true);
    feed.update(edit(frames, 64), 1, 1);
    setGesture(false);
    const undone = frames;
    feed.update(undone, 1, 1); // an undo straight after: the document's table wins
    clock.advance(gesturePauseMs);
    expect(sent.map((s) => s.frames)).toEqual([frames, undone]);

    setGesture(true);
    feed.update(edit(frames, 64), 1, 1);
    feed.dispose();
    clock.advance(gesturePauseMs);
    expect(sent).toHaveLength(2);
  });

  describe('with mip workers', () => {
    /** A feed whose engine knows the frames it was given sets for, and workers answered by hand. */
    function workerRig(fails = false) {
      const sent: (readonly Float32Array[])[] = [];
      const known = new Map<Float32Array, Float32Array>();
      const asked: { frames: readonly Float32Array[]; answer: () => Promise<void> }[] = [];
      const mips: MipSource = {
        compute(frames) {
          return new Promise((resolve, reject) => {
            const answer = async () => {
              if (fails) reject(new Error('worker down'));
              else resolve({ mips: frames.map((f) => f.map((v) => v + 1)), spares: frames.map((f) => f.map((v) => v + 1)) });
              await new Promise((ok) => setTimeout(ok, 0));
            };
            asked.push({ frames, answer });
          });
        },
      };
      const engine = {
        setTable: (frames: readonly Float32Array[]) => void sent.push(frames),
        hasMips: (frame: Float32Array) => known.has(frame),
        adoptMips: (frame: Float32Array, set: Float32Array) => void known.set(frame, set),
      };
      const gesture = { on: false };
      const timers = manualTimers();
      const feed = new TableFeed(engine, () => gesture.on, timers.timers, mips);
      return { sent, known, asked, feed, gesture, timers };
    }

    it('many new frames reach the engine with the sets the workers made, and the latest table after them', async () => {
      const { sent, known, asked, feed } = workerRig();
      const frames = table(64);
      feed.update(frames, 1, 1);
      expect(sent).toHaveLength(0);
      expect(asked).toHaveLength(1);
      expect(new Set(asked[0].frames)).toEqual(new Set(frames));
      const later = edit(frames, 2); // a few more while the workers run: they wait for the sets
      feed.update(later, 1, 1);
      expect(sent).toHaveLength(0);
      await asked[0].answer();
      // The two new frames of the latest table are few enough for the engine to make at once.
      expect(sent).toEqual([later]);
      expect(known.get(frames[5])).toEqual(frames[5].map((v) => v + 1));
      expect(asked).toHaveLength(1);
    });

    it.each<[string, boolean]>([
      ['outside a gesture', false],
      ['in a gesture, the rest of which the engine makes too', true],
    ])('a failed worker is logged and leaves that table to the engine; new workers take the next one: %s', async (_, inGesture) => {
      const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
      try {
        const { sent, asked, feed, gesture, timers } = workerRig(true);
        gesture.on = inGesture;
        const frames = table(64);
        feed.update(frames, 1, 1);
        await asked[0].answer();
        expect(sent).toEqual([frames]);
        expect(warned.mock.calls.map(String).join()).toMatch(/mip workers could not make the sets of 64 frames.*worker down/);
        let now: readonly Float32Array[] = frames;
        if (inGesture) {
          now = edit(frames, 64);
          feed.update(now, 1, 1);
          timers.advance(gesturePauseMs);
          expect(sent).toEqual([frames, now]);
          gesture.on = false;
        }
        const next = edit(now, 64);
        feed.update(next, 1, 1);
        // The engine's own sets for a table outside the gesture; the one after it goes to new workers.
        expect(asked).toHaveLength(inGesture ? 1 : 2);
        if (inGesture) {
          expect(sent.at(-1)).toBe(next);
          feed.update(edit(next, 64), 1, 1);
          expect(asked).toHaveLength(2);
        }
      } finally {
        warned.mockRestore();
      }
    });
  });
});
