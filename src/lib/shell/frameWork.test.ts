// The scheduler of work per painted frame, on a clock and frames stepped by hand.
import { describe, expect, it } from 'vitest';
import { FrameScheduler, type FrameSource } from './frameWork';

/**
 * Frames and timers stepped by hand: `paint(t)` moves the clock to t, fires the timers due by then (each at its own
 * time, or `early` ms before it), then runs the frame callbacks asked for so far.
 */
function handFrames({ early = 0 } = {}) {
  let now = 0;
  let asked: (() => void)[] = [];
  let timers: { run: () => void; at: number }[] = [];
  let requests = 0;
  const source: FrameSource = {
    now: () => now,
    request: (run) => {
      requests++;
      asked.push(run);
      return run;
    },
    cancel: (handle) => {
      asked = asked.filter((run) => run !== handle);
    },
    setTimer: (run, ms) => {
      const timer = { run, at: now + ms - early };
      timers.push(timer);
      return timer;
    },
    clearTimer: (handle) => {
      timers = timers.filter((timer) => timer !== handle);
    },
  };
  return {
    scheduler: new FrameScheduler(source),
    paint(t: number) {
      for (let due = timers.filter((timer) => timer.at <= t); due.length > 0; due = timers.filter((timer) => timer.at <= t)) {
        const first = due.reduce((a, b) => (b.at < a.at ? b : a));
        timers = timers.filter((timer) => timer !== first);
        now = first.at;
        first.run();
      }
      now = t;
      const runs = asked;
      asked = [];
      for (const run of runs) run();
    },
    get asked() {
      return asked.length;
    },
    get timers() {
      return timers.length;
    },
    get requests() {
      return requests;
    },
  };
}

describe('FrameScheduler', () => {
  it('runs a job at each painted frame while it has work left, its deadline its slice past the frame’s start', () => {
    const frames = handFrames();
    const deadlines: number[] = [];
    let left = 3;
    const job = frames.scheduler.job((deadline) => (deadlines.push(deadline), --left > 0), 6);
    job.request();
    job.request();
    for (const t of [16, 33, 50, 66]) frames.paint(t);
    expect(deadlines).toEqual([22, 39, 56]);
    expect([job.waiting, frames.asked]).toEqual([false, 0]);
  });

  it('serves every waiting job from one frame request', () => {
    const frames = handFrames();
    const ran: string[] = [];
    const a = frames.scheduler.job(() => (ran.push('a'), false));
    const b = frames.scheduler.job(() => (ran.push('b'), ran.length < 3));
    a.request();
    b.request();
    expect(frames.requests).toBe(1);
    frames.paint(16);
    frames.paint(33);
    expect(ran).toEqual(['a', 'b', 'b']);
    expect(frames.requests).toBe(2);
  });

  it.each([
    ['a frame before the time', 0, [99.4], []],
    ['the first frame at the time', 0, [99.4, 100], [100]],
    ['the first frame past it, once', 0, [90, 116.6, 133.3], [116.6]],
    ['its timer firing early: the frame after the time', 1, [99.4, 100.2, 116.9], [100.2]],
  ])('a job asked for no earlier than 100 ms: %s', (_name, early, paints, ranAt) => {
    const frames = handFrames({ early });
    const at: number[] = [];
    const job = frames.scheduler.job(() => (at.push(frames.scheduler.now()), false));
    job.request(100);
    // A later time asked meanwhile leaves the earlier one.
    job.request(150);
    for (const t of paints) frames.paint(t);
    expect(at).toEqual(ranAt);
  });

  it('asks for no frame while the work waits for its time, only once it is due', () => {
    const frames = handFrames();
    const job = frames.scheduler.job(() => false);
    job.request(100);
    for (const t of [16, 33, 50, 66, 83]) frames.paint(t);
    expect([frames.requests, frames.timers]).toEqual([0, 1]);
    frames.paint(100);
    frames.paint(116);
    expect([frames.requests, frames.timers, job.waiting]).toEqual([1, 0, false]);
  });

  it('a cancelled job does not run, and with nothing left waiting no frame is asked for', () => {
    const frames = handFrames();
    let runs = 0;
    const job = frames.scheduler.job(() => (runs++, true));
    job.request();
    frames.paint(16);
    job.cancel();
    frames.paint(33);
    expect([runs, job.waiting, frames.asked]).toEqual([1, false, 0]);
    job.request(200);
    job.cancel();
    frames.paint(250);
    expect([runs, frames.asked, frames.timers]).toEqual([1, 0, 0]);
  });

  it('a job that throws leaves the others running at the next frame', () => {
    const frames = handFrames();
    const ran: number[] = [];
    frames.scheduler
      .job(() => {
        throw new Error('broken');
      })
      .request();
    frames.scheduler.job(() => (ran.push(frames.scheduler.now()), false)).request();
    expect(() => frames.paint(16)).toThrow('broken');
    frames.paint(33);
    expect(ran).toEqual([33]);
  });
});
