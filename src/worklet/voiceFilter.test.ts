// The voice filter against the bilinear transform of its analogue prototype, and the fade between filter types.
import { describe, expect, it } from 'vitest';
import type { FilterType } from '../lib/audition/synthSettings';
import { FilterFade, filterFadeSeconds, filterMode, VoiceFilter, type FilterMode } from './voiceFilter';

const sr = 48000;

/**
 * The response at f Hz of the analogue two-pole 1/(s² + k·s + 1) (low-pass), k·s/(…) (band-pass) and s²/(…)
 * (high-pass), taken through the bilinear transform with the cutoff fc prewarped: s = j·tan(πf/sr)/tan(πfc/sr).
 */
function response(mode: FilterMode, f: number, fc: number, k: number): [number, number] {
  const w = Math.tan((Math.PI * f) / sr) / Math.tan((Math.PI * fc) / sr);
  // s = jw: s² + ks + 1 = (1 − w²) + j·k·w.
  const [dr, di] = [1 - w * w, k * w];
  const [nr, ni] = mode === 0 ? [1, 0] : mode === 1 ? [-w * w, 0] : [0, k * w];
  const d = dr * dr + di * di;
  return [(nr * dr + ni * di) / d, (ni * dr - nr * di) / d];
}

/** No fade between types runs: the filter plays its mode's output. */
const noFade = () => new FilterFade('lowpass', sr);

/**
 * The filter's response at f Hz, measured: a cosine run through it in 32-sample blocks until its transient has gone,
 * then the output's complex amplitude over a whole number of periods, where the input's mirror frequency sums to
 * nothing.
 */
function measured(filter: VoiceFilter, mode: FilterMode, f: number): [number, number] {
  const settle = 9600;
  const window = 4800; // 0.1 s: every test frequency is a multiple of 10 Hz
  const input = new Float64Array(32);
  const out = new Float32Array(32);
  const fade = noFade();
  let re = 0;
  let im = 0;
  for (let at = 0; at < settle + window; at += 32) {
    for (let t = 0; t < 32; t++) input[t] = Math.cos((2 * Math.PI * f * (at + t)) / sr);
    out.fill(0);
    filter.step(input, 32, out, 0, mode, fade);
    if (at < settle) continue;
    for (let t = 0; t < 32; t++) {
      re += out[t] * Math.cos((2 * Math.PI * f * (at + t)) / sr);
      im -= out[t] * Math.sin((2 * Math.PI * f * (at + t)) / sr);
    }
  }
  return [(2 * re) / window, (2 * im) / window];
}

