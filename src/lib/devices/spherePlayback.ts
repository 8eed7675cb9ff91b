// Playing a packed SWN sphere into the module through a Web Audio output of its own.
import { clamp01 } from '../platform/clamp';
import { packSphere, SphereTransfer } from './sphere';

const { sampleRate } = SphereTransfer;

export interface SpherePlayback {
  /** Share of the signal played so far, 0..1; 0 once stopped. */
  progress(): number;
  stop(): void;
  /** Settles when the signal has ended (also after `stop`); the audio output is closed then. */
  done: Promise<void>;
}

/**
 * Plays the packed sphere once, at full scale, through a new audio output; `volume` says the frames
 * are a 3 × 3 × 3 volume, sent so each lands on its own cell (the `volume` of `convertForDevice`).
 */
export function playSphere(frames: readonly Float32Array[], volume = false): SpherePlayback {
  const samples = packSphere(frames, volume);
  const ctx = new AudioContext({ sampleRate });
  void ctx.resume();
  const buffer = ctx.createBuffer(1, samples.length, sampleRate);
  buffer.getChannelData(0).set(samples);
  const source = ctx.createBufferSource();
  source.buffer = buffer;
  source.connect(ctx.destination);
  const startAt = ctx.currentTime + 0.25;
  let stopped = false;
  const done = new Promise<void>((resolve) => {
    source.onended = () => {
      void ctx.close().catch(() => undefined);
      resolve();
    };
  });
  source.start(startAt);
  return {
    progress() {
      if (stopped) return 0;
      const share = (ctx.currentTime - startAt) / buffer.duration;
      return clamp01(share);
    },
    stop() {
      stopped = true;
      try {
        source.stop();
      } catch {
        // Stopping a source that already ended throws in some engines; either way it is silent.
      }
    },
    done,
  };
}
