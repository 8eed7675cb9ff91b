// A touch held still becomes a context-menu event, so every view's menu opens on a touch screen too.

export const longPressMs = 450;
export const longPressSlopPx = 8;

interface Pending {
  pointerId: number;
  x: number;
  y: number;
  target: EventTarget | null;
}

let installed = false;
let pending: Pending | null = null;
let timer: ReturnType<typeof setTimeout> | undefined;
let swallowClick = false;
/** The cancels this module sends, so a view can tell a long-press from a lifted or lost pointer. */
const longPressCancels = new WeakSet<Event>();

/** Whether a pointer cancel is the one a long-press sends just before its context menu. */
export const isLongPressCancel = (e: Event): boolean => longPressCancels.has(e);

function cancel(): void {
  clearTimeout(timer);
  timer = undefined;
  pending = null;
}

function fire(): void {
  const press = pending;
  cancel();
  if (!press) return;
  const under = document.elementFromPoint(press.x, press.y) ?? (press.target as Element | null);
  // The views' own gestures must end before the menu opens, as they would if the finger were lifted.
  const cancelEvent = new PointerEvent('pointercancel', { bubbles: true, pointerId: press.pointerId, pointerType: 'touch' });
  longPressCancels.add(cancelEvent);
  press.target?.dispatchEvent(cancelEvent);
  under?.dispatchEvent(
    new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: press.x, clientY: press.y, button: 2 }),
  );
  swallowClick = true;
}

const inTextField = (target: EventTarget | null): boolean => target instanceof Element && target.closest('input, textarea') !== null;

/** Installs the window listeners once; later calls do nothing. */
export function installLongPress(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  const capture = { capture: true };
  window.addEventListener(
    'pointerdown',
    (e) => {
      cancel();
      if (e.pointerType === 'mouse' || !e.isPrimary) return;
      pending = { pointerId: e.pointerId, x: e.clientX, y: e.clientY, target: e.target };
      timer = setTimeout(fire, longPressMs);
    },
    capture,
  );
  window.addEventListener(
    'pointermove',
    (e) => {
      if (pending?.pointerId !== e.pointerId) return;
      if (Math.hypot(e.clientX - pending.x, e.clientY - pending.y) > longPressSlopPx) cancel();
    },
    capture,
  );
  const end = (e: PointerEvent) => {
    if (pending?.pointerId === e.pointerId) cancel();
  };
  window.addEventListener('pointerup', end, capture);
  window.addEventListener('pointercancel', end, capture);
  window.addEventListener(
    'click',
    (e) => {
      if (!swallowClick) return;
      swallowClick = false;
      e.stopPropagation();
      e.preventDefault();
    },
    capture,
  );
  window.addEventListener('contextmenu', (e) => {
    // The synthetic event above is untrusted and reaches the page's own menus; the system's menu stays
    // only where it edits text.
    if (e.isTrusted && !inTextField(e.target)) e.preventDefault();
  });
}
