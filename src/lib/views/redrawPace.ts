// When the 3D view redraws for new frames. A gesture over many frames brings a new list at every move, each
// changing most of the ridges the view strokes, and stroking them all is most of what such a move costs the page
// (the canvas's raster, once the frame is painted). Such a redraw comes at most once per `intervalMs`; the picture
// then lags the gesture by at most that much and shows its last frames that long after the last move at the
// latest. A list that changes few frames (a stroke on one frame, an undo of one) and everything else (the camera,
// the selection, the playhead) draws on the next animation frame as before.

/** More changed frames than this in a new list make its redraw a large one. */
export const largeChangeFrames = 16;
export const intervalMs = 100;

/** How many frames differ by identity between two lists (a different length counts every frame). */
export function changedFrames(before: readonly unknown[] | undefined, after: readonly unknown[]): number {
  if (!before || before.length !== after.length) return after.length;
  let changed = 0;
  for (let i = 0; i < after.length; i++) if (before[i] !== after[i]) changed++;
  return changed;
}

export class RedrawPace {
  #lastLargeAt = -Infinity;
  /**
   * The list of the last large redraw, against which a new list's changes are counted: a gesture that rewrites
   * many frames a few at a time, a slice each painted frame, is a large change all the same. Compared by identity
   * only, never read.
   */
  #paced: readonly unknown[] | undefined;

  /** `delayFor` the frames changed in `frames` since the last large redraw's list. */
  delayForList(frames: readonly unknown[], nowMs: number): number {
    const changed = changedFrames(this.#paced, frames);
    const wait = this.delayFor(changed, nowMs);
    if (wait === 0 && changed > largeChangeFrames) this.#paced = frames;
    return wait;
  }

  /**
   * A redraw of `changed` new frames asked for at `nowMs`: how long to wait before it, 0 for the next animation
   * frame, in which case a large one counts as made now. A large one that waits is made when its wait is over,
   * through `drawWaited`.
   */
  delayFor(changed: number, nowMs: number): number {
    if (changed <= largeChangeFrames) return 0;
    const wait = this.#lastLargeAt + intervalMs - nowMs;
    if (wait > 0) return wait;
    this.#lastLargeAt = nowMs;
    return 0;
  }

  /**
   * The large redraw that waited is made at `nowMs`, and counts from the end of its wait at the earliest. Its timer
   * may fire up to a millisecond before that (a timer truncates its delay to whole milliseconds, and its clock
   * need not be this one): the redraw is made all the same, and must hold the next one off for a whole interval.
   */
  drawWaited(nowMs: number, frames?: readonly unknown[]): void {
    this.#lastLargeAt = Math.max(nowMs, this.#lastLargeAt + intervalMs);
    if (frames) this.#paced = frames;
  }
}
