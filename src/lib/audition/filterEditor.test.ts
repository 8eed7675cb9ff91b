import { describe, expect, it } from 'vitest';
import {
  FilterDrag,
  filterHandle,
  filterKey,
  filterResponse,
  filteredSpectrum,
  freqX,
  harmonicBars,
  levelY,
  liveCutoff,
  magnitudeDb,
  noteHz,
  restingNote,
  wavePoints,
  xFreq,
  yLevel,
} from './filterEditor';
import { copyDefaultSynthSettings, type FilterSettings, type FilterType, type ModSnapshot } from './synthSettings';

const P = 232;
const filter = (over: Partial<FilterSettings> = {}): FilterSettings => ({ type: 'lowpass', cutoff: 2000, resonance: 0.2, ...over });

describe('filter plot scales', () => {
  it('maps 20 Hz … 20 kHz across the plot and −48 … +24 dB down the response area', () => {
    expect(freqX(20, P)).toBe(4);
    expect(freqX(20000, P)).toBeCloseTo(4 + P, 9);
    expect(xFreq(freqX(1234, P), P)).toBeCloseTo(1234, 6);
    expect(xFreq(-50, P)).toBe(20);
    expect([levelY(24), levelY(-48), levelY(100), levelY(0)]).toEqual([0, 84, 0, 28]);
    expect(yLevel(levelY(-12))).toBeCloseTo(-12, 12);
  });
});

describe('filter response', () => {
  // Closed forms of the state-variable filter at the cutoff (w = 1): low-pass and high-pass −i/k, band-pass 1.
  it.each([
    ['lowpass', 1, 1 / 1.608],
    ['lowpass', 0.01, 1], // far below the cutoff
    ['highpass', 1, 1 / 1.608],
    ['highpass', 100, 1],
    ['bandpass', 1, 1],
    ['off', 1, 1],
  ] as [FilterType, number, number][])('%s at %s × cutoff has |H| %s', (type, w, magnitude) => {
    const h = filterResponse(type, 2000 * w, 2000, 0.2);
    expect(Math.hypot(h.re, h.im)).toBeCloseTo(magnitude, 3);
  });

  it('the handle sits at the peak 20·log10(1/k) over the cutoff', () => {
    const f = filter({ resonance: 1 });
    const peak = magnitudeDb(filterResponse('bandpass', 2000, 2000, 1)) + 20 * Math.log10(1 / 0.04);
    expect(peak).toBeCloseTo(20 * Math.log10(1 / 0.04), 9);
    expect(filterHandle(f, P)).toEqual({ x: freqX(2000, P), y: levelY(20 * Math.log10(1 / 0.04)) });
  });
});

describe('filter dragging', () => {
  it('a press in the waveform strip starts nothing and leaves the filter off', () => {
    const f = filter({ type: 'off' });
    expect(FilterDrag.press(f, { x: 50, y: 90 }, P)).toBeUndefined();
    expect(f.type).toBe('off');
  });

  it('a press away from the handle turns the filter into a low-pass and moves cutoff and resonance there', () => {
    const f = filter({ type: 'off' });
    FilterDrag.press(f, { x: freqX(500, P), y: levelY(0) }, P);
    expect(f).toEqual({ type: 'lowpass', cutoff: 500, resonance: Math.round(100 * ((2 - 1) / 1.96)) / 100 });
  });

  it('a press on the handle keeps the values; the drag then follows the movement, a fifth with Shift', () => {
    const f = filter({ type: 'highpass' });
    const h = filterHandle(f, P);
    const drag = FilterDrag.press(f, { x: h.x + 5, y: h.y }, P)!;
    expect(f).toEqual(filter({ type: 'highpass' }));
    drag.move({ x: h.x + 5 + 50, y: h.y }, true);
    expect(f.cutoff).toBe(Math.round(xFreq(h.x + 10, P)));
  });

  it('dragging reaches a resonance of 0.99 at most, and 0 at the least', () => {
    const f = filter();
    const h = filterHandle(f, P);
    const drag = FilterDrag.press(f, h, P)!;
    drag.move({ x: h.x, y: -1000 }, false);
    expect(f.resonance).toBe(0.99);
    drag.move({ x: h.x, y: 1000 }, false);
    expect(f.resonance).toBe(0);
  });
});

