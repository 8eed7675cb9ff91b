// The generator's build through the real DSP module: the seed, the walk through the basic waveforms and its blend.
import { beforeAll, describe, expect, it } from 'vitest';
import { basicShape } from '../document/basicShapes';
import { applyAttr, dspReady, propagate, splitFrames } from '../dsp/dsp';
import { basicWaveformOrder } from './classicTable';
import { basicWaveformBlend, buildBasicWaveformAxis, buildTable, defaultBuildSettings, type BuildSettings } from './buildTable';

beforeAll(() => dspReady());

const n = 256;
const waveforms = () => basicWaveformOrder.map((id) => basicShape(id, n));
const settings = (change: Partial<BuildSettings>): BuildSettings => ({ ...defaultBuildSettings, ...change });
// Normalising to peak 1 rescales a frame that is already at peak 1 by a factor within float rounding of 1.
const closeTo = (a: Float32Array, b: Float32Array, what: string) => {
  expect(a.length, what).toBe(b.length);
  const worst = a.reduce((m, v, t) => Math.max(m, Math.abs(v - b[t])), 0);
  expect(worst, what).toBeLessThan(1e-5);
};

describe('basicWaveformBlend', () => {
  it.each([
    [0, 'sine'],
    [0.25, 'triangle'],
    [0.5, 'saw'],
    [0.75, 'square'],
    [1, 'pulse'],
    [-3, 'sine'],
    [7, 'pulse'],
  ] as const)('at %d is the %s itself', (position, id) => {
    const shapes = waveforms();
    expect(basicWaveformBlend(position, n, shapes)).toBe(shapes[basicWaveformOrder.indexOf(id)]);
  });

  it('between two waveforms blends their spectra by the distance to each', () => {
    const shapes = waveforms();
    // Halfway from saw to square: the fundamental is 1 in both, harmonic 2 is ½ in the saw and 0 in the square.
    const blend = basicWaveformBlend(0.625, n, shapes);
    const towardSaw = basicWaveformBlend(0.55, n, shapes);
    const distance = (a: Float32Array, b: Float32Array) => a.reduce((s, v, t) => s + (v - b[t]) ** 2, 0);
    expect(distance(towardSaw, shapes[2])).toBeLessThan(distance(blend, shapes[2]));
    expect(distance(blend, shapes[2])).toBeGreaterThan(1e-3);
    expect(distance(blend, shapes[3])).toBeGreaterThan(1e-3);
  });
});

describe('the basic-waveform walk', () => {
  it.each([
    ['range 1 walks sine → pulse', 1, ['sine', 'triangle', 'saw', 'square', 'pulse']],
    ['range −1 walks pulse → sine', -1, ['pulse', 'square', 'saw', 'triangle', 'sine']],
    ['range 0.5 stops at saw', 0.5, ['sine', null, 'triangle', null, 'saw']],
  ] as const)('%s across X, the Y attribute swept down each column', (_, xRange, expected) => {
    const s = settings({ dims: 2, cols: 5, rows: 3, centered: false, xAttr: -2, xRange, yAttr: 4, yRange: 0.8 });
    const table = buildBasicWaveformAxis(s, 0, n, 3, 1);
    expect(table.frames).toHaveLength(15);
    const shapes = waveforms();
    expected.forEach((id, x) => {
      if (id) closeTo(table.frames[x], shapes[basicWaveformOrder.indexOf(id)], `column ${x + 1}, row 1`);
    });
    // Row 3 is the column's waveform folded by the whole range, normalised: the slice was swept from it.
    const column = splitFrames(propagate(table.frames[4], 1, 3, 1, -1, 0, 4, 0.8, -1, 0, false, true, 1), n);
    closeTo(table.frames[2 * 5 + 4], column[2], 'column 5, row 3');
  });

  it('places a walk down Y at its rows, and the build hands it the selected frame’s size', () => {
    const s = settings({ dims: 2, cols: 2, rows: 5, centered: false, xAttr: 0, xRange: 1, yAttr: -2, yRange: 1 });
    const table = buildTable(s, new Float32Array(128), 2048);
    expect(table.frames.map((f) => f.length)).toEqual(new Array(10).fill(128));
    const shapes = basicWaveformOrder.map((id) => basicShape(id, 128));
    for (let y = 0; y < 5; y++) {
      closeTo(table.frames[y * 2], shapes[y], `row ${y + 1}, column 1`);
      closeTo(
        table.frames[y * 2 + 1],
        applyAttr(shapes[y], 0, 1).map((v, _, f) => v / Math.max(...f.map(Math.abs))),
        `row ${y + 1}, column 2`,
      );
    }
  });
});

describe('buildTable', () => {
  it('sweeps the selected frame, and a basic-shape seed at the document’s frame size', () => {
    const ramp = Float32Array.from({ length: 64 }, (_, t) => t / 32 - 1);
    const fromSelected = buildTable(settings({ dims: 1, cols: 4, xAttr: 4, xRange: 1, centered: false }), ramp, 2048);
    expect(fromSelected.rows).toBe(1);
    expect(fromSelected.layers).toBe(1);
    expect(fromSelected.frames.map((f) => f.length)).toEqual([64, 64, 64, 64]);
    const fromShape = buildTable(settings({ seed: 'saw', dims: 3, cols: 2, rows: 2, layers: 2 }), ramp, 256);
    expect(fromShape).toMatchObject({ rows: 2, layers: 2 });
    expect(fromShape.frames.map((f) => f.length)).toEqual(new Array(8).fill(256));
  });

  it('leaves out the attributes of axes the layout lacks', () => {
    const seed = basicShape('saw', n);
    const row = buildTable(settings({ seed: 'saw', dims: 1, cols: 3, xAttr: 0, yAttr: 4, yRange: 1, zAttr: 5 }), undefined, n);
    const expected = splitFrames(propagate(seed, 3, 1, 1, 0, 0.8, -1, 0, -1, 0, true, true, 1), n);
    row.frames.forEach((f, i) => closeTo(f, expected[i], `frame ${i + 1}`));
  });

  it('draws new noise for a noise seed at every build', () => {
    const s = settings({ seed: 'noise', dims: 1, cols: 2, xAttr: -1 });
    expect(buildTable(s, undefined, n).frames[0]).not.toEqual(buildTable(s, undefined, n).frames[0]);
  });

  it.each([
    ['no selected frame', settings({}), undefined, 'Select a frame to use as the seed.'],
    ['an empty axis', settings({ seed: 'sine', cols: 0 }), undefined, 'seed, columns, rows and layers must be non-empty'],
  ])('throws for %s', (_, s, selected, message) => {
    expect(() => buildTable(s, selected, n)).toThrowError(new RegExp(`^${message.replace('.', '\\.')}$`));
  });

  it('takes an empty or negative noise seed as the module’s 0 or its wrap', () => {
    const seed = basicShape('saw', n);
    const at = (noiseSeed: number) =>
      buildTable(settings({ seed: 'saw', dims: 1, cols: 2, xAttr: 9, xRange: 1, centered: false, noiseSeed }), seed, n).frames[1];
    expect(at(NaN)).toEqual(at(0));
    expect(at(-1)).toEqual(splitFrames(propagate(seed, 2, 1, 1, 9, 1, -1, 0, -1, 0, false, true, 0xffffffff), n)[1]);
    expect(at(-1)).not.toEqual(at(0));
  });
});
