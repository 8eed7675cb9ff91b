// The one observable layout record, read once when the page's code loads and written on every finished change.
import { layoutStorageKey, parseLayout, type LayoutState } from './layout';

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function loadLayout(): LayoutState {
  try {
    return parseLayout(storage()?.getItem(layoutStorageKey));
  } catch {
    return parseLayout(null);
  }
}

/** Shared by the workspace root and the sound panel; a drag changes it, its end saves it. */
export const layout: LayoutState = $state(loadLayout());

/** Writes the whole record; a failing write leaves the layout for this run only. */
export function saveLayout(): void {
  try {
    storage()?.setItem(layoutStorageKey, JSON.stringify($state.snapshot(layout)));
  } catch {
    // Full or refused storage.
  }
}
