// The table feed: which document changes reach the engine at once and which wait for the gesture to pause.
import { describe, expect, it } from 'vitest';
import { liveFrameLimit } from './mipCache';
import { gesturePauseMs, TableFeed, type FeedTimers } from './tableFeed';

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
    { setTable: (frames, rows = 1, layers = 1) => void sent.push({ frames, rows, layers }) },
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
});
