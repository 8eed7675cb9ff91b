// The document's table on its way to the audio engine: at once, except while a gesture rewrites many frames.
//
// A drag over hundreds of selected frames changes each of them on every pointer move, and the engine's mip
// work for them takes longer than a move may: there the latest table waits until the moves pause, so the
// sound follows the gesture's result shortly after its last move instead of slowing every move down. With mip
// workers, a table with many frames new to the engine waits for the workers' mip sets instead of having the
// page compute them. When the workers fail, the engine makes the sets of the table that waited on them and of the
// rest of the gesture under way; new workers take the next table after that.
// Runs on the page's main thread.
import { registerFrameHolder } from '../document/gestureFramePool';
import { formatLogValue, log } from '../platform/logging';
import type { AudioEngine } from './audio';

/** Mip sets of frames in their order, each with a spare copy that the engine may transfer on. */
export interface MipSets {
  mips: Float32Array[];
  spares: Float32Array[];
}

/** Where the feed gets many frames' mip sets at once; see MipPool. */
export interface MipSource {
  compute(frames: readonly Float32Array[]): Promise<MipSets>;
}

export type FeedEngine = Pick<AudioEngine, 'setTable' | 'hasMips' | 'adoptMips'>;

/** More changed frames than this, during a gesture, wait for a pause. */
export const liveFrameLimit = 8;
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
  #mips: MipSource | undefined;
  /** The workers are making mip sets; what comes meanwhile waits here, the latest table only. */
  #warming = false;
  #afterWarm: FedTable | undefined;
  #disposed = false;
  /** What the engine was last given. */
  #given: FedTable | undefined;
  #waiting: FedTable | undefined;
  #timer: unknown;
  /** The frames the workers are making mip sets of. */
  #warmFrames: Float32Array[] | undefined;
  /** The workers failed: the engine makes the sets until a table is given outside the gesture under way. */
  #skipWorkers = false;

  constructor(engine: FeedEngine, inGesture: () => boolean, timers: FeedTimers = windowTimers, mips?: MipSource) {
    this.#engine = engine;
    this.#inGesture = inGesture;
    this.#timers = timers;
    this.#mips = mips;
    registerFrameHolder(this);
  }

  /** The tables the feed keeps to give or compare, and the frames on their way to the workers. */
  heldFrames(): (readonly Float32Array[] | undefined)[] {
    return [this.#given?.frames, this.#waiting?.frames, this.#afterWarm?.frames, this.#warmFrames];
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
    this.#disposed = true;
    this.#afterWarm = undefined;
    this.#cancel();
  }

  #cancel(): void {
    if (this.#timer !== undefined) this.#timers.clear(this.#timer);
    this.#timer = undefined;
    this.#waiting = undefined;
  }

  #give(table: FedTable): void {
    if (this.#warming) {
      this.#afterWarm = table;
      return;
    }
    const missing = this.#mips && !this.#skipWorkers ? this.#missing(table.frames) : [];
    if (missing.length > liveFrameLimit) {
      this.#warm(missing, table);
      return;
    }
    // The list is kept as given: the engine compares by frame identity, and a caller may reuse its list.
    this.#given = { ...table, frames: [...table.frames] };
    this.#engine.setTable(table.frames, table.rows, table.layers);
    if (!this.#inGesture()) this.#skipWorkers = false;
  }

  /** The frames whose mip sets the engine has yet to make, each once. */
  #missing(frames: readonly Float32Array[]): Float32Array[] {
    const missing = new Set<Float32Array>();
    for (const frame of frames) if (!this.#engine.hasMips(frame)) missing.add(frame);
    return [...missing];
  }

  /**
   * Has the workers make the frames' mip sets, then gives the latest table; on their failure the engine makes them,
   * and those of the gesture under way.
   */
  #warm(frames: Float32Array[], table: FedTable): void {
    this.#warming = true;
    this.#warmFrames = frames;
    this.#afterWarm = table;
    this.#mips!.compute(frames)
      .then(
        (sets) => {
          sets.mips.forEach((mips, i) => this.#engine.adoptMips(frames[i], mips, sets.spares[i]));
          // A set the engine refused would be asked for again and again: the engine makes its own from now on.
          if (!frames.every((frame) => this.#engine.hasMips(frame))) this.#mips = undefined;
        },
        (error: unknown) => {
          log(
            'warn',
            `The mip workers could not make the sets of ${frames.length} frames; the page makes them: ${formatLogValue(error)}`,
          );
          this.#skipWorkers = true;
        },
      )
      .finally(() => {
        this.#warming = false;
        this.#warmFrames = undefined;
        const next = this.#afterWarm;
        this.#afterWarm = undefined;
        if (next && !this.#disposed) this.#give(next);
      });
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
