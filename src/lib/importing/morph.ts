// Morphing between tables: every source fitted to one grid becomes a layer of a volume, and the layers between two
// sources are morphed cell by cell, so the Z axis travels from one table to the next.
import { clamp } from '../platform/clamp';
import { decodeSurgeFile, splitFrames } from '../dsp/dsp';
import { resampleSequence, resizeGrid } from '../document/keyFill';
import { readFileBytes } from '../platform/files';
import { noFramesInFileMessage } from './classifyTableFile';
import { decodeAudioFile } from './decodeAudioFile';
import type { ImageLoader } from './imageLoader';
import { runSteps, type BuildSteps } from './latestRebuild';
import { resampleFrames } from './resampleFrames';

/** A source table: its frames, column fastest, and its shape. */
export interface MorphTable {
  frames: Float32Array[];
  cols: number;
  rows: number;
}

export type MorphSource = { id: number; name: string } & (
  { kind: 'image'; image: ImageLoader } | { kind: 'table'; table: MorphTable }
);

/** The grid every source is fitted to, and the layers of the volume. */
export interface MorphShape {
  cols: number;
  rows: number;
  layers: number;
}

export const maxMorphSources = 6;
export const maxMorphSide = 16;
export const maxMorphFrames = 4096;

export const tooFewSourcesMessage = 'Add at least two tables to morph between.';
export const tooManyMorphFramesMessage = (n: number): string => `${n} frames is too many; use a smaller grid or fewer layers.`;
export const notWavetableMessage = (name: string): string =>
  `${name} isn’t a wavetable (no frame size tag). Turn it into one with New → Sample first.`;

const surgeName = /\.wt$/i;

/**
 * A picked wavetable file as one source: a Surge file or a tagged WAV as a row, a wt3d grid with its shape (a
 * volume gives its first layer). Refuses plain audio, and a file of no whole frame, which would leave the
 * source nothing to spread through the layers.
 */
export async function loadMorphTable(file: File): Promise<MorphTable> {
  const bytes = await readFileBytes(file);
  const { name } = file;
  if (surgeName.test(name)) {
    const record = decodeSurgeFile(bytes);
    const frameSize = record.frameSizeHint ?? 0;
    const frames = frameSize > 0 ? splitFrames(record.samples, frameSize) : [];
    if (frames.length === 0) throw new Error(noFramesInFileMessage(name, frameSize));
    return { frames, cols: frames.length, rows: 1 };
  }
  const recording = await decodeAudioFile(bytes, name);
  const { samples, frameSizeHint, grid } = recording;
  if (frameSizeHint === undefined) throw new Error(notWavetableMessage(name));
  // Whole frames from the start, a partial tail dropped.
  const frames = splitFrames(samples, frameSizeHint);
  if (grid) return { frames: frames.slice(0, grid.cols * grid.rows), cols: grid.cols, rows: grid.rows };
  if (frames.length === 0) throw new Error(noFramesInFileMessage(name, frameSizeHint));
  return { frames, cols: frames.length, rows: 1 };
}

/**
 * A table's frames fitted to `cols` × `rows` at `frameSize`: a row spread over the grid row by row, a grid of
 * another shape enlarged or shrunk with every cell an anchor.
 */
export function fitTableToGrid(table: MorphTable, cols: number, rows: number, frameSize: number, spectral: boolean): Float32Array[] {
  const frames = resampleFrames(table.frames, frameSize) as Float32Array[];
  if (table.cols === cols && table.rows === rows) return frames;
  if (table.rows === 1) return resampleSequence(frames, [], cols * rows, spectral).frames;
  const anchors = new Array<boolean>(frames.length).fill(true);
  return resizeGrid(frames, anchors, table.cols, table.rows, cols, rows, spectral).frames;
}

/** ⌊v + 0.5⌋: the rounding the key fill places its anchors with. */
const rnd = (v: number) => Math.floor(v + 0.5);

/** The layer each of `count` sources lands on: spread evenly, the first at the front and the last at the back. */
export function sourceLayers(count: number, layers: number): number[] {
  if (count < 2) return [0];
  return Array.from({ length: count }, (_, k) => rnd((k * (layers - 1)) / (count - 1)));
}

/**
 * The volume of the fitted grids (one per source, in order, all of one size) through `layers` layers, in layer,
 * row, column order: at every cell the sources are keyed anchors along Z and the layers between are morphs.
 */
