// The module's transforms against a naive double-precision DFT, through the binding: the module the
// page loads (its transforms in 128-bit lanes) and the same module built with the transforms on their
// scalar kernels only, which the page never loads.
import { readFile } from 'node:fs/promises';
import { beforeAll, describe, expect, it } from 'vitest';
import createLanes, { type MorvaneModule } from './generated/morvane.mjs';
import createScalar from './generated/morvane-scalar.mjs';

const generated = new URL('./generated/', import.meta.url);
const load = async (create: typeof createLanes, name: string): Promise<MorvaneModule> =>
  create({ wasmBinary: await readFile(new URL(`${name}.wasm`, generated)) });

// Seeded, so a failure names its inputs: uniform in [-1, 1).
function randomFrame(n: number, seed: number): Float32Array {
  let s = seed >>> 0 || 1;
  return Float32Array.from({ length: n }, () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 2 ** 31 - 1;
  });
}

// Σ_t x[t]·e^(−2πikt/n) for k below `bins`, with (k·t) mod n indexing one table of the unit circle.
function naiveRealDft(x: Float32Array, bins: number): { re: Float64Array; im: Float64Array } {
  const n = x.length;
  const cos = Float64Array.from({ length: n }, (_, j) => Math.cos((2 * Math.PI * j) / n));
  const sin = Float64Array.from({ length: n }, (_, j) => Math.sin((2 * Math.PI * j) / n));
  const re = new Float64Array(bins);
  const im = new Float64Array(bins);
  for (let k = 0; k < bins; k++) {
    let sr = 0;
    let si = 0;
    for (let t = 0, j = 0; t < n; t++, j = (j + k) % n) {
      sr += x[t] * cos[j];
      si -= x[t] * sin[j];
    }
    re[k] = sr;
    im[k] = si;
  }
  return { re, im };
}

// Sample t of the inverse: Σ_k bins of a Hermitian spectrum, harmonic k as |Y|·cos(2πkt/n + φ) twice.
function naiveHermitianInverse(n: number, amplitude: Float64Array, phase: Float64Array, dc: number): Float64Array {
  const cos = Float64Array.from({ length: n }, (_, j) => Math.cos((2 * Math.PI * j) / n));
  const sin = Float64Array.from({ length: n }, (_, j) => Math.sin((2 * Math.PI * j) / n));
  const out = new Float64Array(n).fill(dc);
  for (let k = 1; k < amplitude.length; k++) {
    const c = Math.cos(phase[k]) * amplitude[k];
    const s = Math.sin(phase[k]) * amplitude[k];
    for (let t = 0, j = 0; t < n; t++, j = (j + k) % n) out[t] += 2 * (c * cos[j] - s * sin[j]);
  }
  return out;
}

// Unscaled sums of n unit-size terms: float rounding grows like √n.
const tolerance = (n: number) => 8e-6 * Math.sqrt(n);
const lengths = [1, 2, 3, 4, 5, 8, 16, 32, 97, 127, 512, 600, 1024, 2048, 4099, 6007];

describe.each([
  ['in lanes', createLanes, 'morvane'],
  ['on scalar kernels', createScalar, 'morvane-scalar'],
] as const)('the transforms %s', (_, create, name) => {
  let m: MorvaneModule;
  beforeAll(async () => {
    m = await load(create, name);
  });

  it.each(lengths)('analysis of %i samples matches the naive DFT', (n) => {
    const seed = n * 7919;
    const frame = randomFrame(n, seed);
    const mags = m.frameMagnitudes(frame);
    const phases = m.framePhases(frame);
    const h = Math.floor(n / 2);
    expect(mags.length).toBe(h);
    const x = naiveRealDft(frame, h);
    let worst = 0;
    // Bin 0 keeps only its size; every other bin is |X|·e^(iφ) with |X| = magnitude·n/2.
    if (h > 0) worst = Math.abs(mags[0] * n - Math.abs(x.re[0]));
    for (let k = 1; k < h; k++) {
      const size = (mags[k] * n) / 2;
      worst = Math.max(worst, Math.abs(size * Math.cos(phases[k]) - x.re[k]), Math.abs(size * Math.sin(phases[k]) - x.im[k]));
    }
    expect(worst, `n=${n} seed=${seed}`).toBeLessThanOrEqual(tolerance(n));
  });

  it.each(lengths)('synthesis of %i samples matches the naive inverse DFT', (n) => {
    const seed = n * 104729;
    const count = n - Math.floor(n / 2);
    // Bins of unit size at most: magnitude 2·|Y|/n for harmonics, |Y|/n for DC.
    const amplitude = Float64Array.from(randomFrame(count, seed), (v) => Math.abs(v));
    const phase = Float64Array.from(randomFrame(count, seed + 1), (v) => v * Math.PI);
    const mags = Float32Array.from(amplitude, (a, k) => (k === 0 ? a : 2 * a) / n);
    const phases = Float32Array.from(phase);
    const out = m.frameFromSpectrum(mags, phases, n);
    // The inverse of the bins the module was actually given, after their rounding to floats.
    const given = Float64Array.from(mags, (v, k) => (k === 0 ? v * n : (v * n) / 2));
    const expected = naiveHermitianInverse(n, given, Float64Array.from(phases), given[0]);
    let worst = 0;
    for (let t = 0; t < n; t++) worst = Math.max(worst, Math.abs(out[t] * n - expected[t]));
    expect(worst, `n=${n} seed=${seed}`).toBeLessThanOrEqual(tolerance(n));
  });

  it.each([2048, 600, 4])('mip levels of %i samples match the naive band-limit and length change', (n) => {
    const frame = randomFrame(n, n);
    const levels = n === 4 ? 2 : Math.floor(Math.log2(n / 2)) + 1;
    const set = m.mipmaps(frame, levels);
    const x = naiveRealDft(frame, Math.floor(n / 2) + 1);
    const size = Float64Array.from(x.re, (re, k) => Math.hypot(re, x.im[k]));
    const angle = Float64Array.from(x.re, (re, k) => Math.atan2(x.im[k], re));
    let offset = 0;
    for (let k = 0; k < levels; k++) {
      const length = m.mipLength(n, k);
      const h = Math.max(1, Math.floor(n / 2) >> k);
      // Harmonics 1 to h that the shorter of the two lengths holds below its Nyquist bin; a level as
      // long as the frame keeps the frame's own Nyquist bin when h reaches it.
      const c = Math.min(n, length);
      const top = Math.min(length === n ? Math.floor(n / 2) : c - Math.floor(c / 2) - 1, h);
      const amplitude = size.slice(0, top + 1);
      if (length === n && n % 2 === 0 && top === n / 2) amplitude[top] /= 2; // the Nyquist bin counts once
      const expected = naiveHermitianInverse(length, amplitude, angle, x.re[0]);
      let worst = 0;
      for (let t = 0; t < length; t++) worst = Math.max(worst, Math.abs(set[offset + t] - expected[t] / n));
      // The levels' samples are unit-size; the present native bound for them.
      expect(worst, `n=${n} level ${k}`).toBeLessThanOrEqual(2e-6);
      offset += length;
    }
    expect(offset).toBe(set.length);
  });
});
