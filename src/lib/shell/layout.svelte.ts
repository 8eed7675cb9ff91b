// The one observable layout record, read once when the page's code loads and written on every finished change.
import { readStored, writeStored } from '../platform/storage';
import { layoutStorageKey, parseLayout, type LayoutState } from './layout';

/** Shared by the workspace root and the sound panel; a drag changes it, its end saves it. */
export const layout: LayoutState = $state(parseLayout(readStored(layoutStorageKey)));

/** Writes the whole record; a failing write leaves the layout for this run only. */
export function saveLayout(): void {
  writeStored(layoutStorageKey, JSON.stringify($state.snapshot(layout)));
}
