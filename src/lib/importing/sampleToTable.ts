// A recording into a table: the five conversion methods, the snapshot shape over time, method, brightness
// and drive, the defaults a recording opens with, and the used audio with its silent gaps left out.
import { clamp, clamp01 } from '../platform/clamp';
import { bandlimitFrame, detectPeriod, extractCycles, resampleTable, sliceFixed, spectralSnapshots, splitFrames } from '../dsp/dsp';
import { axisShape, enumerateAxisCells, roleStepCount, type AxisRole, type AxisSpec, type Dims } from './axes';
import { loopFade } from './loopFade';
import { joinSoundRegions, joinedToSourceIndex, type JoinedAudio, type SampleRange, type SoundRegion } from './soundRegions';

export type SampleMethod = 'cycles' | 'spectral' | 'slices' | 'single' | 'frames';
export type SnapshotMethod = 'cycles' | 'spectral' | 'slices';

export interface SampleMethodInfo {
  id: SampleMethod;
  name: string;
  blurb: string;
}

export const sampleMethods: readonly SampleMethodInfo[] = [
  { id: 'cycles', name: 'Pitched cycles', blurb: 'Grab single cycles of a pitched sound.' },
  { id: 'spectral', name: 'Spectral', blurb: 'Rebuild each snapshot’s spectrum as harmonics. Any sound.' },
  { id: 'slices', name: 'Raw slices', blurb: 'Short grains straight from the audio, looped.' },
  { id: 'single', name: 'Single cycle', blurb: 'The selection is one waveform (e.g. AKWF).' },
  { id: 'frames', name: 'Wavetable WAV', blurb: 'Back-to-back frames of a fixed size.' },
];

export const methodName = (id: SampleMethod): string => sampleMethods.find((m) => m.id === id)?.name ?? id;

const snapshotIds: readonly SampleMethod[] = ['cycles', 'spectral', 'slices'];
export const isSnapshotMethod = (id: SampleMethod): id is SnapshotMethod => snapshotIds.includes(id);

/** The methods the Method axis can step through, in its order, and whether each is ticked when the dialog opens. */
export const methodAxisChoices: readonly { id: SnapshotMethod; ticked: boolean }[] = [
  { id: 'cycles', ticked: true },
  { id: 'spectral', ticked: true },
  { id: 'slices', ticked: false },
];

export const sampleRoleIds = ['time', 'method', 'brightness', 'drive'] as const;

/** The shape editor's roles; the Method axis has as many steps as methods are ticked for it, at least one. */
export function sampleAxisRoles(tickedMethods: number): AxisRole[] {
  return [
    { id: 'time', label: 'Time', hint: 'Position in the sample. Several Time axes share one timeline, row by row.' },
    { id: 'method', label: 'Method', hint: 'A different conversion method at each step', fixedCount: Math.max(1, tickedMethods) },
    { id: 'brightness', label: 'Brightness', hint: 'Progressively low-passed: full brightness to dark' },
    { id: 'drive', label: 'Drive', hint: 'Progressively saturated: clean to driven' },
  ];
}

export const defaultAxes = (): AxisSpec[] => [
  { role: 'time', count: 64 },
  { role: 'time', count: 8 },
  { role: 'method', count: 2 },
];

export const analysisWindows: readonly number[] = [1024, 2048, 4096, 8192, 16384];
export const fileFrameSizes: readonly number[] = [256, 512, 1024, 2048, 4096, 600];

/** Every choice that shapes the result; the pitch is the one in force. */
export interface SampleSettings {
  method: SampleMethod;
  dims: Dims;
  axes: readonly AxisSpec[];
  /** The ticked methods of the Method axis, in the axis's order. */
  axisMethods: readonly SnapshotMethod[];
  darkestStep: number;
  mostDrive: number;
  pitchHz: number;
  zeroCrossings: boolean;
  analysisWindow: number;
  maxHarmonics: number;
  sliceMs: number;
  fileFrameSize: number;
  outputFrameSize: number;
  normalize: boolean;
}

export interface SampleTable {
  frames: Float32Array[];
  rows: number;
  layers: number;
  /** For the snapshot methods, the snapshot (time index) every frame was taken from. */
  timeIndex?: number[];
}

export type SampleResult = SampleTable | { error: string };

export const isSampleError = (result: SampleResult): result is { error: string } => 'error' in result;

/** The most frames a result may hold. */
export const maxSampleFrames = 1024;
/** The longest selection "single" squeezes into one frame. */
const maxSingleLength = 65536;
/** The pitch in force when there is neither an override nor a detected pitch. */
export const fallbackPitchHz = 110;

