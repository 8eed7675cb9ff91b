// The workspace bench in the desktop window, for `make bench`: the test build of the program with its real page
// (lumatrope_test_workspace) under Xvfb, the page driven by scripts/bench-workspace-driver.js, which the test
// build runs in the page from its start (LUMATROPE_TEST_SCRIPT) and which logs its figures as one line. The same
// figures as in Chromium, at the window's configured size; the press and release of a drag are the page's own
// events there, since the bench has no pointer of its own in the window. The scan's figures are what the window
// paints: lumatrope_workspace_bench starts the program and, while the transport scans, takes snapshots of the
// window and finds the strip's current frame, its label and outline, in each. A figure never got (JSON's null)
// reads as infinite.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { workspaceRows } from './bench-workspace.mjs';

/** One run of the program: the figures of each table, or an error naming what went wrong. */
function desktopRun(watcher, program, limitMs = 1_200_000) {
  const folder = mkdtempSync(join(tmpdir(), 'lumatrope-workspace-bench-'));
  const script = join(folder, 'driver.js');
  writeFileSync(
    script,
    `${readFileSync(resolve(import.meta.dirname, 'bench-workspace-driver.js'), 'utf8')}\nwindow.__workspaceBench.desktop();\n`,
  );
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1400x1000x24', watcher, program, script], {
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let out = '';
  let errors = '';
  return new Promise((done, fail) => {
    const timer = setTimeout(() => {
      // xvfb-run's group: the X server, the watcher, the program and its web processes.
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        // Already gone.
      }
    }, limitMs);
    child.stdout.on('data', (chunk) => (out += chunk));
    child.stderr.on('data', (chunk) => (errors += chunk));
    child.once('close', () => {
      clearTimeout(timer);
      rmSync(folder, { recursive: true, force: true });
      const line = out.split('\n').find((l) => l.startsWith('{'));
      if (!line) return fail(new Error(`no figures from the desktop window\n${errors.slice(-2000)}`));
      const result = JSON.parse(line, (_, v) => (v === null ? Infinity : v));
      if (result.failed) return fail(new Error(`the desktop window's bench failed: ${result.failed}`));
      // The strip's figures from the snapshots replace the page's own account of where its current frame is.
      for (const run of result.page) {
        const seen = result.painted.find((p) => p.count === run.count);
        run.scan = {
          ...run.scan,
          lagMedian: seen?.lagMedian ?? Infinity,
          lagP90: seen?.lagP90 ?? Infinity,
          lagMax: seen?.lagMax ?? Infinity,
          paintedFps: seen?.fps ?? 0,
          showing: seen?.showing ?? 0,
          snapshots: seen?.snapshots ?? 0,
          painted: true,
        };
      }
      done(result.page);
    });
  });
}

export async function desktopWorkspaceFigures(build, runs = 1) {
  const program = resolve(build, 'host/lumatrope_test_workspace');
  const watcher = resolve(build, 'host/lumatrope_workspace_bench');
  if (!existsSync(program) || !existsSync(watcher)) return [];
  const byCount = new Map();
  for (let i = 0; i < runs; i++) {
    for (const run of await desktopRun(watcher, program)) {
      if (!byCount.has(run.count)) byCount.set(run.count, []);
      byCount.get(run.count).push(run);
    }
  }
  return workspaceRows([...byCount], 'in the desktop window');
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const rows = await desktopWorkspaceFigures(resolve(process.argv[2] ?? 'build'), Number(process.env.RUNS ?? 1));
  for (const r of rows) console.log(r.name.padEnd(64), `${r.ms.toFixed(2)} ms`.padStart(10), `(budget ${r.budgetMs} ms)`, r.note);
}
