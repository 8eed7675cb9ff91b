// The spectral exports through the real WebAssembly module.
import { beforeAll, describe, expect, it } from 'vitest';
import { bandlimitFrame, dspReady, frameFromSpectrum, frameMagnitudes, framePhases, mipLength, mipmaps } from './dsp';

const harmonic = (n: number, k: number, amp: number, phase = 0) =>
  Float32Array.from({ length: n }, (_, t) => amp * Math.cos((2 * Math.PI * k * t) / n + phase));

beforeAll(() => dspReady());

describe('spectral exports', () => {
  it('dspReady hands out one promise', () => {
    expect(dspReady()).toBe(dspReady());
  });

  it('frameMagnitudes and framePhases follow the spectrum convention', () => {
    const sine = harmonic(16, 3, 0.5, -Math.PI / 2);
    const mags = frameMagnitudes(sine);
    const phases = framePhases(sine);
    expect(mags).toBeInstanceOf(Float32Array);
    expect(mags.length).toBe(8);
    expect(mags[3]).toBeCloseTo(0.5, 6);
    expect(phases[3]).toBeCloseTo(-Math.PI / 2, 5);
  });

  it('frameFromSpectrum gives sine phase when phases are missing', () => {
    const frame = frameFromSpectrum(new Float32Array([0, 1]), new Float32Array(0), 8);
    expect(Array.from(frame)).toEqual(
      Array.from({ length: 8 }, (_, t) => expect.closeTo(Math.sin((2 * Math.PI * t) / 8), 6)),
    );
  });

  it('bandlimitFrame removes the Nyquist bin below half the length', () => {
    const alternating = new Float32Array([1, -1, 1, -1, 1, -1, 1, -1]);
    expect(Math.max(...bandlimitFrame(alternating, 3).map(Math.abs))).toBeLessThan(1e-6);
  });

  it('mipLength and mipmaps give the level lengths of a 2048-sample frame', () => {
    const lengths = Array.from({ length: 11 }, (_, k) => mipLength(2048, k));
    expect(lengths).toEqual([2048, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 8]);
    expect(mipmaps(harmonic(2048, 5, 1), 11).length).toBe(6144);
    expect(mipLength(0xffffffff, 0)).toBe(0xffffffff); // unsigned results stay unsigned
  });

  it('returns arrays the caller owns', () => {
    const frame = harmonic(64, 2, 1);
    const a = mipmaps(frame, 3);
    const b = mipmaps(frame, 3);
    a.fill(7);
    expect(b[0]).toBeCloseTo(frame[0], 5);
  });
});
