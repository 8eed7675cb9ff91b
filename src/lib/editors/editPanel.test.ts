// The Edit panel's texts, its enable rules, the busy routine's notices and the slider gesture against the real
// document and the real DSP module.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { TableDocument, type Frame } from '../document/tableDoc';
import { TransitionStore } from '../document/transitions.svelte';
import { applyAttr, dspReady } from '../dsp/dsp';
import {
  amountText,
  canFillAll,
  canFillBetween,
  effectOf,
  FilterGesture,
  filterPhaseEffects,
  framePositionLabel,
  gridKeyHint,
  processButtons,
  runWithNotice,
  scopePhrase,
  selectionCount,
} from './editPanel';

beforeAll(() => dspReady());

/** Frame i is a few harmonics with i in the mix, so filters change every frame and frames differ. */
const richFrame = (i: number, n = 64): Frame =>
  Float32Array.from({ length: n }, (_, t) => {
    const x = (2 * Math.PI * t) / n;
    return Math.sin(x) + 0.5 * Math.sin(3 * x + i) + 0.25 * Math.sin(7 * x);
  });

function docOf(count: number, { rows = 1, layers = 1, keys }: { rows?: number; layers?: number; keys?: number[] } = {}) {
  const doc = new TableDocument();
  const flags = keys ? Array.from({ length: count }, (_, i) => keys.includes(i)) : undefined;
  doc.load(
    'Test',
    Array.from({ length: count }, (_, i) => richFrame(i)),
    flags,
    rows,
    layers,
  );
  return doc;
}

const undoDepth = (doc: TableDocument) => doc.capture().undo.length;

describe('the selection texts', () => {
  it.each([
    { name: 'the fifth frame of a row', count: 64, pick: (d: TableDocument) => d.select(4), scope: 'this frame', header: 'Frame 5' },
    {
      name: 'every frame of a row',
      count: 64,
      pick: (d: TableDocument) => d.selectAll(),
      scope: 'every frame',
      header: 'All 64',
    },
    {
      name: 'three frames of a row',
      count: 64,
      pick: (d: TableDocument) => {
        d.select(2);
        d.selectWith(4, { shiftKey: true });
      },
      scope: 'the 3 selected frames',
      header: '3 frames',
    },
    {
      name: 'cell (3, 2) of a 4 × 4 grid',
      count: 16,
      rows: 4,
      pick: (d: TableDocument) => d.select(6),
      scope: 'this frame',
      header: 'Frame 3, 2',
    },
    {
      name: 'cell (3, 2, 2) of a 4 × 2 × 2 volume',
      count: 16,
      rows: 2,
      layers: 2,
      pick: (d: TableDocument) => d.select(14),
      scope: 'this frame',
      header: 'Frame 3, 2, 2',
    },
    {
      name: '“Select all” on a one-frame table',
      count: 1,
      pick: (d: TableDocument) => d.selectAll(),
      scope: 'this frame',
      header: 'Frame 1',
    },
  ])('$name: “Applies to $scope.” and “$header”', ({ count, rows, layers, pick, scope, header }) => {
    const doc = docOf(count, { rows, layers });
    pick(doc);
    expect(scopePhrase(doc)).toBe(scope);
    expect(selectionCount(doc)).toBe(header);
  });

  it('labels a volume frame by column, row and layer, counted from 1', () => {
    const doc = docOf(24, { rows: 2, layers: 3 });
    expect(framePositionLabel(doc, 23)).toBe('4, 2, 3');
    expect(framePositionLabel(doc, 0)).toBe('1, 1, 1');
  });

  it.each([
    [10, -0.35, 'resonant low-pass 35%'],
    [10, 0.5, 'low-pass 50%'],
    [15, -1, 'comb (every 3rd) 100%'],
    [15, 0.006, 'comb (every 6th) 1%'],
    [12, 0, 'drag to apply'],
  ])('attribute %i at %f reads “%s”', (attribute, amount, text) => {
    expect(amountText(effectOf(attribute), amount)).toBe(text);
  });

  it('offers the six filter and phase effects in menu order', () => {
    expect(filterPhaseEffects.map((e) => `${e.attribute} ${e.label}`)).toEqual([
      '10 Low-pass',
      '11 High-pass',
      '12 Band-pass',
      '15 Comb',
      '13 Dispersion',
      '14 All-pass',
    ]);
  });
});

