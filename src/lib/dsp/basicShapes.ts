// The six basic waveforms the menus offer, built band-limited from their spectra by the DSP module.
import { frameFromSpectrum } from './dsp';

export const basicShapes = ['sine', 'triangle', 'saw', 'square', 'pulse', 'noise'] as const;

export type BasicShape = (typeof basicShapes)[number];

const halfPi = Math.PI / 2;

/** Harmonic k's magnitude and phase (radians), in the convention of `frameMagnitudes` / `framePhases`. */
const spectra: Record<Exclude<BasicShape, 'noise'>, (k: number) => [number, number]> = {
  sine: (k) => [k === 1 ? 1 : 0, -halfPi],
  // Alternating phases make the partials sum to a falling ramp.
  saw: (k) => [1 / k, k % 2 === 1 ? -halfPi : halfPi],
  square: (k) => [k % 2 === 1 ? 1 / k : 0, -halfPi],
  triangle: (k) => [k % 2 === 1 ? 1 / (k * k) : 0, (k - 1) % 4 === 0 ? -halfPi : halfPi],
  // A quarter-width pulse: sin(πk/4)/k, its sign carried by the phase.
  pulse: (k) => {
    const s = Math.sin((Math.PI * k) / 4) / k;
    return [Math.abs(s), s >= 0 ? 0 : Math.PI];
  },
};

function noise(n: number): Float32Array {
  const out = Float32Array.from({ length: n }, () => Math.random() * 2 - 1);
  const mean = out.reduce((a, v) => a + v, 0) / n;
  return out.map((v) => v - mean);
}

/** A new frame of n samples of the shape, scaled so its peak is 1 (a new noise at every call). */
export function basicShape(shape: BasicShape, n: number): Float32Array {
  let frame: Float32Array;
  if (shape === 'noise') {
    frame = noise(n);
  } else {
    const bins = n >> 1;
    const magnitudes = new Float32Array(bins);
    const phases = new Float32Array(bins);
    for (let k = 1; k < bins; k++) [magnitudes[k], phases[k]] = spectra[shape](k);
    frame = frameFromSpectrum(magnitudes, phases, n);
  }
  let peak = 0;
  for (const v of frame) peak = Math.max(peak, Math.abs(v));
  return peak > 1e-9 ? frame.map((v) => v / peak) : frame;
}
