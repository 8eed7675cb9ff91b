// The drag of a splitter handle: offsets from the press point, reported until the pointer is let go.

export type SplitterDir = 'col' | 'row';

export interface SplitterCallbacks {
  ondrag: (offset: number) => void;
  onstart?: () => void;
  onend?: () => void;
}

export interface SplitterGesture {
  press: (coord: number) => void;
  move: (coord: number) => void;
  release: () => void;
}

/** Each move reports the total offset from the press, not a step, so sizes never drift from rounding. */
export function splitterGesture(callbacks: () => SplitterCallbacks): SplitterGesture {
  let start: number | null = null;
  return {
    press(coord) {
      start = coord;
      callbacks().onstart?.();
    },
    move(coord) {
      if (start !== null) callbacks().ondrag(coord - start);
    },
    release() {
      if (start === null) return;
      start = null;
      callbacks().onend?.();
    },
  };
}

/** The pointer coordinate along a handle's axis: across columns x, across rows y. */
export function splitterCoord(dir: SplitterDir, e: { clientX: number; clientY: number }): number {
  return dir === 'col' ? e.clientX : e.clientY;
}
