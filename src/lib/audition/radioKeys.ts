// The arrow keys of the panel's radio groups: the next, previous, first or last choice, wrapping around.

/** The choice a key moves to from `index` of `count`, or none for a key the group leaves alone. */
export function radioKey(key: string, index: number, count: number): number | undefined {
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return undefined;
  }
}