export function spreadThroughLayers(
  grids: readonly (readonly Float32Array[])[],
  layers: number,
  spectral: boolean,
): { frames: Float32Array[]; keys: boolean[] } {
  return runSteps(spreadSteps(grids, layers, spectral));
}

/** `spreadThroughLayers` a cell at a step: a 16 × 16 grid of six sources is hundreds of spectral morphs. */
export function* spreadSteps(
  grids: readonly (readonly Float32Array[])[],
  layers: number,
  spectral: boolean,
): BuildSteps<{ frames: Float32Array[]; keys: boolean[] }> {
  const cells = grids[0]?.length ?? 0;
  const frames = new Array<Float32Array>(cells * layers);
  const keys = new Array<boolean>(cells * layers);
  const anchors = new Array<boolean>(grids.length).fill(true);
  for (let c = 0; c < cells; c++) {
    const run = resampleSequence(
      grids.map((g) => g[c]),
      anchors,
      layers,
      spectral,
    );
    for (let z = 0; z < layers; z++) {
      frames[z * cells + c] = run.frames[z];
      keys[z * cells + c] = run.keys[z];
    }
    yield;
  }
  return { frames, keys };
}

export type MorphResult = null | { error: string } | { frames: Float32Array[]; keys: boolean[] };

export interface MorphState extends MorphShape {
  sources: readonly MorphSource[];
  /** The fitted grid of each source by id, when the latest fitting run stored one. */
  grids: ReadonlyMap<number, readonly Float32Array[]>;
  fitError: string | null;
  spectral: boolean;
}

/** The dialog's result: an error to show, nothing while a source has no grid of the asked size yet, or the volume. */
export function morphResult(state: MorphState): MorphResult {
  return runSteps(morphResultSteps(state));
}

/** `morphResult` a cell at a step. */
export function* morphResultSteps(state: MorphState): BuildSteps<MorphResult> {
  const { sources, cols, rows, layers } = state;
  if (sources.length < 2) return { error: tooFewSourcesMessage };
  if (state.fitError !== null) return { error: state.fitError };
  const grids = sources.map((s) => state.grids.get(s.id));
  if (grids.some((g) => !g || g.length !== cols * rows)) return null;
  const count = cols * rows * layers;
  if (count > maxMorphFrames) return { error: tooManyMorphFramesMessage(count) };
  try {
    return yield* spreadSteps(grids as Float32Array[][], layers, state.spectral);
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}

/**
 * The shape after a source joins `listed` others: a first source that is a grid sets the grid to its own shape
 * (within the limits), and there are always at least as many layers as sources.
 */
export function shapeAfterAdding(shape: MorphShape, listed: number, added: MorphSource): MorphShape {
  let { cols, rows } = shape;
  if (listed === 0 && added.kind === 'table' && added.table.rows > 1) {
    cols = Math.min(maxMorphSide, added.table.cols);
    rows = clamp(added.table.rows, 2, maxMorphSide);
  }
  return { cols, rows, layers: Math.max(shape.layers, listed + 1) };
}

/** The new table's name: the sources' names in order, or their count when that runs past 60 characters. */
export function morphName(names: readonly string[]): string {
  const joined = names.join(' → ');
  return joined.length > 60 ? `Morph of ${names.length} tables` : joined;
}

/** What a source's row says it is. */
export function sourceKindText(source: MorphSource): string {
  if (source.kind === 'image') return 'Image';
  const { table } = source;
  return table.rows > 1 ? `${table.cols} × ${table.rows} grid` : `${table.frames.length} frames`;
}

/** The audition position of cell `i` of a `cols` × `rows` layer, each axis 0..1 (0 for a count of 1). */
export function heldPosition(i: number, cols: number, rows: number): { x: number; y: number } {
  return {
    x: cols > 1 ? (i % cols) / (cols - 1) : 0,
    y: rows > 1 ? Math.floor(i / cols) / (rows - 1) : 0,
  };
}

/** The cell of a `cols` × `rows` layer under an audition position. */
export function cellAt(position: { x: number; y: number }, cols: number, rows: number): number {
  const col = cols > 1 ? Math.round(position.x * (cols - 1)) : 0;
  const row = rows > 1 ? Math.round(position.y * (rows - 1)) : 0;
  return row * cols + col;
}
