// The table document driven through sequences of operations: commits, history, gestures, selection, resizing,
// whole-table replacement and what its observers see.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { TableDocument, type DocumentSnapshot, type Frame, type TableState } from './tableDoc';

beforeAll(() => dspReady());

/** Frames tagged by a constant value: a linear morph of two is the same morph of their values. */
const level = (v: number, n = 4): Frame => new Float32Array(n).fill(v);
const ramp = (count: number, n = 4) => Array.from({ length: count }, (_, i) => level(i, n));
const values = (frames: readonly Frame[]) => frames.map((f) => f[0]);
const flagsAt = (count: number, keyed: number[]) => Array.from({ length: count }, (_, i) => keyed.includes(i));

function loaded(count: number, rows = 1, layers = 1, keys?: boolean[]): TableDocument {
  const doc = new TableDocument();
  doc.load('Test', ramp(count), keys, rows, layers);
  return doc;
}

const undoDepth = (doc: TableDocument) => doc.capture().undo.length;
const redoDepth = (doc: TableDocument) => doc.capture().redo.length;

/** Everything an observer could see, plus the history depths, for checks that nothing moved. */
function observed(doc: TableDocument) {
  return { state: doc.state, undo: undoDepth(doc), redo: redoDepth(doc), snapshot: doc.capture() };
}

function expectUnchanged(doc: TableDocument, before: ReturnType<typeof observed>) {
  const now = observed(doc);
  expect(now.state).toBe(before.state);
  expect(now.undo).toBe(before.undo);
  expect(now.redo).toBe(before.redo);
  for (const key of Object.keys(before.snapshot) as (keyof DocumentSnapshot)[]) {
    if (key === 'undo' || key === 'redo') continue;
    expect(now.snapshot[key], key).toBe(before.snapshot[key]);
  }
}

/** Counts notifications of the whole document and checks each one shows a consistent table. */
function watch(doc: TableDocument) {
  const seen: TableState[] = [];
  const stop = doc.subscribe((state) => {
    seen.push(state);
    expect(state.frames.length % (state.rows * state.layers)).toBe(0);
    expect(state.keys.length).toBe(state.frames.length);
    expect(state.cols * state.rows * state.layers).toBe(state.frames.length);
    expect(doc.frames).toBe(state.frames);
  });
  seen.length = 0;
  return { seen, stop };
}

describe('apply', () => {
  it('refuses what it cannot take and leaves everything as it was', () => {
    const doc = loaded(10);
    doc.toggleKey(2);
    doc.select(4);
    doc.selectWith(6, { shiftKey: true });
    const before = observed(doc);
    const { seen } = watch(doc);
    doc.apply([]);
    expect(() => doc.apply(ramp(10), { rows: 3 })).toThrow("10 frames don't fill 3 rows × 1 layers");
    expect(() => doc.apply(ramp(12), { rows: 2, layers: 4 })).toThrow("12 frames don't fill 2 rows × 4 layers");
    expect(() => doc.apply(ramp(10), { rows: 2.5 })).toThrow("10 frames don't fill 2.5 rows × 1 layers");
    expect(() => doc.apply(ramp(10), { layers: 0 })).toThrow("10 frames don't fill 1 rows × 0 layers");
    expectUnchanged(doc, before);
    expect(seen).toHaveLength(0);
  });

  it('commits one step with flags by index, the selection kept only while the count stays', () => {
    const doc = loaded(6, 1, 1, flagsAt(6, [1, 5]));
    doc.select(5);
    doc.selectWith(3, { ctrlKey: true });
    const selection = doc.selection;
    doc.apply(ramp(6), { rows: 2 });
    expect(doc.selection).toBe(selection);
    expect([doc.rows, doc.cols, doc.dirty, doc.canUndo, undoDepth(doc)]).toEqual([2, 3, true, true, 1]);
    doc.apply(ramp(4, 8), { rows: 1 });
    expect(doc.keys).toEqual([false, true, false, false]);
    expect(doc.selection.size).toBe(0);
    expect([doc.selected, doc.frameSize]).toEqual([3, 8]);
    doc.apply(ramp(7), { keys: flagsAt(7, [6]), frameSize: 4, selected: 99 });
    expect(doc.keys).toEqual(flagsAt(7, [6]));
    expect(doc.selected).toBe(6);
  });
});

