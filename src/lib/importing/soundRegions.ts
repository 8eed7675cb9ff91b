// The silence scan of a recording, and the sound of a range with its silent gaps left out.

/** A range of sample indices holding sound, `end` exclusive. */
export interface SoundRegion {
  start: number;
  end: number;
}

/** The sound of a range without its silent gaps, and the pieces of the recording it is made of, in order. */
export interface JoinedAudio {
  samples: Float32Array;
  parts: SoundRegion[];
}

/** Below this RMS the loudest window is taken as silence: there is nothing to set a threshold against. */
const silentLevel = 1e-6;

/**
 * The stretches of a recording that hold sound, measured in windows of `windowMs` against the loudest window:
 * a window `thresholdDb` below it is quiet, and up to `bridgeMs` of quiet windows inside a sound are bridged.
 */
export function findSoundRegions(
  samples: Float32Array,
  sampleRate: number,
  thresholdDb = -45,
  windowMs = 10,
  bridgeMs = 40,
): SoundRegion[] {
  const length = samples.length;
  const w = Math.max(16, Math.round((sampleRate * windowMs) / 1000));
  const count = Math.ceil(length / w);
  const levels = new Float64Array(count);
  let loudest = 0;
  for (let k = 0; k < count; k++) {
    const start = k * w;
    const end = Math.min(length, start + w);
    let sum = 0;
    for (let i = start; i < end; i++) sum += samples[i] * samples[i];
    levels[k] = Math.sqrt(sum / (end - start));
    if (levels[k] > loudest) loudest = levels[k];
  }
  if (!(loudest > silentLevel)) return [];
  const threshold = loudest * 10 ** (thresholdDb / 20);
  const bridge = Math.ceil(bridgeMs / windowMs);
  const regions: SoundRegion[] = [];
  let k = 0;
  while (k < count) {
    if (levels[k] < threshold) {
      k++;
      continue;
    }
    const first = k;
    let lastLoud = k;
    let quiet = 0;
    // The (bridge + 1)-th quiet window in a row ends the region; fewer are bridged.
    for (let j = k + 1; j < count && quiet <= bridge; j++) {
      if (levels[j] >= threshold) {
        lastLoud = j;
        quiet = 0;
      } else {
        quiet++;
      }
    }
    regions.push({ start: first * w, end: Math.min(length, (lastLoud + 1) * w) });
    k = lastLoud + 1;
  }
  return regions;
}

/**
 * The regions clipped to [from, to) and played one after the other. Where there is more than one part, each part
 * fades in and out linearly over up to `fade` samples, so the joins do not click. No region inside the range gives
 * no samples and no parts.
 */
export function joinSoundRegions(
  samples: Float32Array,
  regions: readonly SoundRegion[],
  from: number,
  to: number,
  fade = 64,
): JoinedAudio {
  const parts: SoundRegion[] = [];
  for (const region of regions) {
    const start = Math.max(region.start, from);
    const end = Math.min(region.end, to);
    if (end > start) parts.push({ start, end });
  }
  const total = parts.reduce((n, p) => n + p.end - p.start, 0);
  const joined = new Float32Array(total);
  let at = 0;
  for (const part of parts) {
    const n = part.end - part.start;
    joined.set(samples.subarray(part.start, part.end), at);
    if (parts.length > 1) {
      // Sample t from either end is scaled by t ÷ F, so each part starts and ends at silence.
      const f = Math.min(fade, Math.floor(n / 2));
      for (let t = 0; t < f; t++) {
        joined[at + t] *= t / f;
        joined[at + n - 1 - t] *= t / f;
      }
    }
    at += n;
  }
  return { samples: joined, parts };
}

/** The recording's sample index of a position in joined audio; past the last part, that part's end. */
export function joinedToSourceIndex(position: number, parts: readonly SoundRegion[]): number {
  if (parts.length === 0) return position;
  let counted = 0;
  for (const part of parts) {
    const n = part.end - part.start;
    if (position < counted + n) return part.start + (position - counted);
    counted += n;
  }
  return parts[parts.length - 1].end;
}

/** A range of the recording as fractions of its length, 0 ≤ a < b ≤ 1. */
export interface SampleRange {
  a: number;
  b: number;
}

/** The audible part of the recording with 5 ms either side, or the whole recording when it is silent. */
export function trimmedRange(regions: readonly SoundRegion[], length: number, sampleRate: number): SampleRange {
  if (regions.length === 0 || length === 0) return { a: 0, b: 1 };
  const margin = Math.round(sampleRate * 0.005);
  const start = Math.max(0, regions[0].start - margin);
  const end = Math.min(length, regions[regions.length - 1].end + margin);
  return { a: start / length, b: end / length };
}
