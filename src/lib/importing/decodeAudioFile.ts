// Recordings from files: the DSP module's WAV reader first, then the web view's own audio decoder.
import { decodeWavFile } from '../dsp/dsp';
import type { TableShape } from '../document/tableShape';

/** One channel of audio from a file, with the wavetable hints a WAV file may carry. */
export interface DecodedRecording {
  sampleRate: number;
  /** Every channel of the file averaged into one. */
  samples: Float32Array;
  /** Only from the module's WAV reader, when the file declares a frame size. */
  frameSizeHint?: number;
  /** Only from the module's WAV reader, when the file's "wt3d" chunk fits its samples. */
  grid?: TableShape;
}

/** The web view's decoder delivers every file at its context's rate. */
export const webViewDecodeRate = 44100;

export const undecodableMessage = (name: string): string => `“${name}” isn’t an audio format this system can decode.`;

const wavName = /\.wave?$/i;

function fromWavReader(bytes: Uint8Array): DecodedRecording | undefined {
  try {
    const record = decodeWavFile(bytes);
    const recording: DecodedRecording = { sampleRate: record.sampleRate, samples: record.samples };
    if (record.frameSizeHint !== undefined) recording.frameSizeHint = record.frameSizeHint;
    if (record.grid) recording.grid = record.grid;
    return recording;
  } catch {
    // Files the module refuses (unusual encodings among them) get the web view's decoder instead.
    return undefined;
  }
}

async function fromWebView(bytes: Uint8Array, name: string): Promise<DecodedRecording> {
  let buffer: AudioBuffer;
  try {
    if (typeof globalThis.OfflineAudioContext !== 'function') throw new Error('no audio decoder');
    const context = new OfflineAudioContext(1, 1, webViewDecodeRate);
    // The decoder takes the buffer over (detaches it); the caller's bytes stay theirs.
    buffer = await context.decodeAudioData(bytes.slice().buffer);
  } catch {
    throw new Error(undecodableMessage(name));
  }
  return { sampleRate: buffer.sampleRate, samples: mixToMono(buffer) };
}

/** Σ over channels of value ÷ channel count, per sample; a mono buffer's own channel is used as it is. */
function mixToMono(buffer: AudioBuffer): Float32Array {
  const count = buffer.numberOfChannels;
  if (count === 1) return buffer.getChannelData(0);
  const mono = new Float32Array(buffer.length);
  for (let c = 0; c < count; c++) {
    const channel = buffer.getChannelData(c);
    for (let i = 0; i < mono.length; i++) mono[i] += channel[i] / count;
  }
  return mono;
}

/**
 * The file's audio as one channel. A WAV name goes to the module's reader first; whatever it refuses,
 * and every other name, goes to the web view's decoder. A file that yields no samples is refused too:
 * nothing downstream can make a table, a frame or a Sample dialog of silence of no length.
 */
export async function decodeAudioFile(bytes: Uint8Array, name: string): Promise<DecodedRecording> {
  const recording = (wavName.test(name) ? fromWavReader(bytes) : undefined) ?? (await fromWebView(bytes, name));
  if (recording.samples.length === 0) throw new Error(`“${name}” holds no audio.`);
  return recording;
}
