// The audition position (x, y, z, each 0..1) and the frame it stands on: the two directions follow selection ties.
import { clamp } from '../platform/clamp';
import { cellIndex } from '../document/tableShape';

export interface AuditionPosition {
  x: number;
  y: number;
  z: number;
}

/** What the mapping needs of the table: its shape and the layer being viewed. */
export interface PositionTable {
  cols: number;
  rows: number;
  layers: number;
  /** The current layer, used when no z is given or the table has one layer. */
  layer: number;
}

const cellOf = (v: number, count: number): number => (count > 1 ? clamp(Math.round(v * (count - 1)), 0, count - 1) : 0);

/** The index of the frame nearest to a position; without a z (or on one layer) it stays in the current layer. */
export function nearestFrame(table: PositionTable, x: number, y: number, z?: number): number {
  const column = cellOf(x, table.cols);
  const row = cellOf(y, table.rows);
  const layer = table.layers > 1 && z !== undefined ? cellOf(z, table.layers) : table.layer;
  return cellIndex(column, row, layer, table.cols, table.rows);
}

const share = (n: number, count: number): number => (count > 1 ? n / (count - 1) : 0);

/** The position of a frame's cell: its column, row and layer each as a share of its axis. */
export function positionOfFrame(table: PositionTable, index: number): AuditionPosition {
  const layerSize = table.cols * table.rows;
  const layer = Math.floor(index / layerSize);
  const inLayer = index - layer * layerSize;
  const row = Math.floor(inLayer / table.cols);
  const column = inLayer - row * table.cols;
  return { x: share(column, table.cols), y: share(row, table.rows), z: share(layer, table.layers) };
}

/**
 * Where the position goes when the selection moves to `selected`: nowhere when that frame is already the one
 * nearest to the position (so a slider drag that selected it keeps its fine value), else onto the frame.
 */
export function positionForSelection(
  table: PositionTable,
  selected: number,
  position: AuditionPosition,
): AuditionPosition | undefined {
  if (nearestFrame(table, position.x, position.y, position.z) === selected) return undefined;
  return positionOfFrame(table, selected);
}
