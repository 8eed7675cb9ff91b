// Rebuilds that follow a dialog's controls without holding up the pointer: requests are coalesced to the latest,
// only the latest input is ever built, and a result is published only for the input it was built from. A build
// too long for one task is made of steps, run a slice at a time; a newer request drops the one under way.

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

/**
 * In the next task, behind the input and paint already waiting. A message rather than a timer: nested timers
 * are held back to 4 ms each, which a build of many slices would spend doing nothing.
 */
export const nextTask: Schedule = (run) => {
  const channel = new MessageChannel();
  let live = true;
  channel.port1.onmessage = () => {
    channel.port1.close();
    if (live) run();
  };
  channel.port2.postMessage(null);
  return () => {
    live = false;
    channel.port1.close();
  };
};

/** A build in steps: each `next()` does a share of the work, and the last hands back the result. */
export type BuildSteps<R> = Generator<void, R, undefined>;

/** Every step of a build in one go: its result. */
export function runSteps<R>(steps: BuildSteps<R>): R {
  let step = steps.next();
  while (!step.done) step = steps.next();
  return step.value;
}

export interface SliceOptions {
  /** How a build goes on after a slice: in a later task. */
  resume?: Schedule;
  /** How long one slice may hold the thread, in ms: steps run until it is spent, then the build waits its turn. */
  sliceMs?: number;
  now?: () => number;
}

/** A slice well under the 50 ms a browser counts as a long task, and short enough that a key press is felt. */
const defaultSliceMs = 20;

export class LatestRebuild<I, R> {
  #steps: (input: I) => BuildSteps<R>;
  #publish: (result: R, input: I) => void;
  #schedule: Schedule;
  #resume: Schedule;
  #sliceMs: number;
  #now: () => number;
  /** The input waiting for its build to start. */
  #latest: { input: I } | undefined;
  /** The build under way, between slices. */
  #running: { input: I; steps: BuildSteps<R> } | undefined;
  /** The start or the next slice, whichever is scheduled. */
  #waiting: { kind: 'start' | 'resume'; cancel: () => void } | undefined;
  #result: { input: I; result: R } | undefined;

  constructor(build: (input: I) => R, publish: (result: R, input: I) => void, schedule: Schedule = afterNextPaint) {
    this.#steps = (input) => oneStep(() => build(input));
    this.#publish = publish;
    this.#schedule = schedule;
    this.#resume = nextTask;
    this.#sliceMs = Infinity;
    this.#now = () => performance.now();
  }

  /**
   * A rebuild whose build is made of steps, run in slices of about `sliceMs` each with a task between them, so
   * input and paint are never held up longer than a slice. `flush` still builds at once, every step in one go.
   */
  static inSlices<I, R>(
    steps: (input: I) => BuildSteps<R>,
    publish: (result: R, input: I) => void,
    schedule: Schedule = afterNextPaint,
    options: SliceOptions = {},
  ): LatestRebuild<I, R> {
    const rebuild = new LatestRebuild<I, R>(() => undefined as R, publish, schedule);
    rebuild.#steps = steps;
    rebuild.#resume = options.resume ?? nextTask;
    rebuild.#sliceMs = options.sliceMs ?? defaultSliceMs;
    rebuild.#now = options.now ?? (() => performance.now());
    return rebuild;
  }

  /**
   * Records `input` as the one to build; however many requests come before the build, it builds only the last.
   * A build under way for an earlier input is dropped: its result would be replaced before anyone saw it.
   */
  request(input: I): void {
    this.#latest = { input };
    this.#running = undefined;
    if (this.#waiting?.kind === 'start') return;
    this.#waiting?.cancel();
    this.#waiting = {
      kind: 'start',
      cancel: this.#schedule(() => {
        this.#waiting = undefined;
        this.#start();
        this.#slice();
      }),
    };
  }

  /** Whether a request waits to be built or is being built: the published result is not the latest input's. */
  get pending(): boolean {
    return this.#latest !== undefined || this.#running !== undefined;
  }

  /** Builds the latest request now, whole, if one waits or is under way, and returns the result of the latest input. */
  flush(): R | undefined {
    this.#waiting?.cancel();
    this.#waiting = undefined;
    this.#start();
    const running = this.#running;
    if (running) {
      let step = this.#step(running);
      while (!step.done) step = this.#step(running);
      this.#finish(running.input, step.value);
    }
    return this.#result?.result;
  }

  /** Drops a waiting request and a build under way; nothing is built or published after this. */
  cancel(): void {
    this.#latest = undefined;
    this.#running = undefined;
    this.#waiting?.cancel();
    this.#waiting = undefined;
  }

  #start(): void {
    const latest = this.#latest;
    if (!latest) return;
    this.#latest = undefined;
    this.#running = { input: latest.input, steps: this.#steps(latest.input) };
  }

  #slice(): void {
    const running = this.#running;
    if (!running) return;
    const until = this.#now() + this.#sliceMs;
    for (;;) {
      const step = this.#step(running);
      if (step.done) {
        this.#finish(running.input, step.value);
        return;
      }
      if (this.#now() >= until) break;
    }
    this.#waiting = {
      kind: 'resume',
      cancel: this.#resume(() => {
        this.#waiting = undefined;
        this.#slice();
      }),
    };
  }

  /** One step; a build that throws is over, and the throw goes on to the caller. */
  #step(running: { steps: BuildSteps<R> }): IteratorResult<void, R> {
    try {
      return running.steps.next();
    } catch (error) {
      this.#running = undefined;
      throw error;
    }
  }

  #finish(input: I, result: R): void {
    this.#running = undefined;
    this.#result = { input, result };
    this.#publish(result, input);
  }
}

function* oneStep<R>(build: () => R): BuildSteps<R> {
  return build();
}
