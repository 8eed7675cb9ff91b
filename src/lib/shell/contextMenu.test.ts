// Context menu state, placement at the window's edges and arrow-key cycling.
import { describe, expect, it, vi } from 'vitest';
import { closeContextMenu, contextMenuState, cycleIndex, openContextMenu, placeMenu } from './contextMenu.svelte';

const view = { width: 800, height: 600 };
const menu = { width: 200, height: 120 };

describe('placeMenu', () => {
  it.each([
    ['fits: top-left corner at the pointer', 100, 50, 100, 50],
    ['bottom-right corner: up and to the left, 6 px inside', 799, 599, 594, 474],
    ['right edge only', 700, 50, 594, 50],
    ['bottom edge only', 100, 590, 100, 474],
    ['exactly 6 px from both edges stays', 594, 474, 594, 474],
  ])('%s', (_name, x, y, ex, ey) => {
    expect(placeMenu(x, y, menu, view)).toEqual({ x: ex, y: ey });
  });

  it('is not pushed away from the left edge when the window is too narrow', () => {
    expect(placeMenu(10, 10, menu, { width: 150, height: 600 })).toEqual({ x: -56, y: 10 });
  });

  it.each([
    ['fits exactly between the gaps: placed as usual', 132, 40, { x: 100, y: 6 }],
    ['fits with room to spare near the top: not pushed down', 300, 2, { x: 100, y: 2 }],
    ['one pixel too tall: held 6 px inside, scrolling in the room left', 131, 40, { x: 100, y: 6, maxHeight: 119 }],
    ['far taller than the window', 100, 90, { x: 100, y: 6, maxHeight: 88 }],
  ])('top edge, %s', (_name, height, y, expected) => {
    expect(placeMenu(100, y, menu, { width: 800, height })).toEqual(expected);
  });
});

describe('cycleIndex', () => {
  it.each([
    ['ArrowDown from none focuses the first', -1, 'ArrowDown', 0],
    ['ArrowUp from none focuses the last', -1, 'ArrowUp', 3],
    ['ArrowDown from the last wraps to the first', 3, 'ArrowDown', 0],
    ['ArrowUp from the first wraps to the last', 0, 'ArrowUp', 3],
    ['ArrowDown steps on', 1, 'ArrowDown', 2],
  ] as const)('%s', (_name, i, key, expected) => {
    expect(cycleIndex(i, 4, key)).toBe(expected);
  });
});

describe('openContextMenu', () => {
  it('takes the pointer position and items, and stops the web view’s own menu', () => {
    const event = { clientX: 120, clientY: 45, preventDefault: vi.fn(), stopPropagation: vi.fn() };
    const items = [{ heading: 'Frame 3' }, { label: 'Copy', action: () => {} }];
    openContextMenu(event as unknown as MouseEvent, items);
    expect(event.preventDefault).toHaveBeenCalledOnce();
    expect(event.stopPropagation).toHaveBeenCalledOnce();
    expect({ ...contextMenuState }).toEqual({ x: 120, y: 45, items });
    closeContextMenu();
    expect(contextMenuState.items).toEqual([]);
    expect(contextMenuState.x).toBe(120);
  });
});
