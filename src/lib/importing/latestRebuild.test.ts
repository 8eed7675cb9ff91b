// Coalesced rebuilds: only the latest request is built, and only its result is published.
import { describe, expect, it } from 'vitest';
import { LatestRebuild, type BuildSteps, type Schedule } from './latestRebuild';

/** A schedule the test runs by hand, as the next paint would. */
function manual() {
  const waiting: (() => void)[] = [];
  const schedule: Schedule = (run) => {
    waiting.push(run);
    return () => waiting.splice(waiting.indexOf(run), 1);
  };
  return { schedule, waiting, runAll: () => waiting.splice(0).forEach((run) => run()) };
}

function rebuild() {
  const clock = manual();
  const built: number[] = [];
  const published: [string, number][] = [];
  const latest = new LatestRebuild<number, string>(
    (n) => {
      built.push(n);
      return `table ${n}`;
    },
    (result, input) => published.push([result, input]),
    clock.schedule,
  );
  return { clock, built, published, latest };
}

describe('LatestRebuild', () => {
  it('builds only the last of many requests made before the build runs, once', () => {
    const { clock, built, published, latest } = rebuild();
    for (let n = 1; n <= 5; n++) latest.request(n);
    expect(clock.waiting).toHaveLength(1);
    expect(latest.pending).toBe(true);
    clock.runAll();
    expect(built).toEqual([5]);
    expect(published).toEqual([['table 5', 5]]);
    expect(latest.pending).toBe(false);
  });

  it('builds a waiting request at once on flush, and the scheduled run then builds nothing', () => {
    const { clock, built, latest } = rebuild();
    latest.request(1);
    latest.request(2);
    expect(latest.flush()).toBe('table 2');
    expect(clock.waiting).toHaveLength(0);
    clock.runAll();
    expect(built).toEqual([2]);
    // Nothing waits: flush hands back the latest input's result without building again.
    expect(latest.flush()).toBe('table 2');
    expect(built).toEqual([2]);
  });

  it('schedules again for a request that comes after a build', () => {
    const { clock, built, latest } = rebuild();
    latest.request(1);
    clock.runAll();
    latest.request(2);
    latest.request(3);
    clock.runAll();
    expect(built).toEqual([1, 3]);
  });

  it('builds and publishes nothing after cancel', () => {
    const { clock, built, published, latest } = rebuild();
    latest.request(1);
    latest.cancel();
    clock.runAll();
    expect(latest.flush()).toBeUndefined();
    expect(built).toEqual([]);
    expect(published).toEqual([]);
  });
});

/**
 * A rebuild of steps: building n takes n steps, each logged and 10 ms on a clock of the test's own, in slices of
 * 25 ms, so three steps to a slice.
 */
function sliced() {
  const start = manual();
  const resume = manual();
  let clock = 0;
  const steps: string[] = [];
  const published: [string, number][] = [];
  function* build(n: number): BuildSteps<string> {
    for (let k = 1; k <= n; k++) {
      clock += 10;
      steps.push(`${n}:${k}`);
      yield;
    }
    return `table ${n}`;
  }
  const latest = LatestRebuild.inSlices(build, (result, input) => published.push([result, input]), start.schedule, {
    resume: resume.schedule,
    sliceMs: 25,
    now: () => clock,
  });
  return { start, resume, steps, published, latest };
}

describe('LatestRebuild in slices', () => {
  it('runs a build a slice at a task and publishes once, at its end', () => {
    const { start, resume, steps, published, latest } = sliced();
    latest.request(7);
    start.runAll();
    expect(steps).toEqual(['7:1', '7:2', '7:3']);
    expect(published).toEqual([]);
    expect(latest.pending).toBe(true);
    resume.runAll();
    resume.runAll();
    expect(steps).toHaveLength(7);
    expect(published).toEqual([['table 7', 7]]);
    expect(latest.pending).toBe(false);
    expect(resume.waiting).toHaveLength(0);
  });

  it('drops a build under way for a newer request, which alone is built and published', () => {
    const { start, resume, steps, published, latest } = sliced();
    latest.request(7);
    start.runAll();
    latest.request(5);
    latest.request(4);
    // The old build's next slice is cancelled; the new one starts after the next paint.
    expect(resume.waiting).toHaveLength(0);
    expect(start.waiting).toHaveLength(1);
    start.runAll();
    resume.runAll();
    expect(steps).toEqual(['7:1', '7:2', '7:3', '4:1', '4:2', '4:3', '4:4']);
    expect(published).toEqual([['table 4', 4]]);
  });

  it('finishes the latest request whole on flush, whether waiting or under way, and nothing runs after', () => {
    const { start, resume, steps, published, latest } = sliced();
    latest.request(7);
    start.runAll();
    expect(latest.flush()).toBe('table 7');
    expect(steps).toHaveLength(7);
    latest.request(2);
    expect(latest.flush()).toBe('table 2');
    start.runAll();
    resume.runAll();
    expect(steps).toHaveLength(9);
    expect(published).toEqual([
      ['table 7', 7],
      ['table 2', 2],
    ]);
  });

  it('publishes nothing of a build under way after cancel', () => {
    const { start, resume, published, latest } = sliced();
    latest.request(7);
    start.runAll();
    latest.cancel();
    resume.runAll();
    expect(latest.pending).toBe(false);
    expect(published).toEqual([]);
  });
});
