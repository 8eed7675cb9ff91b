// What passes between the page and the synthesiser worklet: its name, parameters, messages and reports.
import { clamp } from '../platform/clamp';
import { isRecordOrArray } from '../platform/records';
import {
  lfoShapes,
  type Envelope,
  type FilterSettings,
  type FilterType,
  type Lfo,
  type ModSnapshot,
  type Route,
  type SynthSettings,
} from './synthSettings';

/** The name the worklet processor is registered under. */
export const synthProcessorName = 'wavetable-osc';

export type SynthParameterName = 'position' | 'positionY' | 'positionZ' | 'scanRate' | 'scanRateY' | 'scanRateZ';

export interface SynthParameter {
  name: SynthParameterName;
  defaultValue: number;
  minValue: number;
  maxValue: number;
}

/** The six k-rate parameters: positions 0..1 along X, Y, Z and scan rates in sweeps per second. */
export const synthParameters: readonly SynthParameter[] = [
  { name: 'position', defaultValue: 0, minValue: 0, maxValue: 1 },
  { name: 'positionY', defaultValue: 0, minValue: 0, maxValue: 1 },
  { name: 'positionZ', defaultValue: 0, minValue: 0, maxValue: 1 },
  { name: 'scanRate', defaultValue: 0, minValue: 0, maxValue: 20 },
  { name: 'scanRateY', defaultValue: 0, minValue: 0, maxValue: 20 },
  { name: 'scanRateZ', defaultValue: 0, minValue: 0, maxValue: 20 },
];

/**
 * Mip sets of one length, `setLength` samples each, back to back in the order they apply, in one float array or
 * a few (each holding whole sets; set i lies i × `setLength` samples into their run). The audio thread unpacks one
 * transfer of a few arrays however many frames go: a float array per frame would cost it a deserialised object
 * and a check each, and 1,024 of them take more than a tenth of a quantum.
 */
export type PackedMipSets = Float32Array[];

/** A whole table: one mip set per frame, column fastest, then row, then layer. */
export interface TableMessage {
  type: 'table';
  /** Samples per frame (the length of level 0). */
  n: number;
  rows: number;
  /** Absent means 1. */
  layers?: number;
  levels: number;
  /** Sample count of each level, level 0 first. */
  lengths: number[];
  /** Samples of each mip set; the frame count is the sets' total length over it. */
  setLength: number;
  mips: PackedMipSets;
}

/** One frame of an unchanged table shape. */
export interface FrameMessage {
  type: 'frame';
  index: number;
  mips: Float32Array;
}

/** Several frames of an unchanged table shape, applied as one change: set i replaces frame `indices[i]`. */
export interface FramesMessage {
  type: 'frames';
  indices: Int32Array;
  setLength: number;
  mips: PackedMipSets;
}

/** Continues a scan upward from the given positions. */
export interface ScanFromMessage {
  type: 'scanFrom';
  x?: number;
  y?: number;
  z?: number;
}

export interface SynthMessage {
  type: 'synth';
  synth: SynthSettings;
}

/** Wheel, pressure and CC values 0..1; bend −1..1 (±2 semitones). */
export interface ControlMessage {
  type: 'control';
  wheel?: number;
  pressure?: number;
  cc?: number;
  value?: number;
  bend?: number;
}

export interface NoteOnMessage {
  type: 'noteOn';
  note: number;
  /** 0..1; absent means 0.8. */
  velocity?: number;
}

export interface NoteOffMessage {
  type: 'noteOff';
  note: number;
}

/**
 * The least a note sounds (ms), however soon its note-off comes: a tap whose note-on and note-off reach the
 * worklet together, between the same two quanta, still sounds, and so does one released while the graph was made.
 */
export const shortestNoteMs = 30;

export interface AllOffMessage {
  type: 'allOff';
}

