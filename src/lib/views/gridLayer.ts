// The grid view's share of the table: the current layer's frames, keys and selection in layer-local indices.
import type { Frame, TableState } from '../document/tableDoc';

export interface GridLayer {
  /** The index of the layer's first frame: what the view's indices are offset by. */
  start: number;
  frames: readonly Frame[];
  keys: readonly boolean[];
  /** The current frame's index in the layer, −1 when it lies in another. */
  selected: number;
  /** The layer's further selected frames. */
  multi: ReadonlySet<number>;
}

export function gridLayer(doc: Pick<TableState, 'frames' | 'keys' | 'selected' | 'selection' | 'layer' | 'layerSize'>): GridLayer {
  const start = doc.layer * doc.layerSize;
  const end = start + doc.layerSize;
  const multi = new Set<number>();
  for (const i of doc.selection) if (i >= start && i < end && i !== doc.selected) multi.add(i - start);
  return {
    start,
    frames: doc.frames.slice(start, end),
    keys: doc.keys.slice(start, end),
    selected: doc.selected >= start && doc.selected < end ? doc.selected - start : -1,
    multi,
  };
}
