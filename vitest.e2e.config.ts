// Playwright tests of the built page, run by Vitest so they get its runner and summary.
import { defineConfig } from 'vitest/config';
import { caseMs, waitMs } from './tests/e2e/limits';

export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.e2e.ts'],
    environment: 'node',
    // Every wait of a case, expect.poll's included, stops at the harness's one limit; the case's own limit holds several.
    testTimeout: caseMs,
    hookTimeout: caseMs,
    expect: { poll: { timeout: waitMs } },
    fileParallelism: false,
    // A file that holds the run without failing (a worker gone, an import that never settles) ends it, named.
    reporters: ['default', './tests/e2e/stallWatch.ts'],
  },
});