describe('filter keys', () => {
  it.each([
    ['ArrowRight', false, { cutoff: Math.round(2000 * 2 ** (1 / 6)) }],
    ['ArrowLeft', true, { cutoff: Math.round(2000 * 2 ** (-1 / 24)) }],
    ['ArrowUp', false, { resonance: 0.25 }],
    ['ArrowDown', true, { resonance: 0.19 }],
  ] as const)('%s (Shift %s) gives %o', (key, shift, change) => {
    const f = filter();
    expect(filterKey(f, key, shift)).toBe(true);
    expect(f).toEqual(filter(change));
  });

  it('clamps, reaches a resonance of 1, leaves other keys and never turns the filter on', () => {
    const f = filter({ type: 'off', cutoff: 19900, resonance: 0.98 });
    filterKey(f, 'ArrowRight', false);
    filterKey(f, 'ArrowUp', false);
    expect(f).toEqual({ type: 'off', cutoff: 20000, resonance: 1 });
    expect(filterKey(f, 'Home', false)).toBe(false);
  });
});

describe('harmonic bars', () => {
  const ramp = (count: number) => Float32Array.from({ length: count }, (_, k) => (k === 0 ? 5 : 1 / k));

  it.each([
    // A 256-sample frame has 128 magnitudes; at C3 20 kHz would ask for 152 harmonics, the frame holds 127.
    [128, noteHz(restingNote), 127],
    [1024, noteHz(restingNote), 152],
    [1024, 1000, 20],
    [1, 100, 0],
  ])('%s magnitudes at %s Hz give %s bars', (count, f0, bars) => {
    const drawn = harmonicBars(ramp(count), f0, filter({ type: 'off' }), P);
    expect(drawn).toHaveLength(bars);
    expect(drawn.every((b) => Number.isFinite(b.y))).toBe(true);
  });

  it('skips harmonics below 0.004 of the loudest, leaves DC out and adds the filtered bar with the filter on', () => {
    const mags = new Float32Array([9, 1, 0.003, 0.5]);
    const bars = harmonicBars(mags, 1000, filter({ cutoff: 1000, resonance: 0 }), P);
    expect(bars.map((b) => b.k)).toEqual([1, 3]);
    expect(bars[0].y).toBe(levelY(0));
    expect(bars[0].filteredY).toBeCloseTo(levelY(20 * Math.log10(0.5)), 9);
    expect(harmonicBars(mags, 1000, filter({ type: 'off' }), P)[0].filteredY).toBeUndefined();
  });
});

describe('filtered wave and traces', () => {
  it('scales each harmonic by |H| and turns its phase by its angle; DC goes', () => {
    const f = filter({ type: 'bandpass', cutoff: 1000, resonance: 0 });
    const out = filteredSpectrum([2, 1, 1], [0, 0.5, 0], 1000, f);
    expect(out.magnitudes[0]).toBe(0);
    expect(out.magnitudes[1]).toBeCloseTo(1, 6); // band-pass at its centre passes unchanged
    expect(out.phases[1]).toBeCloseTo(0.5, 6);
    const h2 = filterResponse('bandpass', 2000, 1000, 0);
    expect(out.magnitudes[2]).toBeCloseTo(Math.hypot(h2.re, h2.im), 6);
    expect(out.phases[2]).toBeCloseTo(Math.atan2(h2.im, h2.re), 6);
  });

  it('traces a wave in at most 240 segments across the strip', () => {
    const wave = Float32Array.from({ length: 2048 }, (_, i) => (i < 1024 ? 1 : -1));
    const points = wavePoints(wave, 0.5, 600);
    expect(points).toHaveLength(241);
    expect(points[0]).toEqual([4, 93]);
    expect(points[240]).toEqual([604, 105]);
    expect(wavePoints(wave, 1, 90)).toHaveLength(61);
  });
});

describe('live cutoff', () => {
  const values = (over: Partial<ModSnapshot>): ModSnapshot => ({
    lfo: [0, 0, 0],
    env: 0,
    env2: 0,
    vel: 0,
    wheel: 0,
    pressure: 0,
    key: 0,
    cc: [0, 0, 0],
    ...over,
  });

  it.each([
    ['an envelope route', { env: 0.5 }, 'lowpass', 60, 2000 * 2 ** 3],
    ['an LFO route', { lfo: [0, -1, 0] as [number, number, number] }, 'lowpass', 60, 2000 * 2 ** -6],
    ['a tiny sum', { env: 0.0015 }, 'lowpass', 60, undefined],
    ['no note', { env: 0.5 }, 'lowpass', null, undefined],
    ['the filter off', { env: 0.5 }, 'off', 60, undefined],
    ['velocity only', { vel: 1 }, 'lowpass', 60, undefined],
  ] as const)('%s', (_, live, type, note, expected) => {
    const s = copyDefaultSynthSettings();
    s.mod.env.cutoff = 1;
    s.mod.lfo[1].cutoff = 1;
    s.mod.vel.cutoff = 1;
    const got = liveCutoff(filter({ type }), s.mod, values(live), note);
    if (expected === undefined) expect(got).toBeUndefined();
    else expect(got).toBeCloseTo(expected, 6);
  });
});
