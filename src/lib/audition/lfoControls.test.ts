import { describe, expect, it } from 'vitest';
import { ccEntry, rateSlider, setLfoTiming, sliderRate, tempoEntry } from './lfoControls';
import type { Lfo } from './synthSettings';

describe('LFO controls', () => {
  it('maps the rate slider logarithmically onto 0.01 … 20 Hz', () => {
    expect(sliderRate(0)).toBe(0.01);
    expect(sliderRate(1)).toBeCloseTo(20, 9);
    expect(rateSlider(sliderRate(0.37))).toBeCloseTo(0.37, 12);
    expect(rateSlider(0)).toBe(0);
  });

  it.each([
    [0.5, 120, 4], // 4 beats: 1 bar
    [0.4, 120, 4], // 5 beats: 1 bar, the nearest by ratio
    [2, 120, 1],
    [8, 120, 0.25],
    [0.01, 120, 32],
  ])('a free LFO at %s Hz switched to sync at %s BPM takes %s beats, keeping its rate', (rate, tempo, beats) => {
    const lfo: Lfo = { rate, shape: 'sine' };
    setLfoTiming(lfo, true, tempo);
    expect(lfo).toEqual({ rate, shape: 'sine', sync: beats });
    setLfoTiming(lfo, false, tempo);
    expect(lfo).toEqual({ rate, shape: 'sine', sync: 0 });
  });

  it.each([
    ['120', 120],
    ['20', 20],
    ['999', 999],
    ['10', undefined],
    ['1000', undefined],
    ['', undefined],
    ['fast', undefined],
  ])('tempo entry %j gives %s', (text, tempo) => expect(tempoEntry(text)).toBe(tempo));

  it.each([
    ['74', 74],
    ['200', 127],
    ['-3', 0],
    ['12.6', 13],
    ['', 0],
    ['knob', 16],
  ])('CC entry %j gives %s', (text, cc) => expect(ccEntry(text, 16)).toBe(cc));
});
