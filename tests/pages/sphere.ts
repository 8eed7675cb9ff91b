// Test page: exposes the SWN sphere playback so the browser test can drive it.
import { playSphere } from '../../src/lib/devices/spherePlayback';

declare global {
  interface Window {
    sphereTest: { play(): void; progress(): number; stop(): void; done(): Promise<string> };
  }
}

let playback: ReturnType<typeof playSphere> | undefined;
const waves = Array.from({ length: 27 }, (_, k) =>
  Float32Array.from({ length: 512 }, (_, t) => Math.sin((2 * Math.PI * (k + 1) * t) / 512)),
);

window.sphereTest = {
  play() {
    playback = playSphere(waves);
  },
  progress: () => playback?.progress() ?? -1,
  stop: () => playback?.stop(),
  done: async () => {
    await playback?.done;
    return 'done';
  },
};
