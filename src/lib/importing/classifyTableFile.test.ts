// Telling tables from recordings by their chunks, headers and lengths, through the real module.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { packSphere } from '../devices/sphere';
import { classifyTableFile, isPendingSample, type ImportedTable } from './classifyTableFile';
import { undecodableMessage } from './decodeAudioFile';
import { clmChunk, flat, floatWav, levelFrames, riffWave, fmtChunk, srgeChunk, surgeFile, wt3dChunk } from './testFiles';

beforeAll(() => dspReady());

async function tableOf(bytes: Uint8Array, name: string): Promise<ImportedTable> {
  const result = await classifyTableFile(bytes, name);
  if (isPendingSample(result)) throw new Error(`${name} came back as a recording`);
  return result;
}

/** 27 waves of 512 samples, each a different harmonic, so their order shows. */
const sphereWaves = (): Float32Array[] =>
  Array.from({ length: 27 }, (_, k) => Float32Array.from({ length: 512 }, (_, t) => Math.sin((2 * Math.PI * (k + 1) * t) / 512)));

describe('classifyTableFile: tables', () => {
  it('loads a "wt3d" WAV of 8 × 8 × 2 as a volume, frames in stored order', async () => {
    const frames = levelFrames(128, 64);
    const table = await tableOf(floatWav(flat(frames), [wt3dChunk(64, 8, 8, 2), clmChunk(32)]), 'Volume.wav');
    expect(table.rows).toBe(8);
    expect(table.layers).toBe(2);
    expect(table.frames).toEqual(frames);
  });

  it('loads the same samples with only a "clm " chunk as one row, dropping the partial last frame', async () => {
    const frames = levelFrames(128, 64);
    const samples = [...flat(frames), 0.5, 0.5, 0.5];
    const table = await tableOf(floatWav(samples, [clmChunk(64)]), 'Row.wav');
    expect(table.rows ?? 1).toBe(1);
    expect(table.layers ?? 1).toBe(1);
    expect(table.frames).toEqual(frames);
  });

  it.each([
    ['a "srge" chunk alone', [srgeChunk(256)], 256],
    ['"clm " before "srge": the first one', [clmChunk(128), srgeChunk(256)], 128],
    ['a "wt3d" chunk that does not cover the samples: the "clm " size', [wt3dChunk(64, 8, 8, 3), clmChunk(256)], 256],
  ])('takes the frame size from %s', async (_, chunks, size) => {
    const table = await tableOf(floatWav(flat(levelFrames(8, 256)), chunks), 'tagged.wav');
    expect(table.frames.map((f) => f.length)).toEqual(new Array(2048 / size).fill(size));
    expect(table.rows).toBeUndefined();
  });

  it('loads a Surge file by its header, whatever the case of its extension', async () => {
    const frames = levelFrames(3, 16);
    const table = await tableOf(surgeFile(16, 3, flat(frames)), 'Pad.WT');
    expect(table).toEqual({ frames });
  });

  it('loads an untagged WAV of 27 × 512 samples as a 3 × 3 × 3 sphere', async () => {
    const waves = sphereWaves();
    const table = await tableOf(floatWav(flat(waves)), 'sphere.wav');
    expect(table).toEqual({ frames: waves, rows: 3, layers: 3 });
  });

  it('loads an untagged recording of a packed sphere whose eight copies agree as the volume it was sent from', async () => {
    const waves = sphereWaves();
    const table = await tableOf(floatWav(packSphere(waves, true)), 'Recorded sphere.wav');
    expect(table.rows).toBe(3);
    expect(table.layers).toBe(3);
    expect(table.frames).toEqual(waves);
  });
});

describe('classifyTableFile: recordings', () => {
  it('keeps a packed sphere whose copies disagree as a recording for the Sample dialog', async () => {
    const samples = packSphere(sphereWaves());
    // The last copy of the middle wave drifts: far more than the test's 1e-4 energy ratio allows.
    for (let i = 0; i < 512; i++) samples[13 * 4096 + 7 * 512 + i] *= 0.5;
    const result = await classifyTableFile(floatWav(samples, [], 48000), 'Take 3.final.wav');
    if (!isPendingSample(result)) throw new Error('the recording came back as a table');
    expect([result.name, result.sampleRate]).toEqual(['Take 3.final', 48000]);
    // Compared byte for byte: a deep comparison of 110,592 numbers is slow enough to time out on a busy machine.
    expect(
      Buffer.from(result.samples.buffer, result.samples.byteOffset, result.samples.byteLength).equals(Buffer.from(samples.buffer)),
    ).toBe(true);
  });

  it('keeps an untagged recording of any other length as a recording', async () => {
    const samples = Float32Array.from({ length: 1000 }, (_, i) => Math.sin(i / 10));
    expect(await classifyTableFile(floatWav(samples), 'voice.wav')).toEqual({ name: 'voice', sampleRate: 44100, samples });
  });
});

describe('classifyTableFile: bad files', () => {
  it.each([
    ['an empty file', 'empty.wav', new Uint8Array(0), undecodableMessage('empty.wav')],
    [
      'an image named .wav',
      'photo.wav',
      new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70, 73, 70, 0, 1]),
      undecodableMessage('photo.wav'),
    ],
    ['a WAV cut inside its "fmt " chunk', 'cut.wav', floatWav([1, 2, 3]).slice(0, 28), undecodableMessage('cut.wav')],
    ['a WAV named .wt', 'table.wt', floatWav([0, 1]), 'invalid format: not a Surge .wt file'],
    ['a Surge file cut short', 'cut.wt', surgeFile(16, 3, new Float32Array(40)), 'invalid format: Surge .wt data is truncated'],
    [
      'a Surge header claiming 65,535 frames of 4096',
      'huge.wt',
      surgeFile(4096, 65535, new Float32Array(16)),
      'invalid format: Surge .wt data is truncated',
    ],
    ['a Surge sample', 'sample.wt', surgeFile(16, 1, new Float32Array(16), 1), 'unsupported: Surge .wt sample (not a wavetable)'],
    ['a Surge file of frame size 0', 'zero.wt', surgeFile(0, 1, []), 'invalid argument: frame size must be > 0'],
    ['a Surge file of no frames', 'none.wt', surgeFile(256, 0, []), '“none.wt” holds no frames.'],
    [
      'a tagged WAV shorter than one frame',
      'short.wav',
      floatWav(new Float32Array(100), [clmChunk(2048)]),
      '“short.wav” is shorter than one frame of 2048 samples.',
    ],
    ['a WAV of no samples', 'silent.wav', floatWav([]), '“silent.wav” holds no audio.'],
  ])('refuses %s', async (_, name, bytes, message) => {
    await expect(classifyTableFile(bytes, name)).rejects.toThrow(message);
  });

  it('reads the samples a "data" chunk claiming 4 GB really holds', async () => {
    const frames = levelFrames(4, 64);
    const bytes = riffWave([
      fmtChunk(3, 1, 44100, 32),
      clmChunk(64),
      { id: 'data', body: new Uint8Array(Float32Array.from(flat(frames)).buffer), statedSize: 0xfffffff0 },
    ]);
    expect(await tableOf(bytes, 'long header.wav')).toEqual({ frames });
  });
});
