// Work done a slice per painted frame: a gesture over many frames computes what fits in its share of a frame and
// goes on at the next, and a view's large redraws wait for the first frame past their pace. One animation-frame
// request serves every job due; work due later waits on a timer, not on frames asked for meanwhile, so that a
// frame is asked for only when there is work in it (a timer that fires early leaves its job to the next frame).
// The clock, the frames and the timers are the scheduler's, so a test steps them by hand.
// Runs on the page's main thread.

/** The clock (ms), the animation frames the work runs on, and the timers that wake it for work due later. */
export interface FrameSource {
  now(): number;
  request(run: () => void): unknown;
  cancel(handle: unknown): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export const windowFrames: FrameSource = {
  now: () => performance.now(),
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle as number),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * A job's work at a frame: given the time on the scheduler's clock by which its slice should end, answers whether
 * work is left for the next frame.
 */
export type FrameSlice = (deadline: number) => boolean;

export interface FrameJob {
  /**
   * Runs the job at the next painted frame, or at the first whose start is at or after `notBefore` on the
   * scheduler's clock (never earlier). A job already waiting keeps the earlier of the two times.
   */
  request(notBefore?: number): void;
  /** Drops a waiting run; a job that answered work left waits no more either. */
  cancel(): void;
  readonly waiting: boolean;
}

interface Job {
  work: FrameSlice;
  sliceMs: number;
}

export class FrameScheduler {
  readonly #source: FrameSource;
  /** The jobs waiting, with the clock time from which they may run. */
  readonly #due = new Map<Job, number>();
  #handle: unknown;
  /** The timer for the earliest job due later, and when it is set for. */
  #timer: { handle: unknown; at: number } | undefined;

  constructor(source: FrameSource = windowFrames) {
    this.#source = source;
  }

  /** The scheduler's clock, in ms. */
  now(): number {
    return this.#source.now();
  }

  /** A job that, once requested, runs `work` with a deadline `sliceMs` after the start of its frame. */
  job(work: FrameSlice, sliceMs = Infinity): FrameJob {
    const job: Job = { work, sliceMs };
    const due = this.#due;
    return {
      request: (notBefore = -Infinity) => {
        const at = due.get(job);
        due.set(job, at === undefined ? notBefore : Math.min(at, notBefore));
        this.#plan();
      },
      cancel: () => {
        due.delete(job);
        if (due.size === 0) this.#stop();
      },
      get waiting() {
        return due.has(job);
      },
    };
  }

  /** Asks for the next frame when a job is due, else sets the timer for the earliest. */
  #plan(): void {
    if (this.#handle !== undefined) return;
    const now = this.#source.now();
    let earliest = Infinity;
    for (const at of this.#due.values()) earliest = Math.min(earliest, at);
    if (earliest <= now) {
      this.#clearTimer();
      this.#handle = this.#source.request(() => this.#frame());
    } else if (earliest < Infinity && this.#timer?.at !== earliest) {
      this.#clearTimer();
      const handle = this.#source.setTimer(() => {
        this.#timer = undefined;
        this.#handle ??= this.#source.request(() => this.#frame());
      }, earliest - now);
      this.#timer = { handle, at: earliest };
    }
  }

  #clearTimer(): void {
    if (this.#timer) this.#source.clearTimer(this.#timer.handle);
    this.#timer = undefined;
  }

  #stop(): void {
    this.#clearTimer();
    if (this.#handle === undefined) return;
    this.#source.cancel(this.#handle);
    this.#handle = undefined;
  }

  #frame(): void {
    this.#handle = undefined;
    const start = this.#source.now();
    try {
      for (const [job, at] of [...this.#due]) {
        // Cancelled by a job run before it in this frame, or not yet due.
        if (this.#due.get(job) !== at || at > start) continue;
        this.#due.delete(job);
        // A job that asked again meanwhile keeps the time it asked for.
        if (job.work(start + job.sliceMs) && !this.#due.has(job)) this.#due.set(job, -Infinity);
      }
    } finally {
      // A job that threw leaves the others waiting for the next frame.
      this.#plan();
    }
  }
}

/** The page's one scheduler. */
export const frameScheduler = new FrameScheduler();
