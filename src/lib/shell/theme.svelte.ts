// The colour themes, the observable theme store and the fixed axis colours.
import { pageStorage, readStored, writeStored, type StoredItems } from '../platform/storage';

export interface Theme {
  id: string;
  name: string;
  dark: boolean;
  /** Sample box fill, its border, then the two dots of a theme picker. */
  swatch: readonly [string, string, string, string];
}

export const themes: readonly Theme[] = [
  { id: 'midnight', name: 'Midnight', dark: true, swatch: ['#0e1013', '#1b1f26', '#5ef0c0', '#ffb454'] },
  { id: 'graphite', name: 'Graphite', dark: true, swatch: ['#121314', '#202224', '#6aa8ff', '#ff9f6b'] },
  { id: 'violet', name: 'Violet', dark: true, swatch: ['#110f17', '#201d2b', '#b68cff', '#5ee6ff'] },
  { id: 'amber', name: 'Amber CRT', dark: true, swatch: ['#0b0906', '#1c1710', '#ffb000', '#ff5e3a'] },
  { id: 'daylight', name: 'Daylight', dark: false, swatch: ['#f3f4f6', '#ffffff', '#0f9d76', '#d9822b'] },
  { id: 'paper', name: 'Paper', dark: false, swatch: ['#f4efe6', '#fffaf2', '#2d5bd7', '#c2410c'] },
];

/** The same in every theme, so an axis keeps its colour when the theme changes. */
export const axisColors = { x: '#ff6b6b', y: '#5ef0c0', z: '#6aa8ff', other: '#9aa3ad' } as const;

export const themeStorageKey = 'lumatrope.theme';

/** The theme id a choice shows: "system" follows the system, an unknown id falls back to midnight. */
export function resolveTheme(choice: string, systemDark: boolean): string {
  if (choice === 'system') return systemDark ? 'midnight' : 'daylight';
  return themes.some((t) => t.id === choice) ? choice : 'midnight';
}

/** The stored choice; empty, absent or unreadable storage gives midnight. */
export function readStoredTheme(storage: Pick<StoredItems, 'getItem'> | undefined): string {
  return readStored(themeStorageKey, storage) || 'midnight';
}

const darkQuery = '(prefers-color-scheme: dark)';

class ThemeStore {
  choice = $state(readStoredTheme(pageStorage()));
  #systemDark = $state(true);
  resolved = $derived(resolveTheme(this.choice, this.#systemDark));

  constructor() {
    if (typeof matchMedia !== 'function') return;
    const query = matchMedia(darkQuery);
    this.#systemDark = query.matches;
    query.addEventListener('change', (e) => {
      this.#systemDark = e.matches;
      applyTheme();
    });
  }

  set(id: string): void {
    this.choice = id;
    applyTheme();
    // A full or blocked storage keeps the theme for this run only.
    writeStored(themeStorageKey, id);
  }
}

export const themeStore = new ThemeStore();

/** Writes the resolved theme into the root element, where the style sheet's theme rules look. */
export function applyTheme(): void {
  if (typeof document === 'undefined') return;
  document.documentElement.setAttribute('data-theme', themeStore.resolved);
}