describe('history', () => {
  it('keeps the last 100 of 101 commits', () => {
    const doc = loaded(2);
    const states: (readonly Frame[])[] = [doc.frames];
    for (let k = 1; k <= 101; k++) {
      doc.setFrame(0, level(100 + k));
      states.push(doc.frames);
    }
    expect(undoDepth(doc)).toBe(100);
    let undone = 0;
    while (doc.canUndo) {
      doc.undo();
      undone++;
      expect(doc.frames).toBe(states[101 - undone]);
    }
    expect(undone).toBe(100);
    // The table as loaded is out of reach: the oldest step left restores the first commit.
    expect(doc.frames).toBe(states[1]);
    expect(redoDepth(doc)).toBe(100);
    while (doc.canRedo) doc.redo();
    expect(doc.frames).toBe(states[101]);
    expect(undoDepth(doc) + redoDepth(doc)).toBe(100);
  });

  it('empties redo on a commit after undo and restores shape, size and current frame', () => {
    const doc = loaded(8);
    doc.select(6);
    const row = doc.frames;
    doc.resize(2, 2, false);
    expect([doc.frameCount, doc.rows, doc.selected]).toEqual([4, 2, 0]);
    doc.selectAll();
    doc.undo();
    expect(doc.frames).toBe(row);
    expect([doc.rows, doc.selected, doc.selection.size, doc.canRedo]).toEqual([1, 6, 0, true]);
    doc.redo();
    expect([doc.frameCount, doc.rows, doc.selected]).toEqual([4, 2, 0]);
    doc.undo();
    doc.setFrame(1, level(9));
    expect([doc.canRedo, redoDepth(doc)]).toEqual([false, 0]);
    doc.redo();
    expect(doc.frames[1][0]).toBe(9);
  });

  it('leaves dirty set after undoing back to the saved table, and fresh, name and origin alone', () => {
    const doc = loaded(4);
    doc.fresh = true;
    doc.setFrame(0, level(7));
    expect(doc.fresh).toBe(false);
    doc.markSaved({ rootId: 'r', path: '/a.wav' });
    expect([doc.dirty, doc.canUndo]).toEqual([false, true]);
    doc.setFrame(1, level(8));
    doc.name = 'Renamed';
    doc.undo();
    expect(doc.dirty).toBe(true);
    doc.fresh = true;
    doc.undo();
    expect([doc.dirty, doc.fresh, doc.name]).toEqual([true, true, 'Renamed']);
    expect(doc.origin).toEqual({ rootId: 'r', path: '/a.wav' });
  });

  it('never lets targets name a frame beyond a table shrunk by undo', () => {
    const doc = loaded(4);
    doc.insert(4, ramp(4));
    doc.selectAll();
    doc.undo();
    expect(doc.targets.every((i) => i < doc.frameCount)).toBe(true);
    expect(doc.selected).toBeLessThan(4);
  });
});

describe('live gestures', () => {
  it('make one step of several edits, taken from the first begin', () => {
    const doc = loaded(4);
    const before = doc.frames;
    doc.begin();
    doc.setFramesLive(new Map([[0, level(10)]]));
    doc.begin();
    doc.setFramesLive(
      new Map([
        [1, level(11)],
        [2, level(12)],
      ]),
    );
    doc.setFrameLive(3, level(13));
    doc.setFramesLive(new Map([[0, level(20)]]));
    expect([doc.canUndo, doc.dirty]).toEqual([false, false]);
    expect(before.map((f) => f[0])).toEqual([0, 1, 2, 3]);
    doc.end();
    expect(undoDepth(doc)).toBe(1);
    expect(doc.dirty).toBe(true);
    expect(values(doc.frames)).toEqual([20, 11, 12, 13]);
    doc.undo();
    expect(doc.frames).toBe(before);
    doc.end();
    expect(undoDepth(doc)).toBe(0);
  });

  it('leave the frames and no step when discarded', () => {
    const doc = loaded(4);
    doc.begin();
    doc.setFrameLive(2, level(9));
    doc.discard();
    doc.end();
    expect([undoDepth(doc), doc.dirty, doc.frames[2][0]]).toEqual([0, false, 9]);
  });

  /** The exact state undo and redo put back, for comparing steps. */
  const exact = (doc: TableDocument) => ({
    values: values(doc.frames),
    lengths: doc.frames.map((f) => f.length),
    keys: doc.keys,
    frameSize: doc.frameSize,
    selected: doc.selected,
  });

  function expectSound(doc: TableDocument): void {
    expect(doc.frames.every((f) => f.length === doc.frameSize)).toBe(true);
    expect(doc.keys.length).toBe(doc.frameCount);
    expect(doc.selected).toBeGreaterThanOrEqual(0);
    expect(doc.selected).toBeLessThan(doc.frameCount);
    expect([...doc.selection].every((i) => i >= 0 && i < doc.frameCount)).toBe(true);
  }

  // prettier-ignore
  const commands: [string, (doc: TableDocument) => void, number][] = [
    ['undo', (d) => d.undo(), 0],
    ['redo', (d) => d.redo(), 1],
    ['remove', (d) => d.remove(d.selected), 2],
    ['duplicate', (d) => d.duplicate(d.selected), 2],
    ['toggleKey', (d) => d.toggleKey(d.selected), 2],
    ['resampleTo', (d) => d.resampleTo(8), 2],
    ['resize', (d) => d.resize(2, 2, false), 2],
    ['transformFrame', (d) => d.transformFrame((f) => f.map((v) => -v)), 2],
    ['apply', (d) => d.apply(ramp(6)), 2],
    ['select', (d) => d.select(0), 1],
    ['selectWith', (d) => d.selectWith(0, { shiftKey: true }), 1],
    ['selectAll', (d) => d.selectAll(), 1],
    ['selectLine', (d) => d.selectLine('col', 1), 1],
    ['selectLayer', (d) => d.selectLayer(0), 1],
    ['another gesture begun', (d) => d.begin(() => d.end()), 1],
  ];
  it.each(commands)('%s ends a live gesture first, as one step, and then acts on its result', (_name, command, steps) => {
    const doc = loaded(4);
    doc.select(3);
    // A redo entry, which the gesture's step empties as any commit does.
    doc.setFrame(0, level(7));
    doc.undo();
    const before = exact(doc);
    const seen: number[][] = [];
    doc.begin(() => {
      seen.push(values(doc.frames));
      doc.end();
    });
    doc.setFrameLive(3, level(9));
    command(doc);
    // The ender ran once, before the command changed anything, and no later command calls it again.
    expect(seen).toEqual([[0, 1, 2, 9]]);
    doc.discard();
    doc.select(doc.selected);
    expect(seen).toHaveLength(1);
    expect(undoDepth(doc)).toBe(steps);
    expectSound(doc);
    // Every step undoes and redoes exactly; the gesture's own step lies just under the command's, and under it
    // the table from before the gesture.
    const states = [exact(doc)];
    while (doc.canUndo) {
      doc.undo();
      expectSound(doc);
      states.push(exact(doc));
    }
    if (steps > 0) expect(states[steps - 1].values).toEqual([0, 1, 2, 9]);
    expect(states.at(-1)).toEqual(before);
    for (let k = states.length - 2; k >= 0; k--) {
      doc.redo();
      expect(exact(doc)).toEqual(states[k]);
    }
  });

  it('undo in the middle of a gesture undoes the gesture so far, and redo brings it back', () => {
    const doc = loaded(3);
    const start = doc.frames;
    doc.begin(() => doc.end());
    doc.setFrameLive(1, level(9));
    doc.undo();
    expect([doc.frames, undoDepth(doc), redoDepth(doc), doc.inGesture]).toEqual([start, 0, 1, false]);
    doc.redo();
    expect(values(doc.frames)).toEqual([0, 9, 2]);
  });

  it.each([
    ['changed the table', true, 1],
    ['changed nothing', false, 0],
  ])('records a gesture without an ender, or whose ender fails, when it %s', (_name, write, steps) => {
    const doc = loaded(3);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const ender of [
      undefined,
      () => {},
      () => {
        throw new Error('lost');
      },
    ]) {
      doc.load('Test', ramp(3));
      doc.begin(ender);
      if (write) doc.setFrameLive(1, level(9));
      doc.select(2);
      expect([doc.inGesture, undoDepth(doc), doc.dirty]).toEqual([false, steps, write]);
    }
    errors.mockRestore();
  });

  it.each([
    ['load', (d: TableDocument) => d.load('Next', ramp(2))],
    ['restore', (d: TableDocument) => d.restore({ ...d.capture(), frames: ramp(2), keys: [false, false] })],
  ])('%s ends a live gesture before its hook, which sees the gesture as unsaved work', (_name, replace) => {
    const doc = loaded(3);
    doc.markSaved({ rootId: 'r', path: 'a.wav' });
    const hook: unknown[] = [];
    doc.beforeReplace = () => hook.push([doc.dirty, undoDepth(doc), values(doc.frames)]);
    doc.begin(() => doc.end());
    doc.setFrameLive(1, level(9));
    replace(doc);
    expect(hook).toEqual([[true, 1, [0, 9, 2]]]);
    expect(doc.inGesture).toBe(false);
    expect(values(doc.frames)).toEqual([0, 1]);
  });
});

