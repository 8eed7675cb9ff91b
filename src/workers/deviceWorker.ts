// The device worker: the scan's and the fix's decoding and converting of linked folders' files, from its own
// DSP module, off the page's thread.
import { dspReady } from '../lib/dsp/dsp';
import { messageOf, runDeviceWork } from '../lib/devices/deviceWork';
import type { DeviceWorkMessage, DeviceWorkReply } from '../lib/devices/deviceWorkers';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<DeviceWorkMessage>) => void) | null;
  postMessage(message: DeviceWorkReply, transfer?: Transferable[]): void;
};

scope.onmessage = async ({ data: { id, request } }) => {
  try {
    await dspReady();
    const answer = runDeviceWork(request);
    scope.postMessage({ id, answer }, answer.kind === 'convert' && 'bytes' in answer ? [answer.bytes.buffer as ArrayBuffer] : []);
  } catch (error) {
    scope.postMessage({ id, error: messageOf(error) });
  }
};
