// Whether a file is a table ready to load or a recording that still needs the Sample dialog.
import { decodeSurgeFile, splitFrames } from '../dsp/dsp';
import { SphereTransfer, unpackSphere } from '../devices/sphere';
import { stripExtension } from '../platform/pathNames';
import { decodeAudioFile } from './decodeAudioFile';

/** A table read from a file: at least one frame, all of one length, column fastest, then row, then layer. */
export interface ImportedTable {
  frames: Float32Array[];
  /** Absent means 1. */
  rows?: number;
  /** Absent means 1. */
  layers?: number;
}

/** A plain recording waiting for the Sample dialog. */
export interface PendingSample {
  /** The file name without its last extension. */
  name: string;
  sampleRate: number;
  /** One channel. */
  samples: Float32Array;
}

export const isPendingSample = (value: unknown): value is PendingSample =>
  typeof value === 'object' && value !== null && 'samples' in value && 'sampleRate' in value;

const surgeName = /\.wt$/i;

/** Why a table file of no whole frame is refused, by its name: a Surge file, or a tagged file under one frame. */
export const noFramesInFileMessage = (name: string, frameSize: number): string =>
  surgeName.test(name) ? `“${name}” holds no frames.` : `“${name}” is shorter than one frame of ${frameSize} samples.`;

// A table of no frames cannot be loaded or inserted, so such a file is refused here, by name.
function table(frames: Float32Array[], name: string, frameSize: number, shape: Omit<ImportedTable, 'frames'> = {}): ImportedTable {
  if (frames.length === 0) throw new Error(noFramesInFileMessage(name, frameSize));
  return { frames, ...shape };
}

/**
 * A Surge file, a WAV whose chunks give its shape or frame size, or an untagged sphere is a table; any
 * other recording comes back as a `PendingSample`. Throws what the decoders throw, and for a table file
 * that holds no whole frame.
 */
export async function classifyTableFile(bytes: Uint8Array, name: string): Promise<ImportedTable | PendingSample> {
  if (surgeName.test(name)) {
    const record = decodeSurgeFile(bytes);
    // The Surge reader always states the header's frame size, and refuses a size of 0.
    const frameSize = record.frameSizeHint ?? 0;
    return table(frameSize > 0 ? splitFrames(record.samples, frameSize) : [], name, frameSize);
  }
  const recording = await decodeAudioFile(bytes, name);
  const { samples, frameSizeHint, grid } = recording;
  if (grid && frameSizeHint !== undefined) {
    // The reader accepts a shape only when it covers the samples exactly, so the columns follow.
    return table(splitFrames(samples, frameSizeHint), name, frameSizeHint, { rows: grid.rows, layers: grid.layers });
  }
  if (frameSizeHint !== undefined) {
    // The whole frames from the start, a partial tail dropped: what slicing to fixed frames gives, without
    // a round trip of the whole recording through the module.
    return table(splitFrames(samples, frameSizeHint), name, frameSizeHint);
  }
  const sphere = unpackSphere(samples);
  if (sphere) {
    return { frames: sphere, rows: SphereTransfer.side, layers: SphereTransfer.side };
  }
  return { name: stripExtension(name), sampleRate: recording.sampleRate, samples };
}
