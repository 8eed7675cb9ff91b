// The LFO popover's rules: the logarithmic rate slider, the switch to tempo sync, and the tempo and CC fields.
import { clamp } from '../platform/clamp';
import { nearestDivision } from './soundTexts';
import { syncDivisions, type Lfo } from './synthSettings';

const minRate = 0.01;
const rateSpan = 2000;

/** The rate at slider place u: 0.01·2000^u Hz, 0.01 … 20 Hz. */
export const sliderRate = (u: number): number => minRate * Math.pow(rateSpan, u);

/** The slider place of a rate: log(max(0.01, rate)/0.01)/log(2000). */
export const rateSlider = (rate: number): number => Math.log(Math.max(minRate, rate) / minRate) / Math.log(rateSpan);

/** The beats of the division nearest to a free LFO's cycle at this tempo: tempo/60/rate beats. */
export const syncForRate = (rate: number, tempo: number): number => syncDivisions[nearestDivision(tempo / 60 / rate)].beats;

/** The tempo a field's entry sets: a number from 20 to 999; anything else is refused. */
export function tempoEntry(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const n = Number(text);
  return Number.isFinite(n) && n >= 20 && n <= 999 ? n : undefined;
}

/**
 * The CC number a field's entry sets: rounded and clamped to 0..127, an empty field reading as 0; text that is no
 * number keeps the stored number.
 */
export function ccEntry(text: string, stored: number): number {
  if (text.trim() === '') return 0;
  const n = Number(text);
  return Number.isFinite(n) ? clamp(Math.round(n), 0, 127) : stored;
}

/** Switches an LFO's timing. Free clears `sync`; tempo sync picks the division nearest to the free rate. `rate` stays. */
export function setLfoTiming(lfo: Lfo, synced: boolean, tempo: number): void {
  lfo.sync = synced ? syncForRate(lfo.rate, tempo) : 0;
}

/** SVG paths of the shape icons, in a 24 × 12 box. */
export const shapeIcons = {
  sine: 'M0,6 C3,-2 9,-2 12,6 C15,14 21,14 24,6',
  triangle: 'M0,6 L6,1 L18,11 L24,6',
  saw: 'M0,11 L24,1 L24,11',
  square: 'M0,11 L0,1 L12,1 L12,11 L24,11 L24,1',
  random: 'M0,8 L5,8 L5,2 L10,2 L10,10 L15,10 L15,4 L20,4 L20,7 L24,7',
} as const;

/** A shape's title: its id, random spelt out. */
export const shapeTitle = (shape: Lfo['shape']): string => (shape === 'random' ? 'Random (sample and hold)' : shape);