describe('voice filter', () => {
  const modes: [string, FilterMode][] = [
    ['low-pass', 0],
    ['high-pass', 1],
    ['band-pass', 2],
  ];
  // Cutoff asked, resonance asked, and the cutoff and damping k they give: 20 … 0.45 × sr Hz, k 2 − 1.96 × (0..1).
  const settings: [string, number, number, number, number][] = [
    ['1 kHz, no resonance', 1000, 0, 1000, 2],
    ['1 kHz, resonance 0.5', 1000, 0.5, 1000, 1.02],
    ['300 Hz, resonance 0.8', 300, 0.8, 300, 0.432],
    ['a cutoff past 0.45 × sr, held there', 1e6, 0.2, 0.45 * sr, 1.608],
    ['a cutoff of NaN, held to 20 Hz', NaN, 0.2, 20, 1.608],
    ['a resonance past 1, held to 1', 1000, 3, 1000, 0.04],
    ['a resonance of NaN, held to 0', 5000, NaN, 5000, 2],
  ];
  const cases = modes.flatMap(([name, mode]) => settings.map((s) => [name, ...s, mode] as const));

  it.each(cases)('%s at %s has the bilinear response of its analogue prototype', (_, __, cutoffHz, resonance, fc, k, mode) => {
    for (const f of [40, 250, 1000, 3000, 12000, 21000]) {
      const filter = new VoiceFilter();
      filter.setCutoff(cutoffHz, resonance, sr);
      const [mr, mi] = measured(filter, mode, f);
      const [er, ei] = response(mode, f, fc, k);
      // The output is float32, off by up to 6e-8 of its size; the slowest transient here (20 Hz, k 1.6) has fallen
      // by e^-20 in the 0.2 s before the window.
      const error = Math.hypot(mr - er, mi - ei);
      expect({ f, error }).toEqual({ f, error: expect.toSatisfy((e: number) => e <= 1e-6 * Math.max(1, Math.hypot(er, ei))) });
    }
  });

  it('passes the cutoff with unity gain as a band-pass, whatever the resonance', () => {
    for (const resonance of [0, 0.3, 0.7]) {
      const filter = new VoiceFilter();
      filter.setCutoff(2000, resonance, sr);
      const [re, im] = measured(filter, filterMode('bandpass'), 2000);
      expect({ resonance, gain: Math.hypot(re, im) }).toEqual({ resonance, gain: expect.closeTo(1, 6) }); // float32 output
    }
  });

  it('settles states that are not finite or too small to matter to 0 after a block, and goes on from silence', () => {
    const filter = new VoiceFilter();
    filter.setCutoff(1000, 0.2, sr);
    const out = new Float32Array(2);
    filter.step(Float64Array.of(Infinity, 0), 2, out, 0, 0, noFade());
    expect([filter.ic1, filter.ic2]).toEqual([0, 0]);
    filter.ic1 = 1e-25;
    filter.ic2 = -1e-21;
    filter.step(Float64Array.of(0), 1, out, 0, 0, noFade());
    expect([filter.ic1, filter.ic2]).toEqual([0, 0]);
    out.fill(0);
    filter.step(Float64Array.of(0.5, 0.5), 2, out, 0, 0, noFade());
    expect(Array.from(out).every((v) => Number.isFinite(v) && v !== 0)).toBe(true);
  });
});

describe('filter type fade', () => {
  const length = filterFadeSeconds * sr; // 240 samples
  // One sample's input, low-pass, damping and band-pass, all different, and each type's output of them.
  const [x, low, k, band] = [0.2, 0.7, 1.3, -0.4];
  const out = (type: FilterType) => ({ off: x, lowpass: low, highpass: x - k * band - low, bandpass: k * band })[type];

  it.each([
    ['off', 'lowpass'],
    ['lowpass', 'highpass'],
    ['highpass', 'bandpass'],
    ['bandpass', 'off'],
  ] as const)('fades from %s to %s along a raised cosine over 5 ms', (from, to) => {
    const fade = new FilterFade(from, sr);
    fade.change(to, true);
    expect(fade.fading).toBe(true);
    for (const t of [0, length / 4 - 1, length / 2 - 1, length - 2, length - 1]) {
      const u = (t + 1) / length;
      const w = 0.5 - 0.5 * Math.cos(Math.PI * u);
      expect({ t, out: fade.mix(t, x, low, k, band) }).toEqual({ t, out: expect.closeTo(out(from) + (out(to) - out(from)) * w, 12) });
    }
    for (let done = 0; done < length; done += 32) fade.advance(32);
    expect(fade.fading).toBe(false);
  });

  it('takes a change at once when nothing sounds', () => {
    const fade = new FilterFade('lowpass', sr);
    fade.change('highpass', false);
    expect([fade.type, fade.fading]).toEqual(['highpass', false]);
  });

  it('starts a change during a fade from the blend heard, without a jump', () => {
    const fade = new FilterFade('lowpass', sr);
    fade.change('highpass', true);
    for (let block = 0; block < 3; block++) fade.advance(32);
    const heard = fade.mix(-1, x, low, k, band); // the last sample of the block before, 96 samples in
    fade.change('bandpass', true);
    const next = fade.mix(0, x, low, k, band);
    // One sample's step of a 240-sample raised cosine is at most π/480 of the difference between the outputs.
    const span = Math.max(...(['lowpass', 'highpass', 'bandpass'] as const).map((a) => Math.abs(out(a) - out('bandpass'))));
    const step = (span * Math.PI) / 480;
    expect(Math.abs(next - heard)).toBeLessThanOrEqual(step);
    // Starting from the type faded to, or from the one faded from, would have jumped by far more.
    expect(Math.min(Math.abs(out('highpass') - heard), Math.abs(out('lowpass') - heard))).toBeGreaterThan(10 * step);
  });
});
