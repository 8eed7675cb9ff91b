// One opening of the Sample dialog: its defaults on a silent recording, the pitch in force, and the used audio
// worked out once per range.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { defaultAxes, type SampleSettings } from './sampleToTable';
import { pitchInForce, SampleSession, type SampleInput } from './sampleSession';

beforeAll(() => dspReady());

const rate = 44100;

const settings: Omit<SampleSettings, 'pitchHz'> = {
  method: 'cycles',
  dims: 1,
  axes: [{ role: 'time', count: 4 }, ...defaultAxes().slice(1)],
  axisMethods: ['cycles', 'spectral'],
  darkestStep: 0.6,
  mostDrive: 0.6,
  zeroCrossings: false,
  analysisWindow: 4096,
  maxHarmonics: 256,
  sliceMs: 20,
  fileFrameSize: 2048,
  outputFrameSize: 256,
  normalize: false,
};

const whole = (over: Partial<SampleInput> = {}): SampleInput => ({
  range: { a: 0, b: 1 },
  skipGaps: true,
  pitchOverride: undefined,
  settings,
  ...over,
});

describe('pitchInForce', () => {
  it.each([
    [300, 220, 300],
    [undefined, 220, 220],
    [undefined, undefined, 110],
    [-4, undefined, -4],
  ])('override %s over detected %s is %s', (override, detected, pitch) => {
    expect(pitchInForce(override, detected)).toBe(pitch);
  });
});

describe('SampleSession', () => {
  it('opens a silent recording on the whole file with Spectral and reads it at 110 Hz', () => {
    const session = new SampleSession(new Float32Array(rate), rate);
    expect(session.regions).toEqual([]);
    expect(session.trimmed).toEqual({ a: 0, b: 1 });
    expect(session.method).toBe('spectral');
    const build = session.build(whole());
    expect(build.detectedPitch).toBeUndefined();
    // Cycles of 110 Hz fit the second; an unusable pitch would have been an error.
    expect('frames' in build.result && build.result.frames).toHaveLength(4);
  });

  it('reads cycles at the override rather than the detected pitch', () => {
    const tone = Float32Array.from({ length: rate }, (_, i) => Math.sin((2 * Math.PI * 220 * i) / rate));
    const session = new SampleSession(tone, rate);
    const detected = session.build(whole());
    expect(detected.detectedPitch).toBeCloseTo(220, 0);
    const overridden = session.build(whole({ pitchOverride: 440 }));
    expect(overridden.detectedPitch).toBe(detected.detectedPitch);
    if (!('frames' in detected.result) || !('frames' in overridden.result)) throw new Error('expected frames');
    // A whole cycle of the tone has x[j] = −x[j + n/2]; the override's frame holds half a cycle, where no such
    // symmetry holds: x[j] + x[j + n/2] = √2 · sin(·) sweeps to about ±1.4 somewhere in the frame.
    const antisymmetry = (f: Float32Array) => Math.max(...Array.from({ length: 128 }, (_, j) => Math.abs(f[j] + f[j + 128])));
    expect(antisymmetry(detected.result.frames[1])).toBeLessThan(0.05);
    expect(antisymmetry(overridden.result.frames[1])).toBeGreaterThan(1);
  });

  it('works the used audio out again only when the range or skipping changes', () => {
    const x = Float32Array.from({ length: rate }, (_, i) => (i > 10000 && i < 30000 ? Math.sin(i / 20) : 0));
    const session = new SampleSession(x, rate);
    const first = session.used({ a: 0, b: 1 }, true);
    expect(session.used({ a: 0, b: 1 }, true)).toBe(first);
    expect(session.used({ a: 0, b: 1 }, false)).not.toBe(first);
    expect(session.used({ a: 0.1, b: 1 }, true).audio.parts[0].start).toBe(Math.max(4410, session.regions[0].start));
  });
});

