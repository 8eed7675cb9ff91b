// What the page and the image worker say to each other: the picture goes in once, luma maps come back on request.

/** How the lines of a picture are read: each pixel row, or each pixel column (the picture turned clockwise). */
export type ImageOrientation = 'rows' | 'columns';

/** How the worker came by the picture it holds: scaled while decoding, at full size, or decoded by the page. */
export type ImageDecodeVia = 'resize' | 'full' | 'img';

export type ImageWorkerRequest =
  | { type: 'load'; blob: Blob }
  | { type: 'bitmap'; bitmap: ImageBitmap }
  | { type: 'luma'; req: number; width: number; height: number; orientation: ImageOrientation }
  | { type: 'close' };

export type ImageWorkerReply =
  | { type: 'loaded'; width: number; height: number; ms: number; via: ImageDecodeVia }
  | { type: 'luma'; req: number; map: Float32Array; ms: number }
  | { type: 'error'; message: string };

/** The part of a `Worker` the page uses, so the page side can be driven without a thread. */
export interface ImageWorkerPort {
  postMessage(message: ImageWorkerRequest, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<ImageWorkerReply>) => void) | null;
  terminate(): void;
}

/** Every picture is decoded at this width (height in proportion), so a large photograph stays cheap to hold. */
export const imageDecodeWidth = 2048;
