// The classic table: the five basic waveforms as keyframes, spectrally morphed into one another.
import { basicShape } from '../document/basicShapes';
import { interpolateFrames, splitFrames } from '../dsp/dsp';

/** The walk's order; noise is never part of it. */
export const basicWaveformOrder = ['sine', 'triangle', 'saw', 'square', 'pulse'] as const;

export interface ClassicTable {
  frames: Float32Array[];
  rows: 1;
  keys: boolean[];
}

const keyPositions = (count: number) => basicWaveformOrder.map((_, k) => Math.round((k * (count - 1)) / 4));

/** The key flags of a classic table of `count` (5 or more) frames: the five waveforms' places. */
export function classicKeys(count: number): boolean[] {
  const at = new Set(keyPositions(count));
  return Array.from({ length: count }, (_, i) => at.has(i));
}

/**
 * Waveform k sits at round(k × (count − 1)/4) as a keyframe, with spectral in-betweens filling each gap,
 * so a count of 5 or more gives exactly that many frames (64: keys at 0, 16, 32, 47, 63).
 */
export function classicTable(frameSize: number, count: number): ClassicTable {
  const shapes = basicWaveformOrder.map((id) => basicShape(id, frameSize));
  const at = keyPositions(count);
  const frames: Float32Array[] = [];
  const keys: boolean[] = [];
  shapes.forEach((shape, k) => {
    frames.push(shape);
    keys.push(true);
    if (k === shapes.length - 1) return;
    const gap = at[k + 1] - at[k] - 1;
    if (gap <= 0) return;
    for (const frame of splitFrames(interpolateFrames(shape, shapes[k + 1], gap, true), frameSize)) {
      frames.push(frame);
      keys.push(false);
    }
  });
  return { frames, rows: 1, keys };
}
