// A voice's state-variable filter, and the cross-fade the synthesiser makes between filter types.
//
// Runs on the audio rendering thread, on the fields below only: a filter is a voice's, a fade is the core's, both
// made with the core and kept for its life, nothing allocated while rendering.
import type { FilterType } from '../lib/audition/synthSettings';
// The clamps send NaN to the low end, so no non-finite value settles into the coefficients.
import { clamp, clamp01 } from '../lib/platform/clamp';

/** Seconds a change of filter type takes to fade in. */
export const filterFadeSeconds = 0.005;

/** Which output a filter type plays: 0 the low-pass, 1 the high-pass, 2 the band-pass. */
export type FilterMode = 0 | 1 | 2;

export const filterMode = (type: FilterType): FilterMode => (type === 'lowpass' ? 0 : type === 'highpass' ? 1 : 2);

/**
 * The trapezoidal state-variable filter: the analogue two-pole low-pass 1/(s² + k·s + 1) through the bilinear
 * transform, its cutoff prewarped so that the digital response at the cutoff is the analogue one's. The states are a voice's, kept while
 * the filter is off so that it continues when turned on again.
 */
export class VoiceFilter {
  /** The two integrator states. */
  ic1 = 0;
  ic2 = 0;
  /** The damping 1/Q: 2 at resonance 0, 0.04 at 1. */
  private k = 2;
  private a1 = 0;
  private a2 = 0;
  private a3 = 0;

  /** The coefficients for a cutoff (Hz, held to 20 … 0.45 × sampleRate) and a resonance (held to 0..1). */
  setCutoff(cutoffHz: number, resonance: number, sampleRate: number): void {
    const fc = clamp(cutoffHz, 20, 0.45 * sampleRate); // Hz
    const g = Math.tan((Math.PI * fc) / sampleRate);
    const k = 2 - 1.96 * clamp01(resonance);
    this.k = k;
    this.a1 = 1 / (1 + g * (g + k));
    this.a2 = g * this.a1;
    this.a3 = g * this.a2;
  }

  /**
   * Steps through a block: filters input[0 … m) and adds the output of `mode` to out[at …], or while `fade` runs
   * its blend of the two types. The states stay in locals for the block, and after it a state that is not finite,
   * or too small to matter, becomes 0.
   */
  step(input: Float64Array, m: number, out: Float32Array, at: number, mode: FilterMode, fade: FilterFade): void {
    const { a1, a2, a3, k } = this;
    const fading = fade.fading;
    let ic1 = this.ic1;
    let ic2 = this.ic2;
    for (let t = 0; t < m; t++) {
      const x = input[t];
      const diff = x - ic2;
      const band = a1 * ic1 + a2 * diff;
      const low = ic2 + a2 * ic1 + a3 * diff;
      ic1 = 2 * band - ic1;
      ic2 = 2 * low - ic2;
      // k × band: the band-pass with unity gain at the cutoff.
      out[at + t] += fading ? fade.mix(t, x, low, k, band) : mode === 0 ? low : mode === 1 ? x - k * band - low : k * band;
    }
    this.ic1 = settle(ic1);
    this.ic2 = settle(ic2);
  }

  /** A new voice's filter: silent. */
  reset(): void {
    this.ic1 = 0;
    this.ic2 = 0;
  }
}

/**
 * The filter type heard, and the fade to a new one. Every output is a blend of the raw voice, the low-pass and
 * k × the band-pass of the same states, so a fade is a blend of two such weights, and a change during a fade
 * starts from the blend heard at that moment.
 */
export class FilterFade {
  type: FilterType;
  private readonly from = new Float64Array(3);
  private readonly to = new Float64Array(3);
  /** Samples of the running fade rendered; -1 when none runs. */
  private done = -1;
  private readonly length: number;

  constructor(type: FilterType, sampleRate: number) {
    this.type = type;
    this.to.set(filterWeights(type));
    this.length = filterFadeSeconds * sampleRate;
  }

  get fading(): boolean {
    return this.done >= 0;
  }

  /** A change of type, heard as a fade while something sounds, at once otherwise. */
  change(type: FilterType, sounding: boolean): void {
    if (type === this.type) return;
    this.type = type;
    const to = filterWeights(type);
    if (!sounding) {
      this.done = -1;
      this.to.set(to);
      return;
    }
    if (this.done >= 0) {
      const w = fadeWeight(this.done / this.length);
      for (let i = 0; i < 3; i++) this.from[i] += (this.to[i] - this.from[i]) * w;
    } else {
      this.from.set(this.to);
    }
    this.to.set(to);
    this.done = 0;
  }

  /** Sample t of the block under way, from input x and its low-pass and band-pass: the blend of the two types. */
  mix(t: number, x: number, low: number, k: number, band: number): number {
    const { from, to } = this;
    const w = fadeWeight((this.done + t + 1) / this.length);
    const cx = from[0] + (to[0] - from[0]) * w;
    const cl = from[1] + (to[1] - from[1]) * w;
    const cb = from[2] + (to[2] - from[2]) * w;
    return cx * x + cl * low + cb * k * band;
  }

  /** The end of a block of m samples: the fade goes on, or ends once its length is rendered. */
  advance(m: number): void {
    if (this.done < 0) return;
    this.done += m;
    if (this.done >= this.length) this.done = -1;
  }
}

/** A filter type's output as weights of the raw voice, the low-pass and k × the band-pass. */
function filterWeights(type: FilterType): [number, number, number] {
  switch (type) {
    case 'off':
      return [1, 0, 0];
    case 'lowpass':
      return [0, 1, 0];
    case 'highpass':
      return [1, -1, -1];
    default:
      return [0, 0, 1];
  }
}

/** The raised-cosine weight of a filter fade at progress u (0..1, held at 1 beyond). */
const fadeWeight = (u: number): number => (u >= 1 ? 1 : 0.5 - 0.5 * Math.cos(Math.PI * u));

function settle(x: number): number {
  const a = Math.abs(x);
  return a >= 1e-20 && a < Infinity ? x : 0;
}