describe('the keyframe tools', () => {
  it.each([
    { keys: [], between: false },
    { keys: [3], between: false },
    { keys: [3, 4], between: true },
    { keys: [0, 63], between: true },
  ])('“Fill between keyframes” with keys $keys is enabled: $between', ({ keys, between }) => {
    const doc = docOf(64, { rows: 8, keys });
    expect(canFillBetween(doc.keys)).toBe(between);
  });

  it.each([
    { keys: [], fillAll: false },
    { keys: [5], fillAll: false },
    { keys: [5, 6], fillAll: false },
    { keys: [5, 6, 7], fillAll: false },
    { keys: [5, 7], fillAll: true },
    { keys: [0, 1, 63], fillAll: true },
  ])('“Fill all” on a row keyed at $keys is enabled: $fillAll', ({ keys, fillAll }) => {
    const doc = docOf(64, { keys });
    const store = new TransitionStore(doc);
    expect(canFillAll(store.spans)).toBe(fillAll);
  });

  it.each([
    { name: 'one key', count: 64, rows: 8, layers: 1, keys: [0], method: '' },
    { name: 'four corners of a grid', count: 64, rows: 8, layers: 1, keys: [0, 7, 56, 63], method: ' · lattice, bilinear fill' },
    { name: 'a diagonal pair', count: 64, rows: 8, layers: 1, keys: [0, 63], method: ' · scattered, distance-weighted fill' },
    { name: 'two corners of a volume', count: 32, rows: 4, layers: 2, keys: [0, 16], method: ' · lattice, trilinear fill' },
  ])('names the fill for $name', ({ count, rows, layers, keys, method }) => {
    const doc = docOf(count, { rows, layers, keys });
    expect(gridKeyHint(doc)).toBe(
      `Keyframes stay fixed; Fill rebuilds every other frame by morphing between them. Press K or double-click a cell to key it${method}.`,
    );
  });
});

describe('the process buttons', () => {
  it('make one undo step over every target and leave a silent frame silent under Normalize', () => {
    const doc = docOf(4);
    doc.apply([new Float32Array(64), ...doc.frames.slice(1)]);
    doc.selectAll();
    const before = doc.frames;
    const depth = undoDepth(doc);
    const normalize = processButtons.find((p) => p.id === 'normalize')!;
    doc.transformFrame((f) => normalize.run(f, doc.frameSize));
    expect(undoDepth(doc)).toBe(depth + 1);
    expect(Array.from(doc.frames[0])).toEqual(Array.from(new Float32Array(64)));
    for (let i = 1; i < 4; i++) expect(Math.max(...Array.from(doc.frames[i], Math.abs))).toBeCloseTo(1, 5);
    doc.undo();
    expect(doc.frames).toBe(before);
  });

  it('align a frame to a rising zero crossing and clear to frameSize zeros', () => {
    const shifted = Float32Array.from({ length: 64 }, (_, t) => Math.sin((2 * Math.PI * (t + 16)) / 64));
    const aligned = processButtons.find((p) => p.id === 'align')!.run(shifted, 64);
    expect(Math.abs(aligned[0])).toBeLessThan(0.1);
    expect(aligned[1]).toBeGreaterThan(aligned[0]);
    expect(processButtons.find((p) => p.id === 'clear')!.run(shifted, 64)).toEqual(new Float32Array(64));
  });
});

