// A route depth's slider: its track geometry, press-and-drag and keys, without the DOM.
import { clamp } from '../platform/clamp';

/** Where 0 lies on the track and how much of it one unit covers: −1..1 around the middle, or 0..1 from the left. */
export function amountTrack(min: number): { zero: number; unit: number } {
  return min < 0 ? { zero: 0.5, unit: 0.5 } : { zero: 0, unit: 1 };
}

const hundredths = (v: number): number => Math.round(v * 100) / 100;

/** The live mark's share of the track: how far the source moves the target now; none at depth 0 or without a source. */
export function liveMarkAt(value: number, min: number, live: number | null): number | undefined {
  if (live === null || value === 0) return undefined;
  const { zero, unit } = amountTrack(min);
  return zero + clamp(live * value, -1, 1) * unit;
}

/**
 * A press sets the value under the pointer at once, then the drag moves it by the pointer's travel (a fifth with
 * Shift); the end rounds it to hundredths.
 */
export class AmountDrag {
  #min: number;
  #width: number;
  #unit: number;
  #startX: number;
  #startValue: number;
  value: number;

  constructor(min: number, x: number, left: number, width: number) {
    const { zero, unit } = amountTrack(min);
    this.#min = min;
    this.#width = width;
    this.#unit = unit;
    this.#startX = x;
    this.value = width > 0 ? clamp(((x - left) / width - zero) / unit, min, 1) : 0;
    this.#startValue = this.value;
  }

  move(x: number, shift: boolean): number {
    const f = shift ? 0.2 : 1;
    if (this.#width > 0) this.value = clamp(this.#startValue + ((x - this.#startX) / (this.#width * this.#unit)) * f, this.#min, 1);
    return this.value;
  }

  end(): number {
    this.value = hundredths(this.value);
    return this.value;
  }
}

/** The value a key sets, or none for a key the slider leaves alone. */
export function amountKey(value: number, min: number, key: string, shift: boolean): number | undefined {
  const step = shift ? 0.01 : 0.05;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowUp':
      return clamp(hundredths(value + step), min, 1);
    case 'ArrowLeft':
    case 'ArrowDown':
      return clamp(hundredths(value - step), min, 1);
    case 'Backspace':
    case 'Delete':
    case '0':
      return 0;
    default:
      return undefined;
  }
}
