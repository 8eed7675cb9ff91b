// Whether the window is unfocused or has only just regained focus, so popovers can ignore the refocusing press.
import { invoke, listen } from '../platform/host';
import { isNativeShell } from '../platform/platform';

/** How long after regaining focus a press still counts as the one that brought the window back. */
export const refocusGraceMs = 400;

/** The host's window events for focus changes, delivered through the event service. */
export const windowFocusEvents = { gained: 'focus-gained', lost: 'focus-lost' } as const;

/** The focus state and its pending timer; plain, since popovers read it synchronously in their handlers. */
export class FocusTracker {
  justReturned: boolean;
  #timer: ReturnType<typeof setTimeout> | undefined;

  constructor(startUnfocused: boolean) {
    this.justReturned = startUnfocused;
  }

  #cancel(): void {
    if (this.#timer !== undefined) clearTimeout(this.#timer);
    this.#timer = undefined;
  }

  lost(): void {
    this.#cancel();
    this.justReturned = true;
  }

  gained(): void {
    this.#cancel();
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      this.justReturned = false;
    }, refocusGraceMs);
  }

  /** Cleared on the next tick, so the popovers' own handlers still see this press as the refocusing one. */
  pointerDown(): void {
    if (!this.justReturned) return;
    setTimeout(() => {
      this.justReturned = false;
    }, 0);
  }
}

const tracker = new FocusTracker(typeof document !== 'undefined' && !document.hasFocus());

export function focusJustReturned(): boolean {
  return tracker.justReturned;
}

const focusLostHandlers = new Set<() => void>();

/**
 * Runs handler each time the window goes to the background, as the tracker sees it: the host's focus-lost in the
 * desktop shell, where the web view's own blur does not fire, and the window's blur elsewhere. Answers the stop.
 */
export function onWindowFocusLost(handler: () => void): () => void {
  focusLostHandlers.add(handler);
  return () => focusLostHandlers.delete(handler);
}

function windowFocusLost(): void {
  tracker.lost();
  for (const handler of [...focusLostHandlers]) handler();
}

if (typeof window !== 'undefined') {
  window.addEventListener('pointerdown', () => tracker.pointerDown(), true);
  if (isNativeShell) {
    // The web view's own blur and focus don't fire when the native window goes to the background.
    // A failure leaves the start value in force and reaches the log as an unhandled rejection.
    void (async () => {
      const focused = await invoke<boolean>('plugin:window|is_focused', { label: 'main' });
      tracker.justReturned = !focused;
      await listen(windowFocusEvents.gained, () => tracker.gained());
      await listen(windowFocusEvents.lost, windowFocusLost);
    })();
  } else {
    window.addEventListener('blur', windowFocusLost);
    window.addEventListener('focus', () => tracker.gained());
  }
}