describe('edit operations', () => {
  it('toggleKey records a step without a new frame list', () => {
    const doc = loaded(5);
    const frames = doc.frames;
    let frameNotes = 0;
    let keyNotes = 0;
    doc.field('frames').subscribe(() => frameNotes++);
    doc.field('keys').subscribe(() => keyNotes++);
    doc.toggleKey(3);
    expect(doc.frames).toBe(frames);
    expect(doc.keys).toEqual(flagsAt(5, [3]));
    expect([undoDepth(doc), doc.dirty, frameNotes, keyNotes]).toEqual([1, true, 1, 2]);
    doc.clearKeys();
    expect(doc.keys).toEqual(flagsAt(5, []));
    expect(doc.frames).toBe(frames);
  });

  it.each([
    { name: 'one row', cols: 6, rows: 1, layers: 1, keys: [2], corners: [0, 2, 5] },
    { name: '4 × 4 × 2 volume', cols: 4, rows: 4, layers: 2, keys: [5], corners: [0, 3, 5, 12, 15, 16, 19, 28, 31] },
    { name: '3 × 1 × 2 volume', cols: 3, rows: 1, layers: 2, keys: [], corners: [0, 2, 3, 5] },
  ])('keyCorners keys the corners of $name and keeps the keys set', ({ cols, rows, layers, keys, corners }) => {
    const count = cols * rows * layers;
    const doc = loaded(count, rows, layers, flagsAt(count, keys));
    const frames = doc.frames;
    doc.keyCorners();
    expect(doc.keys).toEqual(flagsAt(count, corners));
    expect(doc.frames).toBe(frames);
  });

  it('edits the order of a row: insert, duplicate, remove, move, reverse', () => {
    const doc = loaded(4, 1, 1, flagsAt(4, [1]));
    doc.insert(1, [level(10), level(11)]);
    expect(values(doc.frames)).toEqual([0, 10, 11, 1, 2, 3]);
    expect(doc.keys).toEqual(flagsAt(6, [3]));
    expect(doc.selected).toBe(1);
    doc.insert(6, [level(12)], false);
    expect([values(doc.frames).at(-1), doc.selected]).toEqual([12, 1]);

    doc.duplicate(3);
    expect(doc.frames[4]).not.toBe(doc.frames[3]);
    expect(Array.from(doc.frames[4])).toEqual(Array.from(doc.frames[3]));
    expect([doc.keys[4], doc.selected]).toEqual([true, 4]);

    doc.move(4, 0);
    expect(values(doc.frames)).toEqual([1, 0, 10, 11, 1, 2, 3, 12]);
    expect(doc.keys).toEqual(flagsAt(8, [0, 4]));
    expect(doc.selected).toBe(0);

    doc.remove(7);
    expect([doc.frameCount, doc.selected]).toEqual([7, 6]);
    doc.select(2);
    doc.reverseOrder();
    expect(values(doc.frames)).toEqual([3, 2, 1, 11, 10, 0, 1]);
    expect(doc.keys).toEqual(flagsAt(7, [2, 6]));
    expect(doc.selected).toBe(4);
  });

  it('reverseOrder with frame 2 of 10 current makes frame 7 current', () => {
    const doc = loaded(10);
    doc.select(2);
    doc.reverseOrder();
    expect(doc.selected).toBe(7);
  });

  it.each([
    { name: 'remove on one frame', count: 1, rows: 1, run: (d: TableDocument) => d.remove(0) },
    { name: 'move onto itself', count: 4, rows: 1, run: (d: TableDocument) => d.move(2, 2) },
    { name: 'move outside', count: 4, rows: 1, run: (d: TableDocument) => d.move(1, 4) },
    { name: 'insert on a grid', count: 64, rows: 8, run: (d: TableDocument) => d.insert(0, [level(1)]) },
    { name: 'duplicate on a grid', count: 64, rows: 8, run: (d: TableDocument) => d.duplicate(3) },
    { name: 'remove on a grid', count: 64, rows: 8, run: (d: TableDocument) => d.remove(3) },
    { name: 'move on a grid', count: 64, rows: 8, run: (d: TableDocument) => d.move(3, 5) },
    { name: 'reverseOrder on a grid', count: 64, rows: 8, run: (d: TableDocument) => d.reverseOrder() },
    { name: 'resampleTo the current size', count: 4, rows: 1, run: (d: TableDocument) => d.resampleTo(4) },
    { name: 'resize to the current shape', count: 64, rows: 8, run: (d: TableDocument) => d.resize(8, 8, false) },
    { name: 'end without begin', count: 4, rows: 1, run: (d: TableDocument) => d.end() },
    { name: 'undo with nothing to undo', count: 4, rows: 1, run: (d: TableDocument) => d.undo() },
    { name: 'redo with nothing to redo', count: 4, rows: 1, run: (d: TableDocument) => d.redo() },
  ])('does nothing for $name', ({ count, rows, run }) => {
    const doc = loaded(count, rows);
    const before = observed(doc);
    const { seen } = watch(doc);
    const result = run(doc);
    expect(result).toBeUndefined();
    expectUnchanged(doc, before);
    expect(seen).toHaveLength(0);
  });

  it('transformFrame works on every target from its own frame', () => {
    const doc = loaded(6);
    doc.select(1);
    doc.selectWith(4, { ctrlKey: true });
    const before = doc.frames;
    doc.transformFrame((frame, i) => frame.map((v) => v * 10 + i));
    expect(values(doc.frames)).toEqual([0, 11, 2, 3, 44, 5]);
    expect(doc.frames[0]).toBe(before[0]);
    expect(undoDepth(doc)).toBe(1);
  });

  it('transform cuts the output into whole frames and refuses one that does not fill the shape', () => {
    const doc = loaded(4, 2);
    doc.transform((flat) => flat.map((v) => -v));
    expect(values(doc.frames)).toEqual([-0, -1, -2, -3]);
    doc.transform((flat) => new Float32Array([...flat, 1]), 2);
    expect([doc.frameCount, doc.frameSize, doc.rows]).toEqual([8, 2, 2]);
    const before = observed(doc);
    expect(() => doc.transform((flat) => flat.slice(0, 6))).toThrow("3 frames don't fill 2 rows × 1 layers");
    doc.transform(() => new Float32Array(1));
    expectUnchanged(doc, before);
  });

  it('resampleTo changes the frame size and keeps count and keys', () => {
    const doc = loaded(3, 1, 1, flagsAt(3, [1]));
    doc.resampleTo(8);
    expect([doc.frameCount, doc.frameSize, doc.frames[2].length]).toEqual([3, 8, 8]);
    expect(doc.keys).toEqual(flagsAt(3, [1]));
    // A constant frame keeps its level at any size.
    expect(Array.from(doc.frames[2]).every((v) => Math.abs(v - 2) < 1e-5)).toBe(true);
  });
});

