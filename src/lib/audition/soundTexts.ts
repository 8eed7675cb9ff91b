// The sound panel's value texts: times, cutoffs, route depths, semitones and LFO rates.
import { pitchCurve, syncDivisions, type Lfo } from './synthSettings';

/** The typographic minus the panel writes negative values with. */
const minus = '\u2212';

/** A signed number's text with the typographic minus. */
const signed = (text: string): string => (text.startsWith('-') ? minus + text.slice(1) : text);

/** Below 1 s whole milliseconds (5 ms), from 1 s seconds to two decimals (1.50 s). */
export function timeText(seconds: number): string {
  return seconds < 1 ? `${Math.round(seconds * 1000)} ms` : `${seconds.toFixed(2)} s`;
}

/** Whole hertz below 1 kHz, kilohertz to two decimals below 10 kHz, to one decimal from there. */
export function cutoffText(hz: number): string {
  if (hz < 1000) return `${Math.round(hz)} Hz`;
  if (hz < 10000) return `${(hz / 1000).toFixed(2)} kHz`;
  return `${(hz / 1000).toFixed(1)} kHz`;
}

/** A 0..1 level as a whole per cent number. */
export const percentOf = (level: number): number => Math.round(100 * level);

/** A pitch depth as semitones: 0.1 gives +0.24, 0.5 gives +6.0, −1 gives −24.0; " st" after it when asked. */
export function semitoneText(depth: number, unit: boolean): string {
  const t = pitchCurve(depth);
  const digits = Math.abs(t) < 1 ? 2 : 1;
  const text = (t > 0 ? '+' : '') + signed(t.toFixed(digits));
  return unit ? `${text} st` : text;
}

/** A route depth's text: "·" for 0, else the format's, or per cent with a "+" on positive signed depths. */
export function amountText(value: number, min: number, format?: (value: number) => string): string {
  if (value === 0) return '·';
  if (format) return format(value);
  const n = Math.round(100 * value);
  return `${min < 0 && n > 0 ? '+' : ''}${signed(String(n))}%`;
}

/**
 * The tempo-sync row nearest to a cycle of `beats` beats, by ratio: the least |log(row beats / beats)|, the earlier
 * (longer) row of two equally near.
 */
export function nearestDivision(beats: number): number {
  let best = 0;
  let bestDistance = Infinity;
  syncDivisions.forEach((row, i) => {
    const distance = Math.abs(Math.log(row.beats / beats));
    // A margin so that float noise in a true tie cannot hand it to the later row.
    if (distance < bestDistance - 1e-9) {
      best = i;
      bestDistance = distance;
    }
  });
  return best;
}

/** A free rate in hertz: at most 2 decimals below 1 Hz, 1 from there, trailing zeros dropped. */
export function rateText(hz: number): string {
  const digits = hz < 1 ? 2 : 1;
  return `${Number(hz.toFixed(digits))} Hz`;
}

/** What an LFO runs at: its nearest division's label when synced, else its free rate. */
export function lfoRateText(lfo: Lfo): string {
  return lfo.sync ? syncDivisions[nearestDivision(lfo.sync)].label : rateText(lfo.rate);
}

/** Axis letters as a sentence names them: "X", "X and Y". */
export const axesText = (axes: readonly string[]): string => axes.join(' and ');
