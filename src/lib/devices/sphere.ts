// The 4ms SWN sphere: 27 waves packed into one audio signal, as the module records it and as it is saved.
export const SphereTransfer = {
  side: 3,
  waves: 27,
  waveLength: 512,
  repeats: 8,
  sampleRate: 44100,
} as const;

const { side, waves, waveLength, repeats } = SphereTransfer;
const plainLength = waves * waveLength; // 13,824
const packedLength = plainLength * repeats; // 110,592

/**
 * The cell of the cube where the module puts wave k of a transfer: its browse path, which walks its
 * third axis back and forth fastest, then its second, then its first. The module's first axis is the
 * editor's X (columns), the second Y (rows), the third Z (layers), so the cell's editor frame is
 * (z × 3 + y) × 3 + x.
 */
function browseCell(k: number): number {
  const x = Math.floor(k / (side * side));
  const line = Math.floor(k / side); // each line is one run along Z
  const along = line % side;
  const y = x % 2 === 0 ? along : side - 1 - along;
  const z = line % 2 === 0 ? k % side : side - 1 - (k % side);
  return (z * side + y) * side + x;
}

/** For each wave k of a transfer, the editor's frame number of the cell it lands on. */
export const sphereBrowseOrder: readonly number[] = Array.from({ length: waves }, (_, k) => browseCell(k));

/**
 * Each of the 27 waves written 8 times back to back, as the module records them. A volume's frames
 * (column fastest, then row, then layer) are sent in the module's browse order so each lands on its
 * own cell; any other table goes in order, as the module's Browse walks it.
 */
export function packSphere(frames: readonly Float32Array[], volume = false): Float32Array {
  const out = new Float32Array(packedLength);
  for (let k = 0; k < waves; k++) {
    const frame = frames[volume ? sphereBrowseOrder[k] : k];
    if (!frame) continue;
    const wave = frame.subarray(0, waveLength);
    for (let r = 0; r < repeats; r++) out.set(wave, (k * repeats + r) * waveLength);
  }
  return out;
}

/**
 * The 27 waves of a plain or packed sphere, or null when the samples are no sphere. A packed sphere
 * is a transfer, so its waves go back to the cells the module put them in: the result is a
 * 3 × 3 × 3 volume, column fastest.
 */
export function unpackSphere(samples: Float32Array): Float32Array[] | null {
  if (samples.length === plainLength) {
    return Array.from({ length: waves }, (_, k) => samples.slice(k * waveLength, (k + 1) * waveLength));
  }
  if (!isPackedSphere(samples)) return null;
  const stride = repeats * waveLength;
  const out = new Array<Float32Array>(waves);
  for (let k = 0; k < waves; k++) out[sphereBrowseOrder[k]] = samples.slice(k * stride, k * stride + waveLength);
  return out;
}

/** Whether the samples are 27 waves each repeated 8 times, as a packed sphere holds them. */
export function isPackedSphere(samples: Float32Array): boolean {
  if (samples.length !== packedLength) return false;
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
  return energy > 0 && difference / energy < 1e-4;
}
