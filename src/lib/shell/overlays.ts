// Which open overlay an Escape press belongs to: the topmost only, so one press never closes two.

/** Context menus sit above popovers, popovers above dialogs; within a kind the newest is on top. */
export type OverlayKind = 'dialog' | 'popover' | 'menu';

const rank: Record<OverlayKind, number> = { dialog: 0, popover: 1, menu: 2 };

interface Overlay {
  kind: OverlayKind;
  order: number;
  onEscape: () => void;
}

const open: Overlay[] = [];
let counter = 0;
let listening = false;

function topmost(): Overlay | undefined {
  let top: Overlay | undefined;
  for (const o of open) {
    if (!top || rank[o.kind] > rank[top.kind] || (rank[o.kind] === rank[top.kind] && o.order > top.order)) top = o;
  }
  return top;
}

/** Hands Escape to the topmost overlay; answers whether one took it. */
export function escapeTopmost(): boolean {
  const top = topmost();
  if (!top) return false;
  top.onEscape();
  return true;
}

function onKeyDown(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || !escapeTopmost()) return;
  e.preventDefault();
  // Shortcuts further down (the workspace's own Escape) must not act on the press that closed an overlay.
  e.stopImmediatePropagation();
}

/** Registers an open overlay for Escape; the answer unregisters it. */
export function registerOverlay(kind: OverlayKind, onEscape: () => void): () => void {
  const entry: Overlay = { kind, order: ++counter, onEscape };
  open.push(entry);
  if (!listening && typeof window !== 'undefined') {
    // Capture phase on the window: Escape works wherever the focus is, before any other handler.
    window.addEventListener('keydown', onKeyDown, true);
    listening = true;
  }
  return () => {
    const i = open.indexOf(entry);
    if (i >= 0) open.splice(i, 1);
  };
}