describe('selection', () => {
  type Step = { op: string; args: unknown[] };
  type SelectionCase = {
    name: string;
    count: number;
    rows: number;
    layers?: number;
    steps: Step[];
    selected: number;
    selection: number[];
  };
  const run = (doc: TableDocument, { op, args }: Step) => (doc as unknown as Record<string, (...a: unknown[]) => void>)[op](...args);

  it.each([
    { name: 'select clamps below', count: 64, rows: 1, steps: [{ op: 'select', args: [-5] }], selected: 0, selection: [] },
    {
      name: 'select clamps above',
      count: 64,
      rows: 1,
      steps: [{ op: 'select', args: [1000] }],
      selected: 63,
      selection: [],
    },
    {
      name: 'shift makes a range',
      count: 10,
      rows: 1,
      steps: [
        { op: 'select', args: [3] },
        { op: 'selectWith', args: [6, { shiftKey: true }] },
      ],
      selected: 3,
      selection: [3, 4, 5, 6],
    },
    {
      name: 'control removes another frame',
      count: 10,
      rows: 1,
      steps: [
        { op: 'select', args: [3] },
        { op: 'selectWith', args: [6, { shiftKey: true }] },
        { op: 'selectWith', args: [5, { ctrlKey: true }] },
      ],
      selected: 3,
      selection: [3, 4, 6],
    },
    {
      name: 'meta on the current frame keeps it',
      count: 10,
      rows: 1,
      steps: [
        { op: 'select', args: [3] },
        { op: 'selectWith', args: [6, { shiftKey: true }] },
        { op: 'selectWith', args: [3, { metaKey: true }] },
      ],
      selected: 3,
      selection: [3, 4, 5, 6],
    },
    {
      name: 'control adds the current frame with the clicked one',
      count: 10,
      rows: 1,
      steps: [
        { op: 'select', args: [2] },
        { op: 'selectWith', args: [8, { ctrlKey: true }] },
      ],
      selected: 2,
      selection: [2, 8],
    },
    {
      name: 'a plain click selects alone',
      count: 10,
      rows: 1,
      steps: [
        { op: 'selectAll', args: [] },
        { op: 'selectWith', args: [4, {}] },
      ],
      selected: 4,
      selection: [],
    },
    {
      name: 'shift over rows keeps the current frame',
      count: 64,
      rows: 8,
      steps: [
        { op: 'select', args: [19] },
        { op: 'selectLine', args: ['row', 5, { shiftKey: true }] },
      ],
      selected: 19,
      selection: Array.from({ length: 32 }, (_, k) => 16 + k),
    },
    {
      name: 'shift and control over selected rows empties the selection',
      count: 64,
      rows: 8,
      steps: [
        { op: 'select', args: [19] },
        { op: 'selectLine', args: ['row', 5, { shiftKey: true }] },
        { op: 'selectLine', args: ['row', 5, { shiftKey: true, ctrlKey: true }] },
      ],
      selected: 19,
      selection: [],
    },
    {
      name: 'a column elsewhere moves the current frame to its top',
      count: 16,
      rows: 4,
      steps: [
        { op: 'select', args: [5] },
        { op: 'selectLine', args: ['col', 3] },
      ],
      selected: 3,
      selection: [3, 7, 11, 15],
    },
    {
      name: 'control adds a column to the targets',
      count: 16,
      rows: 4,
      steps: [
        { op: 'select', args: [5] },
        { op: 'selectLine', args: ['col', 3, { metaKey: true }] },
      ],
      selected: 5,
      selection: [3, 5, 7, 11, 15],
    },
    {
      name: 'a layer of a volume',
      count: 18,
      rows: 3,
      layers: 2,
      steps: [{ op: 'selectLine', args: ['layer', 1] }],
      selected: 9,
      selection: [9, 10, 11, 12, 13, 14, 15, 16, 17],
    },
    ...[
      { op: 'selectLine', args: ['row', 9] },
      { op: 'selectLine', args: ['row', 4, { shiftKey: true }] },
      { op: 'selectLine', args: ['col', -1, { ctrlKey: true }] },
      { op: 'selectLine', args: ['layer', 2] },
      { op: 'selectLine', args: ['row', 1.5] },
      { op: 'selectWith', args: [-3, { ctrlKey: true }] },
      { op: 'selectWith', args: [-3, { shiftKey: true }] },
      { op: 'selectWith', args: [32, { metaKey: true }] },
    ].map((step) => ({
      name: `${step.op} ${JSON.stringify(step.args)} outside a 4 × 4 × 2 volume does nothing`,
      count: 32,
      rows: 4,
      layers: 2,
      steps: [{ op: 'select', args: [5] }, { op: 'selectWith', args: [6, { shiftKey: true }] }, step],
      selected: 5,
      selection: [5, 6],
    })),
    {
      name: 'selectLayer keeps the cell and clamps the layer',
      count: 18,
      rows: 3,
      layers: 2,
      steps: [
        { op: 'select', args: [4] },
        { op: 'selectLayer', args: [7] },
      ],
      selected: 13,
      selection: [],
    },
  ] as SelectionCase[])('$name', ({ count, rows, layers, steps, selected, selection }) => {
    const doc = loaded(count, rows, layers ?? 1);
    doc.setFrame(0, level(50));
    const depth = undoDepth(doc);
    const frames = doc.frames;
    for (const step of steps) run(doc, step);
    expect(doc.selected).toBe(selected);
    expect([...doc.selection].sort((p, q) => p - q)).toEqual(selection);
    expect(undoDepth(doc)).toBe(depth);
    expect(doc.frames).toBe(frames);
  });

  it.each([
    ['row', 4],
    ['row', -1],
    ['col', 4],
    ['layer', 2],
    ['row', 0.5],
  ] as const)('lineCells of %s %d on a 4 × 4 × 2 volume names no cell', (kind, n) => {
    expect(loaded(32, 4, 2).lineCells(kind, n)).toEqual([]);
  });

  it('reports targets, multi, cells and indices', () => {
    const doc = loaded(24, 3, 2);
    doc.select(17);
    expect([doc.cols, doc.layerSize, doc.layer, doc.is2D, doc.is3D]).toEqual([4, 12, 1, true, true]);
    expect(doc.cell()).toEqual({ x: 1, y: 1, z: 1 });
    expect(doc.index(1, 1)).toBe(17);
    expect(doc.index(3, 2, 0)).toBe(11);
    expect([doc.targets, doc.multi]).toEqual([[17], false]);
    doc.selectWith(17, { ctrlKey: true });
    expect([doc.targets, doc.multi]).toEqual([[17], false]);
    doc.selectWith(2, { ctrlKey: true });
    expect([doc.targets, doc.multi, doc.current]).toEqual([[2, 17], true, doc.frames[17]]);
  });
});

