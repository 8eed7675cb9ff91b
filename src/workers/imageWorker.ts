// The image worker: holds one decoded picture and answers luma maps of it at any size, off the page's thread.
import { drawLines, lumaOfPixels } from '../lib/importing/imageRaster';
import {
  imageDecodeWidth,
  type ImageDecodeVia,
  type ImageWorkerReply,
  type ImageWorkerRequest,
} from '../lib/importing/imageWorkerMessages';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ImageWorkerRequest>) => void) | null;
  postMessage(message: ImageWorkerReply, transfer?: Transferable[]): void;
};

let picture: ImageBitmap | undefined;
// The number of the newest luma request heard of: an older one still queued is skipped, the page would drop it.
let newestReq = -Infinity;
// Decoding is asynchronous, so messages are handled one after another: a luma request never overtakes a load.
let queue: Promise<void> = Promise.resolve();

function hold(next: ImageBitmap | undefined): void {
  picture?.close();
  picture = next;
}

async function decode(blob: Blob): Promise<{ bitmap: ImageBitmap; via: ImageDecodeVia }> {
  try {
    return { bitmap: await createImageBitmap(blob, { resizeWidth: imageDecodeWidth, resizeQuality: 'high' }), via: 'resize' };
  } catch {
    return { bitmap: await createImageBitmap(blob), via: 'full' };
  }
}

function luma(req: number, width: number, height: number, orientation: 'rows' | 'columns'): void {
  if (!picture || req < newestReq) return;
  const t0 = performance.now();
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('This system can’t draw the image off screen.');
  drawLines(ctx, picture, width, height, orientation);
  const map = lumaOfPixels(ctx.getImageData(0, 0, width, height).data);
  scope.postMessage({ type: 'luma', req, map, ms: performance.now() - t0 }, [map.buffer]);
}

async function handle(message: ImageWorkerRequest): Promise<void> {
  switch (message.type) {
    case 'load': {
      const t0 = performance.now();
      const { bitmap, via } = await decode(message.blob);
      hold(bitmap);
      scope.postMessage({ type: 'loaded', width: bitmap.width, height: bitmap.height, ms: performance.now() - t0, via });
      return;
    }
    case 'bitmap':
      hold(message.bitmap);
      scope.postMessage({ type: 'loaded', width: message.bitmap.width, height: message.bitmap.height, ms: 0, via: 'img' });
      return;
    case 'luma':
      luma(message.req, message.width, message.height, message.orientation);
      return;
    case 'close':
      hold(undefined);
      return;
  }
}

scope.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'luma') newestReq = Math.max(newestReq, message.req);
  queue = queue
    .then(() => handle(message))
    .catch((error: unknown) => {
      scope.postMessage({ type: 'error', message: error instanceof Error ? error.message : String(error) });
    });
};
