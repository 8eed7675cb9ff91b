// The 4ms SWN sphere: 27 waves packed into one audio signal, played into the module or saved.
export const SphereTransfer = {
  side: 3,
  waves: 27,
  waveLength: 512,
  repeats: 8,
  sampleRate: 44100,
} as const;

const { waves, waveLength, repeats, sampleRate } = SphereTransfer;
const plainLength = waves * waveLength; // 13,824
const packedLength = plainLength * repeats; // 110,592

/** Each of the 27 waves written 8 times back to back, as the module records them. */
export function packSphere(frames: readonly Float32Array[]): Float32Array {
  const out = new Float32Array(packedLength);
  for (let k = 0; k < Math.min(frames.length, waves); k++) {
    const wave = frames[k].subarray(0, waveLength);
    for (let r = 0; r < repeats; r++) out.set(wave, (k * repeats + r) * waveLength);
  }
  return out;
}

/** The 27 waves of a plain or packed sphere, or null when the samples are no sphere. */
export function unpackSphere(samples: Float32Array): Float32Array[] | null {
  if (samples.length === plainLength) {
    return Array.from({ length: waves }, (_, k) => samples.slice(k * waveLength, (k + 1) * waveLength));
  }
  if (samples.length !== packedLength) return null;
  const stride = repeats * waveLength;
  let difference = 0;
  let energy = 0;
  for (let k = 0; k < waves; k++) {
    const first = k * stride;
    let waveEnergy = 0;
    for (let i = 0; i < waveLength; i++) waveEnergy += samples[first + i] ** 2;
    for (let r = 1; r < repeats; r++) {
      const start = first + r * waveLength;
      for (let i = 0; i < waveLength; i++) difference += (samples[start + i] - samples[first + i]) ** 2;
      energy += waveEnergy;
    }
  }
  // Written so that a sum that isn't a number fails the test rather than passing it.
  if (!(energy > 0) || !(difference / energy < 1e-4)) return null;
  return Array.from({ length: waves }, (_, k) => samples.slice(k * stride, k * stride + waveLength));
}

export interface SpherePlayback {
  /** Share of the signal played so far, 0..1; 0 once stopped. */
  progress(): number;
  stop(): void;
  /** Settles when the signal has ended (also after `stop`); the audio output is closed then. */
  done: Promise<void>;
}

/** Plays the packed sphere once, at full scale, through a new audio output. */
export function playSphere(frames: readonly Float32Array[]): SpherePlayback {
  const samples = packSphere(frames);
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
      return Math.min(1, Math.max(0, share));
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
