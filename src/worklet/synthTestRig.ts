// Offline rendering of the synth core for tests and the benchmark: fixtures, a render loop, an FFT.
import { readWorkletMessage, type TableMessage, type WorkletReport } from '../lib/audition/synthMessages';
import { copyDefaultSynthSettings, type SynthSettings } from '../lib/audition/synthSettings';
import { concatFrames } from '../lib/dsp/dsp';
import { SynthCore } from './synthCore';
import type { SynthTable } from './tableReader';

export interface Params {
  x?: number;
  y?: number;
  z?: number;
  rateX?: number;
  rateY?: number;
  rateZ?: number;
}

/** A "table" message of the given mip sets, packed as the engine packs them. */
export function tableMessage(shape: Omit<TableMessage, 'type' | 'setLength' | 'mips'>, sets: readonly Float32Array[]): TableMessage {
  return { type: 'table', ...shape, setLength: shape.lengths.reduce((a, b) => a + b, 0), mips: [concatFrames(sets)] };
}

/** A table of constant-valued frames (8 samples, one level), so the output shows weights and gains exactly. */
export function constantTable(values: readonly number[], rows = 1, layers = 1): TableMessage {
  return tableMessage(
    { n: 8, rows, layers, levels: 1, lengths: [8] },
    values.map((v) => new Float32Array(8).fill(v)),
  );
}

/** The first sample of each frame's mip set in a table the core holds. */
export const firstSamples = (t: SynthTable | null): number[] => (t ? t.frames.map((f, i) => f[t.starts[i]]) : []);

/** Settings with a near-instant attack and decay to full sustain, so notes sit at a steady level. */
export function steadySettings(edit?: (s: SynthSettings) => void): SynthSettings {
  const s = copyDefaultSynthSettings();
  s.adsr = { a: 0.001, d: 0.001, s: 1, r: 0.001 };
  edit?.(s);
  return s;
}

/** A synth core with every report kept (copied, as the core reuses its report objects). */
export class Rig {
  readonly core: SynthCore;
  readonly reports: { at: number; report: WorkletReport }[] = [];
  /** The buffers the core gave away with its reports, in order, as they were. */
  readonly given: ArrayBuffer[] = [];
  /** Samples rendered so far. */
  time = 0;

  constructor(
    readonly sampleRate = 48000,
    random?: () => number,
  ) {
    this.core = new SynthCore(
      sampleRate,
      (r, transfer = []) => {
        this.given.push(...transfer);
        this.reports.push({ at: this.time, report: structuredClone(r) });
      },
      random,
    );
  }

  /** Hands each message to the core through the reader, as the worklet's port does. */
  send(...messages: unknown[]): this {
    for (const m of messages) {
      const message = readWorkletMessage(m);
      if (message) this.core.handle(message);
    }
    return this;
  }

  /** Renders `samples` samples in quanta of `quantum` and returns channel 0. */
  render(samples: number, params: Params = {}, quantum = 128): Float32Array {
    const out = new Float32Array(samples);
    const ch = new Float32Array(quantum);
    for (let at = 0; at < samples; at += quantum) {
      const len = Math.min(quantum, samples - at);
      const buf = len === quantum ? ch : new Float32Array(len);
      this.core.process([buf], params.x ?? 0, params.y ?? 0, params.z ?? 0, params.rateX ?? 0, params.rateY ?? 0, params.rateZ ?? 0);
      this.time += len;
      out.set(buf, at);
    }
    return out;
  }

  reportsOf<T extends WorkletReport['type']>(type: T): { at: number; report: Extract<WorkletReport, { type: T }> }[] {
    return this.reports.filter((r) => r.report.type === type) as never;
  }
}

/** In-place iterative radix-2 FFT of a power-of-two length. */
export function fft(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const step = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len) {
      for (let k = 0; k < len / 2; k++) {
        const wr = Math.cos(step * k);
        const wi = Math.sin(step * k);
        const a = i + k + len / 2;
        const tr = re[a] * wr - im[a] * wi;
        const ti = re[a] * wi + im[a] * wr;
        re[a] = re[i + k] - tr;
        im[a] = im[i + k] - ti;
        re[i + k] += tr;
        im[i + k] += ti;
      }
    }
  }
}

/** Frequency in Hz from the rising zero crossings of a signal, each found by linear interpolation. */
export function zeroCrossingFrequency(x: Float32Array, sampleRate: number): number {
  const crossings: number[] = [];
  for (let i = 1; i < x.length; i++) {
    if (x[i - 1] < 0 && x[i] >= 0) crossings.push(i - 1 + x[i - 1] / (x[i - 1] - x[i]));
  }
  const first = crossings[0];
  const last = crossings[crossings.length - 1];
  return ((crossings.length - 1) * sampleRate) / (last - first);
}

/** Peak absolute value. */
export const peak = (x: Float32Array): number => x.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

/** The largest step between neighbouring samples of x[from … to). */
export function largestStep(x: Float32Array, from = 0, to = x.length): number {
  let step = 0;
  for (let i = Math.max(1, from); i < to; i++) step = Math.max(step, Math.abs(x[i] - x[i - 1]));
  return step;
}

/** The energy above `aboveHz` of a 1,024-sample Hann window of x starting at `start`, in dB. */
export function highBandDb(x: Float32Array, start: number, sampleRate: number, aboveHz = 8000): number {
  const n = 1024;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let t = 0; t < n; t++) re[t] = (x[start + t] ?? 0) * (0.5 - 0.5 * Math.cos((2 * Math.PI * t) / n));
  fft(re, im);
  let energy = 0;
  for (let k = Math.ceil((aboveHz * n) / sampleRate); k <= n / 2; k++) energy += re[k] * re[k] + im[k] * im[k];
  return 10 * Math.log10(energy / n + 1e-30);
}

/**
 * How much an event at sample `at` raises the energy above 8 kHz over the steady sound: the window from 256
 * samples before it, against the larger of the windows `steady` samples before and after it, in dB.
 */
export function clickDb(x: Float32Array, at: number, sampleRate: number, steady = 4096): number {
  const event = highBandDb(x, at - 256, sampleRate);
  return event - Math.max(highBandDb(x, at - steady, sampleRate), highBandDb(x, at + steady, sampleRate));
}