describe('resize', () => {
  it('wraps 64 frames of a row into 8 × 8 with the same list, flags and current frame', () => {
    const doc = loaded(64, 1, 1, flagsAt(64, [3, 40]));
    doc.select(21);
    const { frames, keys } = doc;
    expect(doc.resize(8, 8, false)).toBeUndefined();
    expect([doc.frames, doc.keys, doc.selected, doc.rows, doc.cols]).toEqual([frames, keys, 21, 8, 8]);
    expect(doc.frames).toBe(frames);
    expect(doc.keys).toBe(keys);
    expect(doc.resize(64, 1, false)).toBeUndefined();
    expect([doc.frames === frames, doc.rows, undoDepth(doc)]).toEqual([true, 1, 2]);
  });

  it('resamples a row to another count from its keys', () => {
    const doc = loaded(64, 1, 1, flagsAt(64, [0, 63]));
    const [first, last] = [doc.frames[0], doc.frames[63]];
    doc.select(30);
    expect(doc.resize(4, 32, false)).toBeUndefined();
    expect([doc.frameCount, doc.cols, doc.rows, doc.selected]).toEqual([128, 4, 32, 0]);
    expect(doc.frames[0]).toBe(first);
    expect(doc.frames[127]).toBe(last);
    expect(doc.keys).toEqual(flagsAt(128, [0, 127]));
    expect(doc.frames[64][0]).toBeCloseTo((64 * 63) / 127, 4);
  });

  it('rescales a grid of the same count into another shape', () => {
    const doc = loaded(64, 8);
    doc.select(20);
    const old = doc.frames;
    expect(doc.resize(4, 16, false)).toBeUndefined();
    expect([doc.cols, doc.rows, doc.selected, doc.frameCount]).toEqual([4, 16, 0, 64]);
    // Old column x goes to rnd(3x / 7) and old row y to rnd(15y / 7); of two anchors on one cell the
    // higher index stays: (0, 0) takes old (1, 0), (2, 9) takes old (5, 4).
    const anchors = [
      [0, 1],
      [3, 7],
      [60, 57],
      [63, 63],
      [9 * 4 + 2, 37],
    ];
    for (const [cell, from] of anchors) expect(doc.frames[cell], `cell ${cell}`).toBe(old[from]);
    // Row 8 lies between the anchor rows 6 (old row 3) and 9 (old row 4), a third of the way from 9.
    expect(doc.frames[8 * 4 + 2][0]).toBeCloseTo(29 + (2 / 3) * 8, 4);
    expect(doc.keys).toEqual(flagsAt(64, []));
  });

  it('resizes each layer of a volume on its own and then resamples across layers', () => {
    const doc = loaded(8, 2, 2);
    // Cell (x, y, z) holds 100z + 10y + x, linear along every axis.
    doc.apply(Array.from({ length: 8 }, (_, i) => level(100 * Math.floor(i / 4) + 10 * Math.floor((i % 4) / 2) + (i % 2))));
    expect(doc.resize(3, 2, false, 3)).toBeUndefined();
    expect([doc.cols, doc.rows, doc.layers, doc.frameCount]).toEqual([3, 2, 3, 18]);
    const expected = Array.from({ length: 18 }, (_, i) => 50 * Math.floor(i / 6) + 10 * Math.floor((i % 6) / 3) + (i % 3) / 2);
    values(doc.frames).forEach((v, i) => expect(v, `cell ${i}`).toBeCloseTo(expected[i], 4));
    expect(doc.keys).toEqual(flagsAt(18, []));
  });

  it.each([
    {
      name: 'a grid too small for two anchors',
      cols: 1,
      rows: 1,
      layers: 2,
      message: 'Mark at least two keyframes (K, or double-click a cell).',
    },
    { name: 'no columns', cols: 0, rows: 8, layers: 1, message: 'A table needs at least one frame.' },
    { name: 'no frames in a row', cols: 0, rows: 1, layers: 1, message: 'A table needs at least one frame.' },
  ])('returns the text of a failure and changes nothing: $name', ({ cols, rows, layers, message }) => {
    const doc = loaded(32, 4, 2);
    doc.select(9);
    const before = observed(doc);
    expect(doc.resize(cols, rows, false, layers)).toBe(message);
    expectUnchanged(doc, before);
  });

  it.each([
    ['no number of columns', NaN, 1, 1],
    ['no number of rows', 8, NaN, 1],
    ['no number of layers', 4, 4, NaN],
    ['a fractional column count', 2.5, 1, 1],
    ['a fractional row count', 4, 1.5, 1],
    ['endless columns', Infinity, 1, 1],
  ])('does nothing, silently and without a step, for %s', (_name, cols, rows, layers) => {
    for (const doc of [loaded(16), loaded(32, 4, 2)]) {
      doc.select(3);
      const before = observed(doc);
      expect(doc.resize(cols, rows, false, layers)).toBeUndefined();
      expectUnchanged(doc, before);
    }
  });
});

