// The synthesiser's settings record, its modulation vocabulary and the rules for reading stored values.
// Plain TypeScript without a UI runtime: the worklet imports the types and constants from here.
import { clamp } from '../platform/clamp';
import { readStored, writeStored } from '../platform/storage';
import { isRecordOrArray } from '../platform/records';

export interface Envelope {
  /** Attack time in seconds. */
  a: number;
  /** Decay time in seconds. */
  d: number;
  /** Sustain level 0..1. */
  s: number;
  /** Release time in seconds. */
  r: number;
}

export type LfoShape = 'sine' | 'triangle' | 'saw' | 'square' | 'random';

export interface Lfo {
  /** Free-running frequency in hertz. */
  rate: number;
  shape: LfoShape;
  /** Cycle length in quarter-note beats; 0 or absent runs free at `rate`. */
  sync?: number;
  /** True gives 0..1 in place of −1..1. */
  unipolar?: boolean;
}

export type FilterType = 'off' | 'lowpass' | 'highpass' | 'bandpass';

export interface FilterSettings {
  type: FilterType;
  /** Hertz. */
  cutoff: number;
  /** 0..1. */
  resonance: number;
}

/** The depths, each −1..1, with which one source moves the seven targets. */
export interface Route {
  x: number;
  y: number;
  z: number;
  cutoff: number;
  res: number;
  pitch: number;
  amp: number;
}

export interface Routes {
  lfo: [Route, Route, Route];
  env: Route;
  env2: Route;
  vel: Route;
  wheel: Route;
  pressure: Route;
  key: Route;
  cc: [Route, Route, Route];
}

export interface SynthSettings {
  adsr: Envelope;
  adsr2: Envelope;
  lfos: [Lfo, Lfo, Lfo];
  mod: Routes;
  filter: FilterSettings;
  /** Beats per minute for tempo-synced LFOs. */
  tempo: number;
  /** The MIDI CC numbers that feed CC A, CC B and CC C. */
  cc: [number, number, number];
}

/** The live value of every modulation source. */
export interface ModSnapshot {
  lfo: [number, number, number];
  env: number;
  env2: number;
  vel: number;
  wheel: number;
  pressure: number;
  key: number;
  cc: [number, number, number];
}

export type ModSourceId = 'lfo0' | 'lfo1' | 'lfo2' | 'env' | 'env2' | 'vel' | 'wheel' | 'pressure' | 'key' | 'cc0' | 'cc1' | 'cc2';

export type ModTargetId = keyof Route;

export interface ModSource {
  id: ModSourceId;
  label: string;
  tip: string;
}

export interface ModTarget {
  id: ModTargetId;
  label: string;
  tip: string;
}

const ccTip = 'A MIDI CC from a controller, or an LFO or sequencer in your host. Pick its number under Modulation';

/** The sources in matrix-row order, which is also the worklet's order of summation. */
export const modSources: readonly ModSource[] = [
  { id: 'lfo0', label: 'LFO 1', tip: 'LFO 1' },
  { id: 'lfo1', label: 'LFO 2', tip: 'LFO 2' },
  { id: 'lfo2', label: 'LFO 3', tip: 'LFO 3' },
  { id: 'env', label: 'Env 1', tip: 'Envelope 1, which also shapes the level' },
  { id: 'env2', label: 'Env 2', tip: 'Envelope 2' },
  { id: 'vel', label: 'Velocity', tip: 'How hard each note is played' },
  { id: 'wheel', label: 'Wheel', tip: 'The mod wheel on a MIDI controller (CC 1)' },
  { id: 'pressure', label: 'Pressure', tip: 'Aftertouch: pressing harder on held keys' },
  {
    id: 'key',
    label: 'Key',
    tip: 'Key tracking: how far the note is from middle C. Key → Cutoff at 100% follows the pitch',
  },
  { id: 'cc0', label: 'CC A', tip: ccTip },
  { id: 'cc1', label: 'CC B', tip: ccTip },
  { id: 'cc2', label: 'CC C', tip: ccTip },
];

/** The targets in matrix-column order. */
export const modTargets: readonly ModTarget[] = [
  { id: 'x', label: 'X', tip: 'Across the table (columns)' },
  { id: 'y', label: 'Y', tip: 'Down the table (rows)' },
  { id: 'z', label: 'Z', tip: 'Through the layers' },
  { id: 'cutoff', label: 'Cutoff', tip: 'Filter cutoff, up to ±6 octaves' },
  { id: 'res', label: 'Resonance', tip: 'Filter resonance' },
  { id: 'pitch', label: 'Pitch', tip: 'Pitch, up to ±2 octaves (finer near zero)' },
  { id: 'amp', label: 'Amp', tip: 'Level' },
];

export const lfoShapes: readonly LfoShape[] = ['sine', 'triangle', 'saw', 'square', 'random'];

/** Tempo-sync choices: quarter-note beats per LFO cycle, longest first. */
export const syncDivisions: readonly { label: string; beats: number }[] = [
  { label: '8 bars', beats: 32 },
  { label: '4 bars', beats: 16 },
  { label: '2 bars', beats: 8 },
  { label: '1 bar', beats: 4 },
  { label: '1/2', beats: 2 },
  { label: '1/4.', beats: 1.5 },
  { label: '1/4', beats: 1 },
  { label: '1/4T', beats: 2 / 3 },
  { label: '1/8.', beats: 0.75 },
  { label: '1/8', beats: 0.5 },
  { label: '1/8T', beats: 1 / 3 },
  { label: '1/16.', beats: 0.375 },
  { label: '1/16', beats: 0.25 },
  { label: '1/16T', beats: 1 / 6 },
  { label: '1/32', beats: 0.125 },
];

const singleSources = ['env', 'env2', 'vel', 'wheel', 'pressure', 'key'] as const;

