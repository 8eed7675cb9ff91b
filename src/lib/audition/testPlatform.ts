// An audio platform for tests and test pages: a context that is running at once and plays through the given node,
// no plugin host, no storage, no log, and the module's own mip sets.
import { mipLength, mipmapsInto } from '../dsp/dsp';
import type { AudioPlatform, GraphNode } from './audio';

/** The platform with `node` as its synthesiser; `overrides` replace any of its parts. */
export function runningPlatform(node: GraphNode, overrides: Partial<AudioPlatform> = {}): AudioPlatform {
  return {
    isPluginHost: false,
    hostProxy() {
      throw new Error('no plugin host here');
    },
    createContext: () => ({
      state: 'running',
      currentTime: 0,
      resume: () => Promise.resolve(),
      close: () => Promise.resolve(),
      loadWorklet: () => Promise.resolve(),
      createOutput() {},
      createSynthNode: () => node,
    }),
    storage: () => undefined,
    mipmapsInto,
    mipLength,
    log() {},
    ...overrides,
  };
}
