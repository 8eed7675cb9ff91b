// Recordings into tables through the real DSP module: the defaults a recording opens with, every method, the
// snapshot shape, brightness, drive and normalising, and each of the dialog's error texts.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady, extractCycles, frameMagnitudes, spectralSnapshots, splitFrames } from '../dsp/dsp';
import type { AxisSpec, Dims } from './axes';
import {
  buildSampleTable,
  defaultMethod,
  detectPitch,
  frameAtScan,
  guessFrameSize,
  isSampleError,
  methodsInUse,
  normalizeFrame,
  sampleInfoLine,
  shapeCaption,
  snapshotMarkers,
  usedAudio,
  usedParts,
  type SampleResult,
  type SampleSettings,
  type SampleTable,
} from './sampleToTable';
import { findSoundRegions, trimmedRange } from './soundRegions';

beforeAll(() => dspReady());

const rate = 44100;

/** A saw at `hz` of its first 12 harmonics: a clear pitch, and cheap enough for recordings of many seconds. */
function saw(hz: number, length: number): Float32Array {
  return Float32Array.from({ length }, (_, i) => {
    let x = 0;
    for (let k = 1; k <= 12; k++) x += Math.sin((2 * Math.PI * hz * k * i) / rate) / k;
    return 0.3 * x;
  });
}

/** White noise from a fixed seed (a 32-bit LCG), so a failure shows the same signal again. */
function noise(length: number, seed = 12345): Float32Array {
  let s = seed >>> 0;
  return Float32Array.from({ length }, () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return (s / 2 ** 32) * 2 - 1;
  });
}

const axes = (...specs: [string, number][]): AxisSpec[] => specs.map(([role, count]) => ({ role, count }));

function settings(over: Partial<SampleSettings> = {}): SampleSettings {
  return {
    method: 'cycles',
    dims: 1,
    axes: axes(['time', 8], ['time', 8], ['method', 2]),
    axisMethods: ['cycles', 'spectral'],
    darkestStep: 0.6,
    mostDrive: 0.6,
    pitchHz: 220,
    zeroCrossings: true,
    analysisWindow: 4096,
    maxHarmonics: 256,
    sliceMs: 20,
    fileFrameSize: 2048,
    outputFrameSize: 2048,
    normalize: false,
    ...over,
  };
}

function table(result: SampleResult): SampleTable {
  if (isSampleError(result)) throw new Error(`expected frames, got the error “${result.error}”`);
  return result;
}

const tone = saw(220, rate);

describe('the defaults a recording opens with', () => {
  it.each([
    [131072, 2048],
    [76800, 1024],
    [256 * 99, 256],
    [2048 * 300, 4096],
    [4096 * 300, undefined],
    [1000, undefined],
  ])('a recording of %i samples guesses the frame size %s', (length, size) => {
    expect(guessFrameSize(length)).toBe(size);
  });

  const click = new Float32Array(4000);
  click[2000] = 1;
  const pitched = saw(110, 600000);
  const rough = noise(600000);

  it.each([
    ['a 4,000-sample click', click, 'single'],
    ['64 frames of 2048', saw(110, 131072), 'frames'],
    ['a long pitched saw', pitched, 'cycles'],
    ['a long unpitched noise', rough, 'spectral'],
  ])('%s opens with %s', (_, samples, method) => {
    const regions = findSoundRegions(samples, rate);
    const used = usedAudio(samples, regions, trimmedRange(regions, samples.length, rate), true);
    expect(defaultMethod(samples.length, guessFrameSize(samples.length), detectPitch(used.samples, rate))).toBe(method);
  });

  it('detects the pitch of a saw to two decimals, and none in noise or silence', () => {
    const pitch = detectPitch(tone, rate);
    expect(pitch).toBeCloseTo(220, 0);
    expect(Math.round((pitch ?? 0) * 100)).toBe((pitch ?? 0) * 100);
    expect(detectPitch(noise(rate), rate)).toBeUndefined();
    expect(detectPitch(new Float32Array(rate), rate)).toBeUndefined();
  });
});

