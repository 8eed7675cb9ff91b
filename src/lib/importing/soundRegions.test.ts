// The silence scan and the joining of sound regions on signals made to show each rule.
import { describe, expect, it } from 'vitest';
import { findSoundRegions, joinedToSourceIndex, joinSoundRegions, trimmedRange, type SoundRegion } from './soundRegions';

const rate = 44100;

/** A sine at `hz` of `seconds`, or silence for a 0 Hz part; the parts back to back. */
function signal(...parts: [hz: number, seconds: number][]): Float32Array {
  const out: number[] = [];
  for (const [hz, seconds] of parts) {
    const n = Math.round(seconds * rate);
    for (let i = 0; i < n; i++) out.push(hz === 0 ? 0 : 0.5 * Math.sin((2 * Math.PI * hz * i) / rate));
  }
  return Float32Array.from(out);
}

// 10 ms windows of 441 samples: a region's edges fall on window boundaries.
const w = 441;

describe('findSoundRegions', () => {
  it('splits two notes around a 0.3 s pause, and each region starts and ends on the window that holds sound', () => {
    const x = signal([0, 0.1], [220, 0.5], [0, 0.3], [330, 0.4], [0, 0.2]);
    const regions = findSoundRegions(x, rate);
    expect(regions).toHaveLength(2);
    const [first, second] = regions;
    // The note starts at sample 4410, window 10 exactly; it ends at 26460 = window 60.
    expect(first).toEqual({ start: 10 * w, end: 60 * w });
    expect(second).toEqual({ start: 90 * w, end: 130 * w });
  });

  it('bridges a 30 ms pause inside a sound', () => {
    const x = signal([220, 0.5], [0, 0.03], [220, 0.5]);
    expect(findSoundRegions(x, rate)).toEqual([{ start: 0, end: x.length }]);
  });

  it('ends a region at the fifth quiet window in a row, and bridges four', () => {
    // Windows: loud, then q quiet ones, then loud.
    const windows = (q: number) => {
      const x = new Float32Array((2 + q) * w);
      x.fill(0.5, 0, w);
      x.fill(0.5, (1 + q) * w);
      return x;
    };
    expect(findSoundRegions(windows(4), rate)).toEqual([{ start: 0, end: 6 * w }]);
    expect(findSoundRegions(windows(5), rate)).toEqual([
      { start: 0, end: w },
      { start: 6 * w, end: 7 * w },
    ]);
  });

  it.each([
    ['all zeros', new Float32Array(10000)],
    ['a level below a millionth', new Float32Array(10000).fill(1e-7)],
    ['no samples', new Float32Array(0)],
  ])('finds no regions in %s', (_, x) => {
    expect(findSoundRegions(x, rate)).toEqual([]);
  });

  it('measures the short last window over its own length and ends the region at the recording', () => {
    const x = new Float32Array(3 * w + 10).fill(0.5);
    expect(findSoundRegions(x, rate)).toEqual([{ start: 0, end: x.length }]);
  });

  it('takes the threshold relative to the loudest window, and windows of at least 16 samples', () => {
    // 1000 Hz × 10 ms = 10 samples, raised to 16. −40 dB against the loudest window is sound, −50 dB is not.
    const x = new Float32Array(80);
    x.fill(1, 0, 16);
    x.fill(0.01, 16, 32);
    x.fill(0.01, 48, 64);
    x.fill(0.003, 64, 80);
    expect(findSoundRegions(x, 1000)).toEqual([{ start: 0, end: 64 }]);
    // Without a bridge the silent window between splits the sound.
    expect(findSoundRegions(x, 1000, -45, 10, 0)).toEqual([
      { start: 0, end: 32 },
      { start: 48, end: 64 },
    ]);
  });
});

describe('joinSoundRegions', () => {
  const ramp = Float32Array.from({ length: 1000 }, (_, i) => 1 + i / 1000);
  const regions: SoundRegion[] = [
    { start: 100, end: 300 },
    { start: 500, end: 520 },
    { start: 800, end: 1000 },
  ];

  it('clips the regions to the range, joins them and fades each part at both ends', () => {
    const joined = joinSoundRegions(ramp, regions, 150, 900, 64);
    expect(joined.parts).toEqual([
      { start: 150, end: 300 },
      { start: 500, end: 520 },
      { start: 800, end: 900 },
    ]);
    expect(joined.samples).toHaveLength(270);
    // Sample t from either end is × t ÷ F: F is 64 for the long parts, half the length (10) for the short one.
    expect(joined.samples[0]).toBe(0);
    expect(joined.samples[32]).toBeCloseTo(ramp[182] * 0.5, 6);
    expect(joined.samples[75]).toBeCloseTo(ramp[225], 6);
    expect(joined.samples[149 - 16]).toBeCloseTo(ramp[299 - 16] * 0.25, 6);
    expect(joined.samples[150 + 5]).toBeCloseTo(ramp[505] * 0.5, 6);
    expect(joined.samples[150 + 19]).toBe(0);
    expect(joined.samples[269]).toBe(0);
  });

  it('leaves a single part without fades', () => {
    const joined = joinSoundRegions(ramp, regions, 0, 400);
    expect(joined.parts).toEqual([{ start: 100, end: 300 }]);
    expect(Array.from(joined.samples)).toEqual(Array.from(ramp.subarray(100, 300)));
  });

  it('gives nothing for a range that lies in silence', () => {
    expect(joinSoundRegions(ramp, regions, 320, 480)).toEqual({ samples: new Float32Array(0), parts: [] });
  });
});

describe('joinedToSourceIndex', () => {
  const parts: SoundRegion[] = [
    { start: 100, end: 200 },
    { start: 500, end: 550 },
  ];

  it.each([
    [0, 100],
    [99, 199],
    [100, 500],
    [149, 549],
    [150, 550],
    [1000, 550],
  ])('maps joined position %i to sample %i', (position, index) => {
    expect(joinedToSourceIndex(position, parts)).toBe(index);
  });

  it('leaves a position as it is without parts', () => {
    expect(joinedToSourceIndex(42, [])).toBe(42);
  });

  it('round-trips every joined sample to the recording sample it holds', () => {
    const x = Float32Array.from({ length: 600 }, (_, i) => i + 1);
    const joined = joinSoundRegions(x, parts, 0, 600, 0);
    joined.samples.forEach((v, i) => expect(x[joinedToSourceIndex(i, joined.parts)]).toBe(v));
  });
});

describe('trimmedRange', () => {
  it('reaches 5 ms beyond the first and last sound, within the recording', () => {
    const length = 44100;
    expect(trimmedRange([{ start: 4410, end: 8820 }], length, rate)).toEqual({ a: (4410 - 221) / length, b: (8820 + 221) / length });
    expect(trimmedRange([{ start: 100, end: length }], length, rate)).toEqual({ a: 0, b: 1 });
  });

  it('is the whole recording when it is silent', () => {
    expect(trimmedRange([], 1000, rate)).toEqual({ a: 0, b: 1 });
  });
});
