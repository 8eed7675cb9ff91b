// The toolbar's phase tools on the real table document: what they change, their one undo step, and their texts.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { basicShape } from '../document/basicShapes';
import { bounds } from '../document/bounds.svelte';
import { TableDocument } from '../document/tableDoc';
import { dspReady, frameMagnitudes } from '../dsp/dsp';
import { alignPhases, matchPhases, minimizePeaks, phaseTarget, randomizePhases } from './phaseActions';
import { copyPhases, randomPhases, zeroPhases } from './phaseTools';

beforeAll(() => dspReady());
afterEach(() => bounds.reset());

const n = 256;
const maxGap = (a: ArrayLike<number>, b: ArrayLike<number>) => Math.max(...Array.from(a, (v, i) => Math.abs(v - b[i])));

/** A saw, a square and a triangle, frame 1 selected and, with `all`, every frame a target. */
function documentOf(all: boolean) {
  const frames = (['saw', 'square', 'triangle'] as const).map((id) => basicShape(id, n));
  const doc = new TableDocument();
  doc.load('Test', frames);
  doc.select(1);
  if (all) doc.selectAll();
  return { doc, frames, undoDepth: () => doc.capture().undo.length };
}

describe('the phase tools', () => {
  it.each([
    ['Align', (d: TableDocument) => alignPhases(d), (f: Float32Array) => zeroPhases(f)],
    [
      'Randomize, its seed i + 1 + (ms mod 9973)',
      (d: TableDocument) => randomizePhases(d, () => 20_000),
      (f: Float32Array, i: number) => randomPhases(f, i + 1 + 54),
    ],
  ])('%s changes every target in one undo step, and leaves the others', (_name, act, expected) => {
    const { doc, frames, undoDepth } = documentOf(true);
    doc.selectWith(2, { ctrlKey: true }); // frames 0 and 1 are the targets
    act(doc);
    expect(undoDepth()).toBe(1);
    expect(Array.from(doc.frames[0])).toEqual(Array.from(expected(frames[0], 0)));
    expect(Array.from(doc.frames[1])).toEqual(Array.from(expected(frames[1], 1)));
    expect(doc.frames[2]).toBe(frames[2]);
    doc.undo();
    expect(doc.frames).toEqual(frames);
  });

  it('ignore the edit region and the limits', () => {
    bounds.setRegion({ a: 0.1, b: 0.2 });
    bounds.enableLimits(0.1);
    const { doc, frames } = documentOf(false);
    alignPhases(doc);
    expect(Array.from(doc.frames[1])).toEqual(Array.from(zeroPhases(frames[1])));
  });

  it('Randomize gives another pattern on each press and to each frame pressed together', () => {
    const doc = new TableDocument();
    const one = basicShape('saw', n);
    doc.load('Same', [one, one.slice()]);
    doc.selectAll();
    randomizePhases(doc, () => 1000);
    const first = doc.frames.slice();
    expect(maxGap(first[0], first[1])).toBeGreaterThan(0.1);
    // The seed follows the clock, so a press a millisecond later draws another pattern.
    randomizePhases(doc, () => 1001);
    expect(maxGap(doc.frames[0], first[0])).toBeGreaterThan(0.1);
    expect(maxGap(frameMagnitudes(doc.frames[0]), frameMagnitudes(one))).toBeLessThan(1e-4);
  });
});

describe('Minimize peak', () => {
  const runNow = (labels: string[]) =>
    (async (label: string, fn: () => unknown) => {
      labels.push(label);
      return fn();
    }) as never;

  it('on a sine leaves it as it is and says so, in one undo step', async () => {
    const doc = new TableDocument();
    const sine = basicShape('sine', n);
    doc.load('Sine', [sine]);
    const said: string[] = [];
    const labels: string[] = [];
    await minimizePeaks(doc, (t) => said.push(t), runNow(labels));
    expect(labels).toEqual(['Lowering peaks in this frame…']);
    expect(said).toEqual(['Peaks were already about as low as they go']);
    expect(doc.frames[0]).toBe(sine);
    expect(doc.canUndo).toBe(true);
  });

  it('on several frames reports the largest gain with one decimal', async () => {
    const { doc, frames } = documentOf(true);
    const said: string[] = [];
    const labels: string[] = [];
    await minimizePeaks(doc, (t) => said.push(t), runNow(labels));
    expect(labels).toEqual(['Lowering peaks in the 3 selected frames…']);
    expect(said).toHaveLength(1);
    expect(said[0]).toMatch(/^Peaks lowered: up to \d+\.\d dB louder at the same headroom$/);
    const peaks = doc.frames.map((f) => Math.max(...Array.from(f, Math.abs)));
    frames.forEach((f, i) => expect(peaks[i]).toBeCloseTo(Math.max(...Array.from(f, Math.abs)), 5));
  });
});

describe('Match phases', () => {
  it('gives the other targets the selected frame’s phases and says how many', () => {
    const { doc, frames, undoDepth } = documentOf(true);
    const said: string[] = [];
    matchPhases(doc, (t) => said.push(t));
    expect(said).toEqual(["Gave 2 frames this frame's phases"]);
    expect(doc.frames[1]).toBe(frames[1]);
    expect(Array.from(doc.frames[0])).toEqual(Array.from(copyPhases(frames[0], frames[1])));
    expect(Array.from(doc.frames[2])).toEqual(Array.from(copyPhases(frames[2], frames[1])));
    expect(undoDepth()).toBe(1);
  });

  it('does nothing with a single target', () => {
    const { doc, undoDepth } = documentOf(false);
    const said: string[] = [];
    matchPhases(doc, (t) => said.push(t));
    expect(said).toEqual([]);
    expect(undoDepth()).toBe(0);
  });
});

it.each([
  [false, 'this frame'],
  [true, 'the 3 selected frames'],
])('with every frame a target (%s) the tools name %s', (all, what) => {
  expect(phaseTarget(documentOf(all).doc)).toBe(what);
});
