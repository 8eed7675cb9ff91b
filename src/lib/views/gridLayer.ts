// The grid view's share of the table: the current layer's frames, keys and selection in layer-local indices.
import { FrameListKeyed, type Frame } from '../document/frame';
import type { TableState } from '../document/tableDoc';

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

// The layer's frames and keys as one list each for as long as the table's own lists stay the same: the views
// work out what depends on the frames (their peaks, their pictures) once per new list, so a selection change or a
// playhead step, which brings a new state of the same lists, must not bring new slices of them. Kept by the list's
// identity, which holds while its frames are the current list's (frame.ts): a list whose frames' memory a gesture
// wrote again gets a new slice, so the views work their values out again.
const slices = new FrameListKeyed<{ start: number; end: number; slice: readonly unknown[] }>();

function sliceOf<T>(list: readonly T[], start: number, end: number): readonly T[] {
  if (start === 0 && end >= list.length) return list;
  const kept = slices.get(list);
  if (kept && kept.start === start && kept.end === end) return kept.slice as readonly T[];
  const slice = list.slice(start, end);
  slices.set(list, { start, end, slice });
  return slice;
}

export function gridLayer(doc: Pick<TableState, 'frames' | 'keys' | 'selected' | 'selection' | 'layer' | 'layerSize'>): GridLayer {
  const start = doc.layer * doc.layerSize;
  const end = start + doc.layerSize;
  const multi = new Set<number>();
  for (const i of doc.selection) if (i >= start && i < end && i !== doc.selected) multi.add(i - start);
  return {
    start,
    frames: sliceOf(doc.frames, start, end),
    keys: sliceOf(doc.keys, start, end),
    selected: doc.selected >= start && doc.selected < end ? doc.selected - start : -1,
    multi,
  };
}
