// The heavy part of reading a linked folder's files and of rewriting one: decoding, cutting into frames as
// the target would, converting and encoding. Pure, so that the device worker runs it off the page's thread
// and the tests run it in place.
import { decodeSurgeFile, decodeWavFile, splitFrames } from '../dsp/dsp';
import { stripExtension } from '../platform/pathNames';
import { byteHash } from './byteHash';
import { encodeForDevice, energyLostToSize, targetFrameCount, targetFrameSize } from './deviceConversion';
import { checkCompatibility, detectFrameSize, readTableFileInfo, type CompatibilityCheck } from './deviceFiles';
import { getDeviceProfile, type DeviceProfile } from './deviceProfiles';

/** What converting one source file writes, remembered for the run while the source's bytes stay the same. */
export interface Conversion {
  sourceHash: string;
  /** Undefined when the source can't be converted; `error` then says why. */
  written?: { path: string; length: number; hash: string };
  /** What rewriting the source in place loses for good, each said of the file ("keeps 256 of its 300 frames"). */
  losses?: string[];
  error?: string;
}

export type DeviceWorkRequest =
  /** A scanned file: its check, and its conversion unless its bytes still hash to `knownHash`. */
  | { kind: 'scan'; bytes: Uint8Array; name: string; profileId: string; knownHash?: string }
  /**
   * The file a fix writes in place of the source; with `sourceHash`, nothing when the bytes no longer hash to
   * it: the user was told what converting them loses, not what converting other bytes would.
   */
  | { kind: 'convert'; bytes: Uint8Array; name: string; profileId: string; sourceHash?: string }
  | { kind: 'hash'; bytes: Uint8Array };

export type DeviceWorkAnswer =
  | { kind: 'scan'; sourceHash: string; check: CompatibilityCheck; conversion?: Conversion }
  | { kind: 'convert'; path: string; bytes: Uint8Array; clipped?: number }
  | { kind: 'convert'; changed: true }
  | { kind: 'hash'; hash: string };

/** Runs one piece of device work; throws what the decoder, the conversion or the encoder threw. */
export type DeviceWork = <R extends DeviceWorkRequest>(request: R) => Promise<Extract<DeviceWorkAnswer, { kind: R['kind'] }>>;

const isSurgeName = (name: string): boolean => name.toLowerCase().endsWith('.wt');

export const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

function profileFor(id: string): DeviceProfile {
  const profile = getDeviceProfile(id);
  if (!profile) throw new Error(`Unknown device profile ${id}`);
  return profile;
}

/**
 * The frames of a table file as the target cuts it. A WAV's frame size is the one it declares, else what
 * the target detects, else the target's default size when that divides the file, else the file is one
 * frame: the first accepted size that happens to divide the file (2 samples for Surge XT) would turn
 * an untagged file into hundreds of meaningless frames.
 */
export function rereadDeviceFile(bytes: Uint8Array, fileName: string, profile: DeviceProfile): Float32Array[] {
  return cutDeviceFile(bytes, fileName, profile).frames;
}

/** What cutting a file into frames made of it, beside the frames, that rewriting it can lose. */
interface CutFile {
  frames: Float32Array[];
  /** No frame size was found, so the whole file became one frame. */
  whole: boolean;
  /** Samples of a partial last frame, which are cut. */
  tail: number;
  /** The file's bits per sample (32 for any ".wt"). */
  bits: number;
  /** Its samples are floating point. */
  float: boolean;
  /** The file has channels that differ, which its frames hold mixed into one. */
  channelsDiffer: boolean;
}

/** As `rereadDeviceFile`, with what the cut and the decoder's mix-down left behind. */
function cutDeviceFile(bytes: Uint8Array, fileName: string, profile: DeviceProfile): CutFile {
  if (isSurgeName(fileName)) {
    const record = decodeSurgeFile(bytes);
    const size = record.frameSizeHint;
    if (!size) throw new Error(`${fileName} declares no frame size`);
    const tail = record.samples.length % size;
    const frames = splitFrames(record.samples.subarray(0, record.samples.length - tail), size);
    const bits = record.bitsPerSample;
    return { frames, whole: false, tail, bits, float: bits === 32, channelsDiffer: false };
  }
  const record = decodeWavFile(bytes);
  const samples = record.samples;
  if (samples.length === 0) throw new Error(`${fileName} holds no samples`);
  if (record.frameSizeHint === 0) throw new Error(`${fileName} declares a frame size of 0`);
  let size = record.frameSizeHint;
  let whole = false;
  if (size === undefined) {
    const info = readTableFileInfo(bytes, fileName);
    const detected = detectFrameSize(info, fileName, profile);
    if (detected === 0) throw new Error(`${fileName} names a frame size of 0`);
    whole = detected === null && samples.length % profile.defaultFrameSize !== 0;
    size = detected ?? (whole ? samples.length : profile.defaultFrameSize);
  }
  if (size > samples.length) throw new Error(`${fileName} is shorter than one frame of ${size} samples`);
  const tail = samples.length % size;
  const frames = splitFrames(samples.subarray(0, samples.length - tail), size);
  const bits = record.bitsPerSample;
  return { frames, whole, tail, bits, float: bits === 64 || isFloatWav(bytes), channelsDiffer: record.channelsDiffer };
}

