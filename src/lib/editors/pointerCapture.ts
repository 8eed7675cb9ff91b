// A drag's pointer capture kept through another button's release.
//
// Chromium lets go of the capture when another button is let go (a right-click in the middle of a drag) while the
// drag's own is still down: the drag takes it back and goes on to its own release. Any other loss, or a pointer that
// can no longer be captured, ends the drag as a release does.

/** Takes back the capture `e` reports lost while the primary button is still down; answers whether it is held again. */
export function takeBackCapture(target: Element, e: PointerEvent): boolean {
  if ((e.buttons & 1) === 0 || !target.isConnected) return false;
  try {
    target.setPointerCapture(e.pointerId);
    return true;
  } catch {
    // Gone meanwhile: the drag ends here.
    return false;
  }
}
