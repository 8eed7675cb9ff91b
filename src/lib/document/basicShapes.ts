// The basic waveforms, built band-limited from their spectra by the DSP module, and noise.
import { frameFromSpectrum } from '../dsp/dsp';
import { peakNormalize } from './frameOps';
import type { Frame } from './keyFill';

/** Menu order. Only "noise" differs between calls; the first five are the classic morph's order. */
export const basicShapes = ['sine', 'triangle', 'saw', 'square', 'pulse', 'noise'] as const;

export type BasicShape = (typeof basicShapes)[number];

const halfPi = Math.PI / 2;

/**
 * Harmonic k's magnitude and phase, in the convention of `frameFromSpectrum`: a bin (m, φ) adds m·cos(2πkt/n + φ),
 * so −π/2 is sine phase and +π/2 an inverted sine.
 */
const spectra: Record<Exclude<BasicShape, 'noise'>, (k: number) => readonly [number, number]> = {
  sine: (k) => [k === 1 ? 1 : 0, -halfPi],
  // Alternating signs make the partials sum to a ramp that falls through the middle of the cycle.
  triangle: (k) => [k % 2 === 1 ? 1 / (k * k) : 0, (k - 1) % 4 === 0 ? -halfPi : halfPi],
  saw: (k) => [1 / k, k % 2 === 1 ? -halfPi : halfPi],
  square: (k) => [k % 2 === 1 ? 1 / k : 0, -halfPi],
  // A pulse a quarter of the cycle wide centred on the start: the cosine series sin(πk/4)/k, its sign in the phase.
  pulse: (k) => {
    const s = Math.sin(Math.PI * k * 0.25) / k;
    return [Math.abs(s), s >= 0 ? 0 : Math.PI];
  },
};

const isSpectral = (id: string): id is Exclude<BasicShape, 'noise'> => Object.hasOwn(spectra, id);

function noise(n: number): Frame {
  const frame = Float32Array.from({ length: n }, () => Math.random() * 2 - 1);
  let sum = 0;
  for (const v of frame) sum += v;
  const mean = n > 0 ? sum / n : 0;
  return frame.map((v) => v - mean);
}

/**
 * A new frame of n samples of the shape at peak 1. An id that names no shape gives silence rather than an error,
 * so a stale stored choice still produces a frame. An odd n has floor(n/2) bins, the last of them left empty.
 */
export function basicShape(id: string, n: number): Frame {
  if (id === 'noise') return peakNormalize(noise(n));
  const bins = Math.floor(n / 2);
  const magnitudes = new Float32Array(bins);
  const phases = new Float32Array(bins).fill(-halfPi);
  if (isSpectral(id)) {
    for (let k = 1; k < bins; k++) [magnitudes[k], phases[k]] = spectra[id](k);
  }
  return peakNormalize(frameFromSpectrum(magnitudes, phases, n));
}
