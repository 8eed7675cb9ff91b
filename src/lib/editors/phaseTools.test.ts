// The phase tools against closed forms: Schroeder's phases, a cosine-phase saw's peak, the xorshift's golden draws,
// and the levels and signed mean every tool must keep.
import { beforeAll, describe, expect, it } from 'vitest';
import { basicShape } from '../document/basicShapes';
import { dspReady, frameFromSpectrum, frameMagnitudes, framePhases } from '../dsp/dsp';
import { copyPhases, frameMean, lowerPeaks, randomPhases, seededPhases, spreadPhases, withPhases, zeroPhases } from './phaseTools';

beforeAll(() => dspReady());

const n = 256;
/** The distance of two angles around the circle, in [0, π]. */
const angleGap = (a: number, b: number) => Math.abs(Math.atan2(Math.sin(a - b), Math.cos(a - b)));
const peakOf = (f: ArrayLike<number>) => Math.max(...Array.from(f, Math.abs));
const maxGap = (a: ArrayLike<number>, b: ArrayLike<number>) => Math.max(...Array.from(a, (v, i) => Math.abs(v - b[i])));

/** A band-limited saw shifted down by 0.3: a frame whose mean is negative. */
const lowSaw = () => basicShape('saw', n).map((v) => v - 0.3);

describe('seededPhases, the 32-bit xorshift', () => {
  // Golden draws from a separate big-integer run of the rule: s = seed·2654435761 mod 2³² (0 → 1), then
  // s ^= s << 13, s ^= s >> 17, s ^= s << 5 on 32 bits, phase = (2·s/2³² − 1)·π as a 32-bit float.
  it.each([
    ['seed 0 (the state 0 becomes 1)', 0, [-3.1411972045898438, -3.0426485538482666, 0.7313885688781738]],
    ['seed 1', 1, [-1.1492125988006592, 1.5750526189804077, 2.3035526275634766]],
    ['seed 2', 2, [0.8431673645973206, 0.01921597681939602, -2.056591272354126]],
    ['seed 9973', 9973, [-1.4283570051193237, 0.07235675305128098, -0.8015467524528503]],
    [
      'seed 2³² + 1 (the product taken mod 2³² exactly, as for seed 1)',
      2 ** 32 + 1,
      [-1.1492125988006592, 1.5750526189804077, 2.3035526275634766],
    ],
  ])('%s', (_name, seed, golden) => {
    expect(Array.from(seededPhases(3, seed))).toEqual(golden);
  });

  it('draws in [−π, π) and a longer list starts with the shorter one', () => {
    const long = seededPhases(1024, 7);
    expect(Array.from(long.subarray(0, 3))).toEqual(Array.from(seededPhases(3, 7)));
    expect(long.every((p) => p >= -Math.PI && p < Math.PI)).toBe(true);
  });
});

describe('rebuilding with other phases', () => {
  it.each([
    ['withPhases, a seeded pattern', (f: Float32Array) => withPhases(f, seededPhases(n / 2, 5)), seededPhases(n / 2, 5)],
    ['randomPhases', (f: Float32Array) => randomPhases(f, 5), seededPhases(n / 2, 5)],
    ['zeroPhases', zeroPhases, new Float32Array(n / 2)],
    ['copyPhases of a square', (f: Float32Array) => copyPhases(f, basicShape('square', n)), undefined],
  ])('%s keeps the levels and the negative mean and sets the phases', (_name, tool, phases) => {
    const frame = lowSaw();
    const out = tool(frame);
    expect(out).not.toBe(frame);
    expect(frameMean(out)).toBeCloseTo(frameMean(frame), 5);
    const before = frameMagnitudes(frame);
    const after = frameMagnitudes(out);
    expect(maxGap(after, before)).toBeLessThan(1e-5);
    // The square's even harmonics are absent and have no phase to copy; the saw's are there, so compare odd ones.
    const wanted = phases ?? framePhases(basicShape('square', n));
    const got = framePhases(out);
    for (let k = 1; k < n / 2; k += phases ? 1 : 2) {
      expect(angleGap(got[k], wanted[k]), `phase of harmonic ${k}`).toBeLessThan(1e-3);
    }
  });

  it('zeroPhases gives a saw one sharp peak at the start of the cycle: the sum of its levels', () => {
    const saw = basicShape('saw', n);
    const aligned = zeroPhases(saw);
    const levels = frameMagnitudes(saw).reduce((sum, m, k) => (k > 0 ? sum + m : sum), 0);
    expect(aligned[0]).toBeCloseTo(levels, 4);
    expect(peakOf(aligned)).toBeCloseTo(levels, 4);
    // Away from the start the harmonics no longer add up: nothing else comes near the peak.
    expect(peakOf(aligned.subarray(8, n - 8))).toBeLessThan(0.5 * levels);
  });

  it('a frame of fewer than two samples has no bins and keeps its value', () => {
    expect(Array.from(withPhases(Float32Array.of(-0.5), new Float32Array(0)))).toEqual([-0.5]);
  });
});