describe('the used audio', () => {
  const x = new Float32Array(rate);
  x.set(tone.subarray(0, 10000), 5000);
  x.set(tone.subarray(0, 10000), 30000);
  const regions = findSoundRegions(x, rate);
  const whole = { a: 0, b: 1 };

  it('skips the silent gaps inside the range, and only there', () => {
    const used = usedAudio(x, regions, whole, true);
    expect(used.parts).toHaveLength(2);
    expect(used.samples.length).toBe(used.parts.reduce((n, p) => n + p.end - p.start, 0));
    expect(usedParts(x.length, regions, whole, true)).toEqual(used.parts);
    expect(usedAudio(x, regions, whole, false).parts).toEqual([{ start: 0, end: x.length }]);
  });

  it('uses a range that lies wholly in silence as it is', () => {
    const quiet = { a: 20000 / rate, b: 28000 / rate };
    const used = usedAudio(x, regions, quiet, true);
    expect(used.parts).toEqual([{ start: 20000, end: 28000 }]);
    expect(usedParts(x.length, regions, quiet, true)).toEqual(used.parts);
    // The markers of the snapshots lie inside the range.
    const markers = snapshotMarkers(8, used.parts, x.length).map((m) => m * x.length);
    expect(markers).toHaveLength(8);
    expect(Math.min(...markers)).toBe(20000);
    expect(Math.max(...markers)).toBeCloseTo(27999, 6);
  });

  it('puts the snapshot markers evenly over the joined sound, mapped back to the recording', () => {
    const parts = [
      { start: 100, end: 200 },
      { start: 500, end: 600 },
    ];
    expect(snapshotMarkers(3, parts, 1000)).toEqual([0.1, 0.5, 0.599]);
    expect(snapshotMarkers(1, parts, 1000)).toEqual([0.5]);
    expect(snapshotMarkers(0, parts, 1000)).toEqual([]);
  });
});

