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

export interface View3DSetup {
  frames: Frame[];
  cols: number | undefined;
  layers: number;
  selected: number;
  multi: number[];
  playhead: { x: number; y: number; z?: number } | null;
  navigator: boolean;
  /** The box's height: a short box hides the navigator. */
  height: number;
  callbacks: ('onselect' | 'oncontext')[];
}

export const views = $state({
  /** What is shown: the grid, the real table's strip, or neither. */
  show: 'none' as 'none' | 'grid' | 'strip' | 'both' | '3d',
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
  view3d: {
    frames: [],
    cols: undefined,
    layers: 1,
    selected: -1,
    multi: [],
    playhead: null,
    navigator: true,
    height: 420,
    callbacks: ['onselect', 'oncontext'],
  } as View3DSetup,
  calls: [] as string[],
});
