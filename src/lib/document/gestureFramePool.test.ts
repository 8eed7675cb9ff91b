// A gesture's slabs come back for a later move only when nobody holds a frame of them, no list of them reached
// someone who may keep it, the document's list is the gesture's own and the gesture runs.
import { describe, expect, it } from 'vitest';
import { GestureFramePool, registerFrameHolder, type PoolDocument } from './gestureFramePool';

/** A document the moves install their frames in, as `setFramesLive` would: a new list each time. */
function documentOf(count: number): PoolDocument & { frames: Float32Array[]; inGesture: boolean; kept: Set<readonly Float32Array[]> } {
  const kept = new Set<readonly Float32Array[]>();
  return {
    frames: Array.from({ length: count }, () => new Float32Array(4)),
    inGesture: true,
    kept,
    mayBeKept: (list) => kept.has(list),
  };
}

/** One move: every frame made anew in one room of the pool, filled with `value`, and handed to the document. */
function move(pool: GestureFramePool, doc: ReturnType<typeof documentOf>, value: number): ArrayBufferLike {
  const room = pool.room(doc.frames.length * 4);
  doc.frames = doc.frames.map((_, i) => room.subarray(i * 4, i * 4 + 4).fill(value));
  pool.handed();
  return room.buffer;
}

describe('a gesture’s frame pool', () => {
  it('gives the slab of a move replaced by the next one to the move after', () => {
    const doc = documentOf(3);
    const pool = new GestureFramePool(doc);
    const first = move(pool, doc, 1);
    const second = move(pool, doc, 2);
    expect(move(pool, doc, 3)).toBe(first);
    expect(move(pool, doc, 4)).toBe(second);
    expect(doc.frames.every((f) => f.every((v) => v === 4))).toBe(true);
  });

  it.each<[string, (frames: Float32Array[]) => (doc: ReturnType<typeof documentOf>, pool: GestureFramePool) => void]>([
    [
      'a registered holder keeps one of its frames',
      (frames) => {
        const holder = { heldFrames: () => [[frames[1]]] };
        registerFrameHolder(holder);
        return () => void holder;
      },
    ],
    ['the gesture’s own sources hold one', () => () => {}],
  ])('never gives a slab again while %s', (what, hold) => {
    const doc = documentOf(3);
    let own: Float32Array[] = [];
    const pool = new GestureFramePool(doc, () => own);
    const first = move(pool, doc, 1);
    const kept = doc.frames;
    const keep = hold(kept);
    if (what.startsWith('the gesture')) own = [kept[2]];
    const seen = [first, move(pool, doc, 2), move(pool, doc, 3), move(pool, doc, 4)];
    keep(doc, pool);
    expect(seen.slice(1)).not.toContain(first);
    expect(kept.every((f) => f.every((v) => v === 1))).toBe(true);
  });

  it.each<[string, (doc: ReturnType<typeof documentOf>, pool: GestureFramePool) => void]>([
    ['the document took another list meanwhile', (doc) => (doc.frames = [...doc.frames])],
    ['the live edit ended', (doc) => (doc.inGesture = false)],
    ['the pool was closed', (_, pool) => pool.close()],
  ])('gives new memory from the moment %s', (_, change) => {
    const doc = documentOf(3);
    const pool = new GestureFramePool(doc);
    const first = move(pool, doc, 1);
    const second = move(pool, doc, 2);
    change(doc, pool);
    const later = [move(pool, doc, 3), move(pool, doc, 4), move(pool, doc, 5)];
    expect(later).not.toContain(first);
    expect(later).not.toContain(second);
  });

  it.each<[string, boolean]>([
    ['as the move hands it', true],
    ['after the move handed it (a snapshot, a keeping observer subscribing)', false],
  ])('never gives the slab of a list again once it reached someone who may keep it: %s', (_, atOnce) => {
    const doc = documentOf(3);
    const pool = new GestureFramePool(doc);
    const room = pool.room(12);
    doc.frames = doc.frames.map((_, i) => room.subarray(i * 4, i * 4 + 4).fill(1));
    const kept = doc.frames;
    if (atOnce) doc.kept.add(kept);
    pool.handed();
    if (!atOnce) doc.kept.add(kept);
    const later = [move(pool, doc, 2), move(pool, doc, 3), move(pool, doc, 4)];
    expect(later).not.toContain(room.buffer);
    expect(later[2]).toBe(later[0]);
    expect(kept.every((f) => f.every((v) => v === 1))).toBe(true);
  });

  it('lets a slab go whose buffer was transferred away', () => {
    const doc = documentOf(2);
    const pool = new GestureFramePool(doc);
    const first = move(pool, doc, 1);
    structuredClone(first, { transfer: [first as ArrayBuffer] });
    move(pool, doc, 2);
    const room = pool.room(8);
    expect(room).toHaveLength(8);
    expect(room.buffer).not.toBe(first);
  });
});
