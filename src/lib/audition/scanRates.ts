// The scan-rate sliders' logarithmic mapping, their "hold" strip, their texts, and the rates the engine gets.
import { clamp01 } from '../platform/clamp';

/** Slowest and fastest scan rates, in sweeps per second. */
export const minScanRateHz = 0.002;
export const maxScanRateHz = 4;
/** The share of a slider with hold kept at its left end for "hold" (rate 0). */
export const holdWidth = 0.02;
/** Slider values move in thousandths. */
export const rateSliderStep = 0.001;

const span = maxScanRateHz / minScanRateHz; // 2000: the slider covers ln(2000) in equal steps

/** The rate of a slider value s in 0..1: 0.002 × 2000^n Hz, n being s past the hold strip, rescaled. */
export function rateOfSlider(s: number, hold: boolean): number {
  if (hold && s < holdWidth) return 0;
  const n = hold ? (s - holdWidth) / (1 - holdWidth) : s;
  return minScanRateHz * span ** clamp01(n);
}

/** The slider value that shows a rate: the inverse of `rateOfSlider`, 0 for a rate of 0 or less. */
export function sliderOfRate(rateHz: number, hold: boolean): number {
  if (!(rateHz > 0)) return 0;
  const n = Math.log(rateHz / minScanRateHz) / Math.log(span);
  return hold ? holdWidth + (1 - holdWidth) * n : n;
}

/**
 * The text beside a rate slider: "hold", a rate in hertz from 0.2 Hz up, and below that the sweep's period,
 * which reads better than a small number of hertz: "10 s", "8:20 m".
 */
export function rateText(rateHz: number): string {
  if (!(rateHz > 0)) return 'hold';
  if (rateHz >= 0.2) return `${rateHz.toFixed(2)} Hz`;
  const periodSeconds = 1 / rateHz;
  if (periodSeconds < 10) return `${periodSeconds.toFixed(1)} s`;
  if (periodSeconds < 60) return `${Math.round(periodSeconds)} s`;
  const whole = Math.round(periodSeconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')} m`;
}

export interface ScanChoice {
  scanning: boolean;
  scanRate: number;
  scanRateY: number;
  scanRateZ: number;
}

export interface AxesOfTable {
  /** A grid or a volume: the table has a Y axis. */
  is2D: boolean;
  /** A volume: the table has a Z axis. */
  is3D: boolean;
}

/** The three rates the engine plays: nothing moves unless scanning, and an axis the table lacks never moves. */
export function engineScanRates(choice: ScanChoice, table: AxesOfTable): [number, number, number] {
  if (!choice.scanning) return [0, 0, 0];
  return [choice.scanRate, table.is2D ? choice.scanRateY : 0, table.is3D ? choice.scanRateZ : 0];
}
