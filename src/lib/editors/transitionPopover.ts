// The transition popover's geometry and its bend drag: where it sits, how its curve graph is drawn, and the
// press → move → release gesture that bends the curve.
import { clamp, clamp01 } from '../platform/clamp';
import { curvePosition, type Transition, type TransitionCurve } from '../document/transitions.svelte';

export const popoverWidth = 240;
/** The popover keeps this far inside both window edges. */
export const edgeGap = 8;

/** The popover's left edge: centred under the anchor, kept 8 px inside the window's edges (left wins). */
export function popoverLeft(x: number, windowWidth: number): number {
  return clamp(x - popoverWidth / 2, edgeGap, windowWidth - popoverWidth - edgeGap);
}

/** The graph's box, 196 × 84 view units; a curve point (t, v) sits at x = 8 + 180t, y = 76 − 68v. */
export const graphWidth = 196;
export const graphHeight = 84;

export const graphX = (t: number): number => 8 + 180 * t;
export const graphY = (v: number): number => 76 - 68 * v;

/** The curve through 49 points, coordinates written with one decimal. */
export function curvePolyline(transition: Transition): string {
  return Array.from({ length: 49 }, (_, i) => {
    const t = i / 48;
    return `${graphX(t).toFixed(1)},${graphY(curvePosition(transition, t)).toFixed(1)}`;
  }).join(' ');
}

export interface GraphDot {
  x: number;
  y: number;
  radius: number;
}

/** One dot per in-between frame, smaller when they would crowd each other. */
export function frameDots(transition: Transition, between: number): GraphDot[] {
  const radius = between > 40 ? 1.5 : 2.5;
  return Array.from({ length: between }, (_, j) => {
    const t = (j + 1) / (between + 1);
    return { x: graphX(t), y: graphY(curvePosition(transition, t)), radius };
  });
}

/** Vertical pointer travel for a change of the whole amount range. */
export const bendPixelsPerUnit = 80;

export type BendFinish = 'end' | 'discard';

/**
 * Bending by dragging the graph. "out" bends further as the pointer goes down, the others as it goes up, so the
 * curve seems to follow the pointer. A drag that never previewed leaves no step: its finish is a discard.
 */
export class BendDrag {
  #startY = 0;
  #startAmount = 0;
  #direction = -1;
  #pressed = false;
  #previewed = false;

  get active(): boolean {
    return this.#pressed;
  }

  /** Answers whether a drag starts: a straight curve has nothing to bend. */
  press(y: number, amount: number, curve: TransitionCurve): boolean {
    if (curve === 'linear') return false;
    this.#startY = y;
    this.#startAmount = amount;
    this.#direction = curve === 'out' ? 1 : -1;
    this.#pressed = true;
    this.#previewed = false;
    return true;
  }

  /** The amount for a pointer at y, or none while no drag runs. */
  move(y: number): number | undefined {
    if (!this.#pressed) return undefined;
    this.#previewed = true;
    const amount = this.#startAmount + (this.#direction * (y - this.#startY)) / bendPixelsPerUnit;
    return clamp01(amount);
  }

  /** Release, cancel or lost capture: how the document's gesture ends, or none when no drag ran. */
  release(): BendFinish | undefined {
    if (!this.#pressed) return undefined;
    this.#pressed = false;
    return this.#previewed ? 'end' : 'discard';
  }
}
