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

  it.each([
    // After a large redraw two slices of 8 stay small, the third is large again: three redraws an interval.
    ['a slice of 8 frames each painted frame', 8, 3 * (400 / intervalMs + 1)],
    ['the whole table each painted frame', 1024, 400 / intervalMs + 1],
    // Always the same frame: every move is drawn at once.
    ['one frame, as a pencil stroke', 1, 25],
  ])('a list rewritten by %s: changes counted since the last large redraw', (_name, slice, most) => {
    const pace = new RedrawPace();
    let list = Array.from({ length: 1024 }, () => ({}));
    expect(pace.delayForList(list, 0)).toBe(0);
    const drawnAt: number[] = [];
    let waitingUntil = -Infinity;
    for (let t = 16, at = 0; t <= 16 * 25; t += 16) {
      list = [...list];
      for (let k = 0; k < slice; k++, at = (at + 1) % (slice === 1 ? 1 : list.length)) list[at] = {};
      if (t < waitingUntil) continue;
      if (waitingUntil > -Infinity) {
        pace.drawWaited(t, list);
        waitingUntil = -Infinity;
        drawnAt.push(t);
        continue;
      }
      const wait = pace.delayForList(list, t);
      if (wait === 0) drawnAt.push(t);
      else waitingUntil = t + wait;
    }
    // 25 moves in 400 ms.
    expect(drawnAt.length).toBeLessThanOrEqual(most);
    if (slice === 1) expect(drawnAt.length).toBe(25);
  });

  it('the last move of a gesture is drawn within the interval: its wait ends there', () => {
    const pace = new RedrawPace();
    expect(pace.delayFor(large, 1000)).toBe(0);
    expect(pace.delayFor(large, 1030)).toBe(intervalMs - 30);
    expect(pace.delayFor(large, 1000 + intervalMs)).toBe(0);
  });

  /**
   * The 3D view's use of the pace over a gesture that brings many new frames at every move: a move while a redraw
   * waits only makes it show the newer frames; the waiting redraw is made when its timer fires, at the time
   * `fire` gives for a timer set at `t` for `wait` ms.
   */
  function gesture(moves: number[], fire: (t: number, wait: number) => number) {
    const pace = new RedrawPace();
    const drawnAt: number[] = [];
    let timerAt: number | undefined;
    let shown = -1;
    let latest = -1;
    const runTimer = () => {
      const at = timerAt!;
      timerAt = undefined;
      pace.drawWaited(at);
      drawnAt.push(at);
      shown = latest;
    };
    moves.forEach((t, move) => {
      if (timerAt !== undefined && timerAt <= t) runTimer();
      latest = move;
      if (timerAt !== undefined) return;
      const wait = pace.delayFor(large, t);
      if (wait > 0) timerAt = fire(t, wait);
      else {
        drawnAt.push(t);
        shown = move;
      }
    });
    if (timerAt !== undefined) runTimer();
    return { drawnAt, lastShown: shown === moves.length - 1 };
  }

  // A move on every frame of a 60 Hz display for two seconds: waits of fractional milliseconds.
  const moves = Array.from({ length: 120 }, (_, k) => k * (1000 / 60));
  it.each<[string, (t: number, wait: number) => number]>([
    ['on time', (t, wait) => t + wait],
    ['after its delay cut to whole milliseconds', (t, wait) => t + Math.trunc(wait)],
    ['a millisecond early', (t, wait) => t + wait - 1],
    ['late, on a busy page', (t, wait) => t + wait + 30],
  ])('a redraw whose timer fires %s holds the next one off for a whole interval', (_name, fire) => {
    const { drawnAt, lastShown } = gesture(moves, fire);
    // A timer may fire up to 1 ms before its wait ends: the redraw it makes is that much early, never more.
    const gaps = drawnAt.slice(1).map((t, k) => t - drawnAt[k]);
    expect(Math.min(...gaps), `redraws at ${drawnAt.map((t) => t.toFixed(1)).join(', ')}`).toBeGreaterThanOrEqual(intervalMs - 1);
    expect(drawnAt.length).toBeLessThanOrEqual(Math.ceil(moves.at(-1)! / intervalMs) + 1);
    expect(lastShown).toBe(true);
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
