// Keyframe fill and resizing of frame lists: grids rebuilt from their keyframes, runs stretched or shrunk.
//
// Pure functions over frames and key flags. They never write into a frame and never change their inputs,
// so an error leaves nothing half done. Results may share frame objects with the input, and one object may
// stand at several indices: a blend that clamps to a keyframe returns the keyframe itself, which keeps memory
// low and lets observers that key on frame identity skip the unchanged cells. New frames come only from the
// DSP module.
import { blendFrames, concatFrames, interpolateFrames, splitFrames } from '../dsp/dsp';
import type { Frame } from './frame';
import { cellIndex } from './tableShape';

export type { Frame } from './frame';

/** A cell of a table: column, row and layer, each counted in cells. */
export interface Cell {
  x: number;
  y: number;
  z: number;
}

/** The distinct key coordinates on each axis, ascending. */
export interface KeyLattice {
  keyCols: number[];
  keyRows: number[];
  keyLayers: number[];
}

/** Lower key coordinate, upper key coordinate and the fraction between them (0 to 1). */
export type Bracket = [lower: number, upper: number, t: number];

/** A run or layer brought to a new size: new frames and one key flag per frame. */
export interface ResampledRun {
  frames: Frame[];
  keys: boolean[];
}

export const tooFewKeysMessage = 'Mark at least two keyframes (K, or double-click a cell).';
export const noFramesMessage = 'A table needs at least one frame.';

// Halves round upward; every value rounded here is non-negative.
const rnd = (v: number): number => Math.floor(v + 0.5);

/** Index order is column fastest, then row, then layer (the flat table's order). */
export function cellCoords(index: number, c: number, r: number): Cell {
  const layerSize = c * r;
  const z = Math.floor(index / layerSize);
  const q = index % layerSize;
  return { x: q % c, y: Math.floor(q / c), z };
}

/**
 * Where v falls among ascending key coordinates k. Outside the keys it clamps to the end key with t = 0;
 * on an inner key it names that key as the upper end with t = 1.
 */
export function bracketKeys(k: readonly number[], v: number): Bracket {
  const m = k.length;
  if (v <= k[0]) return [k[0], k[0], 0];
  if (v >= k[m - 1]) return [k[m - 1], k[m - 1], 0];
  let j = 0;
  while (k[j + 1] < v) j++;
  return [k[j], k[j + 1], (v - k[j]) / (k[j + 1] - k[j])];
}

/** The morph of a toward b by t; the end frames themselves (not copies) at t ≤ 0, t ≥ 1 or when a is b. */
export function blendPair(a: Frame, b: Frame, t: number, spectral: boolean): Frame {
  if (t <= 0 || a === b) return a;
  if (t >= 1) return b;
  return blendFrames(concatFrames([a, b]), a.length, new Float32Array([1 - t, t]), spectral);
}

const flaggedIndices = (flags: readonly boolean[]): number[] => {
  const out: number[] = [];
  flags.forEach((flag, i) => {
    if (flag) out.push(i);
  });
  return out;
};

const sortedDistinct = (values: Iterable<number>): number[] => [...new Set(values)].sort((p, q) => p - q);

/** The key coordinates when the flagged cells form a full lattice (every combination flagged), else none. */
export function detectKeyLattice(flags: readonly boolean[], c: number, r = flags.length / c): KeyLattice | undefined {
  const cells = flaggedIndices(flags).map((i) => cellCoords(i, c, r));
  const keyCols = sortedDistinct(cells.map((p) => p.x));
  const keyRows = sortedDistinct(cells.map((p) => p.y));
  const keyLayers = sortedDistinct(cells.map((p) => p.z));
  // The flagged cells are distinct and each lies in the product of the three lists, so they fill that
  // product exactly when there are as many of them as it has combinations.
  return cells.length === keyCols.length * keyRows.length * keyLayers.length ? { keyCols, keyRows, keyLayers } : undefined;
}

/**
 * Rebuilds the unflagged cells of a grid or volume from its keyframes: separable pair blends (columns, then
 * rows, then layers) when the keys form a lattice, inverse-square-distance weights otherwise. With insideBox
 * only the cells inside the keys' bounding box are rebuilt. Returns a new list of the same length.
 */
export function fillFromKeys(
  frames: readonly Frame[],
  flags: readonly boolean[],
  c: number,
  spectral: boolean,
  r = frames.length / c,
  insideBox = false,
): Frame[] {
  const keyed = flaggedIndices(flags);
  if (keyed.length < 2) throw new Error(tooFewKeysMessage);
  const result = frames.slice();
  const keyCells = keyed.map((i) => cellCoords(i, c, r));
  const lo = { x: Infinity, y: Infinity, z: Infinity };
  const hi = { x: -Infinity, y: -Infinity, z: -Infinity };
  for (const p of keyCells) {
    for (const axis of ['x', 'y', 'z'] as const) {
      lo[axis] = Math.min(lo[axis], p[axis]);
      hi[axis] = Math.max(hi[axis], p[axis]);
    }
  }
  const toFill: number[] = [];
  for (let i = 0; i < frames.length; i++) {
    if (flags[i]) continue;
    const p = cellCoords(i, c, r);
    if (insideBox && (['x', 'y', 'z'] as const).some((axis) => p[axis] < lo[axis] || p[axis] > hi[axis])) continue;
    toFill.push(i);
  }
  const lattice = detectKeyLattice(flags, c, r);
  if (lattice) fillLattice(frames, result, toFill, lattice, c, r, spectral);
  else fillScattered(frames, result, toFill, keyed, keyCells, c, r, spectral);
  return result;
}

