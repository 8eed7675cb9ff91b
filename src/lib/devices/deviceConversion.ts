// Turning the current table into what a target reads: frame size, frame count, shape, level,
// file names and the encoded files.
import { encodeSurge, encodeWav, flattenFrames, resampleTable, splitFrames } from '../dsp/dsp';
import { cellIndex, type TableShape } from '../document/tableShape';
import type { DeviceProfile } from './deviceProfiles';
import { suffixDigits } from './deviceFiles';
import { packSphere } from './sphere';

/** One file made for a target; `path` is relative to the folder it is written into. */
export interface ExportFile {
  path: string;
  bytes: Uint8Array;
}

/** The number of frames the target receives for a table of n frames. */
export function targetFrameCount(n: number, profile: DeviceProfile): number {
  if (profile.format === 'z-files' && profile.zFiles && profile.frameCounts) {
    return profile.zFiles.count * profile.frameCounts[0];
  }
  if (profile.frameCounts) return profile.frameCounts.includes(n) ? n : Math.max(...profile.frameCounts);
  if (profile.maxFrames !== undefined && n > profile.maxFrames) return profile.maxFrames;
  if (profile.minFrames !== undefined && n < profile.minFrames) return profile.minFrames;
  return n;
}

/** n frames taken evenly across the table, first and last included; none are mixed. */
export function pickFramesEvenly(frames: readonly Float32Array[], n: number): Float32Array[] {
  if (frames.length <= n) return [...frames];
  if (n === 1) return [frames[0]];
  const last = frames.length - 1;
  // Math.round rounds halves up, as the index rule wants.
  return Array.from({ length: n }, (_, i) => frames[Math.round((i * last) / (n - 1))]);
}

/** n frames spread linearly across the table, mixing neighbours between source positions. */
export function interpolateFrameCount(frames: readonly Float32Array[], n: number): Float32Array[] {
  if (frames.length === n) return [...frames];
  if (frames.length === 0) throw new Error('Can’t change the frame count of a table with no frames');
  if (frames.length === 1) return Array.from({ length: n }, () => frames[0]);
  const last = frames.length - 1;
  return Array.from({ length: n }, (_, r) => {
    const p = n === 1 ? 0 : (r * last) / (n - 1);
    const a = Math.floor(p);
    const f = p - a;
    if (f < 1e-6 || a >= last) return frames[Math.min(a, last)];
    const x = frames[a];
    const y = frames[a + 1];
    const out = new Float32Array(x.length);
    for (let i = 0; i < x.length; i++) out[i] = x[i] + (y[i] - x[i]) * f;
    return out;
  });
}

interface AxisStep {
  lo: number;
  hi: number;
  frac: number;
}

function axisSteps(source: number, target: number): AxisStep[] {
  return Array.from({ length: target }, (_, i) => {
    const p = source === 1 || target === 1 ? 0 : (i * (source - 1)) / (target - 1);
    const lo = Math.min(Math.floor(p), source - 1);
    return { lo, hi: Math.min(lo + 1, source - 1), frac: p - lo };
  });
}

/** Trilinear resampling of a volume laid out as `from` into the layout `to`. */
export function resampleVolume(frames: readonly Float32Array[], from: TableShape, to: TableShape): Float32Array[] {
  if (frames.length !== from.cols * from.rows * from.layers) {
    throw new Error(`Can’t resample ${frames.length} frames as a ${from.cols} × ${from.rows} × ${from.layers} volume`);
  }
  const size = frames[0]?.length ?? 0;
  const xs = axisSteps(from.cols, to.cols);
  const ys = axisSteps(from.rows, to.rows);
  const zs = axisSteps(from.layers, to.layers);
  const at = (x: number, y: number, z: number) => frames[cellIndex(x, y, z, from.cols, from.rows)];
  const out: Float32Array[] = [];
  for (const z of zs) {
    for (const y of ys) {
      for (const x of xs) {
        const frame = new Float32Array(size);
        for (const [zi, wz] of [
          [z.lo, 1 - z.frac],
          [z.hi, z.frac],
        ] as const) {
          for (const [yi, wy] of [
            [y.lo, 1 - y.frac],
            [y.hi, y.frac],
          ] as const) {
            for (const [xi, wx] of [
              [x.lo, 1 - x.frac],
              [x.hi, x.frac],
            ] as const) {
              const w = wx * wy * wz;
              if (w < 1e-9) continue;
              const src = at(xi, yi, zi);
              for (let i = 0; i < size; i++) frame[i] += src[i] * w;
            }
          }
        }
        out.push(frame);
      }
    }
  }
  return out;
}