describe('the snapshot methods', () => {
  it('reads two Time axes of 64 and 8 steps as 512 snapshots, row by row', () => {
    const s = settings({ dims: 2, axes: axes(['time', 64], ['time', 8], ['method', 2]) });
    const result = table(buildSampleTable(tone, rate, s));
    expect([result.frames.length, result.rows, result.layers]).toEqual([512, 8, 1]);
    const cycles = splitFrames(extractCycles(tone, rate / 220, 512, 2048, true), 2048);
    expect(result.frames[3 + 64 * 2]).toEqual(cycles[131]);
    expect(result.timeIndex?.[3 + 64 * 2]).toBe(131);
  });

  it('takes one layer from each method of a Method axis, the first from Pitched cycles', () => {
    const s = settings({ dims: 3, axes: axes(['time', 8], ['time', 2], ['method', 2]) });
    const result = table(buildSampleTable(tone, rate, s));
    expect([result.frames.length, result.rows, result.layers]).toEqual([32, 2, 2]);
    const cycles = splitFrames(extractCycles(tone, rate / 220, 16, 2048, true), 2048);
    const spectral = splitFrames(spectralSnapshots(tone, rate, 16, 2048, 220, 4096, 256), 2048);
    expect(result.frames.slice(0, 16)).toEqual(cycles);
    expect(result.frames.slice(16)).toEqual(spectral);
  });

  it('leaves the first Brightness step as it is and darkens the last to 24 harmonics', () => {
    const s = settings({ method: 'slices', dims: 2, axes: axes(['time', 2], ['brightness', 8], ['method', 2]) });
    const bright = table(buildSampleTable(tone, rate, settings({ method: 'slices', axes: axes(['time', 2]) })));
    const result = table(buildSampleTable(tone, rate, s));
    expect(result.frames.slice(0, 2)).toEqual(bright.frames);
    const last = frameMagnitudes(result.frames[15]);
    const before = frameMagnitudes(bright.frames[1]);
    // Harmonic 24 is kept, 25 and above are gone.
    expect(last[24]).toBeCloseTo(before[24], 4);
    expect(Math.max(...last.subarray(25))).toBeLessThan(1e-5);
    expect(Math.max(...before.subarray(25, 40))).toBeGreaterThan(1e-3);
  });

  it('drives the last Drive step to tanh(g·x) ÷ tanh(g)', () => {
    const s = settings({ method: 'slices', dims: 2, axes: axes(['time', 1], ['drive', 3], ['method', 2]), mostDrive: 0.5 });
    const result = table(buildSampleTable(tone, rate, s));
    const [clean, , driven] = result.frames;
    const g = 1 + 0.5 * 12;
    driven.forEach((y, j) => expect(y).toBeCloseTo(Math.tanh(g * clean[j]) / Math.tanh(g), 5));
    // The middle step, p = 0.5, is driven less.
    const g2 = 1 + 0.5 * 0.5 * 12;
    expect(result.frames[1][100]).toBeCloseTo(Math.tanh(g2 * clean[100]) / Math.tanh(g2), 5);
  });

  it('cuts raw slices of the slice length evenly from start to end, stretched and looped', () => {
    const ramp = Float32Array.from({ length: 10000 }, (_, i) => i / 10000);
    // 10 ms at 44.1 kHz: 441 samples; three slices start at 0, 4780 and 9559.
    const result = table(
      buildSampleTable(ramp, rate, settings({ method: 'slices', sliceMs: 10, axes: axes(['time', 3]), outputFrameSize: 256 })),
    );
    const starts = [0, 4780, 9559];
    result.frames.forEach((frame, k) => {
      // Away from the looped ends, sample j reads the slice at j ÷ 256 × 440.
      for (const j of [20, 128, 230]) expect(frame[j]).toBeCloseTo((starts[k] + (j / 256) * 440) / 10000, 5);
      expect(frame[0]).toBeCloseTo(frame[255], 6);
    });
  });

  it('normalises every frame of a snapshot table when asked', () => {
    const result = table(
      buildSampleTable(
        saw(220, rate).map((x) => 0.1 * x + 0.05),
        rate,
        settings({ normalize: true }),
      ),
    );
    for (const frame of result.frames) {
      const mean = frame.reduce((a, b) => a + b, 0) / frame.length;
      expect(Math.abs(mean)).toBeLessThan(1e-5);
      expect(Math.max(...frame.map(Math.abs))).toBeCloseTo(1, 5);
    }
  });
});

describe('the row methods', () => {
  it('squeezes the selection into one cycle with "single"', () => {
    const cycle = Float32Array.from({ length: 600 }, (_, i) => Math.sin((2 * Math.PI * i) / 600));
    const result = table(buildSampleTable(cycle, rate, settings({ method: 'single', outputFrameSize: 1024 })));
    expect(result.frames).toHaveLength(1);
    result.frames[0].forEach((y, j) => expect(y).toBeCloseTo(Math.sin((2 * Math.PI * j) / 1024), 4));
  });

  it('resamples each 600-sample frame of a wavetable file to the output size, and drops a partial tail', () => {
    const levels = [0.1, 0.2, 0.3, 0.4];
    const flat = new Float32Array(4 * 600 + 100);
    levels.forEach((v, f) => flat.fill(v, f * 600, (f + 1) * 600));
    const result = table(buildSampleTable(flat, rate, settings({ method: 'frames', fileFrameSize: 600, normalize: true })));
    expect(result.frames.map((f) => f.length)).toEqual([2048, 2048, 2048, 2048]);
    // A constant frame has nothing to normalise and keeps its level.
    expect(result.frames.map((f) => Math.round(f[1000] * 10) / 10)).toEqual(levels);
  });

  it('gives no frames, and no error, for a selection shorter than one frame in the file', () => {
    expect(buildSampleTable(new Float32Array(1000), rate, settings({ method: 'frames' }))).toEqual({ frames: [], rows: 1, layers: 1 });
  });
});

