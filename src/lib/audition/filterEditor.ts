// The filter editor's response plot, harmonic bars, waves, live cutoff, handle drag and keys, without the DOM.
import { clamp } from '../platform/clamp';
import { routeOf, type FilterSettings, type FilterType, type ModSnapshot, type Routes } from './synthSettings';

/** The response area's height; the waveform strip lies below it. */
export const responseHeight = 84;
export const filterPlotHeight = 114;
export const waveMid = 99;
export const waveHalf = 12;
const minHz = 20;
const maxHz = 20000;
const topDb = 24;
const bottomDb = -48;
/** A press further than this from the handle moves the handle to the press first. */
const grabRadius = 12;

/** The note the plot shows when none sounds: C3. */
export const restingNote = 48;

export const noteHz = (note: number): number => 440 * Math.pow(2, (note - 69) / 12);

/** x(f) = 4 + P·log(f/20)/log(1000), with P the plot width. */
export const freqX = (f: number, P: number): number => 4 + (P * Math.log(f / minHz)) / Math.log(maxHz / minHz);

/** f(x) = 20·1000^clamp((x − 4)/P, 0, 1). */
export const xFreq = (x: number, P: number): number => minHz * Math.pow(maxHz / minHz, clamp((x - 4) / P, 0, 1));

/** y(L) = (24 − clamp(L, −48, 24))/72 × 84. */
export const levelY = (db: number): number => ((topDb - clamp(db, bottomDb, topDb)) / (topDb - bottomDb)) * responseHeight;

/** L(y) = 24 − y/84 × 72. */
export const yLevel = (y: number): number => topDb - (y / responseHeight) * (topDb - bottomDb);

/** The damping of the state-variable filter: k = 2 − 1.96·clamp(resonance, 0, 1). */
export const damping = (resonance: number): number => 2 - 1.96 * clamp(resonance, 0, 1);

export interface Complex {
  re: number;
  im: number;
}

/**
 * The analog prototype of the synthesiser's state-variable filter at f for cutoff fc, w = f/fc:
 * H = N/((1 − w²) + i·k·w) with N = 1 (low-pass), −w² (high-pass) or i·k·w (band-pass); no filter gives 1.
 */
export function filterResponse(type: FilterType, f: number, cutoff: number, resonance: number): Complex {
  if (type === 'off') return { re: 1, im: 0 };
  const w = f / cutoff;
  const k = damping(resonance);
  const dr = 1 - w * w;
  const di = k * w;
  const nr = type === 'lowpass' ? 1 : type === 'highpass' ? -w * w : 0;
  const ni = type === 'bandpass' ? k * w : 0;
  // (nr + i·ni)/(dr + i·di) = (nr + i·ni)(dr − i·di)/(dr² + di²)
  const d2 = dr * dr + di * di;
  return { re: (nr * dr + ni * di) / d2, im: (ni * dr - nr * di) / d2 };
}

export const magnitudeDb = (h: Complex): number => 20 * Math.log10(Math.max(1e-6, Math.hypot(h.re, h.im)));

export const responseDb = (filter: FilterSettings, f: number, cutoff = filter.cutoff): number =>
  magnitudeDb(filterResponse(filter.type, f, cutoff, filter.resonance));

/** The response curve, a point every 2 pixels across the plot; a flat 0 dB line when the filter is off. */
export function responseCurve(filter: FilterSettings, P: number, cutoff = filter.cutoff): [number, number][] {
  const points: [number, number][] = [];
  for (let x = 4; x <= 4 + P + 1e-9; x += 2) points.push([x, levelY(responseDb(filter, xFreq(x, P), cutoff))]);
  return points;
}

/** The handle's place: the cutoff across, the response's peak 20·log10(1/k) up. */
export function filterHandle(filter: FilterSettings, P: number): { x: number; y: number } {
  return { x: freqX(filter.cutoff, P), y: levelY(20 * Math.log10(1 / damping(filter.resonance))) };
}

/** Sets cutoff and resonance from a handle place; the resonance stops at 0.99 since the peak is held to −6 … +24 dB. */
export function placeFilterHandle(filter: FilterSettings, x: number, y: number, P: number): void {
  filter.cutoff = Math.round(xFreq(x, P));
  const k = Math.pow(10, -clamp(yLevel(y), -6, 24) / 20);
  filter.resonance = Math.round(100 * clamp((2 - k) / 1.96, 0, 1)) / 100;
}

/**
 * One drag of the filter handle: press → moves → end. A press in the waveform strip starts nothing; a filter that is
 * off becomes a low-pass; a press away from the handle moves the handle there first.
 */
export class FilterDrag {
  #filter: FilterSettings;
  #P: number;
  #press: { x: number; y: number };
  #start: { x: number; y: number };

  private constructor(filter: FilterSettings, press: { x: number; y: number }, P: number) {
    this.#filter = filter;
    this.#P = P;
    this.#press = press;
    const handle = filterHandle(filter, P);
    if (Math.hypot(handle.x - press.x, handle.y - press.y) > grabRadius) {
      placeFilterHandle(filter, press.x, press.y, P);
      this.#start = press;
    } else {
      this.#start = handle;
    }
  }

  /** The drag a press starts, or none for a press in the waveform strip. */
  static press(filter: FilterSettings, press: { x: number; y: number }, P: number): FilterDrag | undefined {
    if (press.y > responseHeight) return undefined;
    if (filter.type === 'off') filter.type = 'lowpass';
    return new FilterDrag(filter, press, P);
  }

