// The peaks the views scale their traces by, worked out once per frame: a playhead step, a selection change or a
// new list of the same frames reads no sample again. Kept by frame identity, which holds for frames of the
// document's current list only (frame.ts): a frame whose memory a gesture wrote again is measured anew.
import { FrameKeyed } from '../document/frame';
import { framePeak } from '../shell/canvas';

// Held weakly: a frame nobody keeps takes its peak with it.
const peaks = new FrameKeyed<number>();

/** `framePeak` of the frame, remembered per frame object. */
export function peakOfFrame(frame: ArrayLike<number>): number {
  return peaks.get(frame, framePeak);
}

/** The largest peak of any frame, at least 1: every ridge shares one vertical scale. */
export function tablePeak(frames: readonly ArrayLike<number>[]): number {
  let peak = 1;
  for (const f of frames) peak = Math.max(peak, peakOfFrame(f));
  return peak;
}
