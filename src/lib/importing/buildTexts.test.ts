// What the Build dialog says: the amount words, the few-harmonics note, the size choices and preview positions.
import { beforeAll, describe, expect, it } from 'vitest';
import { basicShape } from '../document/basicShapes';
import { dspReady } from '../dsp/dsp';
import { defaultBuildSettings, type BuildSettings } from './buildTable';
import {
  amountText,
  axisText,
  fewHarmonicsNote,
  frameLabel,
  indexOfPosition,
  positionOfIndex,
  seedHarmonicCount,
  sizeChoices,
} from './buildTexts';

beforeAll(() => dspReady());

const settings = (change: Partial<BuildSettings>): BuildSettings => ({ ...defaultBuildSettings, ...change });

describe('amount and axis texts', () => {
  it.each([
    [0, 0.8, 'brighter 80%'],
    [0, -0.25, 'darker 25%'],
    [-2, 1, 'sine → pulse 100%'],
    [-2, -0.5, 'pulse → sine 50%'],
    [15, 0, 'comb (every 6th) 0%'],
    [-1, 0.8, ''],
  ])('attribute %d at %d reads “%s”', (attribute, amount, text) => {
    expect(amountText(attribute, amount)).toBe(text);
  });

  it.each([
    [-1, 'no change'],
    [-2, 'basic waveforms'],
    [1, 'filter (lp ↔ hp)'],
  ])('axis caption of %d is “%s”', (attribute, text) => {
    expect(axisText(attribute)).toBe(text);
  });
});

describe('seedHarmonicCount', () => {
  it.each([
    ['a sine', () => basicShape('sine', 256), 1],
    ['silence', () => new Float32Array(256), 0],
    [
      'a sine with DC and a faint second harmonic',
      () =>
        Float32Array.from(
          { length: 256 },
          (_, t) => 0.5 + Math.sin((2 * Math.PI * t) / 256) + 0.01 * Math.sin((4 * Math.PI * t) / 256),
        ),
      1,
    ],
    ['no seed', () => undefined, Infinity],
  ])('counts %s as %d', (_, seed, count) => {
    expect(seedHarmonicCount(seed())).toBe(count);
  });

  it('counts the harmonics above 2 % of the strongest, wherever it is', () => {
    // Levels 0.01, 0.5, 0.03, 1 on harmonics 1–4: harmonic 1 falls under 2 % of harmonic 4.
    const levels = [0.01, 0.5, 0.03, 1];
    const frame = Float32Array.from({ length: 256 }, (_, t) =>
      levels.reduce((s, m, k) => s + m * Math.sin((2 * Math.PI * (k + 1) * t) / 256), 0),
    );
    expect(seedHarmonicCount(frame)).toBe(3);
  });
});

describe('the few-harmonics note', () => {
  const single =
    'This seed has a single harmonic, so filters, phase and formant can only remove or shift it. Try a saw or square seed, or put Drive, Fold, Sync or Crush on another axis to add harmonics.';
  it.each([
    ['brightness on a single harmonic', settings({ dims: 1, xAttr: 0 }), false, 1, single],
    ['reshaping only, two harmonics', settings({ dims: 2, xAttr: 7, yAttr: -1 }), false, 2, 'very few harmonics'],
    ['three harmonics', settings({ dims: 1, xAttr: 0 }), false, 3, undefined],
    ['Fold on another axis', settings({ dims: 2, xAttr: 0, yAttr: 4 }), false, 1, undefined],
    ['Fold on an axis the layout lacks', settings({ dims: 2, xAttr: 0, yAttr: 1, zAttr: 4 }), false, 1, single],
    ['no attribute at all', settings({ dims: 2, xAttr: -1, yAttr: -1 }), false, 1, undefined],
    ['a walk through the basic waveforms', settings({ dims: 2, xAttr: -2, yAttr: 0 }), false, 1, undefined],
    ['the classic morph', settings({ dims: 1, xAttr: 0 }), true, 1, undefined],
    ['no seed', settings({ dims: 1, xAttr: 0 }), false, Infinity, undefined],
  ])('%s', (_, s, classic, count, expected) => {
    const note = fewHarmonicsNote(s, classic, count);
    if (expected === undefined) expect(note).toBeUndefined();
    else expect(note).toContain(expected);
  });
});

describe('size choices', () => {
  it('offers a row its fixed list with the current count, and the grid and volume their ranges', () => {
    expect(sizeChoices(settings({ dims: 1, cols: 27 }), 'cols')).toEqual([2, 4, 8, 16, 24, 27, 32, 48, 64, 96, 128, 256]);
    expect(sizeChoices(settings({ dims: 2 }), 'rows')).toHaveLength(32);
    expect(sizeChoices(settings({ dims: 3 }), 'cols')).toEqual(Array.from({ length: 16 }, (_, k) => k + 1));
    expect(sizeChoices(settings({ dims: 3, layers: 1 }), 'layers')).toEqual([1, ...Array.from({ length: 15 }, (_, k) => k + 2)]);
    // A row's 64 carried into a grid still shows as 64.
    expect(sizeChoices(settings({ dims: 2, cols: 64 }), 'cols').at(-1)).toBe(64);
  });
});

describe('preview positions', () => {
  it.each([
    [8, 8, 0, { x: 0, y: 0 }],
    [8, 8, 63, { x: 1, y: 1 }],
    [8, 8, 10, { x: 2 / 7, y: 1 / 7 }],
    [64, 1, 31, { x: 31 / 63, y: 0 }],
    [1, 4, 2, { x: 0, y: 2 / 3 }],
  ])('cell %#: of %d × %d round-trips through its position', (cols, rows, i, position) => {
    const p = positionOfIndex(i, cols, rows);
    expect(p.x).toBeCloseTo(position.x, 9);
    expect(p.y).toBeCloseTo(position.y, 9);
    expect(indexOfPosition(p, cols, rows)).toBe(i);
  });

  it.each([
    [5, 64, 1, 1, 0, '6'],
    [10, 8, 8, 1, 0, '3, 2'],
    [10, 8, 8, 4, 2, '3, 2, 3'],
  ])('labels cell %d of %d × %d × %d (layer %d) as “%s”', (i, cols, rows, layers, layer, label) => {
    expect(frameLabel(i, cols, rows, layers, layer)).toBe(label);
  });
});
