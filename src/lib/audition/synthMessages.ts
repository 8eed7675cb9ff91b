// What passes between the page and the synthesiser worklet: its name, parameters, messages and reports.
import type { ModSnapshot, SynthSettings } from './synthSettings';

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
  frames: Float32Array[];
}

/** One frame of an unchanged table shape. */
export interface FrameMessage {
  type: 'frame';
  index: number;
  mips: Float32Array;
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

export interface AllOffMessage {
  type: 'allOff';
}

export type WorkletMessage =
  | TableMessage
  | FrameMessage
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

export type WorkletReport = PositionReport | ModReport | ErrorReport;
