// The page's side of the image worker against a scripted worker: the hand-over, the page's own decoder as the
// fallback, numbered requests and the failures at each stage.
import { describe, expect, it } from 'vitest';
import { ImageReader, type ImageFailure, type ImagePlatform } from './imageReader';
import { tooLargeImageMessage } from './imageHeader';
import type { LumaMap } from './imageToTable';
import { headerOnlyPng } from './testPictures';
import type { ImageWorkerPort, ImageWorkerReply, ImageWorkerRequest } from './imageWorkerMessages';

class FakeWorker implements ImageWorkerPort {
  sent: { message: ImageWorkerRequest; transfer?: Transferable[] }[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<ImageWorkerReply>) => void) | null = null;
  postMessage(message: ImageWorkerRequest, transfer?: Transferable[]): void {
    this.sent.push({ message, transfer });
  }
  terminate(): void {
    this.terminated = true;
  }
  reply(data: ImageWorkerReply): void {
    this.onmessage?.({ data } as MessageEvent<ImageWorkerReply>);
  }
  types = () => this.sent.map((s) => s.message.type);
}

const settle = () => new Promise((ok) => setTimeout(ok, 0));
const loaded: ImageWorkerReply = { type: 'loaded', width: 2048, height: 64, ms: 3, via: 'resize' };

function rig(options: { read?: () => Promise<Uint8Array>; decode?: () => Promise<ImageBitmap> } = {}) {
  const worker = new FakeWorker();
  const maps: [LumaMap, number][] = [];
  const failures: ImageFailure[] = [];
  let loads = 0;
  let pageDecodes = 0;
  const platform: ImagePlatform = {
    startWorker: () => worker,
    readBytes: options.read ?? (async () => new Uint8Array([1, 2, 3])),
    decodeInPage: async () => {
      pageDecodes++;
      return (options.decode ?? (async () => Promise.reject(new Error('no'))))();
    },
    now: () => 0,
  };
  const file = new File([new Uint8Array([1, 2, 3])], 'dusk.png', { type: 'image/png' });
  const reader = new ImageReader(
    file,
    { onloaded: () => loads++, onmap: (m, req) => maps.push([m, req]), onfailure: (f) => failures.push(f) },
    platform,
  );
  return { worker, reader, maps, failures, loads: () => loads, pageDecodes: () => pageDecodes };
}

describe('ImageReader', () => {
  it('sends the file as a blob of its type, and after "loaded" takes only the newest request’s map', async () => {
    const { worker, reader, maps, loads } = rig();
    await settle();
    const load = worker.sent[0].message;
    expect(load.type).toBe('load');
    expect(load.type === 'load' && load.blob.type).toBe('image/png');
    expect(reader.request(256, 8, 'rows')).toBe(1); // not held yet: nothing goes out
    expect(worker.types()).toEqual(['load']);
    worker.reply(loaded);
    await reader.decoded;
    expect(loads()).toBe(1);
    const first = reader.request(256, 64, 'rows');
    const second = reader.request(128, 64, 'columns');
    expect(worker.sent.slice(1).map((s) => s.message)).toEqual([
      { type: 'luma', req: first, width: 256, height: 64, orientation: 'rows' },
      { type: 'luma', req: second, width: 128, height: 64, orientation: 'columns' },
    ]);
    worker.reply({ type: 'luma', req: first, map: new Float32Array(256 * 64), ms: 1 });
    expect(maps).toEqual([]);
    worker.reply({ type: 'luma', req: second, map: new Float32Array(128 * 64), ms: 1 });
    expect(maps.map(([m, req]) => [m.lines, m.width, req])).toEqual([[64, 128, second]]);
    worker.reply({ type: 'luma', req: second, map: new Float32Array(128 * 64), ms: 1 });
    expect(maps).toHaveLength(1);
  });

  it('falls back to the page’s decoder once, handing its bitmap over', async () => {
    const bitmap = { close() {} } as ImageBitmap;
    const { worker, reader, pageDecodes, failures } = rig({ decode: async () => bitmap });
    await settle();
    worker.reply({ type: 'error', message: 'The source image could not be decoded.' });
    await settle();
    expect(worker.sent[1]).toEqual({ message: { type: 'bitmap', bitmap }, transfer: [bitmap] });
    // The worker refusing even the bitmap ends it, rather than handing it over again and again.
    worker.reply({ type: 'error', message: 'Still no.' });
    await expect(reader.decoded).rejects.toEqual({ stage: 'decode', message: 'Still no.' });
    expect(pageDecodes()).toBe(1);
    expect(failures).toEqual([{ stage: 'decode', message: 'Still no.' }]);
  });

  it.each([
    [
      'the file can’t be read',
      { read: () => Promise.reject(new Error('Couldn’t read “dusk.png”.')) },
      false,
      'read',
      'Couldn’t read “dusk.png”.',
    ],
    ['neither decoder reads it', {}, true, 'decode', 'The source image could not be decoded.'],
  ] as const)('fails at opening when %s', async (_, options, workerRefuses, stage, message) => {
    const { worker, reader, failures } = rig(options);
    await settle();
    if (workerRefuses) worker.reply({ type: 'error', message: 'The source image could not be decoded.' });
    await expect(reader.decoded).rejects.toEqual({ stage, message });
    expect(failures).toEqual([{ stage, message }]);
  });

  it.each([
    [
      'more pixels than the decoders open',
      30000,
      30000,
      { stage: 'size', message: tooLargeImageMessage({ width: 30000, height: 30000 }) },
    ],
    ['a size the decoders open', 16384, 16384, { stage: 'decode', message: 'The source image could not be decoded.' }],
  ])('fails to decode a picture whose header gives %s', async (_, width, height, failure) => {
    const { worker, reader, failures } = rig({ read: async () => headerOnlyPng(width, height) });
    await settle();
    worker.reply({ type: 'error', message: 'The source image could not be decoded.' });
    await expect(reader.decoded).rejects.toEqual(failure);
    expect(failures).toEqual([failure]);
  });

  it('reports a worker failure after loading as the worker’s, and hears nothing once closed', async () => {
    const { worker, reader, failures, maps } = rig();
    await settle();
    worker.reply(loaded);
    const req = reader.request(256, 4, 'rows');
    worker.reply({ type: 'error', message: 'Out of memory' });
    expect(failures).toEqual([{ stage: 'worker', message: 'Out of memory' }]);
    reader.close();
    expect(worker.types().at(-1)).toBe('close');
    expect(worker.terminated).toBe(true);
    worker.reply({ type: 'luma', req, map: new Float32Array(1024), ms: 1 });
    expect(maps).toEqual([]);
  });
});
