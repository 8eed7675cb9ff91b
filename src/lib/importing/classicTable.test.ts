// The classic start table and the basic waveforms it walks, through the real DSP module.
import { beforeAll, describe, expect, it } from 'vitest';
import { basicShape, basicShapes } from '../document/basicShapes';
import { dspReady, frameMagnitudes } from '../dsp/dsp';
import { attributeEntry, attributeTable } from '../dsp/attributes';
import { classicTable } from './classicTable';

beforeAll(() => dspReady());

const peak = (f: Float32Array) => f.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

describe('basicShape', () => {
  it('builds a sine in sine phase', () => {
    const n = 256;
    const sine = basicShape('sine', n);
    const worst = sine.reduce((m, v, t) => Math.max(m, Math.abs(v - Math.sin((2 * Math.PI * t) / n))), 0);
    expect(worst).toBeLessThan(1e-5);
  });

  // Harmonic k's level relative to the fundamental, the shape's closed form.
  it.each([
    ['saw', (k: number) => 1 / k],
    ['square', (k: number) => (k % 2 ? 1 / k : 0)],
    ['triangle', (k: number) => (k % 2 ? 1 / (k * k) : 0)],
    ['pulse', (k: number) => Math.abs(Math.sin((Math.PI * k) / 4) / k) / Math.sin(Math.PI / 4)],
  ] as const)('gives %s its harmonic series, peak 1', (shape, level) => {
    const frame = basicShape(shape, 512);
    const m = frameMagnitudes(frame);
    for (const k of [2, 3, 4, 5, 8, 9, 100, 255]) expect(m[k] / m[1], `harmonic ${k}`).toBeCloseTo(level(k), 4);
    expect(peak(frame)).toBeCloseTo(1, 6);
  });

  it('makes a new zero-mean noise at every call', () => {
    const a = basicShape('noise', 1024);
    const b = basicShape('noise', 1024);
    expect(a).not.toEqual(b);
    expect(Math.abs(a.reduce((s, v) => s + v, 0) / 1024)).toBeLessThan(1e-6);
    expect(peak(a)).toBeCloseTo(1, 6);
  });

  it('offers the six shapes in menu order', () => {
    expect(basicShapes).toEqual(['sine', 'triangle', 'saw', 'square', 'pulse', 'noise']);
  });
});

describe('classicTable', () => {
  it('puts sine, triangle, saw, square and pulse at keys 0, 16, 32, 47, 63 of 64 frames', () => {
    const { frames, rows, keys } = classicTable(2048, 64);
    expect(frames).toHaveLength(64);
    expect(rows).toBe(1);
    expect(keys.flatMap((k, i) => (k ? [i] : []))).toEqual([0, 16, 32, 47, 63]);
    const shapes = ['sine', 'triangle', 'saw', 'square', 'pulse'] as const;
    [0, 16, 32, 47, 63].forEach((at, k) => expect(frames[at]).toEqual(basicShape(shapes[k], 2048)));
    expect(frames.every((f) => f.length === 2048)).toBe(true);
  });

  it('morphs spectrally between neighbours: halfway from sine to triangle holds half the triangle’s third harmonic', () => {
    const { frames } = classicTable(256, 9);
    // Keys at 0, 2, 4, 6, 8: frame 1 lies halfway between sine and triangle.
    const m = frameMagnitudes(frames[1]);
    const tri = frameMagnitudes(basicShape('triangle', 256));
    const sine = frameMagnitudes(basicShape('sine', 256));
    expect(m[1]).toBeCloseTo((sine[1] + tri[1]) / 2, 4);
    expect(m[3]).toBeCloseTo(tri[3] / 2, 4);
  });

  it.each([5, 6, 13, 256])('holds exactly %i frames with five keys', (count) => {
    const { frames, keys } = classicTable(64, count);
    expect(frames).toHaveLength(count);
    expect(keys.filter(Boolean)).toHaveLength(5);
  });
});

describe('attributeTable', () => {
  it('names the sixteen attributes in number order, and −2 the basic-waveform walk', () => {
    expect(attributeTable).toHaveLength(16);
    expect(attributeEntry(0)?.label).toBe('Brightness');
    expect(attributeEntry(9)).toMatchObject({ label: 'Noise', neg: 'dark noise', pos: 'white noise' });
    expect(attributeEntry(15)).toMatchObject({ label: 'Comb', neg: 'comb (every 3rd)', pos: 'comb (every 6th)' });
    expect(attributeEntry(-2)).toMatchObject({ label: 'Basic waveforms', neg: 'pulse → sine', pos: 'sine → pulse' });
    expect(attributeEntry(-1)).toBeUndefined();
    expect(attributeTable.filter((a) => a.makesHarmonics).map((a) => a.label)).toEqual([
      'Skew',
      'Fold',
      'Drive',
      'Sync',
      'Crush',
      'Noise',
    ]);
  });
});
