// The browser suite's watch over each test file, in the runner's own process: a file in which nothing has started or
// finished for longer than a case and a wait may take is stuck, and the run ends naming it.
//
// The runner bounds each case and hook by its own limits, but nothing else: a file whose import never settles, a
// worker process that died (the runner then waits for it for ever) or a hook past its limit whose work holds the
// worker would each keep the run going with nothing left to do, and no line would say which file it was.
import { relative } from 'node:path';
import type { ReportedHookContext, Reporter, TestCase, TestModule, Vitest } from 'vitest/node';
import { caseMs, waitMs } from './limits';

/** How long a file may go without any of its cases or hooks starting or ending. */
export const stallMs = caseMs + waitMs;

/** After the stuck file is named, the time the runner is given to end the run by itself before the process ends. */
const endingMs = 10_000;

export default class StallWatch implements Reporter {
  #vitest: Vitest | undefined;
  #timers = new Map<string, ReturnType<typeof setTimeout>>();
  #last = new Map<string, string>();

  onInit(vitest: Vitest): void {
    this.#vitest = vitest;
  }

  onTestModuleQueued(module: TestModule): void {
    this.#progress(module, 'queued');
  }

  onTestModuleCollected(module: TestModule): void {
    this.#progress(module, 'collected');
  }

  onTestCaseReady(test: TestCase): void {
    this.#progress(test.module, `started “${test.fullName}”`);
  }

  onTestCaseResult(test: TestCase): void {
    this.#progress(test.module, `ended “${test.fullName}”`);
  }

  onHookStart(hook: ReportedHookContext): void {
    this.#progress(moduleOf(hook), `started ${hook.name}`);
  }

  onHookEnd(hook: ReportedHookContext): void {
    this.#progress(moduleOf(hook), `ended ${hook.name}`);
  }

  onTestModuleEnd(module: TestModule): void {
    clearTimeout(this.#timers.get(module.moduleId));
    this.#timers.delete(module.moduleId);
    this.#last.delete(module.moduleId);
  }

  onTestRunEnd(): void {
    for (const timer of this.#timers.values()) clearTimeout(timer);
    this.#timers.clear();
  }

  #progress(module: TestModule, what: string): void {
    const id = module.moduleId;
    clearTimeout(this.#timers.get(id));
    this.#last.set(id, what);
    this.#timers.set(
      id,
      setTimeout(() => this.#stuck(id), stallMs),
    );
  }

  #stuck(id: string): void {
    const name = relative(process.cwd(), id);
    process.stderr.write(
      `\n${name}: stuck, nothing in it started or ended for ${stallMs / 1000} s (last: ${this.#last.get(id)}); the run ends here\n`,
    );
    process.exitCode = 1;
    void this.#vitest?.cancelCurrentRun('test-failure');
    // A dead or held worker keeps the runner waiting on it even once cancelled.
    setTimeout(() => process.exit(1), endingMs).unref();
  }
}

function moduleOf(hook: ReportedHookContext): TestModule {
  return hook.entity.type === 'module' ? hook.entity : hook.entity.module;
}
