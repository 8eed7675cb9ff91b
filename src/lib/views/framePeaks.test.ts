// The views' peaks: read from the samples once per frame, whatever list the frame comes in.
import { describe, expect, it } from 'vitest';
import { peakOfFrame, tablePeak } from './framePeaks';

/** A frame that counts the samples read from it. */
function countingFrame(samples: number[]): { frame: ArrayLike<number>; reads: () => number } {
  let reads = 0;
  const data = Float32Array.from(samples);
  const frame = new Proxy(data, {
    get(target, key) {
      if (typeof key === 'string' && /^\d+$/.test(key)) reads++;
      return Reflect.get(target, key);
    },
  });
  return { frame, reads: () => reads };
}

describe('tablePeak', () => {
  it.each([
    ['quiet frames keep the scale of full scale', [[0.2, -0.5], [0.1]], 1],
    ['the loudest frame, either sign', [[0.2, -2.5], [1.5]], 2.5],
    ['no frames', [], 1],
  ])('%s', (_name, frames, peak) => {
    expect(tablePeak(frames.map((f) => Float32Array.from(f)))).toBe(peak);
  });

  it('reads each frame once, however many lists it comes in', () => {
    const a = countingFrame([0.5, -3]);
    const b = countingFrame([2, 0]);
    expect(tablePeak([a.frame, b.frame])).toBe(3);
    // A new list of the same frames, as a selection change or a playhead step brings.
    expect(tablePeak([b.frame, a.frame])).toBe(3);
    expect(tablePeak([a.frame])).toBe(3);
    expect(peakOfFrame(b.frame)).toBe(2);
    expect([a.reads(), b.reads()]).toEqual([2, 2]);
  });

  it('a new frame object is read anew', () => {
    const a = countingFrame([0.5]);
    expect(tablePeak([a.frame])).toBe(1);
    const louder = countingFrame([4]);
    expect(tablePeak([a.frame, louder.frame])).toBe(4);
    expect(louder.reads()).toBe(1);
  });
});
