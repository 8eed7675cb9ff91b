// The phase tools: whole frames rebuilt from their own levels with other phases, their mean kept with its sign.
//
// Spectra follow the module's convention: bin 0 is |mean| with phase 0, bin k ≥ 1 is harmonic k as
// magnitude·cos(2πkt/n + phase). Every function returns a new frame and keeps the one it was given.
import { clamp } from '../platform/clamp';
import { frameFromSpectrum, frameMagnitudes, framePhases } from '../dsp/dsp';
import type { Frame } from '../document/keyFill';

/** The frame's mean, summed in doubles; 0 for an empty frame. */
export function frameMean(frame: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < frame.length; i++) sum += frame[i];
  return frame.length > 0 ? sum / frame.length : 0;
}

/**
 * A rebuild from a spectrum whose bin 0 came from an analysis, given back the signed mean it had. The rebuild sets
 * the mean to bin 0's magnitude, |mean|, so a frame with a negative mean would come back shifted up by twice it.
 */
export function rebuildWithMean(magnitudes: Float32Array, phases: Float32Array, n: number, mean: number): Frame {
  const r = frameFromSpectrum(magnitudes, phases, n);
  const d = mean - (magnitudes.length > 0 ? magnitudes[0] : 0);
  if (d !== 0) for (let i = 0; i < r.length; i++) r[i] += d;
  return r;
}

/** The frame rebuilt from its own magnitudes and the given phases, with its own mean. */
export function withPhases(frame: Frame, phases: Float32Array): Frame {
  return rebuildWithMean(frameMagnitudes(frame), phases, frame.length, frameMean(frame));
}

/** Every harmonic in cosine phase: all of them peak together at the start of the cycle. */
export function zeroPhases(frame: Frame): Frame {
  return withPhases(frame, new Float32Array(Math.floor(frame.length / 2)));
}

/** 2654435761 = round(2³² / golden ratio), Knuth's multiplicative hash: nearby seeds start far apart. */
const seedMultiplier = 2654435761;

/**
 * floor(n/2) phases uniform in [−π, π), drawn with a 32-bit xorshift (13, 17, 5) from the seed. Bin 0 takes the
 * first draw, although a rebuild ignores it, so the pattern of a seed does not depend on how the bins are used.
 */
export function seededPhases(count: number, seed: number): Float32Array {
  // Math.imul keeps the low 32 bits of the exact product, which is the product mod 2³².
  let s = Math.imul(seed, seedMultiplier) >>> 0 || 1;
  const phases = new Float32Array(count);
  for (let k = 0; k < count; k++) {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    phases[k] = (2 * (s / 2 ** 32) - 1) * Math.PI;
  }
  return phases;
}

/** The frame with seeded random phases and its own levels and mean. */
export function randomPhases(frame: Frame, seed: number): Frame {
  return withPhases(frame, seededPhases(Math.floor(frame.length / 2), seed));
}

const twoPi = 2 * Math.PI;

/**
 * Schroeder's low-peak-factor phases for an arbitrary spectrum: with pₖ harmonic k's share of the energy,
 * φₖ = −2π·Σ_{j<k} (k − j)·pⱼ, so that the harmonics reach their peaks at different times. For equal levels over
 * K harmonics this is Schroeder's −π·k(k − 1)/K. Each phase is wrapped into [−π, π) in doubles: the raw sums
 * grow to thousands of radians, where a 32-bit float would keep too few of the digits that matter.
 */
export function spreadPhases(magnitudes: Float32Array): Float32Array {
  let energy = 0;
  for (let k = 1; k < magnitudes.length; k++) energy += magnitudes[k] * magnitudes[k];
  if (energy === 0) energy = 1;
  const phases = new Float32Array(magnitudes.length);
  // below = Σ_{j<k} pⱼ and moment = Σ_{j<k} j·pⱼ, so Σ_{j<k} (k − j)·pⱼ = k·below − moment.
  let below = 0;
  let moment = 0;
  for (let k = 1; k < magnitudes.length; k++) {
    const phi = twoPi * (moment - k * below);
    phases[k] = phi - twoPi * Math.floor((phi + Math.PI) / twoPi);
    const p = (magnitudes[k] * magnitudes[k]) / energy;
    below += p;
    moment += k * p;
  }
  return phases;
}

/** The frame with the phases of another one (its own levels and mean kept). */
export function copyPhases(frame: Frame, source: Frame): Frame {
  return withPhases(frame, framePhases(source));
}

export interface LoweredPeaks {
  frame: Frame;
  /** How much louder the result is at the frame's peak: 20·log10(old peak / lowered peak); 0 when unchanged. */
  gainDb: number;
}

function peakOf(frame: ArrayLike<number>): number {
  let peak = 0;
  for (let i = 0; i < frame.length; i++) peak = Math.max(peak, Math.abs(frame[i]));
  return peak;
}

/** A lowered peak this close to the old one is no gain worth changing the frame for. */
const keepRatio = 0.999;
/** Each iteration clips the candidate to this share of its peak before taking its phases. */
const clipShare = 0.85;

/**
 * The frame's levels with phases that lower its peak, brought back up to the old peak. From two starts (the frame
 * itself and its spread phases) each iteration clips the candidate, takes the clipped wave's phases and puts the
 * frame's own levels back; the lowest peak seen wins. A silent frame, or one no lower than 0.999 of its peak, is
 * given back as it is.
 */
export function lowerPeaks(frame: Frame, iterations = 40): LoweredPeaks {
  const p0 = peakOf(frame);
  if (!(p0 > 0)) return { frame, gainDb: 0 };
  // Every candidate has the frame's levels and mean: take them once instead of in each rebuild.
  const magnitudes = frameMagnitudes(frame);
  const mean = frameMean(frame);
  const n = frame.length;
  const rebuild = (phases: Float32Array) => rebuildWithMean(magnitudes, phases, n, mean);
  let best = frame;
  let bestPeak = p0;
  for (const start of [frame, rebuild(spreadPhases(magnitudes))]) {
    let candidate = start;
    for (let i = 0; i < iterations; i++) {
      const q = peakOf(candidate);
      if (q < bestPeak) {
        best = candidate;
        bestPeak = q;
      }
      const limit = clipShare * q;
      const clipped = candidate.map((v) => clamp(v, -limit, limit));
      candidate = rebuild(framePhases(clipped));
    }
  }
  if (bestPeak >= keepRatio * p0) return { frame, gainDb: 0 };
  const gain = p0 / bestPeak;
  return { frame: best.map((v) => v * gain), gainDb: 20 * Math.log10(gain) };
}
