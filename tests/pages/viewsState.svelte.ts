// The test page's grid props and the log of the grid's callbacks, as one deep state the handles change.
import type { Frame } from '../../src/lib/document/tableDoc';

export interface GridSetup {
  frames: Frame[];
  cols: number;
  rows: number;
  selected: number;
  keys: boolean[];
  multi: number[];
  position: { x: number; y: number } | null;
  scanning: boolean;
  /** Which callbacks the grid gets: a dialog preview passes only some. */
  callbacks: ('onselect' | 'onposition' | 'ontoggle' | 'onselectline' | 'oncontext')[];
}

export const views = $state({
  /** What is shown: the grid, the real table's strip, or neither. */
  show: 'none' as 'none' | 'grid' | 'strip' | 'both',
  grid: {
    frames: [],
    cols: 1,
    rows: 1,
    selected: -1,
    keys: [],
    multi: [],
    position: null,
    scanning: false,
    callbacks: [],
  } as GridSetup,
  calls: [] as string[],
});
