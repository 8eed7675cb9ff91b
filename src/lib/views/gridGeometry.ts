// The grid view's geometry: where cells and headers lie on the canvas, what a point hits, the audition position's
// place, and the press that tells a click from a drag. All in layout pixels.
import { clamp, clamp01 } from '../platform/clamp';

/** Gap between cells and around them. */
export const gridGap = 3;
/** The row numbers' band at the left and the column numbers' band at the top, when headers are shown. */
export const rowHeaderWidth = 18;
export const colHeaderHeight = 15;
/** How far a press must travel before it is a drag: 3 px is still a click. */
export const dragDistance = 4;

export interface GridLayout {
  cols: number;
  rows: number;
  /** Header width and height: 0 without headers. */
  hw: number;
  hh: number;
  /** Cell width and height, fractions kept. */
  cw: number;
  ch: number;
}

export function gridLayout(w: number, h: number, cols: number, rows: number, headers: boolean): GridLayout {
  const hw = headers ? rowHeaderWidth : 0;
  const hh = headers ? colHeaderHeight : 0;
  return {
    cols,
    rows,
    hw,
    hh,
    cw: (w - hw - gridGap * (cols + 1)) / cols,
    ch: (h - hh - gridGap * (rows + 1)) / rows,
  };
}

/** The top-left corner of the cell at column c, row r. */
export function cellOrigin(g: GridLayout, c: number, r: number): { x: number; y: number } {
  return { x: g.hw + gridGap + c * (g.cw + gridGap), y: g.hh + gridGap + r * (g.ch + gridGap) };
}

export type LineKind = 'col' | 'row' | 'all';

export type GridHit = { kind: 'cell'; index: number } | { kind: LineKind; index: number } | null;

// Hit areas reach half a gap to either side of a cell, so every point between two cells belongs to one.
const columnAt = (g: GridLayout, x: number) => Math.floor((x - g.hw - gridGap / 2) / (g.cw + gridGap));
const rowAt = (g: GridLayout, y: number) => Math.floor((y - g.hh - gridGap / 2) / (g.ch + gridGap));

/** What a point hits: a header (only when they are shown), a cell, or nothing. */
export function hitGrid(g: GridLayout, x: number, y: number): GridHit {
  const c = columnAt(g, x);
  const r = rowAt(g, y);
  const inCols = c >= 0 && c < g.cols;
  const inRows = r >= 0 && r < g.rows;
  if (g.hw > 0 || g.hh > 0) {
    if (x < g.hw && y < g.hh) return { kind: 'all', index: 0 };
    if (y < g.hh) return inCols ? { kind: 'col', index: c } : null;
    if (x < g.hw) return inRows ? { kind: 'row', index: r } : null;
  }
  return inCols && inRows ? { kind: 'cell', index: r * g.cols + c } : null;
}

export const isHeaderHit = (hit: GridHit): boolean => hit !== null && hit.kind !== 'cell';

/** The audition position on the canvas: from the centre of the first cell to the centre of the last. */
export function positionPoint(g: GridLayout, px: number, py: number): { x: number; y: number } {
  return {
    x: g.hw + gridGap + g.cw / 2 + px * (g.cols - 1) * (g.cw + gridGap),
    y: g.hh + gridGap + g.ch / 2 + py * (g.rows - 1) * (g.ch + gridGap),
  };
}

/** The inverse of `positionPoint`, clamped to 0..1; an axis of one cell gives 0. */
export function pointPosition(g: GridLayout, x: number, y: number): { x: number; y: number } {
  const axis = (v: number, start: number, size: number, count: number) =>
    count <= 1 ? 0 : clamp01((v - start - size / 2) / ((count - 1) * (size + gridGap)));
  return { x: axis(x, g.hw + gridGap, g.cw, g.cols), y: axis(y, g.hh + gridGap, g.ch, g.rows) };
}

/** The keyframe diamond's half-size in a cell of height ch. */
export const keyDiamondSize = (ch: number): number => clamp(ch / 7, 3.5, 6);

/** Whether every cell of a column or row is the current one or in the selection. */
export function lineSelected(g: GridLayout, kind: 'col' | 'row', n: number, selected: number, multi: ReadonlySet<number>): boolean {
  const count = kind === 'col' ? g.rows : g.cols;
  for (let k = 0; k < count; k++) {
    const i = kind === 'col' ? k * g.cols + n : n * g.cols + k;
    if (i !== selected && !multi.has(i)) return false;
  }
  return true;
}

/**
 * One press on the grid: press → move → release or cancel. It becomes a drag once the pointer is `dragDistance`
 * from where it went down, and stays one; a press that never moved is a click.
 */
export class GridPress {
  #start: { x: number; y: number } | null = null;
  #moved = false;

  get active(): boolean {
    return this.#start !== null;
  }

  press(x: number, y: number): void {
    this.#start = { x, y };
    this.#moved = false;
  }

  /** Answers whether the pointer now drags. */
  move(x: number, y: number): boolean {
    if (!this.#start) return false;
    if (!this.#moved && Math.hypot(x - this.#start.x, y - this.#start.y) >= dragDistance) this.#moved = true;
    return this.#moved;
  }

  /** Ends the press; answers whether it was a click. */
  release(): boolean {
    const click = this.#start !== null && !this.#moved;
    this.cancel();
    return click;
  }

  cancel(): void {
    this.#start = null;
    this.#moved = false;
  }
}