/** The frame scaled to peak 1; the frame itself when it is silent or already at peak 1. */
export function normalizeToPeak(frame: Float32Array): Float32Array {
  let peak = 0;
  for (const s of frame) peak = Math.max(peak, Math.abs(s));
  if (peak < 1e-6 || Math.abs(peak - 1) < 1e-6) return frame;
  return frame.map((s) => s / peak);
}

const sameShape = (a: TableShape, b: TableShape) => a.cols === b.cols && a.rows === b.rows && a.layers === b.layers;

/** The table as the target gets it, its frame size, and whether it went across as a volume. */
export function convertForDevice(
  frames: readonly Float32Array[],
  profile: DeviceProfile,
  shape?: TableShape,
): { frames: Float32Array[]; size: number; volume: boolean } {
  if (frames.length === 0) throw new Error(`Can’t convert a table with no frames for ${profile.name}`);
  const s = frames[0].length;
  if (s === 0) throw new Error(`Can’t convert a table of empty frames for ${profile.name}`);
  let size = s;
  let out: Float32Array[] = [...frames];
  if (!profile.frameSizes.includes(s)) {
    size = profile.defaultFrameSize;
    out = splitFrames(resampleTable(flattenFrames(out), s, size), size);
  }

  const volume =
    shape !== undefined &&
    profile.shape !== undefined &&
    shape.layers > 1 &&
    profile.shape.layers > 1 &&
    shape.cols * shape.rows * shape.layers === out.length;
  const t = targetFrameCount(out.length, profile);
  if (volume && profile.shape && !sameShape(shape, profile.shape)) {
    out = resampleVolume(out, shape, profile.shape);
  } else if (t < out.length && !profile.frameCounts) {
    out = pickFramesEvenly(out, t);
  } else if (t !== out.length) {
    out = interpolateFrameCount(out, t);
  }

  if (profile.normalizeEach) out = out.map(normalizeToPeak);
  return { frames: out, size, volume };
}

const reservedInName = /[\\/:*?"<>|]/g;

/** A table's name made safe as a file's base name: no separators or reserved characters. */
export function deviceFileName(name: string): string {
  // Every written name gets an extension, so with the separators gone no name can leave its folder.
  const clean = name.replace(reservedInName, '_').trim();
  return clean === '' ? 'wavetable' : clean;
}

function nameForProfile(name: string, profile: DeviceProfile, size: number): string {
  let base = deviceFileName(name);
  const suffix = profile.sizeSuffix;
  if (suffix === undefined) return base;
  const digits = suffixDigits(base, suffix);
  if (digits !== null) base = `${base.slice(0, base.length - suffix.length - digits.length)}_${digits}`;
  if (size !== profile.defaultFrameSize) base += `${suffix}${size}`;
  return base;
}

function bitsFor(profile: DeviceProfile, size: number): number {
  const bySize = profile.bitsBySize?.[size];
  if (bySize !== undefined) return bySize;
  if (profile.defaultBits !== undefined) return profile.defaultBits;
  if (profile.bitDepths?.includes(32)) return 32;
  return profile.bitDepths?.[0] ?? 16;
}

/** Converts, names and encodes the table in the target's own format. */
export function encodeForDevice(
  frames: readonly Float32Array[],
  name: string,
  profile: DeviceProfile,
  shape?: TableShape,
): ExportFile[] {
  const converted = convertForDevice(frames, profile, shape);
  const size = converted.size;
  const base = nameForProfile(name, profile, size);
  const bits = bitsFor(profile, size);
  const rate = profile.sampleRates?.[0] ?? 44100;
  const plainWav = (table: Float32Array[]) => encodeWav(flattenFrames(table), size, rate, bits, false, 0, 0);
  switch (profile.format) {
    case 'wav':
      return [{ path: `${base}.wav`, bytes: plainWav(converted.frames) }];
    case 'wav-clm':
      return [{ path: `${base}.wav`, bytes: encodeWav(flattenFrames(converted.frames), size, rate, bits, true, 0, 0) }];
    case 'wt':
      return [{ path: `${base}.wt`, bytes: encodeSurge(flattenFrames(converted.frames), size, false) }];
    case 'z-files': {
      const z = profile.zFiles;
      if (!z) throw new Error(`${profile.name} has no card set layout`);
      const per = Math.floor(converted.frames.length / z.count);
      return Array.from({ length: z.count }, (_, i) => ({
        path: z.name(i),
        bytes: plainWav(converted.frames.slice(i * per, (i + 1) * per)),
      }));
    }
    case 'swn-sphere': {
      const signal = packSphere(converted.frames, converted.volume);
      return [{ path: `${base}.wav`, bytes: encodeWav(signal, size, rate, bits, false, 0, 0) }];
    }
  }
}
