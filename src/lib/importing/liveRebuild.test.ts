// The live rebuild: only the latest request is computed, and a flush never hands out an older result.
import { describe, expect, it } from 'vitest';
import { LiveRebuild } from './liveRebuild';

function rig() {
  const runs: (() => void)[] = [];
  const computed: number[] = [];
  const shown: string[] = [];
  const live = new LiveRebuild(
    (n: number) => {
      computed.push(n);
      return `table ${n}`;
    },
    (r) => shown.push(r),
    (run) => runs.push(run),
  );
  return { live, runs, computed, shown, tick: () => runs.splice(0).forEach((r) => r()) };
}

describe('LiveRebuild', () => {
  it('collapses the requests of one frame into one build of the last', () => {
    const { live, runs, computed, shown, tick } = rig();
    for (const n of [1, 2, 3]) live.request(n);
    expect(runs).toHaveLength(1);
    expect(live.pending).toBe(true);
    tick();
    expect(computed).toEqual([3]);
    expect(shown).toEqual(['table 3']);
    live.request(4);
    tick();
    expect(computed).toEqual([3, 4]);
  });

  it('flushes a pending request at once, and the scheduled run then has nothing to do', () => {
    const { live, computed, tick } = rig();
    live.request(1);
    tick();
    live.request(2);
    expect(live.flush()).toBe('table 2');
    tick();
    expect(computed).toEqual([1, 2]);
    expect(live.flush()).toBe('table 2');
  });

  it('builds nothing once stopped', () => {
    const { live, computed, tick } = rig();
    live.request(1);
    live.stop();
    tick();
    live.request(2);
    tick();
    expect(computed).toEqual([]);
    expect(live.flush()).toBeUndefined();
  });
});