const activeRole = (dims: Dims, axes: readonly AxisSpec[], role: string): boolean => axes.slice(0, dims).some((a) => a.role === role);

/** The methods whose parameters matter: the Method axis's ticked ones, else the chosen snapshot method. */
export function methodsInUse(settings: Pick<SampleSettings, 'method' | 'dims' | 'axes' | 'axisMethods'>): SnapshotMethod[] {
  const { method, dims, axes, axisMethods } = settings;
  // Without a snapshot method there is no shape, so a Method axis left in it stands for nothing.
  if (!isSnapshotMethod(method)) return [];
  if (activeRole(dims, axes, 'method')) return [...axisMethods];
  return [method];
}

/** The first frame size that cuts the whole recording into at most 256 frames, or none. */
export function guessFrameSize(length: number): number | undefined {
  return [2048, 1024, 512, 256, 4096].find((size) => length >= size && length % size === 0 && length / size <= 256);
}

/** The method a recording opens with. */
export function defaultMethod(length: number, frameSizeGuess: number | undefined, detectedPitch: number | undefined): SampleMethod {
  if (length <= 8192) return 'single';
  if (frameSizeGuess !== undefined) return 'frames';
  if (detectedPitch !== undefined) return 'cycles';
  return 'spectral';
}

/** The pitch of the audio between 20 and 2000 Hz, in Hz to two decimals, or none. */
export function detectPitch(samples: Float32Array, sampleRate: number): number | undefined {
  const period = detectPeriod(samples, sampleRate, 20, 2000);
  if (period === undefined || !(period > 0)) return undefined;
  return Math.round((sampleRate / period) * 100) / 100;
}

/** The range in samples: from ⌊a·length⌋ to at least one sample further. */
export function rangeSamples(range: SampleRange, length: number): { from: number; to: number } {
  const from = Math.floor(range.a * length);
  return { from, to: Math.max(from + 1, Math.ceil(range.b * length)) };
}

/**
 * The range widened to whole frames of `frameSize` on the recording's own grid (counted from its first
 * sample): back-to-back frames are cut where the file's frames begin, wherever the range or the trim starts.
 */
export function frameGridRange(range: SampleRange, length: number, frameSize: number): { from: number; to: number } {
  const { from, to } = rangeSamples(range, length);
  return { from: Math.floor(from / frameSize) * frameSize, to: Math.min(length, Math.ceil(to / frameSize) * frameSize) };
}

/**
 * The sound of the range: with gaps skipped, only its sound regions joined; with nothing to skip or no sound
 * inside the range, the range itself as one part. With a `frameGrid` (back-to-back frames of that size) the
 * range widened to whole frames, silence and all, since a silent frame is a frame of the file too.
 */
export function usedAudio(
  samples: Float32Array,
  regions: readonly SoundRegion[],
  range: SampleRange,
  skipGaps: boolean,
  frameGrid?: number,
): JoinedAudio {
  if (frameGrid !== undefined) {
    const { from, to } = frameGridRange(range, samples.length, frameGrid);
    return { samples: samples.subarray(from, to), parts: [{ start: from, end: to }] };
  }
  const { from, to } = rangeSamples(range, samples.length);
  if (skipGaps && regions.length > 0) {
    const joined = joinSoundRegions(samples, regions, from, to);
    if (joined.samples.length > 0) return joined;
  }
  return { samples: samples.subarray(from, to), parts: [{ start: from, end: to }] };
}

/** The parts `usedAudio` would join, without joining them: enough for the overview and the information line. */
export function usedParts(
  length: number,
  regions: readonly SoundRegion[],
  range: SampleRange,
  skipGaps: boolean,
  frameGrid?: number,
): SoundRegion[] {
  if (frameGrid !== undefined) {
    const { from, to } = frameGridRange(range, length, frameGrid);
    return [{ start: from, end: to }];
  }
  const { from, to } = rangeSamples(range, length);
  if (skipGaps) {
    const parts = regions.map((r) => ({ start: Math.max(r.start, from), end: Math.min(r.end, to) })).filter((p) => p.end > p.start);
    if (parts.length > 0) return parts;
  }
  return [{ start: from, end: to }];
}

export const partsLength = (parts: readonly SoundRegion[]): number => parts.reduce((n, p) => n + p.end - p.start, 0);

/** The number of snapshots the snapshot methods take: the steps of every Time axis together. */
export const snapshotCount = (dims: Dims, axes: readonly AxisSpec[]): number => roleStepCount(dims, axes, 'time');

