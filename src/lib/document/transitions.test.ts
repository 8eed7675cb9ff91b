// Keyframe transitions against the real document and DSP module: the eased positions, the spans, and each span's
// state through fills, edits, undo and redo.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { TableDocument, type Frame } from './tableDoc';
import { curvePosition, defaultTransition, spanKey, TransitionStore, type SpanState, type Transition } from './transitions.svelte';

beforeAll(() => dspReady());

/** Constant frames: a crossfade of two is the same blend of their levels, so a frame's level is its position. */
const level = (v: number, n = 8): Frame => new Float32Array(n).fill(v);
const values = (frames: readonly Frame[]) => frames.map((f) => f[0]);

/** A row of `count` frames, keyed at `keyed`, the keyframes at levels 0, 1, 2, … in order. */
function setup(count: number, keyed: number[], rows = 1) {
  const doc = new TableDocument();
  const keys = Array.from({ length: count }, (_, i) => keyed.includes(i));
  doc.load(
    'Test',
    Array.from({ length: count }, (_, i) => level(keyed.includes(i) ? keyed.indexOf(i) : -1)),
    keys,
    rows,
  );
  const store = new TransitionStore(doc);
  return { doc, store, state: (a: number, b: number) => store.spans.find((s) => s.a === a && s.b === b)?.state };
}

const undoDepth = (doc: TableDocument) => doc.capture().undo.length;

describe('curvePosition', () => {
  const at = (curve: Transition['curve'], amount: number, t: number) => curvePosition({ style: 'spectral', curve, amount }, t);

  it.each([
    ['linear ignores the amount', 'linear', 1, 0.3, 0.3],
    ['in at amount 1 is t⁴', 'in', 1, 0.5, 0.0625],
    ['in at the default 0.6 is t^2.8', 'in', 0.6, 0.5, 0.5 ** 2.8],
    ['out mirrors in', 'out', 1, 0.5, 1 - 0.0625],
    ['s below the middle', 's', 1, 0.25, 0.5 * 0.5 ** 4],
    ['s above the middle', 's', 1, 0.75, 1 - 0.5 * 0.5 ** 4],
    ['s passes the middle', 's', 0.6, 0.5, 0.5],
    ['amount 0 straightens every curve', 'out', 0, 0.3, 0.3],
    ['an amount past 1 is clamped', 'in', 3, 0.5, 0.0625],
    ['an amount below 0 is clamped', 'in', -2, 0.4, 0.4],
  ] as const)('%s', (_, curve, amount, t, expected) => {
    expect(at(curve, amount, t)).toBeCloseTo(expected, 12);
  });

  it('an unknown curve is the straight line', () => {
    expect(curvePosition({ style: 'spectral', curve: 'zigzag' as Transition['curve'], amount: 1 }, 0.7)).toBe(0.7);
  });
});

describe('spans', () => {
  it.each([
    ['keyframes 0 and 1 make none', 10, [0, 1], 1, []],
    ['keyframes 0, 4 and 9 make two', 10, [0, 4, 9], 1, ['0-4', '4-9']],
    ['neighbours without a frame between are skipped', 10, [0, 1, 5, 6, 9], 1, ['1-5', '6-9']],
    ['one keyframe makes none', 10, [3], 1, []],
    ['a grid has none', 16, [0, 15], 4, []],
  ])('%s', (_, count, keyed, rows, expected) => {
    const { store } = setup(count, keyed, rows);
    expect(store.spans.map((s) => spanKey(s.a, s.b))).toEqual(expected);
  });

  it('follows the keyframes as they are toggled', () => {
    const { doc, store } = setup(10, [0, 9]);
    expect(store.spans.map((s) => spanKey(s.a, s.b))).toEqual(['0-9']);
    doc.toggleKey(4);
    expect(store.spans.map((s) => spanKey(s.a, s.b))).toEqual(['0-4', '4-9']);
    expect(store.spans.every((s) => s.state === 'empty')).toBe(true);
  });
});