  move(point: { x: number; y: number }, shift: boolean): void {
    const f = shift ? 0.2 : 1;
    placeFilterHandle(
      this.#filter,
      this.#start.x + (point.x - this.#press.x) * f,
      this.#start.y + (point.y - this.#press.y) * f,
      this.#P,
    );
  }
}

/**
 * Arrow keys on the handle: left and right move the cutoff by a sixth of an octave (a 24th with Shift), up and down
 * the resonance by 0.05 (0.01). Answers whether the key was taken. The keyboard never turns the filter on.
 */
export function filterKey(filter: FilterSettings, key: string, shift: boolean): boolean {
  if (key === 'ArrowRight' || key === 'ArrowLeft') {
    const octaves = (key === 'ArrowRight' ? 1 : -1) / (shift ? 24 : 6);
    filter.cutoff = clamp(Math.round(filter.cutoff * Math.pow(2, octaves)), minHz, maxHz);
    return true;
  }
  if (key === 'ArrowUp' || key === 'ArrowDown') {
    const step = (key === 'ArrowUp' ? 1 : -1) * (shift ? 0.01 : 0.05);
    filter.resonance = Math.round(clamp(filter.resonance + step, 0, 1) * 100) / 100;
    return true;
  }
  return false;
}

export interface HarmonicBar {
  k: number;
  x: number;
  /** Top of the frame's own bar. */
  y: number;
  /** Top of the filtered bar, with the filter on. */
  filteredY?: number;
}

/**
 * The bars of the frame's harmonics at fundamental f0: those up to 20 kHz that the frame has (k < the magnitude
 * count, ⌊n/2⌋), skipping any below 0.004 of the loudest harmonic; DC is left out.
 */
export function harmonicBars(magnitudes: ArrayLike<number>, f0: number, filter: FilterSettings, P: number): HarmonicBar[] {
  let reference = 1e-9;
  for (let k = 1; k < magnitudes.length; k++) reference = Math.max(reference, magnitudes[k]);
  const bars: HarmonicBar[] = [];
  for (let k = 1; k < magnitudes.length && k * f0 <= maxHz; k++) {
    const relative = magnitudes[k] / reference;
    if (relative < 0.004) continue;
    const db = 20 * Math.log10(relative);
    const bar: HarmonicBar = { k, x: freqX(k * f0, P), y: levelY(db) };
    if (filter.type !== 'off') bar.filteredY = levelY(Math.min(topDb, db + responseDb(filter, k * f0)));
    bars.push(bar);
  }
  return bars;
}

/**
 * The spectrum of the frame after the filter: each harmonic k ≥ 1 scaled by |H(k·f0)| and its phase turned by the
 * angle of H(k·f0), DC removed. The caller rebuilds the frame from it.
 */
export function filteredSpectrum(
  magnitudes: ArrayLike<number>,
  phases: ArrayLike<number>,
  f0: number,
  filter: FilterSettings,
): { magnitudes: Float32Array; phases: Float32Array } {
  const m = new Float32Array(magnitudes.length);
  const p = new Float32Array(phases.length);
  for (let k = 1; k < m.length; k++) {
    const h = filterResponse(filter.type, k * f0, filter.cutoff, filter.resonance);
    m[k] = magnitudes[k] * Math.hypot(h.re, h.im);
    p[k] = (phases[k] ?? 0) + Math.atan2(h.im, h.re);
  }
  return { magnitudes: m, phases: p };
}

/** One scale for the waves drawn together: 1 over their largest absolute sample, at least 1e-6. */
export function waveScale(waves: readonly ArrayLike<number>[]): number {
  let peak = 1e-6;
  for (const wave of waves) for (let i = 0; i < wave.length; i++) peak = Math.max(peak, Math.abs(wave[i]));
  return 1 / peak;
}

/** A wave across the strip in r = min(240, ⌊P/1.5⌋) segments. */
export function wavePoints(wave: ArrayLike<number>, scale: number, P: number): [number, number][] {
  const r = clamp(Math.floor(P / 1.5), 1, 240);
  const n = wave.length;
  const points: [number, number][] = [];
  for (let i = 0; i <= r; i++) {
    const sample = wave[Math.min(n - 1, Math.floor((i / r) * n))];
    points.push([4 + (P * i) / r, waveMid - waveHalf * clamp(sample * scale, -1, 1)]);
  }
  return points;
}

/**
 * Where the envelopes and LFOs move the cutoff now, or none: only with the filter on and a note sounding, and
 * only when m = Σ value × cutoff depth over Env 1, Env 2 and the LFOs is at least 0.002 in size. Cutoff × 2^(6·m).
 */
export function liveCutoff(filter: FilterSettings, mod: Routes, values: ModSnapshot, note: number | null): number | undefined {
  if (filter.type === 'off' || note === null) return undefined;
  let m = values.env * mod.env.cutoff + values.env2 * mod.env2.cutoff;
  for (let i = 0; i < 3; i++) m += values.lfo[i] * routeOf(mod, `lfo${i}`).cutoff;
  if (!(Math.abs(m) >= 0.002)) return undefined;
  return clamp(filter.cutoff * Math.pow(2, 6 * m), minHz, maxHz);
}

/** Polyline points as an SVG attribute. */
export const pointsText = (points: readonly [number, number][]): string =>
  points.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ');