/** `frame` low-passed at position p of the Brightness axis: from every harmonic at 0 down to the darkest step at 1. */
export function brighten(frame: Float32Array, p: number, darkestStep: number): Float32Array {
  if (p <= 0) return frame;
  const keep = Math.max(2, Math.round((frame.length / 2) * 2 ** (-darkestStep * 9 * p)));
  return bandlimitFrame(frame, keep);
}

/** `frame` saturated at position p of the Drive axis: x → tanh(g·x) ÷ tanh(g), g = 1 + p · most drive · 12. */
export function drive(frame: Float32Array, p: number, mostDrive: number): Float32Array {
  if (p <= 0) return frame;
  const g = 1 + p * mostDrive * 12;
  const scale = 1 / Math.tanh(g);
  const out = new Float32Array(frame.length);
  for (let i = 0; i < frame.length; i++) out[i] = Math.tanh(g * frame[i]) * scale;
  return out;
}

/** `frame` without its mean and scaled to full level; a frame of (almost) one value stays as it was. */
export function normalizeFrame(frame: Float32Array): Float32Array {
  // Plain index loops: a typed array's map and iterator cost several times as much over a 1,024-frame table.
  const n = frame.length;
  let mean = 0;
  for (let i = 0; i < n; i++) mean += frame[i];
  mean /= n || 1;
  let peak = 0;
  for (let i = 0; i < n; i++) peak = Math.max(peak, Math.abs(frame[i] - mean));
  if (!(peak > 1e-4)) return frame;
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = (frame[i] - mean) / peak;
  return out;
}

/** `count` grains of `sliceMs` spread evenly over the audio, each stretched to `frameSize` and looped. */
export function rawSlices(audio: Float32Array, sampleRate: number, count: number, frameSize: number, sliceMs: number): Float32Array[] {
  const sliceLength = Math.max(16, Math.round((sliceMs / 1000) * sampleRate));
  if (audio.length < sliceLength) throw new Error('The selection is shorter than one slice.');
  const frames: Float32Array[] = [];
  for (let k = 0; k < count; k++) {
    const start = count === 1 ? 0 : Math.round(((audio.length - sliceLength) * k) / (count - 1));
    const frame = new Float32Array(frameSize);
    for (let j = 0; j < frameSize; j++) {
      const at = (j / frameSize) * (sliceLength - 1);
      const i = Math.floor(at);
      const f = at - i;
      const next = Math.min(i + 1, sliceLength - 1);
      frame[j] = audio[start + i] + (audio[start + next] - audio[start + i]) * f;
    }
    frames.push(loopFade(frame));
  }
  return frames;
}

function snapshots(method: SnapshotMethod, audio: Float32Array, sampleRate: number, count: number, s: SampleSettings): Float32Array[] {
  const size = s.outputFrameSize;
  switch (method) {
    case 'cycles':
      if (!(s.pitchHz > 0)) throw new Error('Enter the pitch of the audio.');
      return splitFrames(extractCycles(audio, sampleRate / s.pitchHz, count, size, s.zeroCrossings), size);
    case 'spectral':
      if (!(s.pitchHz > 0)) throw new Error('Enter a fundamental frequency.');
      return splitFrames(spectralSnapshots(audio, sampleRate, count, size, s.pitchHz, s.analysisWindow, s.maxHarmonics), size);
    case 'slices':
      return rawSlices(audio, sampleRate, count, size, s.sliceMs);
  }
}

function snapshotTable(audio: Float32Array, sampleRate: number, s: SampleSettings): SampleTable {
  const shape = axisShape(s.dims, s.axes);
  const cells = enumerateAxisCells(s.dims, s.axes, sampleRoleIds);
  if (cells.length > maxSampleFrames) throw new Error(`That makes ${cells.length} frames; use fewer steps (at most 1024).`);
  const methodAxis = activeRole(s.dims, s.axes, 'method');
  if (methodAxis && s.axisMethods.length === 0) throw new Error('Choose at least one method for the Method axis.');
  const count = snapshotCount(s.dims, s.axes);
  const needed = methodsInUse(s);
  // Each method's snapshots are taken once and shared by every cell that reads them.
  const taken = new Map(needed.map((m) => [m, snapshots(m, audio, sampleRate, count, s)] as const));
  const frames: Float32Array[] = [];
  const timeIndex: number[] = [];
  for (const cell of cells) {
    const method = methodAxis ? s.axisMethods[cell.method.i] : (s.method as SnapshotMethod);
    let frame = taken.get(method)![cell.time.i];
    frame = brighten(frame, cell.brightness.p, s.darkestStep);
    frame = drive(frame, cell.drive.p, s.mostDrive);
    if (s.normalize) frame = normalizeFrame(frame);
    frames.push(frame);
    timeIndex.push(cell.time.i);
  }
  return { frames, rows: shape.rows, layers: shape.layers, timeIndex };
}