describe('runWithNotice', () => {
  const busy = async <T>(_label: string, fn: () => Promise<T> | T) => fn();

  it.each([
    {
      name: 'a returned text replaces the done text',
      result: 'Mark at least two keyframes',
      done: 'Filled',
      shown: ['Mark at least two keyframes'],
    },
    { name: 'nothing returned shows the done text', result: undefined, done: 'Filled', shown: ['Filled'] },
    { name: 'nothing returned and no done text shows nothing', result: undefined, done: undefined, shown: [] },
  ])('$name', async ({ result, done, shown }) => {
    const notify = vi.fn();
    const labels: string[] = [];
    const runBusy = <T>(label: string, fn: () => Promise<T> | T) => {
      labels.push(label);
      return busy(label, fn);
    };
    await runWithNotice(runBusy, notify, 'Working…', () => result, done);
    expect(labels).toEqual(['Working…']);
    expect(notify.mock.calls.map((c) => c[0])).toEqual(shown);
  });

  it('lets a throw through with no notice', async () => {
    const notify = vi.fn();
    await expect(
      runWithNotice(busy, notify, 'Working…', () => {
        throw new Error('frames must share a length');
      }),
    ).rejects.toThrow('frames must share a length');
    expect(notify).not.toHaveBeenCalled();
  });
});

