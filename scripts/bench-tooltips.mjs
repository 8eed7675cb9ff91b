// The page's tooltips in the desktop window for `make bench`, under Xvfb: the GTK main loop's longest stall (the
// probe's 1 ms timer) while the pointer rests on an element with a 1 MB tooltip until GTK shows it, once for each
// place in the page the title guard doesn't watch, and the host's memory above its size before. One run each.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

export const tooltipBudgetMs = 100;

/** The figures by source, or none where the bench program wasn't built. */
export function tooltipFigures(build) {
  const bench = resolve(build, 'host/lumatrope_tooltip_bench');
  if (!existsSync(bench)) return [];
  const bySource = JSON.parse(
    execFileSync('xvfb-run', ['-a', bench, resolve(build, 'host/lumatrope_test_shows')], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'inherit'],
    }),
  );
  return Object.entries(bySource).map(([source, f]) => ({
    name: `main loop stall, a 1 MB tooltip from ${source.startsWith('closed') ? 'a' : 'an'} ${source}`,
    ms: f.stallMs,
    note: `one run; ${(f.peakExtraBytes / 1048576).toFixed(0)} MiB above the size before`,
  }));
}
