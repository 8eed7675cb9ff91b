// How the workspace row keeps room for the table view and the frame editor: which columns show open, which show
// their rail because the centre would be too narrow, and which lies over the centre; and how the centre's height
// is shared when it is short. Plain TypeScript over layout widths (`offsetWidth`, never zoomed rectangles), so the
// rules are tested without a page. None of this changes the stored layout: a small window folds columns only for
// as long as it is small.
import { clamp } from '../platform/clamp';
import { railWidth } from './layout';

/** The table view and the frame editor are never squeezed narrower than this, CSS px. */
export const centreMinWidth = 360;

/** The two columns, by their flags in the layout. */
export type Column = 'libOpen' | 'sideOpen';

/** A column open in the row, as its rail, or open over the centre (closed by Escape or a click outside). */
export type ColumnShow = 'open' | 'rail' | 'over';

export interface RowRoom {
  /** The workspace row's layout width, CSS px; 0 while not yet measured. */
  row: number;
  libOpen: boolean;
  sideOpen: boolean;
  libWidth: number;
  sideWidth: number;
  /** The column a rail showed again while it was folded for room, or none. */
  peek: Column | null;
}

export interface RowFit {
  libOpen: ColumnShow;
  sideOpen: ColumnShow;
  /** Open by its flag but shown as a rail (or shown only because its rail asked) for want of room. */
  folded: Record<Column, boolean>;
}

const other = (column: Column): Column => (column === 'libOpen' ? 'sideOpen' : 'libOpen');

/**
 * The library folds first, then the side panel, whenever the centre would be narrower than `centreMinWidth`;
 * as the row grows they come back in the reverse order. A peeked column is shown and the other folded; it lies
 * over the centre when even it alone leaves the centre too narrow. A peek of a column that is not folded means
 * nothing (the column is open anyway, or closed by its flag).
 */
export function fitColumns(room: RowRoom): RowFit {
  const width = { libOpen: room.libWidth, sideOpen: room.sideWidth };
  const centre = (shown: Record<Column, boolean>) =>
    room.row - (shown.libOpen ? width.libOpen : railWidth) - (shown.sideOpen ? width.sideOpen : railWidth);
  const shown = { libOpen: room.libOpen, sideOpen: room.sideOpen };
  // Before the row is measured nothing is folded, so the first picture is not all rails.
  if (room.row > 0) {
    if (shown.libOpen && centre(shown) < centreMinWidth) shown.libOpen = false;
    if (shown.sideOpen && centre(shown) < centreMinWidth) shown.sideOpen = false;
  }
  const folded = { libOpen: room.libOpen && !shown.libOpen, sideOpen: room.sideOpen && !shown.sideOpen };
  const fit: RowFit = {
    libOpen: shown.libOpen ? 'open' : 'rail',
    sideOpen: shown.sideOpen ? 'open' : 'rail',
    folded,
  };
  const peek = room.peek;
  if (peek && folded[peek]) {
    const alone = { [peek]: true, [other(peek)]: false } as Record<Column, boolean>;
    fit[peek] = centre(alone) < centreMinWidth ? 'over' : 'open';
    fit[other(peek)] = 'rail';
    // The other column gave its room to the peek, so it too is folded for room while open by its flag.
    folded[other(peek)] = room[other(peek)];
  }
  return fit;
}

/**
 * Where the centre is too short for the frame editor's canvas and its bars, the canvas gives way down to this
 * before anything scrolls, so the bars' buttons stay on screen over a smaller drawing, px.
 */
export const editorCanvasFloor = 60;

/** The least of the table's body worth showing: a frame strip a little shorter than its own least, px. */
export const tableBodyFloor = 48;

export interface CentreHeights {
  /** The centre's layout height, CSS px. */
  centre: number;
  tableHead: number;
  editorHead: number;
  /** The least the editor's body keeps while there is room: its canvas, or with the Harmonics tool the frame view over the bars. */
  editorBody: number;
  /** The least it gives way to where the centre is short. */
  editorBodyFloor: number;
  /** The bars under the editor's body (curve, bounds, harmonics tools). */
  editorBars: number;
  /** The table's body kept while there is room for it, px. */
  tableBody: number;
  /** The least of it worth showing; below this the table keeps its head alone, px. */
  tableBodyFloor: number;
}

/**
 * The least heights of the two centre areas while both are open, and of the editor's body. The table area gives
 * way first, its body down to its floor and then to nothing under its head; then the editor's body, down to
 * its floor; past that the editor's body and bars scroll under its head. The table
 * area's bottom border is its one further pixel.
 */
export function centreMinimums(h: CentreHeights): { table: number; editor: number; body: number } {
  const tableHead = h.tableHead + 1;
  const spare = h.centre - tableHead - h.editorHead - h.editorBars;
  const body = clamp(spare, h.editorBodyFloor, h.editorBody);
  const editorNeed = h.editorHead + body + h.editorBars;
  const left = h.centre - tableHead - editorNeed;
  if (left >= h.tableBodyFloor) return { table: tableHead + Math.min(h.tableBody, left), editor: editorNeed, body };
  // A sliver of the table's body would only show a strip cut in half: the editor takes it.
  return { table: tableHead, editor: Math.max(h.editorHead, h.centre - tableHead), body };
}
