// Turning the current table into what a target reads: frame size, frame count, shape, level,
// file names and the encoded files.
import { encodeSurge, encodeWav, flattenFrames, frameMagnitudes, resampleTable, splitFrames } from '../dsp/dsp';
import { samplesAboveFullScale } from '../document/fullScale';
import { cellIndex, type TableShape } from '../document/tableShape';
import type { DeviceProfile } from './deviceProfiles';
import { suffixDigits } from './deviceFiles';
import { packSphere } from './sphere';

/** One file made for a target; `path` is relative to the folder it is written into. */
export interface ExportFile {
  path: string;
  bytes: Uint8Array;
  /** For a WAV: how many of its samples were above full scale, which the WAV writer clamps to ±1. */
  clipped?: number;
  /** As encoded for a target: the bits of each sample, 16 or 24 (integers) or 32 (float). */
  bits?: number;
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

/** The frame size the target is given frames of `size` samples in: their own when it takes them, else its default. */
export function targetFrameSize(size: number, profile: DeviceProfile): number {
  return profile.frameSizes.includes(size) ? size : profile.defaultFrameSize;
}

/**
 * The share of the frames' energy that resampling them to `newSize` samples drops: the harmonics above
 * newSize / 2, which the smaller frame has no room for. 0 when nothing is dropped (a larger or equal size,
 * or silence). Each harmonic's energy is read straight from its own magnitude rather than from a difference
 * of totals, so a share far below float precision (−90 dB is 1e-9) still shows.
 */
export function energyLostToSize(frames: readonly Float32Array[], newSize: number): number {
  let total = 0;
  let lost = 0;
  const limit = Math.floor(newSize / 2);
  for (const frame of frames) {
    const n = frame.length;
    if (n <= newSize) continue;
    // Mean square of the frame, the Nyquist bin included (Parseval).
    for (const s of frame) total += (s * s) / n;
    // Peak amplitudes: harmonic k of amplitude a holds a² / 2 of the mean square.
    const m = frameMagnitudes(frame);
    for (let k = limit + 1; k < m.length; k++) lost += (m[k] * m[k]) / 2;
    if (n % 2 === 0) {
      let nyquist = 0;
      for (let t = 0; t < n; t++) nyquist += t % 2 === 0 ? frame[t] : -frame[t];
      lost += (nyquist / n) ** 2;
    }
  }
  return total > 0 ? Math.min(1, lost / total) : 0;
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
  const size = targetFrameSize(s, profile);
  let out: Float32Array[] = [...frames];
  if (size !== s) {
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

// What Windows, FAT32 and exFAT refuse in a file name: the reserved characters and the control characters.
const unsafeInName = /[\\/:*?"<>|\u0000-\u001f]/g;
// Device names that Windows and FAT cards keep for themselves, with any extension and any case.
const deviceNames = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³])$/i;
// File names on Windows, FAT32 and exFAT, extension included: at most 255 UTF-16 units.
const maxFileNameUnits = 255;

/** The name with a "_" after a device name that starts it ("CON.v2" → "CON_.v2"). */
function avoidDeviceName(name: string): string {
  const dot = name.indexOf('.');
  const stem = (dot < 0 ? name : name.slice(0, dot)).trimEnd();
  return deviceNames.test(stem) ? `${stem}_${name.slice(stem.length)}` : name;
}

/** The name cut to at most `units` UTF-16 units, never inside a character, no blanks left at its end. */
function fitName(name: string, units: number): string {
  if (name.length <= units) return name;
  let end = Math.max(0, units);
  const last = name.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1; // the first half of a surrogate pair
  return name.slice(0, end).trimEnd();
}

/**
 * A table's name made safe as a file's base name: no separators, reserved or control characters, no
 * device name, and short enough that with the `extraUnits` the caller adds (size suffix, extension)
 * it stays a file name a card can hold. A name that already fits keeps its length.
 */
export function deviceFileName(name: string, extraUnits = 0): string {
  // Every written name gets an extension, so with the separators gone no name can leave its folder.
  const clean = name.trim().replace(unsafeInName, '_');
  if (clean === '') return 'wavetable';
  // A cut can leave a device name only by dropping the blanks after it, so it is checked once more.
  return avoidDeviceName(fitName(avoidDeviceName(clean), maxFileNameUnits - extraUnits));
}

/** The file name for the target: the cleaned name, its size suffix and the extension. */
function fileNameFor(name: string, profile: DeviceProfile, size: number, extension: string): string {
  const suffix = profile.sizeSuffix;
  const sizePart = suffix !== undefined && size !== profile.defaultFrameSize ? `${suffix}${size}` : '';
  let base = deviceFileName(name, sizePart.length + 1 + extension.length);
  if (suffix !== undefined) {
    // "_" in place of the suffix never lengthens the name, so it still fits.
    const digits = suffixDigits(base, suffix);
    if (digits !== null) base = `${base.slice(0, base.length - suffix.length - digits.length)}_${digits}`;
  }
  return `${base}${sizePart}.${extension}`;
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
  const fileName = (extension: string) => fileNameFor(name, profile, size, extension);
  const bits = bitsFor(profile, size);
  const rate = profile.sampleRates?.[0] ?? 44100;
  const wav = (path: string, samples: Float32Array, markers: boolean): ExportFile => ({
    path,
    bytes: encodeWav(samples, size, rate, bits, markers, 0, 0),
    clipped: samplesAboveFullScale(samples),
    bits,
  });
  switch (profile.format) {
    case 'wav':
      return [wav(fileName('wav'), flattenFrames(converted.frames), false)];
    case 'wav-clm':
      return [wav(fileName('wav'), flattenFrames(converted.frames), true)];
    case 'wt':
      return [{ path: fileName('wt'), bytes: encodeSurge(flattenFrames(converted.frames), size, false), bits: 32 }];
    case 'z-files': {
      const z = profile.zFiles;
      if (!z) throw new Error(`${profile.name} has no card set layout`);
      const per = Math.floor(converted.frames.length / z.count);
      return Array.from({ length: z.count }, (_, i) =>
        wav(z.name(i), flattenFrames(converted.frames.slice(i * per, (i + 1) * per)), false),
      );
    }
    case 'swn-sphere': {
      return [wav(fileName('wav'), packSphere(converted.frames, converted.volume), false)];
    }
  }
}
