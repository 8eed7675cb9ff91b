// What a target would make of an existing file: its frame size and whether it reads it as it is.
import { decodeSurgeFile, decodeWavFile } from '../dsp/dsp';
import { fileExtension, stripExtension } from '../platform/pathNames';
import type { DeviceProfile } from './deviceProfiles';
import { isPackedSphere, SphereTransfer } from './sphere';

export interface TableFileInfo {
  /** Samples in the decoded file, all channels mixed to one. */
  length: number;
  /** The frame size the file declares, or null. */
  frameSize: number | null;
  surgeFrameSize: number | null;
  bits: number;
  sampleRate: number;
  channels: number;
  /** The samples are a packed SWN sphere: 27 waves, each repeated 8 times. */
  packedSphere?: boolean;
}

export type CompatibilityStatus = 'valid' | 'convert' | 'invalid';

export interface CompatibilityCheck {
  status: CompatibilityStatus;
  issues: string[];
}

const isSurgeName = (fileName: string): boolean => fileName.toLowerCase().endsWith('.wt');

/** Reads the facts the targets' rules need; a decoding failure is thrown with the decoder's text. */
export function readTableFileInfo(bytes: Uint8Array, fileName: string): TableFileInfo {
  if (isSurgeName(fileName)) {
    const record = decodeSurgeFile(bytes);
    const size = record.frameSizeHint ?? null;
    return { length: record.samples.length, frameSize: size, surgeFrameSize: size, bits: 32, sampleRate: 44100, channels: 1 };
  }
  const record = decodeWavFile(bytes);
  return {
    length: record.samples.length,
    frameSize: record.frameSizeHint ?? null,
    surgeFrameSize: record.surgeFrameSize ?? null,
    bits: record.bitsPerSample,
    sampleRate: record.sampleRate,
    channels: record.channels,
    packedSphere: isPackedSphere(record.samples),
  };
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The digits after the profile's size suffix at the end of a name, or null. */
export function suffixDigits(name: string, suffix: string): string | null {
  const match = new RegExp(`${escapeRegExp(suffix)}(\\d+)$`, 'i').exec(name);
  return match ? match[1] : null;
}

/** The frame size the target would read the file with, or null. */
export function detectFrameSize(info: TableFileInfo, fileName: string, profile: DeviceProfile): number | null {
  for (const rule of profile.detect) {
    switch (rule) {
      case 'tag':
        if (info.frameSize) return info.frameSize;
        break;
      case 'srge':
        if (info.surgeFrameSize) return info.surgeFrameSize;
        break;
      case 'suffix': {
        const digits = profile.sizeSuffix === undefined ? null : suffixDigits(stripExtension(fileName), profile.sizeSuffix);
        if (digits !== null) return Number(digits);
        break;
      }
      case 'len2048':
        if (info.length > 0 && info.length % 2048 === 0) return 2048;
        break;
      case 'bits': {
        const sizes = Object.keys(profile.bitsBySize ?? {})
          .map(Number)
          .sort((a, b) => a - b);
        const size = sizes.find((s) => profile.bitsBySize?.[s] === info.bits);
        if (size !== undefined) return size;
        break;
      }
    }
  }
  if (isSurgeName(fileName) && info.frameSize) return info.frameSize;
  return profile.fallbackFrameSize ?? null;
}

/** Whether the target reads the file unchanged, needs it rewritten, or doesn't read it at all. */
export function checkCompatibility(info: TableFileInfo, fileName: string, profile: DeviceProfile): CompatibilityCheck {
  const check: CompatibilityCheck = { status: 'valid', issues: [] };
  const add = (issue: string) => {
    check.issues.push(issue);
    if (check.status === 'valid') check.status = 'convert';
  };
  const name = profile.name;
  const surge = isSurgeName(fileName);

  if (!profile.extensions.includes(fileExtension(fileName))) {
    check.issues.push(`${name} reads ${profile.extensions.map((e) => `.${e}`).join('/')} files`);
    check.status = 'invalid';
  }

  const size = detectFrameSize(info, fileName, profile);
  if (size === null) {
    add(`${name} won’t detect the frame size`);
  } else {
    if (info.frameSize && size !== info.frameSize) {
      add(`${name} reads it as ${size}-sample frames, not ${info.frameSize}`);
    }
    if (!profile.frameSizes.includes(size)) add(`frame size ${size} isn’t supported`);
    // A suffix such as "-0" can name a size of 0: nothing can be counted in 0-sample frames.
    if (size > 0) {
      // The SWN reads a packed sphere's eight copies of each wave as that one wave.
      const sphere = profile.format === 'swn-sphere' && info.packedSphere === true && size === SphereTransfer.waveLength;
      const n = sphere ? SphereTransfer.waves : Math.floor(info.length / size);
      if (profile.maxFrames !== undefined && n > profile.maxFrames) add(`${n} frames (max ${profile.maxFrames})`);
      if (profile.minFrames !== undefined && n < profile.minFrames) {
        add(`${n} ${n === 1 ? 'frame' : 'frames'} (needs at least ${profile.minFrames})`);
      }
      if (profile.frameCounts && !profile.frameCounts.includes(n)) {
        add(`${n} frames (needs exactly ${profile.frameCounts.join(' or ')})`);
      }
      if (info.length % size !== 0) add(`length isn’t a whole number of ${size}-sample frames`);
    }
    const wanted = profile.bitsBySize?.[size];
    if (!surge && wanted !== undefined && info.bits !== wanted) {
      add(`${info.bits}-bit (${size}-sample frames need ${wanted === 32 ? '32-bit float' : `${wanted}-bit`})`);
    }
  }

  if (!surge && profile.bitDepths && !profile.bitDepths.includes(info.bits)) {
    add(`${info.bits}-bit (needs ${profile.bitDepths.join('/')}-bit)`);
  }
  if (profile.sampleRates && !profile.sampleRates.includes(info.sampleRate)) add(`${info.sampleRate} Hz`);
  if (profile.channels === 1 && info.channels !== 1) add('stereo');
  return check;
}
