import { describe, expect, it } from 'vitest';
import { amountText, cutoffText, lfoRateText, nearestDivision, semitoneText, timeText } from './soundTexts';
import { syncDivisions } from './synthSettings';

describe('sound panel value texts', () => {
  it.each([
    [0.001, '1 ms'],
    [0.005, '5 ms'],
    [0.25, '250 ms'],
    [0.9994, '999 ms'],
    [1, '1.00 s'],
    [1.5, '1.50 s'],
    [8, '8.00 s'],
  ])('time %s s reads %s', (s, text) => expect(timeText(s)).toBe(text));

  it.each([
    [20, '20 Hz'],
    [999, '999 Hz'],
    [1000, '1.00 kHz'],
    [2000, '2.00 kHz'],
    [9999, '10.00 kHz'],
    [10000, '10.0 kHz'],
    [12500, '12.5 kHz'],
    [20000, '20.0 kHz'],
  ])('cutoff %s Hz reads %s', (hz, text) => expect(cutoffText(hz)).toBe(text));

  it.each([
    [0.1, false, '+0.24'],
    [0.5, false, '+6.0'],
    [0.5, true, '+6.0 st'],
    [-1, true, '\u221224.0 st'],
    [-0.1, false, '\u22120.24'],
    [0, true, '0.00 st'],
  ])('pitch depth %s (unit %s) reads %s', (p, unit, text) => expect(semitoneText(p, unit)).toBe(text));

  it.each([
    [0, -1, '·'],
    [0.25, -1, '+25%'],
    [-0.4, -1, '\u221240%'],
    [1, 0, '100%'],
    [0.5, -1, 'custom'],
  ])('depth %s with min %s reads %s', (v, min, text) =>
    expect(amountText(v, min, text === 'custom' ? () => 'custom' : undefined)).toBe(text),
  );

  it.each([
    [{ rate: 0.5, shape: 'sine' as const }, '0.5 Hz'],
    [{ rate: 0.25, shape: 'sine' as const }, '0.25 Hz'],
    [{ rate: 0.123, shape: 'sine' as const }, '0.12 Hz'],
    [{ rate: 2, shape: 'sine' as const }, '2 Hz'],
    [{ rate: 2.5, shape: 'sine' as const }, '2.5 Hz'],
    [{ rate: 12.34, shape: 'sine' as const }, '12.3 Hz'],
    [{ rate: 2, shape: 'sine' as const, sync: 4 }, '1 bar'],
    [{ rate: 2, shape: 'sine' as const, sync: 2 / 3 }, '1/4T'],
    [{ rate: 2, shape: 'sine' as const, sync: 0 }, '2 Hz'],
  ])('LFO %o reads %s', (lfo, text) => expect(lfoRateText(lfo)).toBe(text));
});

describe('nearest tempo-sync division', () => {
  it.each([
    [4, '1 bar'],
    [5, '1 bar'], // 0.4 Hz at 120 BPM: nearer to 4 than to 8 by ratio
    [5.5, '1 bar'], // log(5.5/4) < log(8/5.5)
    [1000, '8 bars'],
    [0.01, '1/32'],
    [Math.sqrt(32 * 16), '8 bars'], // a true tie goes to the earlier, longer row
  ])('%s beats → %s', (beats, label) => expect(syncDivisions[nearestDivision(beats)].label).toBe(label));
});
