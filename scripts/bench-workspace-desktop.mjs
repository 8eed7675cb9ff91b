// The workspace bench in the desktop window, for `make bench`: the test build of the program with its real page
// (lumatrope_test_workspace) under Xvfb, the page driven by scripts/bench-workspace-driver.js, which the test
// build runs in the page from its start (LUMATROPE_TEST_SCRIPT) and which logs its figures as one line. The same
// figures as in Chromium, at the window's configured size; the press and release of a drag are the page's own
// events there, since the bench has no pointer of its own in the window. A figure the page never got (JSON's null)
// reads as infinite.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { workspaceRows } from './bench-workspace.mjs';

const marker = 'workspace bench figures ';
const failed = 'workspace bench failed ';

/** One run of the program: the figures of each table, or an error naming what went wrong. */
function desktopRun(program, limitMs = 600_000) {
  const home = mkdtempSync(join(tmpdir(), 'lumatrope-workspace-bench-'));
  const script = join(home, 'driver.js');
  writeFileSync(
    script,
    `${readFileSync(resolve(import.meta.dirname, 'bench-workspace-driver.js'), 'utf8')}\nwindow.__workspaceBench.desktop();\n`,
  );
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1400x1000x24', program], {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      LUMATROPE_TEST_SCRIPT: script,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let out = '';
  let errors = '';
  return new Promise((done, fail) => {
    const end = (settle) => {
      clearTimeout(timer);
      // xvfb-run's group: the X server, the program and its web processes.
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        // Already gone.
      }
      child.once('close', () => {
        rmSync(home, { recursive: true, force: true });
        settle();
      });
    };
    const timer = setTimeout(
      () => end(() => fail(new Error(`no figures from the desktop window in ${limitMs / 1000} s\n${errors.slice(-2000)}`))),
      limitMs,
    );
    child.stdout.on('data', (chunk) => {
      out += chunk;
      for (const line of out.split('\n')) {
        if (line.includes(marker))
          return end(() => done(JSON.parse(line.slice(line.indexOf(marker) + marker.length), (_, v) => (v === null ? Infinity : v))));
        if (line.includes(failed))
          return end(() => fail(new Error(`the desktop window's bench failed: ${line.slice(line.indexOf(failed) + failed.length)}`)));
      }
    });
    child.stderr.on('data', (chunk) => (errors += chunk));
  });
}

export async function desktopWorkspaceFigures(build, runs = 1) {
  const program = resolve(build, 'host/lumatrope_test_workspace');
  if (!existsSync(program)) return [];
  const byCount = new Map();
  for (let i = 0; i < runs; i++) {
    for (const run of await desktopRun(program)) {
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
