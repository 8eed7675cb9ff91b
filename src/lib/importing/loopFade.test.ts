import { describe, expect, it } from 'vitest';
import { loopFade } from './loopFade';

describe('loopFade', () => {
  it('makes the ends meet at their average and leaves the middle alone', () => {
    const n = 256;
    const ramp = Float32Array.from({ length: n }, (_, i) => -1 + (2 * i) / (n - 1));
    const faded = loopFade(Float32Array.from(ramp));
    expect(faded[0]).toBeCloseTo(0, 6);
    expect(faded[n - 1]).toBeCloseTo(0, 6);
    // m = round(0.04 × 256) = 10 samples at each end; the correction at r is d × (1 − r/m)².
    expect(faded[5]).toBeCloseTo(ramp[5] + 1 * 0.25, 6);
    expect(Array.from(faded.subarray(10, n - 10))).toEqual(Array.from(ramp.subarray(10, n - 10)));
  });

  it('leaves a frame whose ends already meet as it was', () => {
    const sine = Float32Array.from({ length: 64 }, (_, i) => Math.sin((2 * Math.PI * i) / 64));
    sine[63] = sine[0];
    expect(Array.from(loopFade(Float32Array.from(sine)))).toEqual(Array.from(sine));
  });

  it.each([0, 1, 2, 5])('keeps the two ends apart on a %i-sample frame', (n) => {
    const frame = Float32Array.from({ length: n }, (_, i) => i);
    const faded = loopFade(frame);
    expect(faded).toHaveLength(n);
    if (n >= 2) expect(faded[0]).toBeCloseTo(faded[n - 1], 6);
  });
});
