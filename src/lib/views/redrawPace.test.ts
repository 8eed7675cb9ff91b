// The 3D view's pace for new frames: large changes at most once per interval, small ones and the rest at once.
import { describe, expect, it } from 'vitest';
import { changedFrames, intervalMs, largeChangeFrames, RedrawPace } from './redrawPace';

describe('changedFrames', () => {
  const a = Array.from({ length: 6 }, (_, i) => new Float32Array([i]));
  it.each([
    ['the same list', a, a, 0],
    ['two frames replaced', a, a.map((f, i) => (i === 1 || i === 4 ? new Float32Array([9]) : f)), 2],
    ['a new length', a, a.slice(1), 5],
    ['no list before', undefined, a, 6],
  ])('%s', (_name, before, after, changed) => {
    expect(changedFrames(before, after)).toBe(changed);
  });
});

describe('RedrawPace', () => {
  const large = largeChangeFrames + 1;

  it('a gesture over many frames, a move every 16 ms: one redraw per interval, the waits running to its end', () => {
    const pace = new RedrawPace();
    const drawnAt: number[] = [];
    let pendingUntil = -1;
    for (let t = 0; t <= 400; t += 16) {
      if (pendingUntil >= 0 && t < pendingUntil) continue;
      const wait = pace.delayFor(large, t);
      if (wait === 0) {
        drawnAt.push(t);
        pendingUntil = -1;
      } else pendingUntil = t + wait;
    }
    expect(drawnAt.length).toBeLessThanOrEqual(400 / intervalMs + 1);
    for (let k = 1; k < drawnAt.length; k++) expect(drawnAt[k] - drawnAt[k - 1]).toBeGreaterThanOrEqual(intervalMs);
  });

  it('the last move of a gesture is drawn within the interval: its wait ends there', () => {
    const pace = new RedrawPace();
    expect(pace.delayFor(large, 1000)).toBe(0);
    expect(pace.delayFor(large, 1030)).toBe(intervalMs - 30);
    expect(pace.delayFor(large, 1000 + intervalMs)).toBe(0);
  });

  it.each([
    ['a change of a few frames', largeChangeFrames],
    ['no new frames (the camera, the selection, the playhead)', 0],
  ])('%s draws at once, even right after a large one', (_name, changed) => {
    const pace = new RedrawPace();
    pace.delayFor(large, 0);
    expect(pace.delayFor(changed, 5)).toBe(0);
  });
});
