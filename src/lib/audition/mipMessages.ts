// The messages between the page and its mip workers.
import { mipLevelCount, safeMips } from './audio';

/** A request: frames of the given lengths back to back in `flat`, which is transferred. */
export interface MipRequest {
  id: number;
  flat: Float32Array;
  lengths: number[];
}

/**
 * The answer: each frame's mip set back to back, in order and made safe (`safeSet`), with a spare copy that may be
 * transferred on; or what went wrong.
 */
export type MipReply = { id: number; flat: Float32Array; spare: Float32Array; lengths: number[] } | { id: number; error: string };

/** The mip levels one frame of n samples gets, as the engine asks for them. */
export const levelsFor = mipLevelCount;

/** A set made safe as the engine makes its own, so that the engine can take it as it comes. */
export const safeSet = safeMips;
