// Benchmark worker: the synth core on a thread of its own, standing in for the audio worklet. Each message from the
// engine is handled as the worklet handles it between quanta, and a quantum is rendered after it; when a table change
// has been rendered, the time is reported on the page's clock (origins differ between threads). The core's reports go
// back through the port, as the worklet's do.
import { readWorkletMessage } from '../../src/lib/audition/synthMessages';
import { SynthCore } from '../../src/worklet/synthCore';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<{ port: MessagePort }>) => void) | null;
  postMessage(message: { type: string; at: number }): void;
};
const out = [new Float32Array(128), new Float32Array(128)];

scope.onmessage = (e) => {
  const { port } = e.data;
  const core = new SynthCore(48000, (report, transfer = []) => port.postMessage(report, transfer));
  port.onmessage = (m: MessageEvent) => {
    const message = readWorkletMessage(m.data);
    if (!message) return;
    core.handle(message);
    core.process(out, 0.5, 0, 0, 0, 0, 0);
    if (message.type === 'table' || message.type === 'frames' || message.type === 'frame') {
      scope.postMessage({ type: message.type, at: performance.timeOrigin + performance.now() });
    }
  };
};