describe('back-to-back frames', () => {
  // A bank of 64 waves of 256 samples, each its own ramp, with some waves silent.
  const bank = (silent: (wave: number) => boolean) =>
    Float32Array.from({ length: 64 * 256 }, (_, i) => {
      const wave = Math.floor(i / 256);
      return silent(wave) ? 0 : (((i % 256) / 256) * 2 - 1) * (0.3 + wave / 100);
    });
  const frames = (b: Float32Array) => Array.from({ length: 64 }, (_, k) => b.subarray(k * 256, (k + 1) * 256));
  const framesSettings = { ...settings, method: 'frames' as const, fileFrameSize: 256, outputFrameSize: 256 };

  // The silence scan works in 10 ms windows and the trim keeps 5 ms more, so the trimmed range starts and
  // ends inside silent waves (samples 661 and 220 to 16,097): those waves stay frames, in their slots.
  it.each([
    ['silent waves in the middle', (w: number) => w >= 24 && w <= 39, 0, 64],
    ['silent waves at the start', (w: number) => w < 4, 2, 64],
    ['silent waves at both ends', (w: number) => w < 2 || w > 60, 0, 63],
  ])('keep every wave in its slot with %s', (_, silent, first, end) => {
    const b = bank(silent);
    const session = new SampleSession(b, rate);
    for (const [range, slots] of [
      [session.trimmed, [first, end]],
      [{ a: 0, b: 1 }, [0, 64]],
    ] as const) {
      const build = session.build(whole({ range, settings: framesSettings }));
      if (!('frames' in build.result)) throw new Error(build.result.error);
      expect(build.result.frames.map((f) => Array.from(f))).toEqual(
        frames(b)
          .slice(...slots)
          .map((f) => Array.from(f)),
      );
    }
  });

  it('widens a range to whole frames of the file and gives no frames for a recording shorter than one', () => {
    const b = bank(() => false);
    const session = new SampleSession(b, rate);
    // Samples 300 to 700 lie in frames 1 and 2.
    const build = session.build(whole({ range: { a: 300 / b.length, b: 700 / b.length }, settings: framesSettings }));
    if (!('frames' in build.result)) throw new Error(build.result.error);
    expect(build.result.frames.map((f) => Array.from(f))).toEqual(
      frames(b)
        .slice(1, 3)
        .map((f) => Array.from(f)),
    );

    const short = new SampleSession(b.slice(0, 200), rate);
    expect(short.build(whole({ settings: framesSettings })).result).toEqual({ frames: [], rows: 1, layers: 1 });
  });
});

describe('the range a bank opens with', () => {
  /** A bank of 64 waves of 256 samples, each a sine at its own level, with the slots `silent` left silent. */
  const bank = (silent: (slot: number) => boolean, extra = 0) =>
    Float32Array.from({ length: 64 * 256 + extra }, (_, i) => {
      const slot = Math.floor(i / 256);
      return slot >= 64 || silent(slot) ? 0 : Math.sin((2 * Math.PI * i) / 256) * (0.2 + slot / 100);
    });
  const framesOf = (session: SampleSession, range: { a: number; b: number }) => {
    const build = session.build(whole({ range, settings: { ...settings, method: 'frames', fileFrameSize: 256 } }));
    return 'frames' in build.result ? build.result.frames.length : build.result.error;
  };

  it.each([
    { why: 'the first 4 waves silent', silent: (slot: number) => slot < 4, extra: 0, method: 'frames', whole: true, frames: 64 },
    { why: 'the last 16 waves silent', silent: (slot: number) => slot >= 48, extra: 0, method: 'frames', whole: true, frames: 64 },
    { why: 'a length off the grid', silent: (slot: number) => slot < 4, extra: 100, method: 'frames', whole: false, frames: 62 },
    { why: 'another method', silent: (slot: number) => slot < 4, extra: 0, method: 'spectral', whole: false, frames: 62 },
  ] as const)(
    'with $why keeps every slot only on the grid of back-to-back frames',
    ({ silent, extra, method, whole: all, frames }) => {
      const session = new SampleSession(bank(silent, extra), rate);
      expect(session.trimmed).not.toEqual({ a: 0, b: 1 });
      const range = session.openingRange(method, 256);
      expect(range).toEqual(all ? { a: 0, b: 1 } : session.trimmed);
      expect(framesOf(session, range)).toBe(frames);
    },
  );

  it('follows the frame size in file: a size that does not divide the recording keeps the trim', () => {
    const session = new SampleSession(
      bank((slot) => slot < 4),
      rate,
    );
    expect(session.openingRange('frames', 512)).toEqual({ a: 0, b: 1 });
    expect(session.openingRange('frames', 600)).toEqual(session.trimmed);
  });
});
