// An element action that marks a header as too tight for its content, so its owner can wrap or shorten it.

/** More than one pixel of overflow counts; a single pixel comes from rounding of fractional widths. */
export function overflows(scrollWidth: number, clientWidth: number): boolean {
  return scrollWidth - clientWidth > 1;
}

/**
 * `steps` are classes tried in order, each kept only while the head still overflows with the ones before it: a head
 * can first shorten its buttons and wrap only when even that is not enough.
 */
export function fitText(node: HTMLElement, steps: string | readonly string[] = 'tight'): { destroy: () => void } {
  const classes = typeof steps === 'string' ? [steps] : steps;
  let frame = 0;

  function check(): void {
    frame = 0;
    // Measured without the classes, since each changes the content's width.
    node.classList.remove(...classes);
    for (const className of classes) {
      if (!overflows(node.scrollWidth, node.clientWidth)) break;
      node.classList.add(className);
    }
  }

  function request(): void {
    // However many notices arrive in one frame, one check runs.
    if (frame) cancelAnimationFrame(frame);
    frame = requestAnimationFrame(check);
  }

  const resize = new ResizeObserver(request);
  resize.observe(node);
  const mutation = new MutationObserver(request);
  mutation.observe(node, { childList: true, subtree: true, characterData: true });
  request();

  return {
    destroy() {
      resize.disconnect();
      mutation.disconnect();
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
    },
  };
}