const zeroRoute = (): Route => ({ x: 0, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0 });

function defaultRoutes(): Routes {
  return {
    lfo: [zeroRoute(), zeroRoute(), zeroRoute()],
    env: { ...zeroRoute(), amp: 1 },
    env2: zeroRoute(),
    vel: zeroRoute(),
    wheel: zeroRoute(),
    pressure: zeroRoute(),
    key: zeroRoute(),
    cc: [zeroRoute(), zeroRoute(), zeroRoute()],
  };
}

function freshDefaults(): SynthSettings {
  return {
    adsr: { a: 0.005, d: 0.2, s: 0.8, r: 0.25 },
    adsr2: { a: 0.3, d: 0.8, s: 0.3, r: 0.6 },
    lfos: [
      { rate: 0.5, shape: 'sine' },
      { rate: 2, shape: 'triangle' },
      { rate: 0.1, shape: 'sine' },
    ],
    mod: defaultRoutes(),
    filter: { type: 'off', cutoff: 2000, resonance: 0.2 },
    tempo: 120,
    cc: [16, 17, 18],
  };
}

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const v of Object.values(value)) deepFreeze(v);
    Object.freeze(value);
  }
  return value;
}

/** The defaults; frozen, so they can only be copied. */
export const defaultSynthSettings: Readonly<SynthSettings> = deepFreeze(freshDefaults());

/** A fresh, mutable copy of the defaults. */
export const copyDefaultSynthSettings = (): SynthSettings => freshDefaults();

export const synthStorageKey = 'lumatrope.synth';

type Loose = Record<string, unknown>;

/** Copies the given record's own fields over the base, as they are. */
function overlay<T extends object>(base: T, given: unknown): T {
  return isRecordOrArray(given) ? ({ ...base, ...given } as T) : base;
}

/**
 * For each source, the default route overlaid field by field with the given one. Keys that name
 * no source are dropped; given fields are copied as they are.
 */
export function mergeRoutes(mod: unknown): Routes {
  const out = defaultRoutes();
  if (!isRecordOrArray(mod)) return out;
  const lists = ['lfo', 'cc'] as const;
  for (const name of lists) {
    const given = mod[name];
    if (!Array.isArray(given)) continue;
    for (let i = 0; i < 3; i++) out[name][i] = overlay(out[name][i], given[i]);
  }
  for (const name of singleSources) out[name] = overlay(out[name], mod[name]);
  return out;
}

/** The list and place a source id of the three LFOs ("lfo0"–"lfo2") or CCs ("cc0"–"cc2") names; other ids name a field. */
export function indexedSource(id: string): { list: 'lfo' | 'cc'; index: number } | undefined {
  const m = /^(lfo|cc)([0-2])$/.exec(id);
  return m ? { list: m[1] as 'lfo' | 'cc', index: Number(m[2]) } : undefined;
}

/** The entry of a source in a routes record, or any record of that shape. */
export function routeOf<T>(record: { lfo: readonly T[]; cc: readonly T[] }, id: string): T {
  const indexed = indexedSource(id);
  if (indexed) return record[indexed.list][indexed.index];
  // Interfaces such as `Routes` and `ModSnapshot` carry no index signature, so the lookup by name is untyped.
  return (record as unknown as Record<string, T>)[id];
}

/** Pitch route depth to semitones: squared for finer control near zero, ±1 giving ±2 octaves. */
export const pitchCurve = (p: number): number => 24 * p * Math.abs(p);

/** Key tracking of a note: its distance from middle C in units of six octaves. */
export const keyTrack = (note: number): number => clamp((note - 60) / 72, -1, 1);

/** A source's label given the configured CC numbers; CC sources show their number. */
export function labelOfSource(id: string, cc: readonly number[]): string {
  const indexed = indexedSource(id);
  if (indexed?.list === 'cc') return `CC ${cc[indexed.index]}`;
  return modSources.find((s) => s.id === id)?.label ?? id;
}

/**
 * Reads a stored record. Only a record with the shape the synthesiser relies on is kept, merged
 * over the defaults; anything else (not JSON, wrong shape) gives the defaults in full.
 */
export function parseSynthSettings(text: string | null | undefined): SynthSettings {
  const out = freshDefaults();
  if (text == null) return out;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return out;
  }
  if (!isRecordOrArray(stored)) return out;
  const { adsr, adsr2, lfos, mod, filter, tempo, cc } = stored;
  const acceptable =
    !!adsr &&
    Array.isArray(lfos) &&
    lfos.length === 3 &&
    isRecordOrArray(mod) &&
    Array.isArray(mod.lfo) &&
    mod.lfo.length === 3 &&
    !!mod.env;
  if (!acceptable) return out;
  out.adsr = overlay(out.adsr, adsr);
  out.adsr2 = overlay(out.adsr2, adsr2);
  for (let i = 0; i < 3; i++) out.lfos[i] = overlay(out.lfos[i], lfos[i]);
  out.mod = mergeRoutes(mod);
  out.filter = overlay(out.filter, filter);
  out.tempo = typeof tempo === 'number' ? tempo : 120;
  if (Array.isArray(cc)) {
    for (let i = 0; i < 3; i++) if (Number.isInteger(cc[i])) out.cc[i] = cc[i] as number;
  }
  return out;
}

/** The stored settings, or the defaults when nothing usable is stored or storage can't be read. */
export function loadSynthSettings(): SynthSettings {
  return parseSynthSettings(readStored(synthStorageKey));
}

/** Writes a settings record under the storage key; a failing write leaves the settings as they are. */
export function storeSynthSettings(settings: SynthSettings): void {
  // Full or refused storage: the settings in memory stay as edited.
  writeStored(synthStorageKey, JSON.stringify(settings));
}