export type WorkletMessage =
  | TableMessage
  | FrameMessage
  | FramesMessage
  | ScanFromMessage
  | SynthMessage
  | ControlMessage
  | NoteOnMessage
  | NoteOffMessage
  | AllOffMessage;

/** The position the newest voice plays, sent while a scan or a route moves it. */
export interface PositionReport {
  type: 'position';
  x: number;
  y: number;
  z: number;
}

/** The live modulation values, about 30 times a second. */
export interface ModReport extends ModSnapshot {
  type: 'mod';
}

/** The first rendering failure. */
export interface ErrorReport {
  type: 'error';
  message: string;
}

/** Buffers of mip sets that no table of the synthesiser holds any more, given back to be filled again. */
export interface ReleasedReport {
  type: 'released';
  buffers: ArrayBuffer[];
}

export type WorkletReport = PositionReport | ModReport | ErrorReport | ReleasedReport;

// ── Reading what arrives ──
//
// The worklet takes whatever reaches its port, so every message is checked here, once, on arrival:
// the render loop then reads typed, finite fields. The settings are read by the synthesiser's own
// tolerant rules, field by field; nothing is replaced by the defaults wholesale.

/** Settings that lack what the synthesiser relies on: rendering fails until usable settings come. */
export interface UnusableSettings {
  type: 'unusableSettings';
  /** What was missing, for the error report. */
  problem: string;
}

/** An arriving message as the worklet reads it. */
export type ArrivedMessage = WorkletMessage | UnusableSettings;

type Loose = Record<string, unknown>;
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
/** A finite number, or the fallback for anything else (missing, text, NaN, infinities). */
const numberOr = (v: unknown, fallback: number): number => (isFiniteNumber(v) ? v : fallback);
/** Clamps to 0..1. */
const unit = (v: number): number => (v > 0 ? (v < 1 ? v : 1) : 0);
const defaultCcNumbers = [16, 17, 18] as const;
const defaultVelocity = 0.8;

/**
 * A mip set as a float array. The engine posts float arrays, each the message's own copy, so they are taken as
 * they come: the synthesiser's intake makes their samples finite in place, spreading a large table's check over
 * quanta, where copying megabytes here would cost the audio thread several. Any other list of numbers is
 * converted, non-finite samples becoming 0.
 */
function readMipSet(v: unknown): Float32Array {
  if (v instanceof Float32Array) return v;
  const list = Array.isArray(v) ? v : ArrayBuffer.isView(v) && !(v instanceof DataView) ? (v as unknown as ArrayLike<unknown>) : [];
  return Float32Array.from(list, (x) => (typeof x === 'number' && Number.isFinite(x) ? x : 0));
}

function readEnvelope(v: unknown): Envelope {
  const e = isRecordOrArray(v) ? v : {};
  return { a: numberOr(e.a, 0), d: numberOr(e.d, 0), s: numberOr(e.s, 0), r: numberOr(e.r, 0) };
}

function readLfo(v: Loose): Lfo {
  // Any other shape plays as a sine.
  const shape = lfoShapes.find((name) => name === v.shape) ?? 'sine';
  const lfo: Lfo = { rate: numberOr(v.rate, 0), shape };
  if (isFiniteNumber(v.sync) && v.sync > 0) lfo.sync = v.sync;
  if (v.unipolar === true) lfo.unipolar = true;
  return lfo;
}

/** A route with every depth a number: a missing route or depth counts as 0. */
function readRoute(v: unknown): Route {
  const r = isRecordOrArray(v) ? v : {};
  return {
    x: numberOr(r.x, 0),
    y: numberOr(r.y, 0),
    z: numberOr(r.z, 0),
    cutoff: numberOr(r.cutoff, 0),
    res: numberOr(r.res, 0),
    pitch: numberOr(r.pitch, 0),
    amp: numberOr(r.amp, 0),
  };
}

