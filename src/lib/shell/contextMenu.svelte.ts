// The page's one context menu: its observable state, opening and closing, and where it is placed.

export type ContextMenuItem =
  | { label: string; action: () => void; shortcut?: string; danger?: boolean; disabled?: boolean }
  | { separator: unknown }
  | { heading: string };

export type ContextMenuAction = Extract<ContextMenuItem, { action: () => void }>;

export const contextMenuState: { x: number; y: number; items: ContextMenuItem[] } = $state({
  x: 0,
  y: 0,
  items: [],
});

/**
 * Starts watching what an open menu's entries depend on; calls `close` when that changed, and answers the
 * function that stops watching, which runs once the menu closes in any way.
 */
export type ContextMenuWatch = (close: () => void) => () => void;

let stopWatching: (() => void) | undefined;
// Counts the menus opened, so a late call from an earlier menu's watch can't close a later one.
let opened = 0;

function endWatch(): void {
  const stop = stopWatching;
  stopWatching = undefined;
  stop?.();
}

/**
 * Shows the menu at the event's pointer position in place of the web view's own menu. With `watch`, a change of
 * what its entries were made from closes it, so no entry acts on a state it wasn't made for.
 */
export function openContextMenu(event: MouseEvent, items: ContextMenuItem[], watch?: ContextMenuWatch): void {
  event.preventDefault();
  event.stopPropagation();
  endWatch();
  const menu = ++opened;
  contextMenuState.x = event.clientX;
  contextMenuState.y = event.clientY;
  contextMenuState.items = items;
  if (watch) {
    const stop = watch(() => {
      if (menu === opened) closeContextMenu();
    });
    // A watch that closed the menu at once has already been ended without its stop function.
    if (menu === opened && contextMenuState.items.length > 0) stopWatching = stop;
    else stop();
  }
}

export function closeContextMenu(): void {
  endWatch();
  contextMenuState.items = [];
}

export const isContextMenuOpen = (): boolean => contextMenuState.items.length > 0;

export function isAction(item: ContextMenuItem): item is ContextMenuAction {
  return 'action' in item;
}

/** Space kept between the menu and the window's right and bottom edges. */
export const menuEdgeGap = 6;

/**
 * Pulls the menu back inside the right and bottom edges; it is never pushed away from the left or top. Only a
 * menu too tall for the window between the two gaps would go off its top: it is then held 6 px below the top with
 * a `maxHeight` of the room left, and scrolls.
 */
export function placeMenu(
  x: number,
  y: number,
  menu: { width: number; height: number },
  view: { width: number; height: number },
): { x: number; y: number; maxHeight?: number } {
  const left = Math.min(x, view.width - menu.width - menuEdgeGap);
  const room = view.height - 2 * menuEdgeGap;
  if (menu.height > room) return { x: left, y: menuEdgeGap, maxHeight: Math.max(0, room) };
  return { x: left, y: Math.min(y, view.height - menu.height - menuEdgeGap) };
}

/**
 * The next item for an arrow key, wrapping at both ends; i is −1 when no item has focus, and then ArrowUp
 * starts from the last item as ArrowDown starts from the first.
 */
export function cycleIndex(i: number, n: number, key: 'ArrowDown' | 'ArrowUp'): number {
  if (i < 0) return key === 'ArrowDown' ? 0 : n - 1;
  return key === 'ArrowDown' ? (i + 1) % n : (i - 1 + n) % n;
}
