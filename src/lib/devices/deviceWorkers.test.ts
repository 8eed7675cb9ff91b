// Device work on a worker, with a fake worker that runs the real work when told: answers by request, bytes
// handed over, and a failed worker replaced by the next request.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady, encodeWav } from '../dsp/dsp';
import { runDeviceWork } from './deviceWork';
import { deviceWorkOnWorker, type DeviceWorkerPort, type DeviceWorkMessage } from './deviceWorkers';

beforeAll(() => dspReady());

function fakeWorkers() {
  const started: (DeviceWorkerPort & { asked: DeviceWorkMessage[]; answer(i: number): void; fail(): void; ended: boolean })[] = [];
  const start = () => {
    const port = {
      asked: [] as DeviceWorkMessage[],
      ended: false,
      onmessage: null as DeviceWorkerPort['onmessage'],
      onerror: null as DeviceWorkerPort['onerror'],
      postMessage(message: DeviceWorkMessage, transfer: Transferable[]) {
        // As structured cloning with a transfer list: the sender's buffer is detached.
        const bytes = message.request.bytes.slice();
        structuredClone(transfer[0], { transfer });
        port.asked.push({ ...message, request: { ...message.request, bytes } });
      },
      answer(i: number) {
        const { id, request } = port.asked[i];
        port.onmessage?.({ data: { id, answer: runDeviceWork(request) } } as MessageEvent);
      },
      fail() {
        port.onerror?.({ message: 'out of memory', preventDefault() {} } as ErrorEvent);
      },
      terminate() {
        port.ended = true;
      },
    };
    started.push(port);
    return port;
  };
  return { started, work: deviceWorkOnWorker(start) };
}

const wav = () =>
  encodeWav(
    Float32Array.from({ length: 4096 }, (_, i) => (i % 100) / 100),
    2048,
    44100,
    32,
    true,
    0,
    0,
  );

describe('device work on a worker', () => {
  it('answers each request with its own answer, in whatever order the worker gives them', async () => {
    const { started, work } = fakeWorkers();
    const sent = wav();
    const first = work({ kind: 'scan', bytes: sent, name: 'a.wav', profileId: 'serum' });
    const second = work({ kind: 'hash', bytes: Uint8Array.of(1, 2, 3) });
    expect(sent.byteLength).toBe(0);
    expect(started).toHaveLength(1);
    started[0].answer(1);
    started[0].answer(0);
    expect(await second).toEqual(runDeviceWork({ kind: 'hash', bytes: Uint8Array.of(1, 2, 3) }));
    expect((await first).check).toEqual({ status: 'valid', issues: [] });
  });

  it('fails what a failed worker held, and starts another for the next request', async () => {
    const { started, work } = fakeWorkers();
    const held = work({ kind: 'hash', bytes: Uint8Array.of(1) });
    started[0].fail();
    await expect(held).rejects.toThrow('The device worker failed: out of memory');
    expect(started[0].ended).toBe(true);
    const next = work({ kind: 'hash', bytes: Uint8Array.of(2) });
    expect(started).toHaveLength(2);
    started[1].answer(0);
    expect((await next).kind).toBe('hash');
  });

  it('passes the work’s own error through unchanged', async () => {
    const { started, work } = fakeWorkers();
    const asked = work({ kind: 'convert', bytes: Uint8Array.of(1, 2, 3, 4), name: 'x.wav', profileId: 'serum' });
    let message = '';
    try {
      runDeviceWork(started[0].asked[0].request);
    } catch (error) {
      message = (error as Error).message;
    }
    started[0].onmessage?.({ data: { id: started[0].asked[0].id, error: message } } as MessageEvent);
    await expect(asked).rejects.toThrow(message);
    expect(message).not.toBe('');
  });
});
