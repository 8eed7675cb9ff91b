// The heavy part of reading a linked folder's files and of rewriting one: decoding, cutting into frames as
// the target would, converting and encoding. Pure, so that the device worker runs it off the page's thread
// and the tests run it in place.
import { decodeSurgeFile, decodeWavFile, splitFrames } from '../dsp/dsp';
import { stripExtension } from '../platform/pathNames';
import { byteHash } from './byteHash';
import { encodeForDevice, targetFrameCount } from './deviceConversion';
import { checkCompatibility, detectFrameSize, readTableFileInfo, type CompatibilityCheck } from './deviceFiles';
import { getDeviceProfile, type DeviceProfile } from './deviceProfiles';

/** What converting one source file writes, remembered for the run while the source's bytes stay the same. */
export interface Conversion {
  sourceHash: string;
  /** Undefined when the source can't be converted; `error` then says why. */
  written?: { path: string; length: number; hash: string };
  /** What rewriting the source in place loses for good ("big.wav keeps 256 of its 300 frames"). */
  loss?: string;
  error?: string;
}

export type DeviceWorkRequest =
  /** A scanned file: its check, and its conversion unless its bytes still hash to `knownHash`. */
  | { kind: 'scan'; bytes: Uint8Array; name: string; profileId: string; knownHash?: string }
  /** The file a fix writes in place of the source. */
  | { kind: 'convert'; bytes: Uint8Array; name: string; profileId: string }
  | { kind: 'hash'; bytes: Uint8Array };

export type DeviceWorkAnswer =
  | { kind: 'scan'; sourceHash: string; check: CompatibilityCheck; conversion?: Conversion }
  | { kind: 'convert'; path: string; bytes: Uint8Array; clipped?: number }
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
    return { frames, whole: false, tail, bits: record.bitsPerSample, channelsDiffer: false };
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
  return { frames, whole, tail, bits: record.bitsPerSample, channelsDiffer: record.channelsDiffer };
}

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
    if (cut.whole) losses.push(`${name} becomes 1 frame`);
    else if (kept < frames.length) losses.push(`${name} keeps ${kept} of its ${frames.length} frames`);
    // Dropped frames come off the end, so the cut tail is lost whether or not any frame is.
    if (tail > 0) losses.push(`${name} loses its last ${tail} samples`);
    // Channels that are alike lose nothing by being mixed; ones that differ can't be had back from the mix.
    if (cut.channelsDiffer) losses.push(`${name} is mixed down to one channel`);
    if (file.bits !== undefined && file.bits < bits) losses.push(`${name} goes from ${bits}-bit to ${file.bits}-bit`);
    if (file.clipped) losses.push(`${name} is clipped at full scale (${file.clipped} samples)`);
    if (losses.length > 0) conversion.loss = losses.join('; ');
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