describe('morphBetweenKeys', () => {
  it('fills a row between consecutive keys and leaves the ends', () => {
    const doc = loaded(8, 1, 1, flagsAt(8, [1, 5, 6]));
    doc.apply(ramp(8).map((f, i) => (i === 5 ? level(13) : f)));
    const before = doc.frames;
    expect(doc.morphBetweenKeys(false)).toBeUndefined();
    expect(values(doc.frames)).toEqual([0, 1, 4, 7, 10, 13, 6, 7]);
    [0, 1, 5, 6, 7].forEach((i) => expect(doc.frames[i]).toBe(before[i]));
    expect(undoDepth(doc)).toBe(2);
  });

  it('fills a grid inside the keys’ box and keeps keys and shape', () => {
    const doc = loaded(16, 4, 1, flagsAt(16, [5, 7, 13, 15]));
    const before = doc.frames;
    const keys = doc.keys;
    expect(doc.morphBetweenKeys(false)).toBeUndefined();
    expect(values(doc.frames)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]);
    // Inside the box (columns 1 to 3, rows 1 to 3) the unkeyed cells are new; outside they are kept.
    [6, 9, 10, 11, 14].forEach((i) => expect(doc.frames[i]).not.toBe(before[i]));
    [0, 1, 2, 3, 4, 8, 12, 5, 7, 13, 15].forEach((i) => expect(doc.frames[i]).toBe(before[i]));
    expect(doc.keys).toBe(keys);
  });

  it.each([
    { name: 'a grid with one keyframe', rows: 4, message: 'Mark at least two keyframes (K, or double-click a cell).' },
    { name: 'a row with one keyframe', rows: 1, message: 'Mark at least two keyframes (K) to morph between.' },
  ])('refuses $name', ({ rows, message }) => {
    const doc = loaded(16, rows, 1, flagsAt(16, [6]));
    const before = observed(doc);
    expect(doc.morphBetweenKeys(true)).toBe(message);
    expectUnchanged(doc, before);
  });

  describe('morphs by harmonics when asked', () => {
    // Sine and cosine: the cross-fade half-way peaks at √½, the harmonic morph keeps magnitude 1.
    const wave = (phase: number) => Float32Array.from({ length: 32 }, (_, t) => Math.sin((2 * Math.PI * t) / 32 + phase));
    const [s, c, x] = [wave(0), wave(Math.PI / 2), level(0, 32)];
    const morph = (d: TableDocument, spectral: boolean) => d.morphBetweenKeys(spectral);
    const toThree = (d: TableDocument, spectral: boolean) => d.resize(3, 1, spectral);
    it.each([
      { name: 'a row', frames: [s, x, c], rows: 1, keyed: [0, 2], run: morph },
      { name: 'a grid', frames: [s, x, c, x, x, x], rows: 2, keyed: [0, 2], run: morph },
      { name: 'a resized row', frames: [s, c], rows: 1, keyed: [], run: toThree },
    ])('in $name', ({ frames, rows, keyed, run }) => {
      const peaks = [false, true].map((spectral) => {
        const doc = new TableDocument();
        doc.load('Waves', frames, flagsAt(frames.length, keyed), rows);
        expect(run(doc, spectral)).toBeUndefined();
        return Math.max(...doc.frames[1].map(Math.abs));
      });
      expect(peaks[0]).toBeCloseTo(Math.SQRT1_2, 4);
      expect(peaks[1]).toBeCloseTo(1, 4);
    });
  });

  it('returns the module’s error text when frames differ in length', () => {
    const doc = new TableDocument();
    doc.load('Mixed', [level(0, 4), level(1, 4), level(2, 8)], flagsAt(3, [0, 2]));
    const before = observed(doc);
    expect(doc.morphBetweenKeys(false)).toBe('frames must share a length');
    expectUnchanged(doc, before);
  });
});