describe('the filter-and-phase gesture', () => {
  function threeSelected() {
    const doc = docOf(6);
    doc.select(1);
    doc.selectWith(3, { shiftKey: true });
    return doc;
  }

  it('computes every step from the snapshot and commits one undo step', () => {
    const doc = threeSelected();
    const before = doc.frames;
    const depth = undoDepth(doc);
    const gesture = new FilterGesture(doc);
    for (const v of [-0.1, -0.2, -0.35]) {
      gesture.input(v, 10);
      gesture.flush();
    }
    // Live: the snapshot frame under −0.35, not −0.1 then −0.2 then −0.35 piled up.
    expect(Array.from(doc.frames[2])).toEqual(Array.from(applyAttr(before[2], 10, -0.35)));
    expect(undoDepth(doc)).toBe(depth);
    gesture.finish();
    expect(undoDepth(doc)).toBe(depth + 1);
    expect(gesture.amount).toBe(0);
    expect(gesture.active).toBe(false);
    expect(doc.frames[0]).toBe(before[0]);
    expect(doc.frames[4]).toBe(before[4]);
    doc.undo();
    expect(doc.frames).toBe(before);
  });

  it('leaves the same frame objects and no step when it returns to 0 before the release', () => {
    const doc = threeSelected();
    const before = doc.frames;
    const depth = undoDepth(doc);
    const gesture = new FilterGesture(doc);
    gesture.input(0.5, 11);
    gesture.flush();
    expect(doc.frames[1]).not.toBe(before[1]);
    gesture.input(0, 11);
    gesture.finish();
    expect(undoDepth(doc)).toBe(depth);
    for (let i = 0; i < 6; i++) expect(doc.frames[i]).toBe(before[i]);
    expect(doc.canRedo).toBe(false);
  });

  it('adds a second gesture to what the first left, one step each', () => {
    const doc = threeSelected();
    const before = doc.frames;
    const depth = undoDepth(doc);
    const gesture = new FilterGesture(doc);
    gesture.input(0.3, 13);
    gesture.finish();
    const afterFirst = doc.frames;
    gesture.input(0.3, 13);
    gesture.finish();
    expect(undoDepth(doc)).toBe(depth + 2);
    expect(Array.from(doc.frames[3])).toEqual(Array.from(applyAttr(applyAttr(before[3], 13, 0.3), 13, 0.3)));
    doc.undo();
    expect(doc.frames).toBe(afterFirst);
  });

  it('computes only the latest of the inputs between two flushes', () => {
    const doc = threeSelected();
    const apply = vi.fn((frame: Frame, attribute: number, amount: number) => applyAttr(frame, attribute, amount));
    const gesture = new FilterGesture(doc, apply);
    for (const v of [0.1, 0.2, 0.3, 0.4]) gesture.input(v, 12);
    gesture.flush();
    gesture.finish();
    expect(apply.mock.calls.map((c) => c[2])).toEqual([0.4, 0.4, 0.4]);
  });

  it('spreads a flush past its deadline over the next ones, each frame at the latest value, and the end completes it', () => {
    const doc = docOf(6);
    doc.selectAll();
    const before = doc.frames;
    const depth = undoDepth(doc);
    // Each filter takes 1 ms on the gesture's clock: a 2 ms deadline stops after the second frame.
    let now = 0;
    const apply = vi.fn((frame: Frame, attribute: number, amount: number) => {
      now += 1;
      return applyAttr(frame, attribute, amount);
    });
    const gesture = new FilterGesture(doc, apply, () => now);
    const shown = (v: number) => doc.frames.map((f, i) => Array.from(f).join() === Array.from(applyAttr(before[i], 10, v)).join());

    gesture.input(0.2, 10);
    expect(gesture.flush(now + 2)).toBe(true);
    expect(shown(0.2)).toEqual([true, true, false, false, false, false]);
    // A new value goes on from where the last flush stopped, so the frames not yet shown are not starved.
    gesture.input(0.4, 10);
    expect(gesture.flush(now + 2)).toBe(true);
    expect(shown(0.4)).toEqual([false, false, true, true, false, false]);
    expect(undoDepth(doc)).toBe(depth);

    gesture.finish();
    expect(shown(0.4)).toEqual([true, true, true, true, true, true]);
    expect(apply.mock.calls.map((c) => c[2])).toEqual([0.2, 0.2, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4]);
    expect(undoDepth(doc)).toBe(depth + 1);
    doc.undo();
    expect(doc.frames).toBe(before);
  });

  it('ends a gesture whose release never came as the change event would (a keyboard step commits 1 %)', () => {
    const doc = threeSelected();
    const depth = undoDepth(doc);
    const gesture = new FilterGesture(doc);
    gesture.input(0.01, 14);
    gesture.finish();
    expect(undoDepth(doc)).toBe(depth + 1);
    // A finish without a gesture (the change after a blur already ended it) changes nothing.
    gesture.finish();
    expect(undoDepth(doc)).toBe(depth + 1);
  });

  it('ends without a step when the table is replaced under it, and the next gesture works on the new one', () => {
    const doc = threeSelected();
    const gesture = new FilterGesture(doc);
    gesture.input(0.4, 10);
    gesture.flush();
    const next = [richFrame(9), richFrame(8)];
    doc.load('Host', next);
    gesture.input(0.6, 10);
    gesture.flush();
    expect(gesture.active).toBe(true);
    gesture.finish();
    expect(doc.frames).toEqual(next);
    expect(doc.frames[0]).toBe(next[0]);
    expect(undoDepth(doc)).toBe(0);
    expect(gesture.active).toBe(false);
    gesture.input(0.5, 10);
    gesture.finish();
    expect(doc.frames[0]).not.toBe(next[0]);
    expect(doc.frames[1]).toBe(next[1]);
    expect(undoDepth(doc)).toBe(1);
  });

  it('a command under it ends it as its change would, with the latest value, and later inputs write nothing', () => {
    const doc = threeSelected();
    const before = doc.frames;
    const gesture = new FilterGesture(doc);
    gesture.input(0.3, 10);
    gesture.flush();
    // Not yet shown: the command still finds it in the step.
    gesture.input(0.4, 10);
    doc.toggleKey(doc.selected);
    expect(undoDepth(doc)).toBe(2);
    const after = doc.frames;
    expect(Array.from(after[2])).toEqual(Array.from(applyAttr(before[2], 10, 0.4)));
    gesture.input(0.9, 10);
    gesture.flush();
    expect(doc.frames).toBe(after);
    expect(gesture.active).toBe(true);
    gesture.finish();
    expect([doc.frames, undoDepth(doc), gesture.active]).toEqual([after, 2, false]);
    doc.undo();
    doc.undo();
    expect(doc.frames).toBe(before);
  });

  it('refuses to start while another gesture runs', () => {
    const doc = threeSelected();
    const frames = doc.frames;
    doc.begin(() => doc.end());
    const gesture = new FilterGesture(doc);
    expect(gesture.input(0.5, 10)).toBe(false);
    gesture.flush();
    gesture.finish();
    expect([doc.frames, doc.inGesture, gesture.active]).toEqual([frames, true, false]);
  });
});
