// What the harmonics editor's bars set, shared by the editor and its toolbar. Observable, never stored: every run
// of the page starts with levels.

export type HarmonicsMode = 'level' | 'phase';

export const harmonicsMode: { mode: HarmonicsMode } = $state({ mode: 'level' });
