// A picture's luma map as frames: the brightness curve, the loop modes, which line becomes which frame, the
// layouts and their limit.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import {
  defaultImageSettings,
  depthMapPixels,
  imageLineCount,
  imageLineWidth,
  imageResult,
  imageSizeText,
  imageToFrames,
  lineToFrame,
  loopFade,
  mapLuma,
  stillReadingMessage,
  tooManyFramesMessage,
  type ImageSettings,
} from './imageToTable';
import { lumaOfPixels } from './imageRaster';

beforeAll(() => dspReady());

const settings = (changes: Partial<ImageSettings> = {}): ImageSettings => ({ ...defaultImageSettings(256), ...changes });
const raw = (changes: Partial<ImageSettings> = {}) => settings({ smooth: 0, seamless: 'none', normalize: false, ...changes });

/** A map whose line t holds the constant t / (lines − 1): each frame tells which line it came from. */
function levelMap(lines: number, width: number): Float32Array {
  const map = new Float32Array(lines * width);
  for (let t = 0; t < lines; t++) map.fill(lines > 1 ? t / (lines - 1) : 0, t * width, (t + 1) * width);
  return map;
}

const lineOf = (frame: Float32Array, lines: number) => Math.round(((frame[0] + 1) / 2) * (lines - 1));

describe('mapLuma', () => {
  it.each([
    ['black and white at the defaults', {}, [0, 1, 0.5], [-1, 1, 0]],
    ['invert swaps light and dark', { invert: true }, [0, 1], [1, -1]],
    ['gamma 2 deepens the mid-tones', { gamma: 2 }, [0.5], [-0.5]],
  ] as const)('%s', (_, changes, values, samples) => {
    values.forEach((v, k) => expect(mapLuma(v, settings(changes), 1, 0)).toBeCloseTo(samples[k], 6));
  });

  it('spreads around mid-grey by contrast, adds brightness and clamps to full scale', () => {
    const s = settings();
    expect(mapLuma(0.6, s, 2, 0)).toBeCloseTo(0.4, 6); // (0.6 − 0.5) × 2 + 0.5 = 0.7
    expect(mapLuma(0.5, s, 1, 0.25)).toBeCloseTo(0.5, 6);
    expect(mapLuma(0.9, s, 4, 0)).toBe(1);
    expect(mapLuma(0.1, s, 4, 0)).toBe(-1);
  });
});

describe('lineToFrame', () => {
  const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => i / (n - 1));

  it('"Mirror" reads a half-length line forward then back, so the ends meet exactly', () => {
    const s = raw({ seamless: 'mirror' });
    expect(imageLineWidth(s)).toBe(128);
    const frame = lineToFrame(ramp(128), s, 1, 0, 0);
    expect(frame).toHaveLength(256);
    for (let i = 0; i < 128; i++) expect(frame[255 - i]).toBe(frame[i]);
  });

  it('"Crossfade" makes the ends of a ramp meet; "Raw" leaves the step', () => {
    const faded = lineToFrame(ramp(256), raw({ seamless: 'fade' }), 1, 0, 0);
    expect(faded[0]).toBeCloseTo(faded[255], 6);
    const plain = lineToFrame(ramp(256), raw(), 1, 0, 0);
    expect(plain[255] - plain[0]).toBeCloseTo(2, 6);
  });

  it('smoothing keeps fewer harmonics: a square line turns rounder', () => {
    const square = Float32Array.from({ length: 256 }, (_, i) => (i < 128 ? 0 : 1));
    const crisp = lineToFrame(square, raw(), 1, 0, 0);
    const soft = lineToFrame(square, raw(), 1, 0, 1);
    const steepest = (f: Float32Array) => Math.max(...f.slice(1).map((v, i) => Math.abs(v - f[i])));
    expect(steepest(crisp)).toBeCloseTo(2, 6);
    // Two harmonics left: the steepest step of a sine-like wave of amplitude ~1.3 is about 2π × 1.3 / 256.
    expect(steepest(soft)).toBeLessThan(0.1);
  });

  it('normalising scales every frame to full level, and a black line becomes silence', () => {
    const s = raw({ normalize: true });
    const grey = lineToFrame(
      Float32Array.from({ length: 256 }, (_, i) => 0.4 + 0.1 * Math.sin(i / 9)),
      s,
      1,
      0,
      0,
    );
    const mean = grey.reduce((a, b) => a + b, 0) / 256;
    expect(mean).toBeCloseTo(0, 5);
    expect(Math.max(...grey.map(Math.abs))).toBeCloseTo(1, 5);
    expect(Array.from(lineToFrame(new Float32Array(256), s, 1, 0, 0.35)).every((v) => v === 0)).toBe(true);
  });
});

describe('loopFade, as the image import uses it', () => {
  it('makes the ends of any line meet', () => {
    const frame = loopFade(Float32Array.from({ length: 300 }, (_, i) => Math.cos(i / 17) + i / 300));
    expect(frame[0]).toBeCloseTo(frame[299], 6);
  });
});

