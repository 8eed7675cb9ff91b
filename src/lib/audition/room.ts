// Memory written before, used again: which of the kept pieces takes the next work. Memory never written costs
// several times more to fill than the work done in it; a piece far larger than the work, though, would go with it
// and keep its memory where the work is kept.

/** Whether a piece of `size` may take work of `need`: as large, and no more than twice as large. */
export const fitsRoom = (size: number, need: number): boolean => size >= need && size <= 2 * need;

/** The index of the smallest of `sizes` that fits `need`, or -1 for none. */
export function smallestRoom(sizes: readonly number[], need: number): number {
  let best = -1;
  sizes.forEach((size, i) => {
    if (fitsRoom(size, need) && (best < 0 || size < sizes[best])) best = i;
  });
  return best;
}