function rowTable(audio: Float32Array, s: SampleSettings): SampleTable {
  let frames: Float32Array[];
  if (s.method === 'single') {
    if (audio.length > maxSingleLength) {
      throw new Error('The selection is too long to be one cycle — narrow it, or pick another method.');
    }
    frames = [resampleTable(audio, audio.length, s.outputFrameSize)];
  } else {
    const count = Math.floor(audio.length / s.fileFrameSize);
    if (count > maxSampleFrames) throw new Error(`That makes ${count} frames — try a larger frame size.`);
    // Shorter than one frame in the file is no frames at all: a result that cannot be created, not a failure.
    if (count === 0) return { frames: [], rows: 1, layers: 1 };
    let flat = sliceFixed(audio, s.fileFrameSize);
    if (s.fileFrameSize !== s.outputFrameSize) flat = resampleTable(flat, s.fileFrameSize, s.outputFrameSize);
    frames = splitFrames(flat, s.outputFrameSize);
  }
  return { frames: s.normalize ? frames.map(normalizeFrame) : frames, rows: 1, layers: 1 };
}

/** The table the settings make of the used audio; every failure, the DSP module's among them, is an error result. */
export function buildSampleTable(audio: Float32Array, sampleRate: number, settings: SampleSettings): SampleResult {
  try {
    return isSnapshotMethod(settings.method) ? snapshotTable(audio, sampleRate, settings) : rowTable(audio, settings);
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}

/**
 * Where the snapshots sit on the recording, as fractions of its length: evenly over the used audio (its middle
 * for one snapshot), mapped back through the parts it was joined from.
 */
export function snapshotMarkers(count: number, parts: readonly SoundRegion[], length: number): number[] {
  const used = partsLength(parts);
  if (count < 1 || used === 0 || length === 0) return [];
  const markers: number[] = [];
  for (let k = 0; k < count; k++) {
    const at = Math.min(used - 1, count === 1 ? used / 2 : (used * k) / (count - 1));
    markers.push(joinedToSourceIndex(at, parts) / length);
  }
  return markers;
}

/** The caption of a preview: "<cols> × <rows> × <layers>", "<cols> × <rows>" or "<n> frames". */
export function shapeCaption(frameCount: number, rows: number, layers: number): string {
  const cols = layers > 0 && rows > 0 ? frameCount / layers / rows : 0;
  if (layers > 1) return `${cols} × ${rows} × ${layers}`;
  if (rows > 1) return `${cols} × ${rows}`;
  return `${frameCount} frames`;
}

/** The information line under the overview. */
export function sampleInfoLine(
  length: number,
  sampleRate: number,
  range: SampleRange,
  usedLength: number,
  snapshots: number | undefined,
  locale?: string,
  frameGrid?: number,
): string {
  const { from, to } = frameGrid === undefined ? rangeSamples(range, length) : frameGridRange(range, length, frameGrid);
  const seconds = (n: number) => (n / sampleRate).toFixed(2);
  let line = `${length.toLocaleString(locale)} samples · ${sampleRate} Hz · ${seconds(length)}s · using ${seconds(from)}–${seconds(to)}s`;
  const skipped = (to - from - usedLength) / sampleRate;
  if (skipped > 0.01) line += ` (skipping ${skipped.toFixed(2)}s of silence)`;
  if (snapshots !== undefined) line += ` · ${snapshots} snapshots`;
  return line;
}

/** One layer of a result as the preview shows it: its frames and its columns. */
export function resultLayer(table: SampleTable, layer: number): { frames: Float32Array[]; cols: number; index: number } {
  const layers = Math.max(1, table.layers);
  const index = clamp(layer, 0, layers - 1);
  const perLayer = table.frames.length / layers;
  return {
    frames: table.frames.slice(index * perLayer, (index + 1) * perLayer),
    cols: table.rows > 0 ? perLayer / table.rows : perLayer,
    index,
  };
}

/** The frame of a layer under the audio engine's scan position. */
export function frameAtScan(position: { x: number; y: number }, cols: number, rows: number): number {
  const col = cols > 1 ? Math.round(clamp01(position.x) * (cols - 1)) : 0;
  const row = rows > 1 ? Math.round(clamp01(position.y) * (rows - 1)) : 0;
  return row * cols + col;
}
