// Single-frame operations shared by the frame menu and the edit panel: peak normalisation and the adapter that
// runs a whole-table DSP operation on one frame.
import type { Frame } from './keyFill';

/** Peaks at or below this are silence: dividing by them would blow noise up to full scale. */
const silentPeak = 1e-9;

/** The frame divided by its largest absolute sample; a silent (or empty) frame comes back as the same object. */
export function peakNormalize(frame: Frame): Frame {
  let peak = 0;
  for (let i = 0; i < frame.length; i++) peak = Math.max(peak, Math.abs(frame[i]));
  if (peak <= silentPeak) return frame;
  return frame.map((v) => v / peak);
}

/** One frame through a table operation: the frame as a table of one frame of its own length. */
export function asFrameOp(op: (flat: Float32Array, frameSize: number) => Float32Array): (frame: Frame) => Frame {
  return (frame) => op(frame, frame.length);
}
