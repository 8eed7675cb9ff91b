// The document's table on its way to the audio engine: at once, except while a gesture rewrites many frames.
//
// A drag over hundreds of selected frames changes each of them on every pointer move, and the engine's mip
// work for them takes longer than a move may: there the latest table waits until the moves pause, so the
// sound follows the gesture's result shortly after its last move instead of slowing every move down. Where the
// mip sets are made (the page or the mip workers) is the engine's mip cache's business.
// Runs on the page's main thread.
import { registerFrameHolder } from '../document/gestureFramePool';
import type { AudioEngine } from './audio';
import { liveFrameLimit } from './mipCache';

export type FeedEngine = Pick<AudioEngine, 'setTable'>;

/** A pause this long (ms) after the last waiting change sends it. */
export const gesturePauseMs = 25;

export interface FeedTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const windowTimers: FeedTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

interface FedTable {
  frames: readonly Float32Array[];
  rows: number;
  layers: number;
}

export class TableFeed {
  #engine: FeedEngine;
  #inGesture: () => boolean;
  #timers: FeedTimers;
  /** What the engine was last given. */
  #given: FedTable | undefined;
  #waiting: FedTable | undefined;
  #timer: unknown;

  constructor(engine: FeedEngine, inGesture: () => boolean, timers: FeedTimers = windowTimers) {
    this.#engine = engine;
    this.#inGesture = inGesture;
    this.#timers = timers;
    registerFrameHolder(this);
  }

  /** The tables the feed keeps to give or compare. */
  heldFrames(): (readonly Float32Array[] | undefined)[] {
    return [this.#given?.frames, this.#waiting?.frames];
  }

  /** The document's table as it is now. */
  update(frames: readonly Float32Array[], rows: number, layers: number): void {
    const table = { frames, rows, layers };
    if (this.#inGesture() && this.#changedMany(table)) {
      this.#waiting = table;
      if (this.#timer !== undefined) this.#timers.clear(this.#timer);
      this.#timer = this.#timers.set(() => this.flush(), gesturePauseMs);
      return;
    }
    this.#cancel();
    this.#give(table);
  }

  /** Sends a waiting table now. */
  flush(): void {
    const waiting = this.#waiting;
    this.#cancel();
    if (waiting) this.#give(waiting);
  }

  /** Drops a waiting table and its timer: the feed is going away. */
  dispose(): void {
    this.#cancel();
  }

  #cancel(): void {
    if (this.#timer !== undefined) this.#timers.clear(this.#timer);
    this.#timer = undefined;
    this.#waiting = undefined;
  }

  #give(table: FedTable): void {
    // The list is kept as given: the engine compares by frame identity, and a caller may reuse its list.
    this.#given = { ...table, frames: [...table.frames] };
    this.#engine.setTable(table.frames, table.rows, table.layers);
  }

  /** Whether the table keeps its shape and more than `liveFrameLimit` of its frames differ from those given. */
  #changedMany(table: FedTable): boolean {
    const given = this.#given;
    if (!given || given.frames.length !== table.frames.length || given.rows !== table.rows || given.layers !== table.layers) {
      return false;
    }
    let changed = 0;
    for (let i = 0; i < table.frames.length; i++) {
      if (table.frames[i] !== given.frames[i] && ++changed > liveFrameLimit) return true;
    }
    return false;
  }
}
