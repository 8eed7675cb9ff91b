// The table generator's build: a seed frame swept across up to three timbral attributes, or one axis walking the
// basic waveforms, into a row, a grid or a volume.
import { clamp01 } from '../platform/clamp';
import { basicShape } from '../document/basicShapes';
import type { Frame } from '../document/keyFill';
import { basicWaveformAttribute, noAttribute } from '../dsp/attributes';
import { blendFrames, flattenFrames, propagate, splitFrames } from '../dsp/dsp';
import { basicWaveformOrder } from './classicTable';

export type BuildSeed = 'selected' | 'sine' | 'triangle' | 'saw' | 'square' | 'pulse' | 'noise';

export interface BuildSettings {
  seed: BuildSeed;
  /** 1 row, 2 grid, 3 volume. */
  dims: 1 | 2 | 3;
  cols: number;
  rows: number;
  layers: number;
  /** The seed in the middle of every attribute axis, swept both ways; else the seed first, swept away from it. */
  centered: boolean;
  /** −2 walks the basic waveforms, −1 changes nothing, 0–15 are the timbral attributes. */
  xAttr: number;
  yAttr: number;
  zAttr: number;
  /** How far the attribute is pushed at the end of its axis, −1 … 1; negative reverses it. */
  xRange: number;
  yRange: number;
  zRange: number;
  noiseSeed: number;
  normalize: boolean;
}

export const defaultBuildSettings: Readonly<BuildSettings> = Object.freeze({
  seed: 'selected',
  dims: 2,
  cols: 8,
  rows: 8,
  layers: 4,
  centered: true,
  xAttr: 4,
  yAttr: 0,
  zAttr: 5,
  xRange: 0.8,
  yRange: 0.8,
  zRange: 0.9,
  noiseSeed: 1,
  normalize: true,
});

export interface BuiltTable {
  /** Layer, row, column order, column fastest. */
  frames: Frame[];
  rows: number;
  layers: number;
}

export const noSeedMessage = 'Select a frame to use as the seed.';

/** The axis index: 0 X, 1 Y, 2 Z. */
export type AxisIndex = 0 | 1 | 2;

/** Rows and layers of the layout: an inactive axis counts 1. */
export function layoutCounts(settings: BuildSettings): { rows: number; layers: number } {
  return { rows: settings.dims >= 2 ? settings.rows : 1, layers: settings.dims === 3 ? settings.layers : 1 };
}

/** The attribute of each of X, Y and Z, with −1 on an axis the layout does not have. */
export function effectiveAttributes(settings: BuildSettings): [number, number, number] {
  return [settings.xAttr, settings.dims >= 2 ? settings.yAttr : noAttribute, settings.dims === 3 ? settings.zAttr : noAttribute];
}

/** The noise seed as the module takes it: an unsigned 32-bit integer, an empty entry 0, a negative one wrapped. */
const noiseSeedOf = (value: number): number => (Number.isFinite(value) ? Math.trunc(value) >>> 0 : 0);

/** Walk position 0 … 1 through sine, triangle, saw, square and pulse; neighbours are blended spectrally. */
export function basicWaveformBlend(position: number, frameSize: number, waveforms: readonly Frame[]): Frame {
  const r = clamp01(position) * 4;
  const i = Math.min(Math.floor(r), 3);
  const f = r - i;
  // Within a hair of a waveform the blend would only cost a round trip through the spectrum.
  if (f < 0.0001) return waveforms[i];
  if (f > 0.9999) return waveforms[i + 1];
  return blendFrames(flattenFrames([waveforms[i], waveforms[i + 1]]), frameSize, Float32Array.of(1 - f, f), true);
}

/**
 * One axis walks the basic waveforms; each step's blend is the seed of a slice that `propagate` sweeps across the
 * other axes. A range of 1 walks sine → pulse, −1 pulse → sine, 0.5 stops at saw; the walk is never centred.
 */
export function buildBasicWaveformAxis(
  settings: BuildSettings,
  axis: AxisIndex,
  frameSize: number,
  rows: number,
  layers: number,
): BuiltTable {
  const counts = [settings.cols, rows, layers];
  const ranges = [settings.xRange, settings.yRange, settings.zRange];
  const attributes = [settings.xAttr, rows > 1 ? settings.yAttr : noAttribute, layers > 1 ? settings.zAttr : noAttribute].map(
    (a, k) => (k === axis || a === basicWaveformAttribute ? noAttribute : a),
  );
  const waveforms = basicWaveformOrder.map((id) => basicShape(id, frameSize));
  const slice = counts.map((c, k) => (k === axis ? 1 : c));
  const [cols] = counts;
  const frames: Frame[] = new Array<Frame>(cols * rows * layers);
  const n = counts[axis];
  const range = ranges[axis];
  for (let i = 0; i < n; i++) {
    const a = n === 1 ? 0 : i / (n - 1);
    const position = range >= 0 ? a * range : 1 - a * Math.abs(range);
    const seed = basicWaveformBlend(position, frameSize, waveforms);
    const flat = propagate(
      seed,
      slice[0],
      slice[1],
      slice[2],
      attributes[0],
      ranges[0],
      attributes[1],
      ranges[1],
      attributes[2],
      ranges[2],
      settings.centered,
      settings.normalize,
      noiseSeedOf(settings.noiseSeed),
    );
    const sliceFrames = splitFrames(flat, frameSize);
    let s = 0;
    for (let z = 0; z < slice[2]; z++)
      for (let y = 0; y < slice[1]; y++)
        for (let x = 0; x < slice[0]; x++) {
          const at = [x, y, z];
          at[axis] = i;
          frames[(at[2] * rows + at[1]) * cols + at[0]] = sliceFrames[s++];
        }
  }
  return { frames, rows, layers };
}

/**
 * The table of the settings. The seed is the selected frame or a basic shape at `frameSize` ("noise" is new noise
 * at every build); an axis that walks the basic waveforms takes the seed's place. Errors of the DSP module pass
 * through unchanged.
 */
export function buildTable(settings: BuildSettings, selected: Frame | undefined, frameSize: number): BuiltTable {
  const { rows, layers } = layoutCounts(settings);
  const attributes = effectiveAttributes(settings);
  const walking = attributes.indexOf(basicWaveformAttribute);
  if (walking >= 0) {
    return buildBasicWaveformAxis(settings, walking as AxisIndex, selected?.length ?? frameSize, rows, layers);
  }
  const seed = settings.seed === 'selected' ? selected : basicShape(settings.seed, frameSize);
  if (!seed) throw new Error(noSeedMessage);
  const flat = propagate(
    seed,
    settings.cols,
    rows,
    layers,
    attributes[0],
    settings.xRange,
    attributes[1],
    settings.yRange,
    attributes[2],
    settings.zRange,
    settings.centered,
    settings.normalize,
    noiseSeedOf(settings.noiseSeed),
  );
  return { frames: splitFrames(flat, seed.length), rows, layers };
}
