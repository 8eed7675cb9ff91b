// Wavetable and audio files built byte by byte for the import tests, so each shows exactly one feature.
import { clamp } from '../platform/clamp';

const ascii = (text: string): number[] => [...text].map((c) => c.charCodeAt(0));
const u16 = (v: number): number[] => [v & 0xff, (v >>> 8) & 0xff];
const u32 = (v: number): number[] => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];

export interface Chunk {
  id: string;
  body: Uint8Array | number[];
  /** The size the header states; the body's length when absent. */
  statedSize?: number;
}

/** A RIFF/WAVE file of the chunks in order, each padded to an even length. */
export function riffWave(chunks: readonly Chunk[]): Uint8Array {
  const parts: Uint8Array[] = [];
  for (const { id, body, statedSize } of chunks) {
    parts.push(new Uint8Array([...ascii(id), ...u32(statedSize ?? body.length)]), Uint8Array.from(body));
    if (body.length % 2 === 1) parts.push(new Uint8Array(1));
  }
  const size = 4 + parts.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(8 + size);
  out.set([...ascii('RIFF'), ...u32(size), ...ascii('WAVE')]);
  let at = 12;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

export function fmtChunk(tag: number, channels: number, sampleRate: number, bits: number): Chunk {
  const block = (channels * bits) / 8;
  return {
    id: 'fmt ',
    body: [...u16(tag), ...u16(channels), ...u32(sampleRate), ...u32(sampleRate * block), ...u16(block), ...u16(bits)],
  };
}

export const floatData = (samples: ArrayLike<number>): Chunk => ({
  id: 'data',
  body: new Uint8Array(Float32Array.from(samples).buffer),
});

/** The 38-byte text other programs write, with the frame size as four digits. */
export const clmChunk = (frameSize: number): Chunk => ({
  id: 'clm ',
  body: ascii(`<!>${String(frameSize).padStart(4, '0')} 10000000 wavetable (Lumatrope)`),
});

export const srgeChunk = (frameSize: number): Chunk => ({ id: 'srge', body: [...u32(1), ...u32(frameSize)] });

export const wt3dChunk = (frameSize: number, cols: number, rows: number, layers: number): Chunk => ({
  id: 'wt3d',
  body: [1, frameSize, cols, rows, layers, 0, 0].flatMap(u32),
});

/** A mono 32-bit float WAV of the samples, with any extra chunks ahead of the data. */
export function floatWav(samples: ArrayLike<number>, extra: readonly Chunk[] = [], sampleRate = 44100): Uint8Array {
  return riffWave([fmtChunk(3, 1, sampleRate, 32), ...extra, floatData(samples)]);
}

/** A Surge ".wt" file of float frames (or, with flags, whatever the header claims). */
/**
 * A WAV of equally long channels, interleaved: 16- or 24-bit PCM at the readers' full scale, or 32-bit float;
 * extra chunks go ahead of the data.
 */
export function interleavedWav(channels: readonly ArrayLike<number>[], bits: 16 | 24 | 32, extra: readonly Chunk[] = []): Uint8Array {
  const bytes = bits / 8;
  const body = new Uint8Array(channels.length * channels[0].length * bytes);
  const view = new DataView(body.buffer);
  let at = 0;
  for (let i = 0; i < channels[0].length; i++) {
    for (const channel of channels) {
      const x = channel[i];
      if (bits === 32) {
        view.setFloat32(at, x, true);
      } else {
        const full = bits === 16 ? 32768 : 8388608;
        const v = clamp(Math.round(x * full), -full, full - 1);
        for (let b = 0; b < bytes; b++) body[at + b] = (v >> (8 * b)) & 0xff;
      }
      at += bytes;
    }
  }
  return riffWave([fmtChunk(bits === 32 ? 3 : 1, channels.length, 44100, bits), ...extra, { id: 'data', body }]);
}

export function surgeFile(frameSize: number, frameCount: number, samples: ArrayLike<number>, flags = 0): Uint8Array {
  const data = new Uint8Array(Float32Array.from(samples).buffer);
  const out = new Uint8Array(12 + data.length);
  out.set([...ascii('vawt'), ...u32(frameSize), ...u16(frameCount), ...u16(flags)]);
  out.set(data, 12);
  return out;
}

/** The G.711 µ-law code of a linear sample in −1..1: a WAV encoding the module does not read. */
function muLaw(x: number): number {
  const bias = 0x84;
  let pcm = clamp(Math.round(x * 32767), -32635, 32635);
  const sign = pcm < 0 ? 0x80 : 0;
  if (pcm < 0) pcm = -pcm;
  pcm += bias;
  let exponent = 7;
  for (let mask = 0x4000; (pcm & mask) === 0 && exponent > 0; mask >>= 1) exponent--;
  const mantissa = (pcm >> (exponent + 3)) & 0x0f;
  return ~(sign | (exponent << 4) | mantissa) & 0xff;
}

/** An 8-bit µ-law WAV (format tag 7), which the web view's decoder reads and the module refuses. */
export function muLawWav(samples: ArrayLike<number>, sampleRate: number, channels = 1): Uint8Array {
  const codes = Array.from(samples, muLaw);
  return riffWave([fmtChunk(7, channels, sampleRate, 8), { id: 'data', body: codes }]);
}

/** Frames whose every sample is the frame's number plus an offset: a constant survives resampling. */
export const levelFrames = (count: number, size: number, offset = 0): Float32Array[] =>
  Array.from({ length: count }, (_, k) => new Float32Array(size).fill((offset + k) / 1000));

export const flat = (frames: readonly Float32Array[]): number[] => frames.flatMap((f) => Array.from(f));
