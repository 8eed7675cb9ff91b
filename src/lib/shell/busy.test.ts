// Busy tasks: overlapping labels, failing work, and one painted frame before the work starts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { busyTasks, nextPaint, runBusy } from './busy.svelte';

// A deferred piece of work the test finishes when it chooses.
function deferred<T>(): { promise: Promise<T>; resolve: (v: T) => void; reject: (e: unknown) => void } {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const frames: FrameRequestCallback[] = [];

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
});

afterEach(() => {
  vi.unstubAllGlobals();
  frames.length = 0;
});

// Runs the pending frame callbacks, then lets their macrotask pass.
async function paint(): Promise<void> {
  frames.splice(0).forEach((cb) => cb(0));
  await new Promise((ok) => setTimeout(ok, 0));
}

describe('runBusy', () => {
  it('shows the newest label while tasks overlap and vanishes when the last ends', async () => {
    const a = deferred<string>();
    const b = deferred<string>();
    const runA = runBusy('Resizing…', () => a.promise);
    const runB = runBusy('Morphing…', () => b.promise);
    // The first test of the file sees the counter fresh: ids start at 1.
    expect(busyTasks.tasks).toEqual([
      { id: 1, label: 'Resizing…' },
      { id: 2, label: 'Morphing…' },
    ]);
    expect([busyTasks.active, busyTasks.label]).toEqual([true, 'Morphing…']);
    await paint();
    b.resolve('B');
    expect(await runB).toBe('B');
    expect(busyTasks.label).toBe('Resizing…');
    a.resolve('A');
    expect(await runA).toBe('A');
    expect([busyTasks.active, busyTasks.label, busyTasks.tasks]).toEqual([false, '', []]);
  });

  it('removes its task and fails with the work’s own error', async () => {
    await paint();
    const error = new Error('invalid argument: frame size 0');
    const failed = expect(runBusy('Importing…', () => Promise.reject(error))).rejects.toBe(error);
    await paint();
    await failed;
    expect(busyTasks.active).toBe(false);
  });

  it('starts the work only after a frame has been painted', async () => {
    const fn = vi.fn(() => 'done');
    const run = runBusy('Exporting…', fn);
    await new Promise((ok) => setTimeout(ok, 0));
    expect(fn).not.toHaveBeenCalled();
    await paint();
    expect(await run).toBe('done');
    expect(fn).toHaveBeenCalledOnce();
  });
});

describe('nextPaint', () => {
  it('completes one macrotask after the frame callback, not inside it', async () => {
    const order: string[] = [];
    const done = nextPaint().then(() => order.push('resolved'));
    frames.splice(0).forEach((cb) => {
      cb(0);
      order.push('frame');
    });
    await Promise.resolve();
    expect(order).toEqual(['frame']);
    await done;
    expect(order).toEqual(['frame', 'resolved']);
  });
});
