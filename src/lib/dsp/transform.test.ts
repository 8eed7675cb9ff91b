// The timbral attributes, propagate and the recording exports through the real WebAssembly module.
import { beforeAll, describe, expect, it } from 'vitest';
import { applyAttr, detectPeriod, dspReady, extractCycles, frameMagnitudes, propagate, sliceFixed, spectralSnapshots } from './dsp';

const harmonic = (n: number, k: number, amp: number) =>
  Float32Array.from({ length: n }, (_, t) => amp * Math.cos((2 * Math.PI * k * t) / n));
const sum = (a: Float32Array, b: Float32Array) => a.map((v, i) => v + b[i]);
const sine = (length: number, period: number) => Float32Array.from({ length }, (_, t) => 0.7 * Math.sin((2 * Math.PI * t) / period));

beforeAll(() => dspReady());

describe('timbral attributes', () => {
  it('applyAttr silences even harmonics at "odd only" and rejects numbers outside 0 to 15', () => {
    const frame = sum(harmonic(64, 2, 0.5), harmonic(64, 3, 0.5));
    const out = applyAttr(frame, 2, -1);
    expect(out).toBeInstanceOf(Float32Array);
    const mags = frameMagnitudes(out);
    expect(mags[2]).toBeLessThan(1e-6);
    expect(mags[3]).toBeCloseTo(0.5, 5);
    expect(applyAttr(frame, 9, 0)).toEqual(frame);
    // −1 must not slip through as a wrapped unsigned number or a debug-only range check.
    for (const attribute of [16, -1, -16, Number.NaN, 4294967296]) {
      expect(() => applyAttr(frame, attribute, 0.5)).toThrowError(/^unknown attribute$/);
    }
  });

  it('propagate sweeps an axis, leaves −1 axes alone and reports empty sizes bare', () => {
    const seed = harmonic(32, 1, 0.8);
    const table = propagate(seed, 2, 1, 3, -1, 1, -1, 1, 8, 1, false, false, 0);
    expect(table.length).toBe(6 * 32);
    expect(table.subarray(0, 32)).toEqual(seed);
    expect(table.subarray(32, 64)).toEqual(seed); // x has no attribute: both columns alike
    expect(table.subarray(5 * 32)).toEqual(applyAttr(seed, 8, 1));
    expect(() => propagate(seed, 0, 1, 1, -1, 0, -1, 0, -1, 0, true, true, 0)).toThrowError(
      /^seed, columns, rows and layers must be non-empty$/,
    );
  });
});

describe('recording analysis', () => {
  it('detectPeriod finds a fractional period and answers undefined for silence', () => {
    expect(detectPeriod(sine(20000, 123.4), 44100, 20, 2000)).toBeCloseTo(123.4, 0);
    expect(detectPeriod(new Float32Array(20000), 44100, 20, 2000)).toBeUndefined();
    expect(detectPeriod(sine(8821, 100), 44100, 20, 2000)).toBeUndefined();
  });

  it('extractCycles gives frameCount frames and prefixes its errors', () => {
    expect(extractCycles(sine(4000, 100), 100, 5, 64, true).length).toBe(5 * 64);
    expect(() => extractCycles(sine(4000, 100), 1.5, 1, 64, false)).toThrowError(
      /^invalid argument: period, frame count and frame size must be positive$/,
    );
  });

  it('spectralSnapshots names the power-of-two window it needed', () => {
    expect(spectralSnapshots(sine(5000, 128), 48000, 3, 256, 375, 1024, 50).length).toBe(3 * 256);
    expect(() => spectralSnapshots(sine(4000, 100), 48000, 1, 256, 375, 3000, 50)).toThrowError(
      /^invalid argument: audio is shorter than the 4096-sample window$/,
    );
  });

  it('sliceFixed keeps whole frames and names the frame it could not fill', () => {
    const samples = sine(10000, 37);
    expect(sliceFixed(samples, 2048)).toEqual(samples.slice(0, 8192));
    expect(() => sliceFixed(sine(2047, 37), 2048)).toThrowError(/^invalid argument: audio is shorter than one 2048-sample frame$/);
  });
});