function readFilter(v: unknown): FilterSettings {
  if (!isRecordOrArray(v)) return { type: 'off', cutoff: 0, resonance: 0 };
  // Any other set type is a band-pass, as the synthesiser has always played it.
  const type: FilterType = !v.type || v.type === 'off' ? 'off' : v.type === 'lowpass' || v.type === 'highpass' ? v.type : 'bandpass';
  return { type, cutoff: numberOr(v.cutoff, 0), resonance: numberOr(v.resonance, 0) };
}

/**
 * The settings as the synthesiser plays them, or what they lack. A missing `adsr2` follows `adsr`; a
 * missing route or depth is 0; no `filter` means none; no `tempo` means 120; no `cc` list (or a
 * non-number in it) means CC 16, 17, 18. The LFO list, the LFO routes, Env 1's route and `adsr` are
 * relied on.
 */
export function readSynthSettings(v: unknown): SynthSettings | UnusableSettings {
  const unusable = (problem: string): UnusableSettings => ({ type: 'unusableSettings', problem });
  if (!isRecordOrArray(v)) return unusable('The synthesiser settings are not a record');
  const { adsr, adsr2, lfos, mod, filter, tempo, cc } = v;
  if (!isRecordOrArray(adsr)) return unusable('The synthesiser settings have no envelope 1');
  if (!Array.isArray(lfos) || lfos.length < 3 || !lfos.slice(0, 3).every(isRecordOrArray)) {
    return unusable('The synthesiser settings have no list of three LFOs');
  }
  if (!isRecordOrArray(mod) || !Array.isArray(mod.lfo)) return unusable('The synthesiser settings have no LFO routes');
  if (!isRecordOrArray(mod.env)) return unusable('The synthesiser settings have no Env 1 route');
  const ccRoutes = Array.isArray(mod.cc) ? mod.cc : [];
  const ccNumbers = Array.isArray(cc) ? cc : [];
  const envelope1 = readEnvelope(adsr);
  return {
    adsr: envelope1,
    adsr2: isRecordOrArray(adsr2) ? readEnvelope(adsr2) : { ...envelope1 },
    lfos: [readLfo(lfos[0]), readLfo(lfos[1]), readLfo(lfos[2])],
    mod: {
      lfo: [readRoute(mod.lfo[0]), readRoute(mod.lfo[1]), readRoute(mod.lfo[2])],
      env: readRoute(mod.env),
      env2: readRoute(mod.env2),
      vel: readRoute(mod.vel),
      wheel: readRoute(mod.wheel),
      pressure: readRoute(mod.pressure),
      key: readRoute(mod.key),
      cc: [readRoute(ccRoutes[0]), readRoute(ccRoutes[1]), readRoute(ccRoutes[2])],
    },
    filter: readFilter(filter),
    tempo: numberOr(tempo, 120),
    cc: [0, 1, 2].map((i) => numberOr(ccNumbers[i], defaultCcNumbers[i])) as [number, number, number],
  };
}

/** A set length as a message states it: a whole number above 0, or undefined. */
function readSetLength(v: unknown): number | undefined {
  return Number.isInteger(v) && (v as number) > 0 ? (v as number) : undefined;
}

/**
 * The arrays of a message's mip sets, each read as one mip set is, when each holds whole sets of `setLength`
 * samples (and `sets` of them in all, when given); otherwise undefined. Checked per array, never per set.
 */
function readSets(v: unknown, setLength: number, sets?: number): PackedMipSets | undefined {
  if (!Array.isArray(v)) return undefined;
  const arrays = v.map(readMipSet);
  let total = 0;
  for (const array of arrays) {
    if (array.length % setLength !== 0) return undefined;
    total += array.length;
  }
  return sets === undefined || total === sets * setLength ? arrays : undefined;
}