describe('load, capture and restore', () => {
  it('starts a fresh history and falls back to one layer when the layers do not fit', () => {
    const doc = loaded(4);
    doc.setFrame(0, level(9));
    doc.origin = { rootId: 'r', path: '/x.wav' };
    doc.selectAll();
    doc.begin();
    doc.load('Twelve', ramp(12), undefined, 2, 4);
    expect([doc.rows, doc.layers, doc.cols, doc.name, doc.origin, doc.dirty, doc.canUndo]).toEqual([
      2,
      1,
      6,
      'Twelve',
      undefined,
      false,
      false,
    ]);
    expect([doc.selection.size, doc.selected, doc.keys]).toEqual([0, 0, flagsAt(12, [])]);
    doc.end();
    expect(undoDepth(doc)).toBe(0);
  });

  it.each([
    { name: 'no frames', frames: [] as Frame[], rows: 1, message: 'A table needs at least one frame.' },
    { name: 'rows that do not divide', frames: ramp(12), rows: 5, message: "12 frames don't fill 5 rows × 1 layers" },
    { name: 'no rows', frames: ramp(12), rows: 0, message: "12 frames don't fill 0 rows × 1 layers" },
    { name: 'a fractional row count', frames: ramp(12), rows: 1.5, message: "12 frames don't fill 1.5 rows × 1 layers" },
  ])('load refuses $name before anything runs', ({ frames, rows, message }) => {
    const doc = loaded(4);
    doc.setFrame(1, level(5));
    let hookRuns = 0;
    doc.beforeReplace = () => hookRuns++;
    const before = observed(doc);
    expect(() => doc.load('Bad', frames, undefined, rows)).toThrow(message);
    expectUnchanged(doc, before);
    expect(hookRuns).toBe(0);
  });

  it('restore of a capture runs the hook first and brings back table and history', () => {
    const doc = loaded(6, 2, 1, flagsAt(6, [1]));
    doc.name = 'Kept';
    doc.setFrame(0, level(30));
    doc.setFrame(1, level(31));
    doc.undo();
    doc.select(4);
    doc.markSaved({ rootId: 'lib', path: '/kept.wav' });
    const snap = doc.capture();
    const { frames, keys } = doc;

    doc.load('Other', ramp(3));
    doc.setFrame(0, level(99));
    doc.selectAll();
    doc.begin();
    const seenByHook: [string, number][] = [];
    doc.beforeReplace = () => seenByHook.push([doc.name, doc.frameCount]);
    doc.restore(snap);

    expect(seenByHook).toEqual([['Other', 3]]);
    expect([doc.name, doc.frames, doc.keys, doc.rows, doc.selected]).toEqual(['Kept', frames, keys, 2, 4]);
    expect(doc.frames).toBe(frames);
    expect(doc.origin).toEqual({ rootId: 'lib', path: '/kept.wav' });
    expect([doc.dirty, doc.fresh, doc.selection.size]).toEqual([false, false, 0]);
    expect([doc.canUndo, doc.canRedo, undoDepth(doc), redoDepth(doc)]).toEqual([true, true, 1, 1]);
    doc.end();
    expect(undoDepth(doc)).toBe(1);
    // Later steps do not reach into the snapshot taken before them.
    doc.setFrame(2, level(1));
    expect([snap.undo.length, snap.redo.length]).toEqual([1, 1]);
    doc.restore(snap);
    doc.redo();
    expect(doc.frames[1][0]).toBe(31);
  });

  it('a throwing hook leaves the document untouched', () => {
    const doc = loaded(4);
    doc.setFrame(0, level(3));
    const snap = doc.capture();
    doc.setFrame(1, level(4));
    doc.beforeReplace = () => {
      throw new Error('hook failed');
    };
    const before = observed(doc);
    expect(() => doc.restore(snap)).toThrow('hook failed');
    expect(() => doc.load('New', ramp(2))).toThrow('hook failed');
    expectUnchanged(doc, before);
  });

  it('restore refuses a capture of the empty document', () => {
    const empty = new TableDocument().capture();
    const doc = loaded(2);
    const before = observed(doc);
    expect(() => doc.restore(empty)).toThrow('A table needs at least one frame.');
    expectUnchanged(doc, before);
  });
});

