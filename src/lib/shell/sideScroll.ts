// A row that scrolls sideways when it is too narrow: a mouse wheel, which turns only up and down, moves it too.

/** How far a wheel step moves a sideways row: its vertical turn when that is the larger, else nothing. */
export function sidewaysStep(deltaX: number, deltaY: number, scrollWidth: number, clientWidth: number): number {
  if (scrollWidth - clientWidth <= 1 || Math.abs(deltaY) <= Math.abs(deltaX)) return 0;
  return deltaY;
}

export function wheelScrollsSideways(node: HTMLElement): { destroy: () => void } {
  const onWheel = (e: WheelEvent): void => {
    // Lines and pages as pixels, near enough for a strip of controls.
    const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? node.clientWidth : 1;
    const step = sidewaysStep(e.deltaX, e.deltaY, node.scrollWidth, node.clientWidth) * unit;
    if (step === 0) return;
    e.preventDefault();
    node.scrollLeft += step;
  };
  // Not passive: a wheel turned over the row scrolls the row, not whatever lies around it.
  node.addEventListener('wheel', onWheel, { passive: false });
  return { destroy: () => node.removeEventListener('wheel', onWheel) };
}