describe('spreadPhases', () => {
  it.each([4, 16, 63])('for %i equal levels is Schroeder’s −π·k(k − 1)/K', (count) => {
    const magnitudes = new Float32Array(128);
    magnitudes[0] = 0.7; // the mean takes no share of the energy
    for (let k = 1; k <= count; k++) magnitudes[k] = 0.25;
    const phases = spreadPhases(magnitudes);
    expect(phases.length).toBe(128);
    expect(phases[0]).toBe(0);
    expect(phases[1]).toBe(0);
    for (let k = 1; k <= count + 1; k++) {
      expect(angleGap(phases[k], (-Math.PI * k * (k - 1)) / count), `harmonic ${k}`).toBeLessThan(1e-5);
    }
  });

  it('weighs each harmonic by its share of the energy', () => {
    // p1 = 1/5, p2 = 4/5: φ2 = −2π·p1, φ3 = −2π·(2·p1 + p2).
    const phases = spreadPhases(Float32Array.of(0, 1, 2, 0));
    expect(angleGap(phases[2], -2 * Math.PI * 0.2)).toBeLessThan(1e-6);
    expect(angleGap(phases[3], -2 * Math.PI * 1.2)).toBeLessThan(1e-6);
  });

  it('gives a silent spectrum all zeros', () => {
    expect(Array.from(spreadPhases(new Float32Array(6)))).toEqual([0, 0, 0, 0, 0, 0]);
  });
});

describe('lowerPeaks', () => {
  it.each([
    ['a sine (one harmonic)', () => basicShape('sine', n)],
    ['a silent frame', () => new Float32Array(n)],
  ])('leaves %s as it is, with no gain', (_name, make) => {
    const frame = make();
    const result = lowerPeaks(frame);
    expect(result.frame).toBe(frame);
    expect(result.gainDb).toBe(0);
  });

  it('lowers a saw’s peak at the same levels, then brings it back up to the old peak', () => {
    const saw = lowSaw();
    const { frame, gainDb } = lowerPeaks(saw);
    // All its harmonics start together in sine phase, which piles them into a ringing edge: spread out they peak
    // about 4 dB lower; 1 dB is far from both that and from the nothing a broken search would find.
    expect(gainDb).toBeGreaterThan(1);
    expect(peakOf(frame)).toBeCloseTo(peakOf(saw), 5);
    // Every level, the mean's included, grew by the gain.
    const g = 10 ** (gainDb / 20);
    expect(
      maxGap(
        frameMagnitudes(frame),
        frameMagnitudes(saw).map((m) => m * g),
      ),
    ).toBeLessThan(1e-4);
    expect(frameMean(frame)).toBeCloseTo(frameMean(saw) * g, 5);
  });

  it('with no iterations has nothing to try and keeps the frame', () => {
    const saw = basicShape('saw', n);
    expect(lowerPeaks(saw, 0).frame).toBe(saw);
  });

  it('finds a lower peak than spreading alone where the levels are uneven', () => {
    const magnitudes = Float32Array.from({ length: n / 2 }, (_, k) => (k > 0 && k < 40 ? 1 / Math.sqrt(k) : 0));
    const frame = frameFromSpectrum(magnitudes, new Float32Array(0), n);
    const spread = withPhases(frame, spreadPhases(magnitudes));
    const { frame: lowered, gainDb } = lowerPeaks(frame);
    const loweredPeak = peakOf(lowered) / 10 ** (gainDb / 20);
    expect(loweredPeak).toBeLessThanOrEqual(peakOf(spread) + 1e-6);
  });
});
