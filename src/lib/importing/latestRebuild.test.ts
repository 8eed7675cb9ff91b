// Coalesced rebuilds: only the latest request is built, and only its result is published.
import { describe, expect, it } from 'vitest';
import { LatestRebuild, type Schedule } from './latestRebuild';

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
