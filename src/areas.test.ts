// The page's areas stand only on those before them: every relative import of a file under lib/<area>/ or
// components/<area>/ reaches its own area or an earlier one, lib never reaches a component, and no two areas
// lean on each other. The root, the worklet and the workers wire areas together and are not checked.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const srcDir = dirname(fileURLToPath(import.meta.url));

// The order of the areas, as the README gives it.
const order = ['platform', 'dsp', 'document', 'shell', 'editors', 'views', 'audition', 'devices', 'importing', 'library'];
const ranks: Record<string, number> = Object.fromEntries(order.map((area, rank) => [area, rank]));
// The export dialog's folder belongs to the importing area.
const componentAreas: Record<string, string> = { export: 'importing' };

interface Place {
  kind: 'lib' | 'components' | 'other';
  area?: string;
}

function placeOf(file: string): Place {
  const [top, folder] = relative(srcDir, file).split(sep);
  if (top === 'lib') return { kind: 'lib', area: folder };
  if (top === 'components') return { kind: 'components', area: componentAreas[folder] ?? folder };
  return { kind: 'other' };
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'generated' ? [] : sourceFiles(path);
    return /\.(ts|svelte)$/.test(entry.name) ? [path] : [];
  });
}

// Static and dynamic imports, re-exports and worker URLs; only relative ones can cross an area.
const importPattern =
  /\bfrom\s*['"](\.[^'"]+)['"]|\bimport\s*\(\s*['"](\.[^'"]+)['"]|\bimport\s+['"](\.[^'"]+)['"]|new URL\(\s*['"](\.[^'"]+)['"]/g;

interface Crossing {
  from: string;
  to: string;
  fromArea: string;
  toArea: string;
}

/** Every import from one area's file into another area, tests excluded (they may build fixtures from anywhere). */
function crossings(files: readonly string[], read: (file: string) => string): { crossings: Crossing[]; faults: string[] } {
  const found: Crossing[] = [];
  const faults: string[] = [];
  for (const file of files) {
    if (file.endsWith('.test.ts')) continue;
    const from = placeOf(file);
    if (!from.area) continue;
    if (!(from.area in ranks)) faults.push(`${relative(srcDir, file)} lies in an area the order does not name: ${from.area}`);
    for (const m of read(file).matchAll(importPattern)) {
      const spec = (m[1] ?? m[2] ?? m[3] ?? m[4]).replace(/\?.*$/, '');
      const target = join(dirname(file), spec);
      const to = placeOf(target);
      const what = `${relative(srcDir, file)} imports ${spec}`;
      if (from.kind === 'lib' && to.kind === 'components') faults.push(`${what}: a store or engine reaching a component`);
      if (!to.area || to.area === from.area) continue;
      found.push({ from: file, to: target, fromArea: from.area, toArea: to.area });
      if ((ranks[to.area] ?? Infinity) > (ranks[from.area] ?? -Infinity))
        faults.push(`${what}: ${from.area} stands on the later ${to.area}`);
    }
  }
  const leans = new Set(found.map((c) => `${c.fromArea}>${c.toArea}`));
  for (const c of found) {
    if (leans.has(`${c.toArea}>${c.fromArea}`))
      faults.push(`${relative(srcDir, c.from)}: ${c.fromArea} and ${c.toArea} lean on each other`);
  }
  return { crossings: found, faults };
}

describe('page areas', () => {
  it('every import reaches its own area or an earlier one, and no two areas lean on each other', () => {
    const { crossings: found, faults } = crossings(sourceFiles(srcDir), (file) => readFileSync(file, 'utf8'));
    // The scan must see the imports at all, or it would pass on nothing.
    expect(found.length).toBeGreaterThan(100);
    expect(faults).toEqual([]);
  });

  it.each([
    ['a later area', 'lib/shell/a.ts', "import { b } from '../library/b';", /shell stands on the later library/],
    ['a component from lib', 'lib/views/a.ts', "import B from '../../components/views/B.svelte';", /reaching a component/],
    ['a dynamic import', 'components/shell/A.svelte', "const m = import('../../lib/views/m');", /later views/],
    ['two areas leaning both ways', 'lib/views/a.ts', "import { b } from '../editors/b';", /lean on each other/],
  ])('finds %s', (_name, file, text, fault) => {
    const files = [join(srcDir, file), join(srcDir, 'lib/editors/b.ts')];
    const texts: Record<string, string> = { [files[0]]: text, [files[1]]: "import { a } from '../views/a';" };
    const { faults } = crossings(files, (f) => texts[f]);
    expect(faults.join('\n')).toMatch(fault);
  });
});