/** Whether a WAV's "fmt " chunk declares IEEE float samples, directly or as the sub-format of an extensible one. */
function isFloatWav(bytes: Uint8Array): boolean {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const id = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = view.getUint32(at + 4, true);
    if (id(at) === 'fmt ' && at + 10 <= bytes.length) {
      const format = view.getUint16(at + 8, true);
      if (format === 0xfffe && at + 34 <= bytes.length) return view.getUint16(at + 32, true) === 3;
      return format === 3;
    }
    // Chunks are padded to an even length.
    at += 8 + size + (size % 2);
  }
  return false;
}

/** A sample depth as the program's texts name it: "16-bit", "32-bit float". */
const depth = (bits: number, float: boolean) => (float ? `${bits}-bit float` : `${bits}-bit`);

/**
 * How much of the frames' energy a smaller frame may drop unasked: −90 dB, the size of what a cut from 24 to
 * 16 bits drops (about −98 dB of full scale), which is asked about too.
 */
const traceOfEnergy = 1e-9;

/**
 * The name a conversion of `source` is written under. One that differs from the source's only in letter case
 * is the source's own name: on a FAT or exFAT card, and on the usual macOS and Windows disks, it is the same
 * file, and which storage ignores case can't be told from here, so it rewrites the source and nothing else.
 */
export function conversionName(converted: string, source: string): string {
  return converted.toLowerCase() === source.toLowerCase() ? source : converted;
}

/** The source's frames in the target's format, under the name it is written as. */
function convert(bytes: Uint8Array, name: string, profile: DeviceProfile) {
  const cut = cutDeviceFile(bytes, name, profile);
  const [file] = encodeForDevice(cut.frames, stripExtension(name), profile);
  return { cut, file: { ...file, path: conversionName(file.path, name) } };
}

function conversionOf(bytes: Uint8Array, name: string, profile: DeviceProfile, sourceHash: string): Conversion {
  const conversion: Conversion = { sourceHash };
  try {
    const { cut, file } = convert(bytes, name, profile);
    const { frames, tail, bits } = cut;
    conversion.written = { path: file.path, length: file.bytes.length, hash: byteHash(file.bytes) };
    const kept = targetFrameCount(frames.length, profile);
    const losses: string[] = [];
    if (cut.whole) losses.push('becomes 1 frame');
    else if (kept < frames.length) losses.push(`keeps ${kept} of its ${frames.length} frames`);
    // Dropped frames come off the end, so the cut tail is lost whether or not any frame is.
    if (tail > 0) losses.push(`loses its last ${tail} samples`);
    // A file of no frame size it can find is cut up afresh, which "becomes 1 frame" says already.
    const size = frames[0].length;
    const newSize = targetFrameSize(size, profile);
    if (!cut.whole && newSize < size && energyLostToSize(frames, newSize) > traceOfEnergy) {
      losses.push(`goes from ${size}- to ${newSize}-sample frames (harmonics above ${Math.floor(newSize / 2)} are lost)`);
    }
    // Channels that are alike lose nothing by being mixed; ones that differ can't be had back from the mix.
    if (cut.channelsDiffer) losses.push('is mixed down to one channel');
    // The targets write 32 bits as float.
    if (file.bits !== undefined && file.bits < bits)
      losses.push(`goes from ${depth(bits, cut.float)} to ${depth(file.bits, file.bits === 32)}`);
    if (file.clipped) losses.push(`is clipped at full scale (${file.clipped} samples)`);
    if (losses.length > 0) conversion.losses = losses;
  } catch (error) {
    conversion.error = messageOf(error);
  }
  return conversion;
}

export function runDeviceWork(request: DeviceWorkRequest): DeviceWorkAnswer {
  switch (request.kind) {
    case 'hash':
      return { kind: 'hash', hash: byteHash(request.bytes) };
    case 'convert': {
      if (request.sourceHash !== undefined && byteHash(request.bytes) !== request.sourceHash)
        return { kind: 'convert', changed: true };
      const { file } = convert(request.bytes, request.name, profileFor(request.profileId));
      return { kind: 'convert', path: file.path, bytes: file.bytes, clipped: file.clipped };
    }
    case 'scan': {
      const { bytes, name } = request;
      const profile = profileFor(request.profileId);
      const sourceHash = byteHash(bytes);
      let check: CompatibilityCheck;
      try {
        check = checkCompatibility(readTableFileInfo(bytes, name), name, profile);
      } catch (error) {
        return { kind: 'scan', sourceHash, check: { status: 'invalid', issues: [messageOf(error)] } };
      }
      const wanted = check.status === 'convert' && profile.format !== 'z-files' && sourceHash !== request.knownHash;
      return { kind: 'scan', sourceHash, check, conversion: wanted ? conversionOf(bytes, name, profile, sourceHash) : undefined };
    }
  }
}

/** The work done on the calling thread, for tests and for pages without workers. */
export const deviceWorkHere: DeviceWork = async (request) => runDeviceWork(request) as never;
