// Decoding recordings: the module's WAV reader first, the web view's decoder (stood in for here) after it.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { decodeAudioFile, undecodableMessage } from './decodeAudioFile';
import { clmChunk, floatWav, fmtChunk, muLawWav, riffWave, wt3dChunk } from './testFiles';

beforeAll(() => dspReady());

interface FakeBuffer {
  sampleRate: number;
  numberOfChannels: number;
  length: number;
  getChannelData(c: number): Float32Array;
}

/** What the stand-in decoder saw: its context's arguments and the bytes it was handed. */
const seen: { args: number[]; bytes: Uint8Array[] } = { args: [], bytes: [] };
const original = globalThis.OfflineAudioContext;

/** Installs a decoder that answers `channels` or refuses with null, as the web view's does. */
function standInDecoder(channels: Float32Array[] | null): void {
  class StandIn {
    constructor(...args: number[]) {
      seen.args = args;
    }
    async decodeAudioData(buffer: ArrayBuffer): Promise<FakeBuffer> {
      seen.bytes.push(new Uint8Array(buffer));
      if (!channels) throw new DOMException('Unable to decode audio data', 'EncodingError');
      return {
        sampleRate: 44100,
        numberOfChannels: channels.length,
        length: channels[0].length,
        getChannelData: (c) => channels[c],
      };
    }
  }
  globalThis.OfflineAudioContext = StandIn as unknown as typeof OfflineAudioContext;
}

afterEach(() => {
  globalThis.OfflineAudioContext = original;
  seen.args = [];
  seen.bytes = [];
});

const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => i / n);

describe('decodeAudioFile', () => {
  it('reads a WAV with the module, keeping its rate, frame size and shape', async () => {
    standInDecoder(null);
    const samples = ramp(4 * 64);
    const bytes = floatWav(samples, [clmChunk(64), wt3dChunk(64, 2, 2, 1)], 48000);
    const recording = await decodeAudioFile(bytes, 'Shape.WAVE');
    expect(recording).toEqual({ sampleRate: 48000, samples, frameSizeHint: 64, grid: { cols: 2, rows: 2, layers: 1 } });
    expect(seen.bytes).toEqual([]);
  });

  it('gives plain audio no frame size and no shape', async () => {
    const recording = await decodeAudioFile(floatWav(ramp(100)), 'plain.wav');
    expect(Object.keys(recording).sort()).toEqual(['sampleRate', 'samples']);
  });

  it('hands a WAV the module refuses to the web view, mixed to mono at its rate', async () => {
    const left = Float32Array.from([0.5, 1, -1, 0.25]);
    const right = Float32Array.from([0.5, 0, 1, -0.75]);
    standInDecoder([left, right]);
    const bytes = muLawWav([0, 0.5, -0.5, 1], 8000, 2);
    const recording = await decodeAudioFile(bytes, 'phone.wav');
    expect(recording.sampleRate).toBe(44100);
    expect(Array.from(recording.samples)).toEqual([0.5, 0.5, 0, -0.25]);
    expect(recording.frameSizeHint).toBeUndefined();
    expect(seen.args).toEqual([1, 1, 44100]);
    // The decoder got a copy: the caller's bytes are whole and the same after the decoder took its own.
    expect(seen.bytes[0]).toEqual(bytes);
    expect(seen.bytes[0].buffer).not.toBe(bytes.buffer);
  });

  it('sends every other name straight to the web view, even when the bytes are a WAV', async () => {
    standInDecoder([Float32Array.from([0.25, 0.5])]);
    const recording = await decodeAudioFile(floatWav(ramp(8), [clmChunk(4)]), 'loop.aiff');
    expect(recording).toEqual({ sampleRate: 44100, samples: Float32Array.from([0.25, 0.5]) });
  });

  it.each([
    ['an image named .wav', 'photo.wav', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13])],
    ['a WAV cut inside its header', 'cut.wav', floatWav(ramp(16)).slice(0, 30)],
    ['a "fmt " chunk claiming 4 GB', 'huge.wav', riffWave([{ ...fmtChunk(3, 1, 44100, 32), statedSize: 0xffffffff }])],
    ['an MP3 the web view refuses', 'song.mp3', new Uint8Array([0xff, 0xfb, 0x90, 0x64])],
  ])('refuses %s when the web view cannot read it either', async (_, name, bytes) => {
    standInDecoder(null);
    await expect(decodeAudioFile(bytes, name)).rejects.toThrow(undecodableMessage(name));
  });

  it('names the file in the refusal with typographic quotes, also where there is no web view decoder', async () => {
    await expect(decodeAudioFile(new Uint8Array(12), 'x.wav')).rejects.toThrow(
      '“x.wav” isn’t an audio format this system can decode.',
    );
  });

  it('refuses a file that decodes to no samples', async () => {
    await expect(decodeAudioFile(floatWav([]), 'empty.wav')).rejects.toThrow('“empty.wav” holds no audio.');
  });
});
