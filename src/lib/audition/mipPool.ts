// Mip sets of many frames at once, made by workers off the page's thread: a gesture that rewrote hundreds of
// frames would otherwise hold the page for the whole mip work before the sound could follow it.
//
// Runs on the page's main thread; each worker loads its own DSP module (src/workers/mipWorker.ts). A worker that
// fails takes its fellows with it: what they were making fails, the failure goes to the log, and the next call
// starts new ones.
import { clamp } from '../platform/clamp';
import { formatLogValue, log } from '../platform/logging';
import type { MipReply, MipRequest } from './mipMessages';
import type { MipSets } from './mipCache';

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

/** A worker for each spare core, up to four: the page's thread keeps one. */
function defaultPoolSize(): number {
  const cores = typeof navigator === 'undefined' ? 2 : navigator.hardwareConcurrency || 2;
  return clamp(cores - 1, 1, 4);
}

export class MipPool {
  #start: () => MipWorkerPort;
  #size: number;
  #workers: MipWorkerPort[] = [];
  #waiting = new Map<number, { resolve: (sets: MipSets) => void; reject: (error: Error) => void }>();
  #next = 0;
  #disposed = false;
  /** Request buffers the workers gave back, to be filled again. */
  #buffers: ArrayBuffer[] = [];

  constructor(start: () => MipWorkerPort = startMipWorker, size = defaultPoolSize()) {
    this.#start = start;
    this.#size = Math.max(1, size);
  }

  /** The frames' mip sets, in order. Rejects when a worker fails meanwhile, and for good once disposed. */
  async compute(frames: readonly Float32Array[]): Promise<MipSets> {
    if (this.#disposed) throw new Error('The mip workers were stopped');
    if (frames.length === 0) return { mips: [], spares: [] };
    if (this.#workers.length === 0) {
      for (let i = 0; i < this.#size; i++) this.#workers.push(this.#listen(this.#start()));
    }
    const share = Math.ceil(frames.length / this.#workers.length);
    const parts: Promise<MipSets>[] = [];
    for (let w = 0; w * share < frames.length; w++) {
      parts.push(this.#ask(this.#workers[w], frames.slice(w * share, (w + 1) * share)));
    }
    const answers = await Promise.all(parts);
    return { mips: answers.flatMap((a) => a.mips), spares: answers.flatMap((a) => a.spares) };
  }

  /** Stops the workers; what they were computing is never answered. */
  dispose(): void {
    this.#disposed = true;
    this.#stop(new Error('The mip workers were stopped'));
  }

  #listen(worker: MipWorkerPort): MipWorkerPort {
    worker.onmessage = ({ data }) => {
      if (data.flat && this.#buffers.length < this.#size) this.#buffers.push(data.flat.buffer as ArrayBuffer);
      const waiting = this.#waiting.get(data.id);
      if (!waiting) return;
      this.#waiting.delete(data.id);
      if ('error' in data) {
        waiting.reject(new Error(data.error));
        return;
      }
      const spares: Float32Array[] = [];
      let at = 0;
      for (const set of data.mips) {
        spares.push(data.spare.subarray(at, at + set.length));
        at += set.length;
      }
      waiting.resolve({ mips: data.mips, spares });
    };
    worker.onerror = (event) => {
      event.preventDefault();
      // Only the workers of now: one stopped already has been replaced, or will be.
      if (!this.#workers.includes(worker)) return;
      log('error', `A mip worker failed: ${formatLogValue(event.message ?? event)}`);
      this.#stop(new Error('A mip worker failed'));
    };
    return worker;
  }

  /** Stops every worker and fails what waits; a later call starts new workers unless the pool was disposed. */
  #stop(error: Error): void {
    for (const worker of this.#workers) worker.terminate();
    this.#workers = [];
    this.#buffers = [];
    for (const { reject } of this.#waiting.values()) reject(error);
    this.#waiting.clear();
  }

  /**
   * One worker's share, copied into one transferred buffer whatever the frames' own buffers are: a buffer given
   * back when one is large enough, since filling fresh memory costs many times what refilling costs.
   */
  #ask(worker: MipWorkerPort, frames: readonly Float32Array[]): Promise<MipSets> {
    const lengths = frames.map((f) => f.length);
    const total = lengths.reduce((sum, n) => sum + n, 0);
    const reused = this.#buffers.findIndex((buffer) => buffer.byteLength >= total * Float32Array.BYTES_PER_ELEMENT);
    const flat = reused < 0 ? new Float32Array(total) : new Float32Array(this.#buffers.splice(reused, 1)[0], 0, total);
    let at = 0;
    for (const frame of frames) {
      flat.set(frame, at);
      at += frame.length;
    }
    const id = ++this.#next;
    return new Promise((resolve, reject) => {
      this.#waiting.set(id, { resolve, reject });
      worker.postMessage({ id, flat, lengths }, [flat.buffer]);
    });
  }
}
