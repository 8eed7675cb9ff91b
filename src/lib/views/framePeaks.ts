// The peaks the views scale their traces by, worked out once per frame. Frames are replaced, never changed in
// place (a gesture's every move makes new frame objects, even where it reuses memory), so a frame's peak holds for
// its identity: a playhead step, a selection change or a new list of the same frames reads no sample again.
import { framePeak } from '../shell/canvas';

// Held weakly: a frame nobody keeps takes its peak with it.
const peaks = new WeakMap<object, number>();

/** `framePeak` of the frame, remembered per frame object. */
export function peakOfFrame(frame: ArrayLike<number>): number {
  let peak = peaks.get(frame);
  if (peak === undefined) peaks.set(frame, (peak = framePeak(frame)));
  return peak;
}

/** The largest peak of any frame, at least 1: every ridge shares one vertical scale. */
export function tablePeak(frames: readonly ArrayLike<number>[]): number {
  let peak = 1;
  for (const f of frames) peak = Math.max(peak, peakOfFrame(f));
  return peak;
}
