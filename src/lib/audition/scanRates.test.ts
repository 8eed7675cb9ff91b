import { describe, expect, it } from 'vitest';
import { engineScanRates, rateOfSlider, rateText, sliderOfRate } from './scanRates';

describe('scan-rate slider mapping', () => {
  it.each([
    { s: 0, hold: false, rate: 0.002 },
    { s: 1, hold: false, rate: 4 },
    { s: 0.5, hold: false, rate: 0.002 * Math.sqrt(2000) },
    { s: 0, hold: true, rate: 0 },
    { s: 0.019, hold: true, rate: 0 },
    { s: 0.02, hold: true, rate: 0.002 },
    { s: 1, hold: true, rate: 4 },
    { s: 0.51, hold: true, rate: 0.002 * Math.sqrt(2000) },
    // A slider value that is no number plays the slowest rate rather than handing NaN to the engine.
    { s: NaN, hold: false, rate: 0.002 },
  ])('slider $s (hold $hold) plays $rate Hz', ({ s, hold, rate }) => {
    expect(rateOfSlider(s, hold)).toBeCloseTo(rate, 12);
  });

  it.each([
    { rate: 0.1, hold: false, s: 0.5147 },
    { rate: 0.1, hold: true, s: 0.5244 },
    { rate: 0, hold: true, s: 0 },
    { rate: 0, hold: false, s: 0 },
    { rate: 4, hold: true, s: 1 },
    { rate: 0.002, hold: true, s: 0.02 },
  ])('$rate Hz (hold $hold) stands at $s', ({ rate, hold, s }) => {
    expect(sliderOfRate(rate, hold)).toBeCloseTo(s, 4);
  });

  it.each([false, true])('every slider step maps back onto itself (hold %s)', (hold) => {
    for (let k = hold ? 20 : 0; k <= 1000; k++) {
      const s = k / 1000;
      expect(sliderOfRate(rateOfSlider(s, hold), hold), `step ${s}`).toBeCloseTo(s, 9);
    }
  });
});

describe('rate text', () => {
  it.each([
    { rate: 0, text: 'hold' },
    { rate: 4, text: '4.00 Hz' },
    { rate: 0.2, text: '0.20 Hz' },
    { rate: 1.234, text: '1.23 Hz' },
    { rate: 0.19, text: '5.3 s' },
    { rate: 0.1, text: '10 s' },
    { rate: 1 / 42.4, text: '42 s' },
    { rate: 1 / 60, text: '1:00 m' },
    { rate: 1 / 119.7, text: '2:00 m' },
    { rate: 0.002, text: '8:20 m' },
  ])('$rate Hz reads “$text”', ({ rate, text }) => {
    expect(rateText(rate)).toBe(text);
  });
});

describe('rates the engine plays', () => {
  const choice = { scanRate: 0.1, scanRateY: 0.3, scanRateZ: 0.5 };
  it.each([
    { what: 'not scanning', scanning: false, is2D: true, is3D: true, rates: [0, 0, 0] },
    { what: 'a row', scanning: true, is2D: false, is3D: false, rates: [0.1, 0, 0] },
    { what: 'a grid', scanning: true, is2D: true, is3D: false, rates: [0.1, 0.3, 0] },
    { what: 'a volume', scanning: true, is2D: true, is3D: true, rates: [0.1, 0.3, 0.5] },
  ])('$what', ({ scanning, is2D, is3D, rates }) => {
    expect(engineScanRates({ ...choice, scanning }, { is2D, is3D })).toEqual(rates);
  });
});