describe('imageToFrames', () => {
  it('makes the first frame from the bottom line unflipped and from the top line flipped', () => {
    const s = raw({
      axes: [
        { role: 'image', count: 8 },
        { role: 'contrast', count: 1 },
        { role: 'brightness', count: 1 },
      ],
    });
    const map = levelMap(8, 256);
    const unflipped = imageToFrames(map, s).frames.map((f) => lineOf(f, 8));
    expect(unflipped).toEqual([7, 6, 5, 4, 3, 2, 1, 0]);
    const flipped = imageToFrames(map, { ...s, flip: true }).frames.map((f) => lineOf(f, 8));
    expect(flipped).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
  });

  it('throws while the map is shorter than the layout needs', () => {
    expect(() => imageToFrames(levelMap(63, 256), settings())).toThrow(stillReadingMessage);
  });

  it.each([
    [
      'a row of 64 image lines',
      1,
      [
        ['image', 64],
        ['contrast', 8],
        ['brightness', 4],
      ],
      64,
      1,
      1,
      '64 frames',
    ],
    [
      'Image 64 × Contrast 8',
      2,
      [
        ['image', 64],
        ['contrast', 8],
        ['brightness', 4],
      ],
      64,
      8,
      1,
      '64 × 8',
    ],
    [
      'two Image axes share the lines row by row',
      2,
      [
        ['image', 4],
        ['image', 3],
        ['smooth', 2],
      ],
      12,
      3,
      1,
      '4 × 3',
    ],
    [
      'a volume with a brightness axis',
      3,
      [
        ['image', 4],
        ['contrast', 3],
        ['brightness', 2],
      ],
      4,
      3,
      2,
      '4 × 3 × 2',
    ],
    [
      'no Image axis: every frame from one line',
      1,
      [
        ['contrast', 16],
        ['image', 1],
        ['image', 1],
      ],
      1,
      1,
      1,
      '16 frames',
    ],
  ] as const)('%s', (_, dims, specs, lines, rows, layers, size) => {
    const s = raw({ dims, axes: specs.map(([role, count]) => ({ role, count })) });
    expect(imageLineCount(s)).toBe(lines);
    const result = imageToFrames(levelMap(lines, 256), s);
    expect(result.rows).toBe(rows);
    expect(result.layers).toBe(layers);
    expect(imageSizeText(result)).toBe(size);
    for (const frame of result.frames) expect(frame).toHaveLength(256);
  });

  it('sweeps contrast from −sweep to +sweep along its axis, and the Image axes count in reading order', () => {
    const s = raw({
      dims: 2,
      axes: [
        { role: 'image', count: 2 },
        { role: 'contrast', count: 3 },
        { role: 'brightness', count: 1 },
      ],
      flip: true,
    });
    const map = new Float32Array(2 * 256).fill(0.6);
    const { frames } = imageToFrames(map, s);
    // Contrast 1 × 2^(2 × (−0.6, 0, 0.6)) around mid-grey: 0.1 × that + 0.5, as a sample.
    const expected = [-0.6, 0, 0.6].map((sw) => (0.1 * 2 ** (2 * sw) + 0.5) * 2 - 1);
    expected.forEach((v, row) => {
      expect(frames[row * 2][0]).toBeCloseTo(v, 5);
      expect(frames[row * 2 + 1][0]).toBeCloseTo(v, 5);
    });
  });
});

describe('imageResult', () => {
  const tooMany = raw({
    dims: 3,
    axes: [
      { role: 'image', count: 64 },
      { role: 'image', count: 8 },
      { role: 'image', count: 4 },
    ],
  });

  it('refuses a layout over 1024 frames before any map is there, so none is ever asked for', () => {
    expect(imageResult(null, tooMany)).toEqual({ error: tooManyFramesMessage(2048) });
    expect(tooManyFramesMessage(2048)).toBe('That makes 2048 frames; use fewer steps (at most 1024).');
  });

  it('refuses Image 64 × Contrast 8 × a volume axis of 4 with the frame count', () => {
    const s = raw({
      dims: 3,
      axes: [
        { role: 'image', count: 64 },
        { role: 'contrast', count: 8 },
        { role: 'brightness', count: 4 },
      ],
    });
    expect(imageResult({ data: levelMap(64, 256), lines: 64, width: 256 }, s)).toEqual({ error: tooManyFramesMessage(2048) });
  });

  it('has no result while the kept map is of other lines or width than the settings need', () => {
    const map = { data: levelMap(64, 256), lines: 64, width: 256 };
    expect(imageResult(map, raw({ seamless: 'mirror' }))).toBeNull();
    expect(imageResult(map, raw({ axes: [{ role: 'image', count: 32 }, ...raw().axes.slice(1)] }))).toBeNull();
    expect(imageResult(map, raw())).toMatchObject({ rows: 1, layers: 1 });
  });
});

describe('the depth map and the luma of pixels', () => {
  it('shows each map line top to bottom in map order at the base contrast', () => {
    const pixels = depthMapPixels({ data: levelMap(3, 256), lines: 3, width: 256 }, settings({ flip: true }));
    expect(pixels).toHaveLength(256 * 3 * 4);
    expect([pixels[0], pixels[256 * 4], pixels[2 * 256 * 4]]).toEqual([0, 128, 255]);
    expect(pixels[3]).toBe(255);
  });

  it('weighs red, green and blue by Rec. 709 and ignores alpha', () => {
    const rgba = new Uint8ClampedArray([255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 17, 255, 255, 255, 0]);
    const luma = lumaOfPixels(rgba);
    [0.2126, 0.7152, 0.0722, 1].forEach((v, i) => expect(luma[i]).toBeCloseTo(v, 5));
  });
});
