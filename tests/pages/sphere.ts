// Test page: exposes the SWN sphere playback so the browser test can drive it.
import { playSphere } from '../../src/lib/devices/spherePlayback';

declare global {
  interface Window {
    sphereTest: {
      play(volume?: boolean): void;
      progress(): number;
      stop(): void;
      done(): Promise<string>;
      /** For each wave of the signal handed to the audio output, the number of the frame it is. */
      sentOrder(): number[];
    };
  }
}

let playback: ReturnType<typeof playSphere> | undefined;
const waves = Array.from({ length: 27 }, (_, k) =>
  Float32Array.from({ length: 512 }, (_, t) => Math.sin((2 * Math.PI * (k + 1) * t) / 512)),
);

// The buffer the playback fills, kept so the test can read what went to the output.
let sent: AudioBuffer | undefined;
const createBuffer = BaseAudioContext.prototype.createBuffer;
BaseAudioContext.prototype.createBuffer = function (...args: Parameters<typeof createBuffer>) {
  sent = createBuffer.apply(this, args);
  return sent;
};

window.sphereTest = {
  play(volume) {
    playback = playSphere(waves, volume);
  },
  progress: () => playback?.progress() ?? -1,
  stop: () => playback?.stop(),
  done: async () => {
    await playback?.done;
    return 'done';
  },
  sentOrder() {
    const signal = sent?.getChannelData(0) ?? new Float32Array(0);
    return Array.from({ length: 27 }, (_, k) => {
      const wave = signal.subarray(k * 4096, k * 4096 + 512);
      return waves.findIndex((w) => w.every((s, i) => s === wave[i]));
    });
  },
};
