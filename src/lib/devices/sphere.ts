// The 4ms SWN sphere: 27 waves packed into one audio signal, as the module records it and as it is saved.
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