describe('observation', () => {
  it('notifies once per finished operation, and never for the value already held', () => {
    const doc = loaded(16);
    const { seen } = watch(doc);
    const rows: number[][] = [];
    doc.field('frames').subscribe(() => rows.push([doc.rows, doc.layers, doc.frameCount]));
    rows.length = 0;
    // Three rewraps keep the list; the two resamplings hand it over together with its new shape.
    doc.resize(4, 4, false);
    doc.resize(16, 1, false);
    doc.resize(2, 2, false, 4);
    expect(seen).toHaveLength(3);
    expect(rows).toEqual([]);
    doc.resize(8, 1, false);
    doc.resize(2, 2, false);
    expect(rows).toEqual([
      [1, 1, 8],
      [2, 1, 4],
    ]);
    expect(seen).toHaveLength(5);

    doc.name = doc.name;
    doc.fresh = doc.fresh;
    doc.select(doc.selected);
    doc.setFramesLive(new Map());
    expect(seen).toHaveLength(6);
    doc.name = 'Other';
    expect(seen).toHaveLength(7);
    expect(seen.at(-1)?.name).toBe('Other');
  });

  it('gives each field store its own value and notifies it only on a change of that value', () => {
    const doc = loaded(8);
    const selected: number[] = [];
    const targets: (readonly number[])[] = [];
    const stopSelected = doc.field('selected').subscribe((v) => selected.push(v));
    doc.field('targets').subscribe((v) => targets.push(v));
    doc.setFrame(1, level(3));
    doc.select(5);
    doc.selectWith(7, { shiftKey: true });
    stopSelected();
    doc.select(2);
    expect(selected).toEqual([0, 5]);
    expect(targets).toEqual([[0], [5], [5, 6, 7], [2]]);
  });

  describe('an observer that fails', () => {
    afterEach(() => vi.restoreAllMocks());

    function failing() {
      const doc = loaded(16);
      const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
      const told: string[] = [];
      const failure = new Error('observer broke');
      doc.subscribe((state) => {
        if (state.dirty) throw failure;
      });
      doc.field('frames').subscribe((frames) => {
        if (frames.length === 8) throw failure;
      });
      doc.subscribe((state) => told.push(`whole ${state.frameCount}`));
      doc.field('frames').subscribe((frames) => told.push(`frames ${frames.length}`));
      told.length = 0;
      return { doc, logged, told };
    }

    it('keeps a committed resize a success, told to every other observer and logged', () => {
      const { doc, logged, told } = failing();
      expect(doc.resize(8, 1, false)).toBeUndefined();
      expect([doc.frameCount, doc.dirty, doc.canUndo, undoDepth(doc)]).toEqual([8, true, true, 1]);
      expect(told).toEqual(['frames 8', 'whole 8']);
      // One line per failing observer: the field store and the whole-document one.
      expect(logged).toHaveBeenCalledTimes(2);
      expect(String(logged.mock.calls[0][0])).toMatch(/^A table observer failed: observer broke\n/);
    });

    it('lets setFrame return normally once its change is committed', () => {
      const { doc, told } = failing();
      const frame = level(9);
      expect(() => doc.setFrame(2, frame)).not.toThrow();
      expect([doc.frames[2], doc.canUndo]).toEqual([frame, true]);
      expect(told).toEqual(['frames 16', 'whole 16']);
      doc.undo();
      expect(doc.frames[2][0]).toBe(2);
    });
  });

  it('publishes changes made by an observer after the round in which it was called', () => {
    const doc = loaded(4);
    const names: string[] = [];
    doc.subscribe((state) => {
      names.push(state.name);
      if (state.name === 'A') doc.name = 'B';
    });
    doc.name = 'A';
    expect(names).toEqual(['Test', 'A', 'B']);
    expect(doc.state.name).toBe('B');
  });
});

describe('which lists may be kept', () => {
  it.each<[string, (doc: TableDocument) => () => void, boolean]>([
    ['a plain observer', (doc) => doc.subscribe(() => {}), true],
    ['a field store of the frames', (doc) => doc.field('frames').subscribe(() => {}), true],
    ['a field store of the current frame', (doc) => doc.field('current').subscribe(() => {}), true],
    ['a field store of the name', (doc) => doc.field('name').subscribe(() => {}), false],
    ['a passing observer', (doc) => doc.passing.subscribe(() => {}), false],
    ['a passing field store of the frames', (doc) => doc.passing.field('frames').subscribe(() => {}), false],
  ])('%s: the list it was given, those published while it listens, none after it left', (_, observe, keeps) => {
    const doc = loaded(4);
    const first = doc.frames;
    const stop = observe(doc);
    doc.setFrame(1, level(9));
    const second = doc.frames;
    // Twice, as a component's cleanup may: the second does nothing.
    stop();
    stop();
    doc.setFrame(2, level(8));
    expect([doc.mayBeKept(first), doc.mayBeKept(second), doc.mayBeKept(doc.frames)]).toEqual([keeps, keeps, false]);
  });

  it('keeps the list a snapshot took, taken in a gesture too', () => {
    const doc = loaded(4);
    doc.begin(() => doc.end());
    doc.setFramesLive(new Map([[0, level(5)]]));
    const live = doc.frames;
    expect(doc.mayBeKept(live)).toBe(false);
    expect(doc.capture().frames).toBe(live);
    expect(doc.mayBeKept(live)).toBe(true);
    doc.end();
  });
});
