// The shape the 3D view sees in its props (ridges, grid or cube) and the model space it lays the table out in:
// x right across the phase, y up by level, z away from the viewer at the front orientation.
export type View3DMode = 'ridges' | 'grid' | 'cube';

export interface View3DShape {
  mode: View3DMode;
  /** Columns C: every frame when the table is one row. */
  cols: number;
  /** Rows R of a layer. */
  rows: number;
  /** Layers L. */
  layers: number;
  /** C × R. */
  layerSize: number;
}

/**
 * Layers count only when cols is given and C × L divides the frame count; cols counts only when it divides the
 * frame count with those layers; anything else is one row of every frame.
 */
export function view3DShape(count: number, cols?: number, layers = 1): View3DShape {
  const given = cols !== undefined && Number.isInteger(cols) && cols > 0;
  const divides = (k: number) => given && count % k === 0;
  const L = Number.isInteger(layers) && layers > 1 && divides(cols! * layers) ? layers : 1;
  const C = divides(cols! * L) ? cols! : count;
  const R = C === 0 ? 1 : count / C / L;
  const mode: View3DMode = L > 1 ? 'cube' : R > 1 ? 'grid' : 'ridges';
  return { mode, cols: C, rows: R, layers: L, layerSize: C * R };
}

export interface Box3 {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
  z0: number;
  z1: number;
}

export interface ModelSpace {
  /** The height of a full-scale sample. */
  amplitude: number;
  /** The depth the ridges or rows span. */
  depth: number;
  /** Holds the ridges and their labels; the projection fits it to the canvas. */
  box: Box3;
}

/** The height offset of layer l of L: layer 1 at the bottom, the layers 1.5 apart end to end. */
export const layerOffset = (l: number, L: number): number => (L > 1 ? (l / (L - 1) - 0.5) * 1.5 : 0);

/** Ridges mode: frame i of n, the first at the front. */
export const frameDepth = (i: number, n: number, depth: number): number => (n > 1 ? (i / (n - 1) - 0.5) * depth : 0);

/** Grid and cube: row r of R, row 1 at the back. */
export const rowDepth = (r: number, R: number, depth: number): number => (R > 1 ? (0.5 - r / (R - 1)) * depth : 0);

/** Column c of C across the phase axis, with 18 % of its width left as a gap split between both sides. */
export function columnSpan(c: number, C: number): [number, number] {
  return [-1 + ((c + 0.09) * 2) / C, -1 + ((c + 0.91) * 2) / C];
}

export function modelSpace(shape: Pick<View3DShape, 'mode' | 'layers'>): ModelSpace {
  if (shape.mode === 'ridges') {
    const E = 0.36;
    const O = 1.35;
    return { amplitude: E, depth: O, box: { x0: -1.18, x1: 1, y0: -E, y1: E, z0: -O / 2 - 0.06 * O, z1: O / 2 + 0.16 * O } };
  }
  const O = 1.9;
  const L = shape.layers;
  const E = shape.mode === 'grid' ? 0.36 * 0.6 : (1.5 / L) * 0.32;
  const low = layerOffset(0, L);
  const high = layerOffset(L - 1, L);
  return { amplitude: E, depth: O, box: { x0: -1.24, x1: 1.14, y0: low - E, y1: high + E, z0: -O / 2 - 0.22 * O, z1: O / 2 } };
}
