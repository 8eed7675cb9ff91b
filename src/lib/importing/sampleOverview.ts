// The Sample dialog's overview of a recording: its column envelopes, and the range drag (DOM-free).
import { clamp, clamp01 } from '../platform/clamp';
import type { SampleRange } from './soundRegions';

/** Per column, the least and the greatest sample, both starting from 0 so every bar touches the middle line. */
export interface Envelope {
  min: Float32Array;
  max: Float32Array;
}

export function overviewEnvelope(samples: Float32Array, width: number): Envelope {
  const columns = Math.max(0, Math.floor(width));
  const min = new Float32Array(columns);
  const max = new Float32Array(columns);
  const length = samples.length;
  if (length === 0) return { min, max };
  for (let c = 0; c < columns; c++) {
    const start = Math.min(length - 1, Math.floor((c / columns) * length));
    const end = Math.max(start + 1, Math.floor(((c + 1) / columns) * length));
    let lo = 0;
    let hi = 0;
    for (let i = start; i < end && i < length; i++) {
      const x = samples[i];
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    min[c] = lo;
    max[c] = hi;
  }
  return { min, max };
}

/** How near an edge a press must land to drag it, in CSS pixels. */
export const edgeGrabPx = 7;
/** The least width of a range, and the move that starts a new one, as fractions of the recording. */
export const minRangeSpan = 0.002;

type DragMode = { kind: 'a' } | { kind: 'b' } | { kind: 'new'; anchor: number; started: boolean };

/**
 * Press → move → release or cancel. A press within `edgeGrabPx` of an edge drags that edge, which keeps
 * `minRangeSpan` from the other; a press elsewhere starts a new range from there once the pointer has moved
 * more than `minRangeSpan`. Positions are fractions of the recording.
 */
export class RangeDrag {
  #mode: DragMode | undefined;

  get active(): boolean {
    return this.#mode !== undefined;
  }

  press(at: number, widthPx: number, range: SampleRange): void {
    const da = Math.abs(at - range.a) * widthPx;
    const db = Math.abs(at - range.b) * widthPx;
    if (Math.min(da, db) <= edgeGrabPx) this.#mode = { kind: da <= db ? 'a' : 'b' };
    else this.#mode = { kind: 'new', anchor: clamp01(at), started: false };
  }

  /** The range after a move, or undefined when the move changes nothing. */
  move(at: number, range: SampleRange): SampleRange | undefined {
    const mode = this.#mode;
    if (!mode) return undefined;
    const x = clamp01(at);
    switch (mode.kind) {
      case 'a':
        return { a: clamp(x, 0, range.b - minRangeSpan), b: range.b };
      case 'b':
        return { a: range.a, b: clamp(x, range.a + minRangeSpan, 1) };
      case 'new':
        if (!mode.started && Math.abs(x - mode.anchor) <= minRangeSpan) return undefined;
        mode.started = true;
        // Back over the press point the range keeps its last width rather than closing up.
        if (Math.abs(x - mode.anchor) < minRangeSpan) return undefined;
        return { a: Math.min(mode.anchor, x), b: Math.max(mode.anchor, x) };
    }
  }

  /** Release, cancel or lost capture: the drag ends where it is. */
  end(): void {
    this.#mode = undefined;
  }
}
