// The audio-worklet processor "wavetable-osc": a shell that hands messages and quanta to the synth core.
import { readWorkletMessage, synthParameters, synthProcessorName } from '../lib/audition/synthMessages';
import { SynthCore } from './synthCore';

// The audio worklet's global scope, which the page's type libraries don't describe.
declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;

class WavetableOscProcessor extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return synthParameters.map((p) => ({ ...p, automationRate: 'k-rate' }));
  }

  private readonly core: SynthCore;

  constructor() {
    super();
    this.core = new SynthCore(sampleRate, (report, transfer = []) => this.port.postMessage(report, transfer));
    this.port.onmessage = (e: MessageEvent) => {
      const message = readWorkletMessage(e.data);
      if (message) this.core.handle(message);
    };
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean {
    const out = outputs[0];
    if (out) {
      this.core.process(
        out,
        parameters.position[0],
        parameters.positionY[0],
        parameters.positionZ[0],
        parameters.scanRate[0],
        parameters.scanRateY[0],
        parameters.scanRateZ[0],
      );
    }
    return true; // stays alive after errors and while silent
  }
}

registerProcessor(synthProcessorName, WavetableOscProcessor);
