// Device work on a worker of its own: a scan of a folder holding large tables decodes and converts each of
// them, which on the page's thread would hold every click for seconds.
//
// Runs on the page's main thread; the worker loads its own DSP module (src/workers/deviceWorker.ts), as the
// mip workers do. One worker, one request at a time in order: a folder is scanned one file after the other.
import { messageOf, type DeviceWork, type DeviceWorkAnswer, type DeviceWorkRequest } from './deviceWork';

/** The messages between the page and the device worker. */
export interface DeviceWorkMessage {
  id: number;
  request: DeviceWorkRequest;
}
export type DeviceWorkReply = { id: number; answer: DeviceWorkAnswer } | { id: number; error: string };

/** What the client needs of a worker. */
export interface DeviceWorkerPort {
  postMessage(message: DeviceWorkMessage, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<DeviceWorkReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

export function startDeviceWorker(): DeviceWorkerPort {
  return new Worker(new URL('../../workers/deviceWorker.ts', import.meta.url), { type: 'module', name: 'device files' });
}

/**
 * Device work sent to a worker started on the first request. The request's bytes are handed over, not copied:
 * the caller must not use them afterwards. A worker that fails fails what it was given, and the next request
 * starts another.
 */
export function deviceWorkOnWorker(start: () => DeviceWorkerPort = startDeviceWorker): DeviceWork {
  let worker: DeviceWorkerPort | undefined;
  let next = 0;
  const waiting = new Map<number, { resolve: (answer: DeviceWorkAnswer) => void; reject: (error: Error) => void }>();
  const open = (): DeviceWorkerPort => {
    if (worker) return worker;
    const started = start();
    started.onmessage = ({ data }) => {
      const asked = waiting.get(data.id);
      if (!asked) return;
      waiting.delete(data.id);
      if ('error' in data) asked.reject(new Error(data.error));
      else asked.resolve(data.answer);
    };
    started.onerror = (event) => {
      event.preventDefault();
      started.terminate();
      if (worker === started) worker = undefined;
      const failure = new Error(`The device worker failed: ${event.message || 'it stopped'}`);
      for (const asked of waiting.values()) asked.reject(failure);
      waiting.clear();
    };
    worker = started;
    return started;
  };
  return ((request: DeviceWorkRequest) => {
    const port = open();
    const id = ++next;
    return new Promise<DeviceWorkAnswer>((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      try {
        port.postMessage({ id, request }, [request.bytes.buffer as ArrayBuffer]);
      } catch (error) {
        waiting.delete(id);
        reject(new Error(messageOf(error)));
      }
    });
  }) as DeviceWork;
}
