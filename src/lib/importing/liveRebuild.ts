// Rebuilds a dialog's live result from the latest request only: requests between two runs collapse into one, so a
// slider drag never waits behind work for a value it has already left.

/** Runs `run` soon, once; the default is the next animation frame, before it paints. */
export type Schedule = (run: () => void) => void;

const nextFrame: Schedule = (run) => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
  else setTimeout(run, 0);
};

/**
 * Holds the result of the newest input that has been computed. `request` records an input and schedules one run;
 * `flush` computes a pending input at once, so whoever reads the result to act on it (Create) gets the one of the
 * latest input, never an older one. Main thread only.
 */
export class LiveRebuild<I, R> {
  #compute: (input: I) => R;
  #onresult: (result: R) => void;
  #schedule: Schedule;
  #pending: { input: I } | undefined;
  #scheduled = false;
  #stopped = false;
  #result: R | undefined;

  constructor(compute: (input: I) => R, onresult: (result: R) => void, schedule: Schedule = nextFrame) {
    this.#compute = compute;
    this.#onresult = onresult;
    this.#schedule = schedule;
  }

  get pending(): boolean {
    return this.#pending !== undefined;
  }

  request(input: I): void {
    if (this.#stopped) return;
    this.#pending = { input };
    if (this.#scheduled) return;
    this.#scheduled = true;
    this.#schedule(() => {
      this.#scheduled = false;
      this.flush();
    });
  }

  /** Computes the pending input, if any, and gives the result of the latest input. */
  flush(): R | undefined {
    const pending = this.#pending;
    if (pending && !this.#stopped) {
      this.#pending = undefined;
      this.#result = this.#compute(pending.input);
      this.#onresult(this.#result);
    }
    return this.#result;
  }

  /** The owner is gone: a scheduled run does nothing and later requests are dropped. */
  stop(): void {
    this.#stopped = true;
    this.#pending = undefined;
  }
}
