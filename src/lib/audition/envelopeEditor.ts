// The envelope editor's geometry, its handle drag and its arrow keys, without the DOM.
import { clamp } from '../platform/clamp';
import type { Envelope } from './synthSettings';

export type EnvelopeHandle = 'attack' | 'decay' | 'sustain' | 'release';

export const envelopeHandles: readonly EnvelopeHandle[] = ['attack', 'decay', 'sustain', 'release'];

/** Bounds, in seconds, of the three logarithmic time scales. */
export const timeBounds = {
  a: [0.001, 4],
  d: [0.005, 6],
  r: [0.005, 8],
} as const satisfies Record<'a' | 'd' | 'r', readonly [number, number]>;

type TimeField = keyof typeof timeBounds;

/** The plot's fixed lines: top and bottom of the shape, and the left margin. */
export const envelopeTop = 8;
export const envelopeBottom = 68;
const left = 8;
const levelSpan = envelopeBottom - envelopeTop;

/** The press radius of a handle, in pixels. */
export const envelopeHitRadius = 11;

/** A time's place on its scale: log(max(lo, t)/lo) / log(hi/lo). A time above hi lies past 1, so its handle shows it. */
export function timeToScale(t: number, field: TimeField): number {
  const [lo, hi] = timeBounds[field];
  return Math.log(Math.max(lo, t) / lo) / Math.log(hi / lo);
}

/** The time at place u of its scale: lo·(hi/lo)^u. */
export function scaleToTime(u: number, field: TimeField): number {
  const [lo, hi] = timeBounds[field];
  return lo * Math.pow(hi / lo, u);
}

export interface EnvelopeGeometry {
  /** The width of one time segment. */
  U: number;
  xa: number;
  xd: number;
  xs: number;
  xr: number;
  ys: number;
}

export function envelopeGeometry(adsr: Envelope, width: number): EnvelopeGeometry {
  const U = Math.max(10, (width - 26) / 3.6);
  const xa = left + U * timeToScale(adsr.a, 'a');
  const xd = xa + U * timeToScale(adsr.d, 'd');
  const xs = xd + 0.6 * U;
  const xr = xs + U * timeToScale(adsr.r, 'r');
  const ys = envelopeTop + (1 - adsr.s) * levelSpan;
  return { U, xa, xd, xs, xr, ys };
}

/** The shape's polyline: the start, the attack peak, the decay end, the key release and the release end. */
export function envelopeShape(g: EnvelopeGeometry): [number, number][] {
  return [
    [left, envelopeBottom],
    [g.xa, envelopeTop],
    [g.xd, g.ys],
    [g.xs, g.ys],
    [g.xr, envelopeBottom],
  ];
}

export function handlePoint(handle: EnvelopeHandle, g: EnvelopeGeometry): { x: number; y: number } {
  switch (handle) {
    case 'attack':
      return { x: g.xa, y: envelopeTop };
    case 'decay':
      return { x: g.xd, y: g.ys };
    case 'sustain':
      return { x: (g.xd + g.xs) / 2, y: g.ys };
    case 'release':
      return { x: g.xr, y: envelopeBottom };
  }
}

const levelAt = (y: number): number => clamp(1 - (y - envelopeTop) / levelSpan, 0, 1);

/** Sets the values a handle placed at (x, y) stands for; the segments before it are those of the current values. */
export function placeHandle(adsr: Envelope, handle: EnvelopeHandle, x: number, y: number, width: number): void {
  const g = envelopeGeometry(adsr, width);
  switch (handle) {
    case 'attack':
      adsr.a = scaleToTime(clamp((x - left) / g.U, 0, 1), 'a');
      break;
    case 'decay':
      adsr.d = scaleToTime(clamp((x - g.xa) / g.U, 0, 1), 'd');
      adsr.s = levelAt(y);
      break;
    case 'sustain':
      adsr.s = levelAt(y);
      break;
    case 'release':
      adsr.r = scaleToTime(clamp((x - g.xs) / g.U, 0, 1), 'r');
      break;
  }
}

/**
 * One handle drag: press → moves → end. The handle follows the pointer's movement from where it stood (a fifth of
 * it with Shift) and the envelope changes in place at once, so the synthesiser follows while dragging.
 */
export class EnvelopeDrag {
  readonly handle: EnvelopeHandle;
  #adsr: Envelope;
  #width: number;
  #press: { x: number; y: number };
  #start: { x: number; y: number };

  constructor(adsr: Envelope, handle: EnvelopeHandle, press: { x: number; y: number }, width: number) {
    this.handle = handle;
    this.#adsr = adsr;
    this.#width = width;
    this.#press = press;
    this.#start = handlePoint(handle, envelopeGeometry(adsr, width));
  }

  move(point: { x: number; y: number }, shift: boolean): void {
    const f = shift ? 0.2 : 1;
    const x = this.#start.x + (point.x - this.#press.x) * f;
    const y = this.#start.y + (point.y - this.#press.y) * f;
    placeHandle(this.#adsr, this.handle, x, y, this.#width);
  }
}

const timeField: Partial<Record<EnvelopeHandle, TimeField>> = { attack: 'a', decay: 'd', release: 'r' };

/**
 * An arrow key on a focused handle: left and right step a time along its scale, up and down the sustain (decay and
 * sustain handles). Answers whether the key was an arrow, which the editor takes and stores even when nothing moved.
 */
export function envelopeKey(adsr: Envelope, handle: EnvelopeHandle, key: string, shift: boolean): boolean {
  const step = shift ? 0.005 : 0.03;
  const sign = { ArrowRight: 1, ArrowLeft: -1, ArrowUp: 1, ArrowDown: -1 }[key];
  if (sign === undefined) return false;
  const horizontal = key === 'ArrowRight' || key === 'ArrowLeft';
  const field = timeField[handle];
  if (horizontal && field) {
    adsr[field] = scaleToTime(clamp(timeToScale(adsr[field], field) + sign * step, 0, 1), field);
  } else if (!horizontal && (handle === 'decay' || handle === 'sustain')) {
    adsr.s = stepSustain(adsr.s, sign, step);
  }
  return true;
}

/**
 * The sustain one key step up (sign 1) or down (−1), rounded to the nearest hundredth. Counted in whole
 * hundredths, since 0.57 ± 0.005 in binary fractions rounds either way; a step that rounds back to where
 * it started (half a hundredth down does) takes the next hundredth instead, so a key always moves the value.
 */
function stepSustain(s: number, sign: number, step: number): number {
  const raw = clamp(s, 0, 1) * 100;
  // A value that is a hundredth, but for binary fractions, counts as that hundredth.
  const hundredths = Math.abs(raw - Math.round(raw)) < 1e-9 ? Math.round(raw) : raw;
  let next = clamp(Math.round(hundredths + sign * step * 100), 0, 100);
  if (next === hundredths && hundredths !== (sign > 0 ? 100 : 0)) {
    next = sign > 0 ? Math.floor(hundredths) + 1 : Math.ceil(hundredths) - 1;
  }
  return next / 100;
}

/** Hit test: the handle within the press radius of a point, nearest first; none when all are further. */
export function handleAt(adsr: Envelope, width: number, x: number, y: number): EnvelopeHandle | undefined {
  const g = envelopeGeometry(adsr, width);
  let best: EnvelopeHandle | undefined;
  let bestDistance = envelopeHitRadius;
  for (const h of envelopeHandles) {
    const p = handlePoint(h, g);
    const d = Math.hypot(p.x - x, p.y - y);
    if (d <= bestDistance) {
      best = h;
      bestDistance = d;
    }
  }
  return best;
}
