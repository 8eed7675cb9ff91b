// Mip sets of many frames at once, made by workers off the page's thread: a gesture that rewrote hundreds of
// frames would otherwise hold the page for the whole mip work before the sound could follow it.
//
// Runs on the page's main thread; each worker loads its own DSP module (src/workers/mipWorker.ts). A worker is
// given a deadline for each share of work, from the share's size. One that misses it (stuck, or ended by the
// system: a worker that ends says nothing), fails or answers with an error is logged, terminated and dropped; the
// sets of its share come back missing, for the page to make, and the next call starts a new worker in its place.
// Its fellows carry on. After `roundsToGiveUp` calls in a row whose every share failed, the workers are given up
// for good (a worker that cannot start at all would otherwise be started and fail again at every call).
//
// Memory kept here: the request buffers the workers gave back, at most one per worker and `keptRequestBytes` in
// all, each taken again only for a share that fits it (see `fitsRoom`); dropped with the workers.
import { clamp } from '../platform/clamp';
import { formatLogValue, log } from '../platform/logging';
import type { MipReply, MipRequest } from './mipMessages';
import type { MipSets } from './mipCache';
import { smallestRoom } from './room';

/** What the pool needs of a worker. */
export interface MipWorkerPort {
  postMessage(message: MipRequest, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<MipReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

export function startMipWorker(): MipWorkerPort {
  return new Worker(new URL('../../workers/mipWorker.ts', import.meta.url), { type: 'module', name: 'mips' });
}

export interface PoolTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const windowTimers: PoolTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * How long (ms) a worker may take over a share of `samples` frame samples. A worker answers about 25 samples a
 * microsecond once warm; this allows it 1 µs a sample, and time to start: a new worker first fetches and compiles
 * its DSP module, which a busy machine of two cores may take seconds over.
 */
export function shareDeadlineMs(samples: number, started: boolean): number {
  return (started ? 2_000 : 15_000) + samples / 1_000;
}

/** Calls in a row of which no share was answered, after which the workers are given up for good. */
export const roundsToGiveUp = 3;

/** The request buffers' bytes the pool keeps in all; see the table at the top. */
export const keptRequestBytes = 32 << 20;

/** A worker for each spare core, up to four: the page's thread keeps one. */
function defaultPoolSize(): number {
  const cores = typeof navigator === 'undefined' ? 2 : navigator.hardwareConcurrency || 2;
  return clamp(cores - 1, 1, 4);
}

/** One worker of the pool and the shares it has not answered. */
interface PoolWorker {
  port: MipWorkerPort;
  /** It answered once: its module is loaded. */
  started: boolean;
  shares: Map<number, Share>;
}

interface Share {
  count: number;
  timer: unknown;
  settle(sets: MipSets): void;
}

export class MipPool {
  #start: () => MipWorkerPort;
  #size: number;
  #timers: PoolTimers;
  #workers: PoolWorker[] = [];
  #next = 0;
  #disposed = false;
  #gaveUp = false;
  #failedRounds = 0;
  /** Request buffers the workers gave back, to be filled again. */
  #buffers: ArrayBuffer[] = [];

  constructor(start: () => MipWorkerPort = startMipWorker, size = defaultPoolSize(), timers: PoolTimers = windowTimers) {
    this.#start = start;
    this.#size = Math.max(1, size);
    this.#timers = timers;
  }

  /**
   * The frames' mip sets, in order; the sets of a share whose worker failed are missing (undefined), for the
   * caller to make. Rejects once the pool was disposed or gave its workers up.
   */
  async compute(frames: readonly Float32Array[]): Promise<MipSets> {
    if (this.#disposed) throw new Error('The mip workers were stopped');
    if (this.#gaveUp) throw new Error('The mip workers were given up');
    if (frames.length === 0) return { mips: [], spares: [] };
    while (this.#workers.length < this.#size) this.#workers.push(this.#listen(this.#start()));
    const share = Math.ceil(frames.length / this.#workers.length);
    const parts: Promise<MipSets>[] = [];
    for (let w = 0; w * share < frames.length; w++) {
      parts.push(this.#ask(this.#workers[w], frames.slice(w * share, (w + 1) * share)));
    }
    const answers = await Promise.all(parts);
    if (!answers.every((a) => a.mips.every((set) => !set))) this.#failedRounds = 0;
    else if (++this.#failedRounds >= roundsToGiveUp && !this.#disposed) {
      this.#gaveUp = true;
      this.#stopAll();
      throw new Error(`The mip workers failed ${roundsToGiveUp} times in a row`);
    }
    return { mips: answers.flatMap((a) => a.mips), spares: answers.flatMap((a) => a.spares) };
  }

  /** Stops the workers; what they were computing is never answered. */
  dispose(): void {
    this.#disposed = true;
    this.#stopAll();
  }

  #stopAll(): void {
    const workers = this.#workers;
    this.#workers = [];
    this.#buffers = [];
    for (const worker of workers) this.#end(worker);
  }

  #listen(port: MipWorkerPort): PoolWorker {
    const worker: PoolWorker = { port, started: false, shares: new Map() };
    port.onmessage = ({ data }) => {
      if (!this.#workers.includes(worker)) return;
      if (data.flat) this.#keepBuffer(data.flat.buffer as ArrayBuffer);
      const share = worker.shares.get(data.id);
      if (!share) return;
      if ('error' in data) {
        this.#fail(worker, `A mip worker could not make the sets of ${share.count} frames: ${data.error}`);
        return;
      }
      worker.shares.delete(data.id);
      this.#timers.clear(share.timer);
      worker.started = true;
      const spares: Float32Array[] = [];
      let at = 0;
      for (const set of data.mips) {
        spares.push(data.spare.subarray(at, at + set.length));
        at += set.length;
      }
      share.settle({ mips: data.mips, spares });
    };
    port.onerror = (event) => {
      event.preventDefault();
      // Only a worker of now: one dropped already has been replaced, or will be.
      if (!this.#workers.includes(worker)) return;
      this.#fail(worker, `A mip worker failed: ${formatLogValue(event.message ?? event)}`);
    };
    return worker;
  }

  /** Logs the failure, terminates the worker and drops it; its shares come back without sets. */
  #fail(worker: PoolWorker, message: string): void {
    log('error', `${message}; it is replaced, and the page makes the sets it held`);
    this.#workers = this.#workers.filter((w) => w !== worker);
    this.#end(worker);
  }

  /** Terminates the worker and settles its shares without sets. */
  #end(worker: PoolWorker): void {
    worker.port.terminate();
    const shares = [...worker.shares.values()];
    worker.shares.clear();
    for (const share of shares) {
      this.#timers.clear(share.timer);
      const none = Array.from({ length: share.count }, () => undefined);
      share.settle({ mips: none, spares: none });
    }
  }

  /** Keeps a request buffer given back, within one per worker and `keptRequestBytes` in all, the smallest first. */
  #keepBuffer(buffer: ArrayBuffer): void {
    if (buffer.byteLength === 0) return;
    const kept = [buffer, ...this.#buffers].sort((a, b) => a.byteLength - b.byteLength);
    let bytes = 0;
    this.#buffers = [];
    for (const b of kept) {
      if (this.#buffers.length === this.#size || bytes + b.byteLength > keptRequestBytes) break;
      this.#buffers.push(b);
      bytes += b.byteLength;
    }
  }

  /**
   * One worker's share, copied into one transferred buffer whatever the frames' own buffers are: a buffer given
   * back when one fits, since filling fresh memory costs many times what refilling costs.
   */
  #ask(worker: PoolWorker, frames: readonly Float32Array[]): Promise<MipSets> {
    const lengths = frames.map((f) => f.length);
    const total = lengths.reduce((sum, n) => sum + n, 0);
    const bytes = total * Float32Array.BYTES_PER_ELEMENT;
    const reused = smallestRoom(
      this.#buffers.map((b) => b.byteLength),
      bytes,
    );
    const flat = reused < 0 ? new Float32Array(total) : new Float32Array(this.#buffers.splice(reused, 1)[0], 0, total);
    let at = 0;
    for (const frame of frames) {
      flat.set(frame, at);
      at += frame.length;
    }
    const id = ++this.#next;
    const ms = shareDeadlineMs(total, worker.started);
    return new Promise((settle) => {
      const timer = this.#timers.set(() => {
        if (worker.shares.has(id)) this.#fail(worker, `A mip worker did not answer within ${(ms / 1000).toFixed(1)} s`);
      }, ms);
      worker.shares.set(id, { count: frames.length, timer, settle });
      worker.port.postMessage({ id, flat, lengths }, [flat.buffer]);
    });
  }
}
