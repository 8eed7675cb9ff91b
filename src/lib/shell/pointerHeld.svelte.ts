// Whether a pointer button is held on the page. A drawing surface's title says what a press there does; while the
// press lasts its tooltip would only sit over the drawing, so the surface drops the title until the release.

let held = $state(false);

if (typeof window !== 'undefined') {
  // In the capture phase, so a gesture that captures the pointer or stops its events can't hide them from here.
  const follow = (e: PointerEvent): void => {
    held = e.buttons !== 0;
  };
  window.addEventListener('pointerdown', follow, true);
  window.addEventListener('pointerup', follow, true);
  window.addEventListener('pointercancel', () => (held = false), true);
  // A release outside a window that has lost the focus never arrives.
  window.addEventListener('blur', () => (held = false));
}

/** The title, or none while a pointer button is held. */
export function titleUnlessHeld(title: string | undefined): string | undefined {
  return held ? undefined : title;
}
