// The basic shapes against a naive double-precision synthesis of their spectral laws, and against the shapes
// those laws are meant to draw.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { basicShape, basicShapes } from './basicShapes';
import { asFrameOp, peakNormalize } from './frameOps';

beforeAll(() => dspReady());

type Law = (k: number) => [magnitude: number, phase: number];
const h = Math.PI / 2;
const laws: Record<string, Law> = {
  sine: (k) => [k === 1 ? 1 : 0, -h],
  triangle: (k) => [k % 2 ? 1 / k ** 2 : 0, (k - 1) % 4 === 0 ? -h : h],
  saw: (k) => [1 / k, k % 2 ? -h : h],
  square: (k) => [k % 2 ? 1 / k : 0, -h],
  pulse: (k) => {
    const s = Math.sin(Math.PI * k * 0.25) / k;
    return [Math.abs(s), s >= 0 ? 0 : Math.PI];
  },
};

/** Σ m·cos(2πkt/n + φ) over harmonics 1 … floor(n/2) − 1 in doubles, divided by its peak. */
function oracle(id: string, n: number): Float64Array {
  const out = new Float64Array(n);
  for (let k = 1; k < Math.floor(n / 2); k++) {
    const [m, phase] = laws[id](k);
    if (m === 0) continue;
    for (let t = 0; t < n; t++) out[t] += m * Math.cos((2 * Math.PI * k * t) / n + phase);
  }
  const peak = Math.max(...out.map(Math.abs));
  return out.map((v) => v / peak);
}

const maxError = (a: ArrayLike<number>, b: ArrayLike<number>) => {
  let e = 0;
  for (let i = 0; i < a.length; i++) e = Math.max(e, Math.abs(a[i] - b[i]));
  return e;
};
const argmax = (f: Float32Array) => f.indexOf(Math.max(...f));
const argmin = (f: Float32Array) => f.indexOf(Math.min(...f));
const peakOf = (f: Float32Array) => Math.max(...f.map(Math.abs));
const mean = (f: Float32Array) => f.reduce((s, v) => s + v, 0) / f.length;

describe('basicShape', () => {
  // An FFT synthesis in single precision of up to 1023 partials: a few 1e-6 of full scale.
  it.each(
    ['sine', 'triangle', 'saw', 'square', 'pulse'].flatMap((id) => [
      [id, 2048],
      [id, 256],
      // Odd: floor(n/2) bins, harmonics 1 to floor(n/2) − 1.
      [id, 255],
    ]),
  )('%s at %i samples follows its spectral law at peak 1', (id, n) => {
    const frame = basicShape(id, n);
    expect(frame).toBeInstanceOf(Float32Array);
    expect(frame.length).toBe(n);
    expect(maxError(frame, oracle(id, n))).toBeLessThan(2e-5);
    expect(peakOf(frame)).toBe(1);
  });

  const n = 2048;
  it.each([
    [
      'sine is sin θ',
      'sine',
      (f: Float32Array) =>
        expect(
          maxError(
            f,
            Float64Array.from({ length: n }, (_, t) => Math.sin((2 * Math.PI * t) / n)),
          ),
        ).toBeLessThan(1e-5),
    ],
    [
      'saw starts at 0, peaks just before the middle, drops there and rises back to 0',
      'saw',
      (f: Float32Array) => {
        expect(Math.abs(f[0])).toBeLessThan(1e-5);
        expect(argmax(f)).toBeGreaterThan(0.45 * n);
        expect(argmax(f)).toBeLessThan(n / 2);
        expect(argmin(f)).toBeGreaterThan(n / 2);
        expect(argmin(f)).toBeLessThan(0.55 * n);
        expect(f[n / 4]).toBeGreaterThan(0.4);
        expect(f[(3 * n) / 4]).toBeLessThan(-0.4);
        expect(Math.abs(f[n - 1])).toBeLessThan(0.01);
      },
    ],
    [
      'square is high for the first half and low for the second',
      'square',
      (f: Float32Array) => {
        // The ripple next to the jumps at 0 and n/2 is left out.
        for (let t = 20; t < n / 2 - 20; t++) expect(f[t]).toBeGreaterThan(0.8);
        for (let t = n / 2 + 20; t < n - 20; t++) expect(f[t]).toBeLessThan(-0.8);
      },
    ],
    [
      'triangle starts at 0 and peaks at a quarter of the cycle',
      'triangle',
      (f: Float32Array) => {
        expect(Math.abs(f[0])).toBeLessThan(1e-5);
        expect(argmax(f)).toBe(n / 4);
        expect(argmin(f)).toBe((3 * n) / 4);
      },
    ],
    [
      'pulse is high for the first and last eighth and has no DC',
      'pulse',
      (f: Float32Array) => {
        expect(f[0]).toBeGreaterThan(0.8);
        for (let t = 0; t < n / 8 - 20; t++) expect(f[t]).toBeGreaterThan(f[n / 2] + 0.8);
        for (let t = (7 * n) / 8 + 20; t < n; t++) expect(f[t]).toBeGreaterThan(f[n / 2] + 0.8);
        for (let t = n / 8 + 20; t < (7 * n) / 8 - 20; t++) expect(f[t]).toBeLessThan(0);
        expect(Math.abs(mean(f))).toBeLessThan(1e-6);
      },
    ],
  ])('%s', (_name, id, check) => check(basicShape(id, n)));

  it('gives a new noise on every call, mean removed and at peak 1', () => {
    const a = basicShape('noise', 1024);
    const b = basicShape('noise', 1024);
    expect(a).not.toEqual(b);
    for (const f of [a, b]) {
      expect(f.length).toBe(1024);
      expect(peakOf(f)).toBe(1);
      expect(Math.abs(mean(f))).toBeLessThan(1e-6);
    }
  });

  it.each(['', 'Sine', 'ramp', 'constructor', 'toString'])('gives silence for the unknown id %j', (id) => {
    const frame = basicShape(id, 512);
    expect(frame.length).toBe(512);
    expect(frame.every((v) => v === 0)).toBe(true);
  });

  it('lists the six ids in menu order', () => {
    expect(basicShapes).toEqual(['sine', 'triangle', 'saw', 'square', 'pulse', 'noise']);
  });
});

describe('peakNormalize', () => {
  it.each([
    ['a loud frame is scaled down', [0.5, -2, 1], [0.25, -1, 0.5]],
    ['a quiet frame is scaled up', [0.1, -0.05, 0], [1, -0.5, 0]],
  ])('%s, as a new frame', (_name, samples, expected) => {
    const frame = Float32Array.from(samples);
    const out = peakNormalize(frame);
    expect(out).not.toBe(frame);
    expect(Array.from(out)).toEqual(expected.map(Math.fround));
    expect(Array.from(frame)).toEqual(samples.map(Math.fround));
  });

  it.each([
    ['silence', [0, 0, 0]],
    ['a peak of 1e-9', [1e-9, -1e-9]],
    ['no samples', []],
  ])('returns %s as the same object', (_name, samples) => {
    const frame = Float32Array.from(samples);
    expect(peakNormalize(frame)).toBe(frame);
  });
});

describe('asFrameOp', () => {
  it('passes the frame as a one-frame table of its own length and returns the result', () => {
    const calls: [number[], number][] = [];
    const result = new Float32Array([9]);
    const op = asFrameOp((flat, size) => {
      calls.push([Array.from(flat), size]);
      return result;
    });
    expect(op(Float32Array.from([1, 2, 3]))).toBe(result);
    expect(calls).toEqual([[[1, 2, 3], 3]]);
  });
});
