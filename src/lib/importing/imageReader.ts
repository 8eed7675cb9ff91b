// The page's side of one image worker: the file read and handed over (decoded by the page when the worker
// can't), then numbered luma requests of which only the newest is answered.
import { formatMB, readFileBytes } from '../platform/files';
import { log } from '../platform/logging';
import { imageHeaderSize, isTooLargeImage, tooLargeImageMessage, type PixelSize } from './imageHeader';
import type { LumaMap } from './imageToTable';
import type { ImageOrientation, ImageWorkerPort, ImageWorkerReply } from './imageWorkerMessages';

/**
 * Where reading a picture failed: reading the file, decoding it (worker and page both), decoding a picture whose
 * header gives more pixels than the decoders open (the message says so), or later in the worker.
 */
export interface ImageFailure {
  stage: 'read' | 'decode' | 'size' | 'worker';
  message: string;
}

export interface ImageReaderHooks {
  onloaded?(): void;
  /** The map answering the newest request, with that request's number. */
  onmap?(map: LumaMap, req: number): void;
  onfailure?(failure: ImageFailure): void;
}

/** What the reader needs of the page, so it can be driven without a thread or a decoder. */
export interface ImagePlatform {
  startWorker(): ImageWorkerPort;
  readBytes(file: File): Promise<Uint8Array>;
  /** The picture decoded by the page itself; rejects when the page can't either. */
  decodeInPage(file: File): Promise<ImageBitmap>;
  now(): number;
}

export function startImageWorker(): ImageWorkerPort {
  return new Worker(new URL('../../workers/imageWorker.ts', import.meta.url), { type: 'module', name: 'image' });
}

/** Through an image element from a temporary object URL, which is revoked whatever happens. */
export async function decodeInPage(file: File): Promise<ImageBitmap> {
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return await createImageBitmap(img);
  } finally {
    URL.revokeObjectURL(url);
  }
}

export const pageImagePlatform: ImagePlatform = {
  startWorker: startImageWorker,
  readBytes: readFileBytes,
  decodeInPage,
  now: () => performance.now(),
};

const ms = (value: number) => Math.round(value);
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * One picture held by its own worker, from creation until `close`. Assumes one owner: requests and replies
 * are matched by number only, so two users of one reader would drop each other's replies.
 */
export class ImageReader {
  readonly #file: File;
  readonly #hooks: ImageReaderHooks;
  readonly #platform: ImagePlatform;
  readonly #worker: ImageWorkerPort;
  readonly #opened: number;
  #loaded = false;
  #fellBack = false;
  #closed = false;
  #req = 0;
  /** The picture's size by its file's header, once read: what a failed decode is checked against. */
  #headerSize: PixelSize | undefined;
  #pending: { req: number; lines: number; width: number; sent: number } | undefined;
  #settle!: { resolve: () => void; reject: (failure: ImageFailure) => void };

  /** Settles once: when the picture is held, or with the failure that keeps it from ever being held. */
  readonly decoded: Promise<void>;

  constructor(file: File, hooks: ImageReaderHooks = {}, platform: ImagePlatform = pageImagePlatform) {
    this.#file = file;
    this.#hooks = hooks;
    this.#platform = platform;
    this.#opened = platform.now();
    this.decoded = new Promise<void>((resolve, reject) => (this.#settle = { resolve, reject }));
    // Nobody may be waiting yet; the failure still reaches the hooks.
    this.decoded.catch(() => {});
    this.#worker = platform.startWorker();
    this.#worker.onmessage = (event) => this.#heard(event.data);
    void this.#read();
  }

  get loaded(): boolean {
    return this.#loaded;
  }

  /** Asks for a map of `lines` lines `width` wide; answers the request's number. Before the picture is held it is not sent. */
  request(width: number, lines: number, orientation: ImageOrientation): number {
    const req = ++this.#req;
    if (!this.#loaded || this.#closed) return req;
    this.#pending = { req, lines, width, sent: this.#platform.now() };
    this.#worker.postMessage({ type: 'luma', req, width, height: lines, orientation });
    return req;
  }

  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    this.#worker.postMessage({ type: 'close' });
    this.#worker.terminate();
  }

  get #name(): string {
    return this.#file.name;
  }

  async #read(): Promise<void> {
    const t0 = this.#platform.now();
    let bytes: Uint8Array;
    try {
      bytes = await this.#platform.readBytes(this.#file);
    } catch (error) {
      this.#fail({ stage: 'read', message: messageOf(error) });
      return;
    }
    if (this.#closed) return;
    this.#headerSize = imageHeaderSize(bytes);
    log('info', `Image ${this.#name}: read ${formatMB(bytes.length)} in ${ms(this.#platform.now() - t0)} ms`);
    const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: this.#file.type });
    this.#worker.postMessage({ type: 'load', blob });
  }

  #heard(reply: ImageWorkerReply): void {
    if (this.#closed) return;
    switch (reply.type) {
      case 'loaded': {
        const since = ms(this.#platform.now() - this.#opened);
        log(
          'info',
          `Image ${this.#name}: decoded ${reply.width}×${reply.height} via ${reply.via} in ${ms(reply.ms)} ms (${since} ms since open)`,
        );
        this.#loaded = true;
        this.#settle.resolve();
        this.#hooks.onloaded?.();
        return;
      }
      case 'luma': {
        const pending = this.#pending;
        if (!pending || reply.req !== pending.req || reply.req !== this.#req) return;
        this.#pending = undefined;
        log(
          'info',
          `Image ${this.#name}: rasterized in ${ms(reply.ms)} ms (${ms(this.#platform.now() - pending.sent)} ms round trip)`,
        );
        this.#hooks.onmap?.({ data: reply.map, lines: pending.lines, width: pending.width }, reply.req);
        return;
      }
      case 'error':
        if (this.#loaded) this.#fail({ stage: 'worker', message: reply.message });
        else void this.#fallBack(reply.message);
        return;
    }
  }

  // The worker's decoder may lack a format the page's has. Tried once: a picture the worker then refuses
  // even as a bitmap would otherwise be handed over again and again.
  async #fallBack(workerMessage: string): Promise<void> {
    if (this.#fellBack) {
      this.#fail({ stage: 'decode', message: workerMessage });
      return;
    }
    this.#fellBack = true;
    let bitmap: ImageBitmap;
    try {
      bitmap = await this.#platform.decodeInPage(this.#file);
    } catch {
      this.#fail({ stage: 'decode', message: workerMessage });
      return;
    }
    if (this.#closed) {
      bitmap.close();
      return;
    }
    this.#worker.postMessage({ type: 'bitmap', bitmap }, [bitmap]);
  }

  #fail(failure: ImageFailure): void {
    if (this.#closed) return;
    // The decoders say only that they couldn't; a size past their limit is the reason, and the person can act on it.
    const size = this.#headerSize;
    if (failure.stage === 'decode' && size && isTooLargeImage(size)) {
      failure = { stage: 'size', message: tooLargeImageMessage(size) };
    }
    if (!this.#loaded) this.#settle.reject(failure);
    this.#hooks.onfailure?.(failure);
  }
}
