// The entries of the header's drop-down menus, and the groups they are listed in.
import type { Component } from 'svelte';

export interface MenuEntry {
  label: string;
  /** Shown under the label, and the entry's tooltip. */
  hint: string;
  icon: Component<{ size?: number }>;
  run: () => void;
}

/** Entries listed together; a group after the first is set off by a separator and its heading. */
export interface MenuGroup {
  heading?: string;
  entries: readonly MenuEntry[];
}
