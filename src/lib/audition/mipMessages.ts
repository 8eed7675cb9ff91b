// The messages between the page and its mip workers. The level count and set length are the mip cache's
// (`mipLevelCount`, `mipSetLength` in mipCache.ts).

/**
 * A request: frames of the given lengths back to back at the start of `flat`, which is transferred and comes back
 * with the answer, so that the next request can fill it again (fresh memory costs far more to fill than memory
 * written before).
 */
export interface MipRequest {
  id: number;
  flat: Float32Array;
  lengths: number[];
}

/**
 * The answer: each frame's mip set in order, each a view of one block; the same sets back to back in `spare`, a
 * copy that may be transferred on; and the request's `flat`, given back. Or what went wrong, with the request's
 * `flat` when the worker still had it.
 */
export type MipReply =
  { id: number; mips: Float32Array[]; spare: Float32Array; flat: Float32Array } | { id: number; error: string; flat?: Float32Array };
