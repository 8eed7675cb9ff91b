// The audio engine's browser adapter: the audio context and worklet node it plays through, or the plugin
// host's stand-in for them, and the page's one engine made on it.
import { pageStorage } from '../platform/storage';
import workletUrl from '../../worklet/wt-processor.ts?worker&url';
import { AudioEngine, type AudioPlatform, type EngineNode, type GraphContext } from './audio';
import { mipLength, mipmapsInto } from '../dsp/dsp';
import { createHostAudioProxy, type HostAudioNode } from '../platform/hostAudioProxy';
import { log } from '../platform/logging';
import { isPluginHost } from '../platform/platform';
import { synthProcessorName } from './synthMessages';

/** The plugin host's synthesiser stand-in as the engine drives it. */
export function proxyEngineNode(node: HostAudioNode): EngineNode {
  return {
    // The proxy reads its messages in place, on this thread; nothing is transferred.
    post: (message) => node.port.postMessage({ ...message }),
    listen: (handler) => {
      node.port.onmessage = (event) => handler(event.data);
    },
    param: (name) => node.parameters.get(name),
  };
}

interface AudioSessionNavigator {
  audioSession?: { type: string };
}

function browserContext(onWake: () => void): GraphContext {
  // Where the platform has an audio session (Safari), "playback" keeps the sound on with the ringer muted.
  const session = (navigator as unknown as AudioSessionNavigator).audioSession;
  if (session) session.type = 'playback';
  const ctx = new AudioContext();
  let output: GainNode | undefined;
  const onVisibility = () => onWake();
  ctx.addEventListener('statechange', onWake);
  window.addEventListener('focus', onWake);
  document.addEventListener('visibilitychange', onVisibility);
  return {
    get state() {
      return ctx.state;
    },
    get currentTime() {
      return ctx.currentTime;
    },
    resume: () => ctx.resume(),
    close: () => {
      window.removeEventListener('focus', onWake);
      document.removeEventListener('visibilitychange', onVisibility);
      return ctx.close();
    },
    loadWorklet: () => ctx.audioWorklet.addModule(workletUrl),
    createOutput(gain) {
      output = ctx.createGain();
      output.gain.value = gain;
      output.connect(ctx.destination);
    },
    createSynthNode(onFailure) {
      const node = new AudioWorkletNode(ctx, synthProcessorName, {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
      });
      if (output) node.connect(output);
      node.onprocessorerror = () => onFailure();
      return {
        post: (message, transfer) => node.port.postMessage(message, transfer),
        listen: (handler) => {
          node.port.onmessage = (event: MessageEvent) => handler(event.data);
        },
        param: (name) => node.parameters.get(name),
        disconnect: () => node.disconnect(),
      };
    },
  };
}

export const browserAudioPlatform: AudioPlatform = {
  isPluginHost,
  hostProxy() {
    const proxy = createHostAudioProxy();
    return { ctx: proxy.ctx, node: proxyEngineNode(proxy.node) };
  },
  createContext: browserContext,
  storage: pageStorage,
  mipmapsInto,
  mipLength,
  log: (level, text) => log(level, text),
  nextFrame: (run) => void requestAnimationFrame(run),
};

/** The page's one audio engine. */
export const audioEngine = new AudioEngine(browserAudioPlatform);

/** The live value of a modulation source id from `audioEngine.modValues`; 0 when absent. */
export const modValue = (id: string): number => audioEngine.modValue(id);
