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

/** Shows the menu at the event's pointer position in place of the web view's own menu. */
export function openContextMenu(event: MouseEvent, items: ContextMenuItem[]): void {
  event.preventDefault();
  event.stopPropagation();
  contextMenuState.x = event.clientX;
  contextMenuState.y = event.clientY;
  contextMenuState.items = items;
}

export function closeContextMenu(): void {
  contextMenuState.items = [];
}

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
