// Rebuilds that follow a dialog's controls without holding up the pointer: requests are coalesced to the latest,
// only the latest input is ever built, and a result is published only for the input it was built from.

/** Runs `run` once, later; returns a cancel. */
export type Schedule = (run: () => void) => () => void;

/**
 * After the next paint, so the control that changed is drawn before the build takes the thread, and in a task
 * of its own, so pointer events that arrived during one build are handled before the next.
 */
export const afterNextPaint: Schedule = (run) => {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
};

export class LatestRebuild<I, R> {
  #build: (input: I) => R;
  #publish: (result: R, input: I) => void;
  #schedule: Schedule;
  #latest: { input: I } | undefined;
  #cancel: (() => void) | undefined;
  #result: { input: I; result: R } | undefined;

  constructor(build: (input: I) => R, publish: (result: R, input: I) => void, schedule: Schedule = afterNextPaint) {
    this.#build = build;
    this.#publish = publish;
    this.#schedule = schedule;
  }

  /** Records `input` as the one to build; however many requests come before the build, it builds only the last. */
  request(input: I): void {
    this.#latest = { input };
    this.#cancel ??= this.#schedule(() => {
      this.#cancel = undefined;
      this.flush();
    });
  }

  /** Whether a request waits to be built: the published result is not the latest input's. */
  get pending(): boolean {
    return this.#latest !== undefined;
  }

  /** Builds the latest request now, if one waits, and returns the result of the latest input. */
  flush(): R | undefined {
    const latest = this.#latest;
    if (latest) {
      this.#latest = undefined;
      this.#cancel?.();
      this.#cancel = undefined;
      const result = this.#build(latest.input);
      this.#result = { input: latest.input, result };
      this.#publish(result, latest.input);
    }
    return this.#result?.result;
  }

  /** Drops a waiting request; nothing is built or published after this. */
  cancel(): void {
    this.#latest = undefined;
    this.#cancel?.();
    this.#cancel = undefined;
  }
}
