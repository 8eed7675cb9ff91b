// The theme table: resolving a choice, reading storage, and the token sets the style sheet gives each theme.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { readStoredTheme, resolveTheme, themes } from './theme.svelte';

describe('resolveTheme', () => {
  it.each([
    ['system, dark', 'system', true, 'midnight'],
    ['system, light', 'system', false, 'daylight'],
    ['a known id', 'paper', true, 'paper'],
    ['a known light id on a dark system', 'daylight', true, 'daylight'],
    ['an unknown id', 'solarized', false, 'midnight'],
    ['the empty text', '', false, 'midnight'],
    ['letter case counts', 'Paper', true, 'midnight'],
  ])('%s', (_name, choice, dark, expected) => {
    expect(resolveTheme(choice, dark)).toBe(expected);
  });
});

describe('readStoredTheme', () => {
  it.each([
    ['nothing stored', { getItem: () => null }, 'midnight'],
    ['the empty text', { getItem: () => '' }, 'midnight'],
    ['an unknown id is kept as the choice', { getItem: () => 'solarized' }, 'solarized'],
    ['system', { getItem: () => 'system' }, 'system'],
    [
      'storage that throws',
      {
        getItem: () => {
          throw new Error('SecurityError');
        },
      },
      'midnight',
    ],
    ['no storage at all', undefined, 'midnight'],
  ])('%s', (_name, storage, expected) => {
    expect(readStoredTheme(storage)).toBe(expected);
  });
});

// The style sheet read as plain text: one block of custom properties per theme rule.
const css = readFileSync(resolve(import.meta.dirname, '../../styles/theme.css'), 'utf8');

function block(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no rule ${selector}`);
  const body = css.slice(start, css.indexOf('}', start));
  const props: Record<string, string> = {};
  for (const m of body.matchAll(/^\s*(--[\w-]+|color-scheme):\s*([^;]+);/gm)) props[m[1]] = m[2].trim();
  return props;
}

const base = block(':root');
const tokensOf = (id: string): Record<string, string> =>
  id === 'midnight' ? base : { ...base, ...block(`:root[data-theme="${id}"]`) };

describe('theme style sheet', () => {
  it('holds 23 colour tokens and the three others on the root', () => {
    const names = Object.keys(base).filter((k) => k.startsWith('--'));
    expect(names.filter((n) => !['--radius', '--font', '--mono'].includes(n))).toHaveLength(23);
    expect(base['--radius']).toBe('8px');
  });

  it.each(themes.map((t) => [t.id, t] as const))('%s: swatch matches its tokens, --bg is #rrggbb', (id, theme) => {
    const t = tokensOf(id);
    const expand = (c: string) => (c === '#fff' ? '#ffffff' : c);
    const surface = theme.dark ? t['--panel-2'] : t['--panel'];
    expect(theme.swatch.map(expand)).toEqual([t['--bg'], surface, t['--accent'], t['--accent-2']].map(expand));
    expect(t['--bg']).toMatch(/^#[0-9a-f]{6}$/);
    expect(t['color-scheme']).toBe(theme.dark ? 'dark' : 'light');
  });

  it.each(themes.map((t) => [t.id] as const))('%s: every -rgb triple is the colour it names', (id) => {
    const t = tokensOf(id);
    const triple = (hex: string) => [1, 3, 5].map((i) => parseInt((hex === '#fff' ? '#ffffff' : hex).slice(i, i + 2), 16)).join(', ');
    expect(t['--accent-rgb']).toBe(triple(t['--accent']));
    expect(t['--accent-2-rgb']).toBe(triple(t['--accent-2']));
    expect(t['--danger-rgb']).toBe(triple(t['--danger']));
    expect(t['--heat-pos']).toBe(t['--accent-rgb']);
    expect(t['--heat-neg']).toBe(t['--accent-2-rgb']);
  });

  it.each([
    ['graphite', ['--danger', '--danger-rgb', '--ghost-rgb']],
    ['violet', ['--danger', '--danger-rgb', '--ghost-rgb']],
    ['amber', ['--danger', '--danger-rgb']],
  ])('%s shows the midnight values of %s', (id, inherited) => {
    const own = block(`:root[data-theme="${id}"]`);
    for (const name of inherited) expect(own[name], name).toBeUndefined();
    expect(Object.keys(own).filter((k) => k.startsWith('--'))).toHaveLength(23 - inherited.length);
  });
});
