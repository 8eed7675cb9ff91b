// A list of frames at another frame size, every frame resized in the frequency domain.
import { flattenFrames, resampleTable, splitFrames } from '../dsp/dsp';

/** The same list when the frames already have `size` samples (or there are none); else new frames. */
export function resampleFrames(frames: readonly Float32Array[], size: number): readonly Float32Array[] {
  if (frames.length === 0 || frames[0].length === size) return frames;
  return splitFrames(resampleTable(flattenFrames(frames), frames[0].length, size), size);
}