function fillLattice(
  frames: readonly Frame[],
  result: Frame[],
  toFill: readonly number[],
  { keyCols, keyRows, keyLayers }: KeyLattice,
  c: number,
  r: number,
  spectral: boolean,
): void {
  const at = (x: number, y: number, z: number) => cellIndex(x, y, z, c, r);
  // Every intermediate blend is made once and shared by all the cells that need it, so a whole row of a
  // grid keyed on one row holds the same frame objects as that row.
  const alongCols = new Map<number, Frame>();
  const alongRows = new Map<number, Frame>();
  const blendX = (x: number, y: number, z: number): Frame => {
    const id = at(x, y, z);
    let frame = alongCols.get(id);
    if (!frame) {
      const [x0, x1, tx] = bracketKeys(keyCols, x);
      frame = blendPair(frames[at(x0, y, z)], frames[at(x1, y, z)], tx, spectral);
      alongCols.set(id, frame);
    }
    return frame;
  };
  const blendY = (x: number, y: number, z: number): Frame => {
    const id = at(x, y, z);
    let frame = alongRows.get(id);
    if (!frame) {
      const [y0, y1, ty] = bracketKeys(keyRows, y);
      frame = blendPair(blendX(x, y0, z), blendX(x, y1, z), ty, spectral);
      alongRows.set(id, frame);
    }
    return frame;
  };
  for (const i of toFill) {
    const { x, y, z } = cellCoords(i, c, r);
    const [z0, z1, tz] = bracketKeys(keyLayers, z);
    result[i] = blendPair(blendY(x, y, z0), blendY(x, y, z1), tz, spectral);
  }
}

function fillScattered(
  frames: readonly Frame[],
  result: Frame[],
  toFill: readonly number[],
  keyed: readonly number[],
  keyCells: readonly Cell[],
  c: number,
  r: number,
  spectral: boolean,
): void {
  const flat = concatFrames(keyed.map((i) => frames[i]));
  const frameSize = frames[0].length;
  const weights = new Float32Array(keyed.length);
  for (const i of toFill) {
    const { x, y, z } = cellCoords(i, c, r);
    keyCells.forEach((k, j) => {
      weights[j] = 1 / ((k.x - x) ** 2 + (k.y - y) ** 2 + (k.z - z) ** 2);
    });
    result[i] = blendFrames(flat, frameSize, weights, spectral);
  }
}

/** Maps a coordinate on an axis of n cells to one of n2 cells, first onto first and last onto last. */
const scale = (v: number, n: number, n2: number): number => (n > 1 ? rnd((v * (n2 - 1)) / (n - 1)) : 0);

/**
 * Resizes one layer of C × R cells to C2 × R2: each anchor goes to its scaled cell (the highest old index
 * wins a shared cell) and every other cell is rebuilt from the anchors.
 */
export function resizeGrid(
  frames: readonly Frame[],
  anchors: readonly boolean[],
  C: number,
  R: number,
  C2: number,
  R2: number,
  spectral: boolean,
): ResampledRun {
  const placed: Frame[] = new Array<Frame>(C2 * R2).fill(frames[0]);
  const keys: boolean[] = new Array<boolean>(C2 * R2).fill(false);
  anchors.forEach((anchor, i) => {
    if (!anchor) return;
    const cell = scale(Math.floor(i / C), R, R2) * C2 + scale(i % C, C, C2);
    placed[cell] = frames[i];
    keys[cell] = true;
  });
  return { frames: fillFromKeys(placed, keys, C2, spectral, R2, false), keys };
}

/**
 * Brings a run of frames to n frames. A keyed run (two or more flags) is anchored on its keyframes and keeps
 * them flagged; an unkeyed run uses every frame as an anchor. Anchors spread evenly, the gaps between them
 * filled with morphs; the frames between the anchors of the input are not used.
 */
export function resampleSequence(frames: readonly Frame[], flags: readonly boolean[], n: number, spectral: boolean): ResampledRun {
  const flagged = flaggedIndices(flags);
  const isKeyed = flagged.length >= 2;
  let anchors = isKeyed ? flagged : frames.map((_, i) => i);
  // An empty run has nothing to spread, the same fault as asking for no frames.
  if (n < 1 || anchors.length === 0) throw new Error(noFramesMessage);
  if (anchors.length > n) {
    const m = anchors.length;
    const from = anchors;
    anchors = Array.from({ length: n }, (_, j) => from[n === 1 ? 0 : rnd((j * (m - 1)) / (n - 1))]);
  }
  const m = anchors.length;
  if (m === 1) return { frames: new Array<Frame>(n).fill(frames[anchors[0]]), keys: new Array<boolean>(n).fill(false) };
  const position = (j: number) => rnd((j * (n - 1)) / (m - 1));
  const out: Frame[] = [];
  const keys: boolean[] = [];
  for (let j = 0; j < m; j++) {
    const a = frames[anchors[j]];
    out.push(a);
    keys.push(isKeyed);
    if (j === m - 1) break;
    const gap = position(j + 1) - position(j) - 1;
    if (gap > 0) {
      for (const between of splitFrames(interpolateFrames(a, frames[anchors[j + 1]], gap, spectral), a.length)) {
        out.push(between);
        keys.push(false);
      }
    }
  }
  return { frames: out, keys };
}