/** Frame indices as one typed array: posted ones as they come, any other entry that is no index as −1 (ignored). */
function readIndices(v: unknown): Int32Array | undefined {
  if (v instanceof Int32Array) return v;
  const list = Array.isArray(v)
    ? v
    : ArrayBuffer.isView(v) && !(v instanceof DataView)
      ? (v as unknown as ArrayLike<unknown>)
      : undefined;
  if (!list) return undefined;
  return Int32Array.from(list, (i) => (Number.isInteger(i) && (i as number) >= 0 && (i as number) < 2 ** 31 ? (i as number) : -1));
}

/** A table, or undefined when its mip sets don't fit its levels (each set as long as the lengths together). */
function readTable(m: Loose): TableMessage | undefined {
  const lengths = Array.isArray(m.lengths) ? m.lengths.map((len) => Math.max(0, Math.floor(numberOr(len, 0)))) : [];
  const setLength = readSetLength(m.setLength);
  if (setLength === undefined || setLength !== lengths.reduce((sum, len) => sum + len, 0)) return undefined;
  const mips = readSets(m.mips, setLength);
  if (!mips) return undefined;
  return {
    type: 'table',
    n: numberOr(m.n, 0),
    rows: Math.floor(numberOr(m.rows, 0)),
    layers: m.layers === undefined ? 1 : Math.floor(numberOr(m.layers, 0)),
    levels: Math.min(Math.floor(numberOr(m.levels, 0)), lengths.length),
    lengths,
    setLength,
    mips,
  };
}

/** Changed frames, or undefined when the sets don't match the indices one for one. */
function readFrames(m: Loose): FramesMessage | undefined {
  const indices = readIndices(m.indices);
  const setLength = readSetLength(m.setLength);
  if (!indices || setLength === undefined) return undefined;
  const mips = readSets(m.mips, setLength, indices.length);
  return mips && { type: 'frames', indices, setLength, mips };
}

/**
 * One arriving message as the worklet reads it, or undefined when it is none it knows (another type, a note or
 * frame without a usable number, or mip sets that don't fit their message). Values the synthesiser clamps come
 * clamped.
 */
export function readWorkletMessage(data: unknown): ArrivedMessage | undefined {
  if (!isRecordOrArray(data)) return undefined;
  switch (data.type) {
    case 'table':
      return readTable(data);
    case 'frame':
      if (!Number.isInteger(data.index) || (data.index as number) < 0) return undefined;
      return { type: 'frame', index: data.index as number, mips: readMipSet(data.mips) };
    case 'frames':
      return readFrames(data);
    case 'scanFrom': {
      const m: ScanFromMessage = { type: 'scanFrom' };
      // A number that is no number (NaN) starts the sweep from 0, as a clamp to 0..1 gives it.
      if (typeof data.x === 'number') m.x = unit(numberOr(data.x, 0));
      if (typeof data.y === 'number') m.y = unit(numberOr(data.y, 0));
      if (typeof data.z === 'number') m.z = unit(numberOr(data.z, 0));
      return m;
    }
    case 'synth': {
      const synth = readSynthSettings(data.synth);
      return 'problem' in synth ? synth : { type: 'synth', synth };
    }
    case 'control': {
      const m: ControlMessage = { type: 'control' };
      if (isFiniteNumber(data.wheel)) m.wheel = unit(data.wheel);
      if (isFiniteNumber(data.pressure)) m.pressure = unit(data.pressure);
      if (typeof data.cc === 'number' && isFiniteNumber(data.value)) {
        m.cc = data.cc;
        m.value = unit(data.value);
      }
      if (isFiniteNumber(data.bend)) m.bend = clamp(data.bend, -1, 1);
      return m;
    }
    case 'noteOn':
      if (!isFiniteNumber(data.note)) return undefined;
      return { type: 'noteOn', note: data.note, velocity: isFiniteNumber(data.velocity) ? unit(data.velocity) : defaultVelocity };
    case 'noteOff':
      return typeof data.note === 'number' ? { type: 'noteOff', note: data.note } : undefined;
    case 'allOff':
      return { type: 'allOff' };
    default:
      return undefined;
  }
}