describe('filling', () => {
  it('puts the even morphs between the keyframes, the rest untouched, as one undo step', () => {
    const { doc, store } = setup(10, [0, 4, 9]);
    store.set(0, 4, { style: 'crossfade' });
    expect(values(doc.frames).slice(0, 5)).toEqual([0, 0.25, 0.5, 0.75, 1]);
    expect(values(doc.frames).slice(5)).toEqual([-1, -1, -1, -1, 2]);
    expect(undoDepth(doc)).toBe(1);
    // The shared keyframe at 4 is not replaced, so the other span is untouched.
    expect(store.spans.map((s) => s.state)).toEqual(['filled', 'empty']);
  });

  it('eases in at amount 1 to 1/256, 16/256 and 81/256', () => {
    const { doc, store } = setup(5, [0, 4]);
    store.set(0, 4, { style: 'crossfade', curve: 'in', amount: 1 });
    const got = values(doc.frames).slice(1, 4);
    [1, 16, 81].forEach((n, j) => expect(got[j]).toBeCloseTo(n / 256, 6));
  });

  it('fills every span in one step with its own settings, pinning none', () => {
    const { doc, store } = setup(9, [0, 4, 8]);
    store.set(4, 8, { style: 'crossfade', curve: 'in', amount: 1 });
    store.last = { style: 'crossfade', curve: 'linear', amount: 0.6 };
    const before = undoDepth(doc);
    store.fillAll();
    expect(undoDepth(doc)).toBe(before + 1);
    expect(values(doc.frames).slice(0, 5)).toEqual([0, 0.25, 0.5, 0.75, 1]);
    expect(values(doc.frames)[5]).toBeCloseTo(1 + 1 / 256, 6);
    expect(store.spans.map((s) => s.state)).toEqual(['filled', 'filled']);
    expect(store.settings.has('0-4')).toBe(false);
  });

  it('fill all does nothing without a span', () => {
    const { doc, store } = setup(4, [0, 1]);
    store.fillAll();
    expect(doc.canUndo).toBe(false);
  });

  it('a span without its own settings follows the latest choice; a filled or changed one keeps its own', () => {
    const { store } = setup(13, [0, 4, 8, 12]);
    store.fill(0, 4);
    store.fillAll();
    store.set(8, 12, { style: 'crossfade', curve: 'out' });
    const [pinned, following, changed] = store.spans.map((s) => s.transition);
    expect(pinned).toEqual(defaultTransition);
    expect(following).toEqual({ style: 'crossfade', curve: 'out', amount: 0.6 });
    expect(changed).toEqual(following);
    expect(store.last).toEqual(following);
  });

  it('a module failure leaves the document untouched and the settings filed', () => {
    const { doc, store } = setup(5, [0, 4]);
    doc.setFrame(4, level(1, 4));
    const frames = doc.frames;
    expect(() => store.set(0, 4, { curve: 's' })).toThrow();
    expect(doc.frames).toBe(frames);
    expect(store.get(0, 4).curve).toBe('s');
    expect(store.spans[0].state).toBe('empty');
  });
});

describe('span state by identity', () => {
  type Step = (doc: TableDocument, store: TransitionStore) => void;
  const fill: Step = (_, s) => s.fill(0, 4);
  const refill: Step = (_, s) => s.set(0, 4, { curve: 'in' });
  const undo: Step = (d) => d.undo();
  const redo: Step = (d) => d.redo();
  const drawBetween: Step = (d) => d.setFrame(2, level(7));
  const drawAllBetween: Step = (d) => d.apply([d.frames[0], level(7), level(7), level(7), ...d.frames.slice(4)]);
  const drawKey: Step = (d) => d.setFrame(4, level(7));
  const bendDrag: Step = (d, s) => {
    d.begin();
    for (const amount of [0.7, 0.8, 0.9]) s.preview(0, 4, { curve: 'in', amount });
    d.end();
  };

  it.each<[string, Step[], SpanState]>([
    ['never filled', [], 'empty'],
    ['filled', [fill], 'filled'],
    ['one frame between edited', [fill, drawBetween], 'edited'],
    ['every frame between replaced', [fill, drawAllBetween], 'empty'],
    ['a keyframe edited', [fill, drawKey], 'stale'],
    ['edited is decided before the keyframes', [fill, drawKey, drawBetween], 'edited'],
    ['the fill undone', [fill, undo], 'empty'],
    ['the fill redone', [fill, undo, redo], 'filled'],
    ['a refill undone: only the latest fill is remembered', [fill, refill, undo], 'empty'],
    ['a refill undone and redone', [fill, refill, undo, redo], 'filled'],
    ['a bend drag undone', [fill, bendDrag, undo], 'empty'],
    ['a bend drag undone twice', [fill, bendDrag, undo, undo], 'empty'],
    ['the edit undone', [fill, drawBetween, undo], 'filled'],
  ])('%s', (_, steps, expected) => {
    const { doc, store } = setup(9, [0, 4, 8]);
    for (const step of steps) step(doc, store);
    expect(store.spans[0].state).toBe(expected);
  });

  it('a span at new indices reads empty, and again filled when the pair comes back', () => {
    const { doc, store, state } = setup(6, [0, 4]);
    store.fill(0, 4);
    doc.insert(1, [level(5)], false);
    expect(state(0, 5)).toBe('empty');
    doc.undo();
    expect(state(0, 4)).toBe('filled');
  });

  it('keeps one record per span, the drag’s last preview', () => {
    const { doc, store } = setup(9, [0, 8]);
    store.fill(0, 8);
    doc.begin();
    for (let k = 1; k <= 20; k++) store.preview(0, 8, { curve: 'in', amount: k / 20 });
    doc.end();
    const record = store.fillRecords.get('0-8');
    expect(record?.between.every((frame, j) => frame === doc.frames[1 + j])).toBe(true);
    expect(store.last.amount).toBe(1);
  });
});