describe('the error results', () => {
  const grid = (dims: Dims, ...specs: [string, number][]) => ({ dims, axes: axes(...specs) });
  it.each<[string, Float32Array, Partial<SampleSettings>, string]>([
    [
      'a long single cycle',
      new Float32Array(70000),
      { method: 'single' },
      'The selection is too long to be one cycle — narrow it, or pick another method.',
    ],
    [
      'too many frames in the file',
      new Float32Array(1025 * 256),
      { method: 'frames', fileFrameSize: 256 },
      'That makes 1025 frames — try a larger frame size.',
    ],
    ['a grid of 64 × 32 steps', tone, grid(2, ['time', 64], ['time', 32]), 'That makes 2048 frames; use fewer steps (at most 1024).'],
    [
      'a Method axis with no method',
      tone,
      { ...grid(2, ['time', 4], ['method', 1]), axisMethods: [] },
      'Choose at least one method for the Method axis.',
    ],
    ['cycles without a pitch', tone, { pitchHz: 0 }, 'Enter the pitch of the audio.'],
    ['spectral without a pitch', tone, { method: 'spectral', pitchHz: -3 }, 'Enter a fundamental frequency.'],
    [
      'slices longer than the selection',
      new Float32Array(800),
      { method: 'slices', sliceMs: 20 },
      'The selection is shorter than one slice.',
    ],
    [
      'a selection shorter than one cycle',
      new Float32Array(100),
      { pitchHz: 50 },
      'invalid argument: audio is shorter than one cycle',
    ],
  ])('%s', (_, audio, over, message) => {
    expect(buildSampleTable(audio, rate, settings(over))).toEqual({ error: message });
  });
});

describe('methodsInUse', () => {
  it.each<[string, Partial<SampleSettings>, string[]]>([
    ['a snapshot method alone', { method: 'spectral' }, ['spectral']],
    ['an active Method axis', { method: 'slices', dims: 3, axisMethods: ['cycles', 'slices'] }, ['cycles', 'slices']],
    ['a Method axis left inactive', { method: 'slices', dims: 2 }, ['slices']],
    ['a row method', { method: 'frames', dims: 3 }, []],
  ])('%s', (_, over, methods) => {
    expect(methodsInUse(settings(over))).toEqual(methods);
  });
});

describe('the texts', () => {
  it('writes the information line with the skipped silence and the snapshots', () => {
    expect(sampleInfoLine(88200, rate, { a: 0, b: 1 }, 88200, undefined, 'en-US')).toBe(
      '88,200 samples · 44100 Hz · 2.00s · using 0.00–2.00s',
    );
    expect(sampleInfoLine(88200, rate, { a: 0.25, b: 1 }, 66150 - 13230, 64, 'en-US')).toBe(
      '88,200 samples · 44100 Hz · 2.00s · using 0.50–2.00s (skipping 0.30s of silence) · 64 snapshots',
    );
    // Back-to-back frames of 44100 samples: the range is widened to the whole second it starts in.
    expect(sampleInfoLine(88200, rate, { a: 0.75, b: 0.8 }, 44100, undefined, 'en-US', 44100)).toBe(
      '88,200 samples · 44100 Hz · 2.00s · using 1.00–2.00s',
    );
  });

  it.each([
    [64, 1, 1, '64 frames'],
    [0, 1, 1, '0 frames'],
    [512, 8, 1, '64 × 8'],
    [1024, 8, 2, '64 × 8 × 2'],
  ])('captions %i frames in %i rows and %i layers as “%s”', (frames, rows, layers, caption) => {
    expect(shapeCaption(frames, rows, layers)).toBe(caption);
  });

  it('picks the frame under the scan position', () => {
    expect(frameAtScan({ x: 0.5, y: 1 }, 5, 3)).toBe(2 * 5 + 2);
    expect(frameAtScan({ x: 0.9, y: 0.7 }, 1, 1)).toBe(0);
  });

  it('leaves a frame of one value as it was when normalising', () => {
    const flat = new Float32Array(16).fill(0.3);
    expect(normalizeFrame(flat)).toBe(flat);
  });
});
