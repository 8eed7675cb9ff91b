// The live result and what Create commits: the count check, the classic morph, the seed's cell and the device's size.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { shapedProfile } from './buildDevice';
import { buildCommit, liveResult, type BuildResult } from './buildResult';
import { defaultBuildSettings, type BuildSettings } from './buildTable';

beforeAll(() => dspReady());

const settings = (change: Partial<BuildSettings>): BuildSettings => ({ ...defaultBuildSettings, ...change });
const seed = Float32Array.from({ length: 256 }, (_, t) => Math.sin((2 * Math.PI * t) / 256));
const built = (r: BuildResult) => {
  if (r.error !== undefined) throw new Error(`expected a table, got “${r.error}”`);
  return r;
};

describe('liveResult', () => {
  it.each([
    ['no columns', settings({ dims: 1, cols: 0 }), false],
    ['an empty Frames field', settings({ dims: 1, cols: null as unknown as number }), true],
    ['a Frames field of 0', settings({ dims: 1, cols: 0 }), true],
    ['16 × 16 × 16', settings({ dims: 3, cols: 16, rows: 16, layers: 16 }), false],
    ['1025 frames in a row', settings({ dims: 1, cols: 1025 }), false],
    ['a fraction of a frame', settings({ dims: 1, cols: 5.5 }), true],
  ])('refuses %s with the count message', (_, s, classic) => {
    expect(liveResult(s, classic, seed, 256)).toEqual({ error: 'Tables can hold 1–1024 frames.' });
  });

  it('counts only the axes of the layout, so a row ignores a large grid’s rows', () => {
    expect(built(liveResult(settings({ dims: 1, cols: 4, rows: 999, layers: 999 }), false, seed, 256)).frames).toHaveLength(4);
  });

  it.each([
    [3, 5, [0, 1, 2, 3, 4]],
    [64, 64, [0, 16, 32, 47, 63]],
  ])('the classic morph with Frames %d gives %d frames, keyed at %j', (cols, count, keyed) => {
    const r = built(liveResult(settings({ dims: 1, cols }), true, undefined, 256));
    expect(r.frames).toHaveLength(count);
    expect(r.keys?.flatMap((k, i) => (k ? [i] : []))).toEqual(keyed);
  });

  it('carries the build’s errors as text', () => {
    expect(liveResult(settings({}), false, undefined, 256)).toEqual({ error: 'Select a frame to use as the seed.' });
  });
});

describe('buildCommit', () => {
  it.each([
    ['centred 8 × 8 × 4', settings({ dims: 3, cols: 8, rows: 8, layers: 4 }), false, 91],
    ['a centred 64-frame row', settings({ dims: 1, cols: 64 }), false, 31],
    ['a centred 3 × 3 × 3', settings({ dims: 3, cols: 3, rows: 3, layers: 3 }), false, 13],
    ['8 × 8 × 4 from the start', settings({ dims: 3, cols: 8, rows: 8, layers: 4, centered: false }), false, 0],
    ['the classic morph', settings({ dims: 1, cols: 64 }), true, 0],
  ])('selects the seed’s cell of %s', (_, s, classic, selected) => {
    const r = built(liveResult(s, classic, seed, 256));
    expect(buildCommit(r, s, classic, undefined).options.selected).toBe(selected);
  });

  it.each([
    ['a volume', settings({ dims: 3, cols: 4, rows: 3, layers: 2 }), 'Built 4 × 3 × 2 volume'],
    ['a grid', settings({ dims: 2, cols: 4, rows: 3 }), 'Built 4 × 3 grid'],
    ['a row', settings({ dims: 1, cols: 24 }), 'Built 24 frames'],
  ])('reports %s', (_, s, message) => {
    const commit = buildCommit(built(liveResult(s, false, seed, 256)), s, false, undefined);
    expect(commit.message).toBe(message);
    expect(commit.options.keys?.every((k) => !k)).toBe(true);
    expect(commit.options.frameSize).toBeUndefined();
  });

  it('resamples to the device’s frame size when it can’t read the frames’ length, and says so in the signal', () => {
    const swn = shapedProfile('swn')!;
    const s = settings({ dims: 3, cols: 3, rows: 3, layers: 3 });
    const long = Float32Array.from({ length: 2048 }, (_, t) => Math.sin((2 * Math.PI * t) / 2048));
    const commit = buildCommit(built(liveResult(s, false, long, 2048)), s, false, swn);
    expect(commit.frames).toHaveLength(27);
    expect(commit.frames.every((f) => f.length === 512)).toBe(true);
    expect(commit.options).toMatchObject({ rows: 3, layers: 3, frameSize: 512, selected: 13 });
    expect(commit.signal).toEqual({ frames: 27, rows: 3, layers: 3, classic: false, device: 'swn' });
    // A sine resampled by the spectrum is still the sine.
    const worst = commit.frames[13].reduce((m, v, t) => Math.max(m, Math.abs(v - Math.sin((2 * Math.PI * t) / 512))), 0);
    expect(worst).toBeLessThan(1e-3);
    const fits = buildCommit(built(liveResult(s, false, new Float32Array(512).fill(0.5), 512)), s, false, swn);
    expect(fits.options.frameSize).toBeUndefined();
  });

  it('keeps the classic morph’s keys and reports no device', () => {
    const s = settings({ dims: 1, cols: 9 });
    const commit = buildCommit(built(liveResult(s, true, undefined, 256)), s, true, undefined);
    expect(commit.options.keys).toEqual([true, false, true, false, true, false, true, false, true]);
    expect(commit.signal).toEqual({ frames: 9, rows: 1, layers: 1, classic: true, device: 'none' });
  });
});
