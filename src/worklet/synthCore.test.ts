// The synth core rendered offline at 48 kHz in 128-sample quanta, checked against closed forms.
import { beforeAll, describe, expect, it } from 'vitest';
import { concatFrames, dspReady, mipLength, mipmaps } from '../lib/dsp/dsp';
import type { TableMessage } from '../lib/audition/synthMessages';
import { copyDefaultSynthSettings, type SynthSettings } from '../lib/audition/synthSettings';
import {
  clickDb,
  constantTable,
  firstSamples,
  type Params,
  fft,
  largestStep as stepOf,
  peak,
  Rig,
  steadySettings,
  tableMessage,
  zeroCrossingFrequency,
} from './synthTestRig';

const sr = 48000;
const noteHz = (note: number) => 440 * 2 ** ((note - 69) / 12);
/** Full-velocity gain of a note at full envelope: 0.25 × (0.35 + 0.65). */
const fullGain = 0.25;

/** A one-frame table of a real band-limited waveform with all 11 levels of a 2048-sample frame. */
function realTable(...waves: ((phase: number) => number)[]): TableMessage {
  const n = 2048;
  const levels = 11;
  return tableMessage(
    { n, rows: 1, levels, lengths: Array.from({ length: levels }, (_, k) => mipLength(n, k)) },
    waves.map((wave) =>
      mipmaps(
        Float32Array.from({ length: n }, (_, t) => wave(t / n)),
        levels,
      ),
    ),
  );
}
const sine = (p: number) => Math.sin(2 * Math.PI * p);
const saw = (p: number) => 1 - 2 * p;

beforeAll(() => dspReady());

describe('pitch', () => {
  const wheelPitch = (s: SynthSettings) => (s.mod.wheel.pitch = 0.5);
  const keyPitch = (s: SynthSettings) => (s.mod.key.pitch = 1);
  it.each([
    { name: 'note 69', note: 69, control: {}, edit: undefined, semitones: 0 },
    { name: 'bend 0.5', note: 69, control: { bend: 0.5 }, edit: undefined, semitones: 1 },
    { name: 'bend 3, held at 1', note: 69, control: { bend: 3 }, edit: undefined, semitones: 2 },
    { name: 'bend −1', note: 69, control: { bend: -1 }, edit: undefined, semitones: -2 },
    { name: 'wheel → pitch 0.5', note: 69, control: { wheel: 1 }, edit: wheelPitch, semitones: 6 },
    { name: 'wheel → pitch with bend', note: 69, control: { wheel: 1, bend: -0.5 }, edit: wheelPitch, semitones: 5 },
    // Key tracking of note 81 is 21/72; at depth 1 that adds 24 × 21/72 = 7 semitones.
    { name: 'key → pitch 1', note: 81, control: {}, edit: keyPitch, semitones: 12 + 7 },
  ])('$name sounds $semitones semitones from A 440', ({ note, control, edit, semitones }) => {
    const rig = new Rig().send(realTable(sine), { type: 'synth', synth: steadySettings(edit) });
    rig.send({ type: 'control', ...control }, { type: 'noteOn', note, velocity: 1 });
    const out = rig.render(sr);
    const measured = zeroCrossingFrequency(out.subarray(sr / 10), sr); // after the 8 ms control smoothing
    // Zero-crossing timing over 0.9 s is good to well under a cent.
    expect(measured / (440 * 2 ** (semitones / 12))).toBeCloseTo(1, 4);
  });
});

describe('mip levels', () => {
  // Level k of this table holds the constant k + 1, so the steady output names the level read.
  function taggedTable(levels: number): TableMessage {
    const n = 2048;
    const lengths = Array.from({ length: levels }, (_, k) => mipLength(n, k));
    const mips = new Float32Array(lengths.reduce((a, b) => a + b, 0));
    let at = 0;
    lengths.forEach((len, k) => {
      mips.fill(k + 1, at, at + len);
      at += len;
    });
    return tableMessage({ n, rows: 1, levels, lengths }, [mips]);
  }

  it.each([
    { note: 0, levels: 11, level: 0 },
    { note: 21, levels: 11, level: 1 }, // 27.5 Hz
    { note: 60, levels: 11, level: 4 },
    { note: 69, levels: 11, level: 5 },
    { note: 117, levels: 11, level: 9 }, // 7040 Hz
    { note: 127, levels: 11, level: 10 }, // 12,544 Hz
    { note: 127, levels: 3, level: 2 }, // the last level when none is sparse enough
  ])('note $note reads level $level of $levels', ({ note, levels, level }) => {
    const rig = new Rig().send(taggedTable(levels), { type: 'synth', synth: steadySettings() });
    rig.send({ type: 'noteOn', note, velocity: 1 });
    const out = rig.render(1024);
    expect(out[1000] / fullGain - 1).toBeCloseTo(level, 5);
  });

  it('the chosen level is the fullest whose harmonics all lie below Nyquist', () => {
    for (let note = 0; note <= 127; note++) {
      const f = noteHz(note);
      const rig = new Rig().send(taggedTable(11), { type: 'synth', synth: steadySettings() });
      rig.send({ type: 'noteOn', note, velocity: 1 });
      const level = Math.round(rig.render(256)[255] / fullGain - 1);
      const harmonics = (k: number) => Math.max(1, 1024 >> k);
      if (level < 10) expect(harmonics(level) * f, `note ${note}`).toBeLessThanOrEqual(sr / 2);
      if (level > 0) expect(harmonics(level - 1) * f, `note ${note}`).toBeGreaterThan(sr / 2);
    }
  });

  // Reading a level by linear interpolation leaves images of harmonic k near (4H − k)·f, because
  // each level is four times as long as its H harmonics: the image of the top harmonic sits
  // sinc²(3/4) ≈ −21 dB below it. A level one step too full folds harmonics above Nyquist back at
  // their own level instead, so the bound below tells the two apart.
  it.each([24, 48, 60, 84, 100, 115, 127])('a band-limited saw at note %i aliases only at the reader’s image floor', (note) => {
    const rig = new Rig().send(realTable(saw), { type: 'synth', synth: steadySettings() });
    rig.send({ type: 'noteOn', note, velocity: 1 });
    const size = 32768;
    const out = rig.render(4800 + size).subarray(4800);
    const re = new Float64Array(size);
    const im = new Float64Array(size);
    for (let i = 0; i < size; i++) {
      const x = (2 * Math.PI * i) / size; // Blackman-Harris: side lobes under −92 dB
      re[i] = out[i] * (0.35875 - 0.48829 * Math.cos(x) + 0.14128 * Math.cos(2 * x) - 0.01168 * Math.cos(3 * x));
    }
    fft(re, im);
    const f0 = noteHz(note);
    const hz = sr / size;
    let fundamental = 0;
    let alias = 0;
    for (let b = 1; b < size / 2; b++) {
      const mag = Math.hypot(re[b], im[b]);
      const m = Math.round((b * hz) / f0);
      // The window's main lobe is ±4 bins; the band-limited saw keeps a little DC, which is no alias.
      const harmonic = Math.abs(b * hz - m * f0) < 6 * hz;
      if (harmonic && m === 1) fundamental = Math.max(fundamental, mag);
      if (!harmonic) alias = Math.max(alias, mag);
    }
    const kept = Math.max(1, 1024 >> Math.max(0, Math.ceil(Math.log2((1024 * f0) / (sr / 2)))));
    const aliasDb = 20 * Math.log10(alias / fundamental);
    const topHarmonicDb = -20 * Math.log10(kept); // a saw's harmonic k has 1/k of the fundamental
    expect(aliasDb, `alias ${aliasDb.toFixed(1)} dB`).toBeLessThan(topHarmonicDb - 18);
    if (note <= 24) expect(aliasDb).toBeLessThan(-70);
  });
});

describe('envelopes and level', () => {
  const blockEnds = (out: Float32Array, blocks: number) => Array.from({ length: blocks }, (_, j) => out[32 * j + 31]);

  it('envelope 1 rises, decays, holds and releases at block rate with ramps between', () => {
    const rig = new Rig().send(constantTable([1]), {
      type: 'synth',
      synth: steadySettings((s) => (s.adsr = { a: 0.0105, d: 0.02, s: 0.5, r: 0.03 })),
    });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    const held = rig.render(2048);
    // Attack: +32/504 per block, reaching 1 in block 16; decay: −(32/960)·0.5 per block, 30 blocks.
    const attack = blockEnds(held, 15).map((v) => v / fullGain);
    expect(attack).toEqual(attack.map((_, j) => expect.closeTo(((j + 1) * 32) / 504, 6)));
    expect(peak(held)).toBeCloseTo(fullGain, 6);
    expect(held[511]).toBeCloseTo(fullGain, 6);
    expect(held[511 + 32 * 10] / fullGain).toBeCloseTo(1 - (10 * 32 * 0.5) / 960, 6);
    expect(held[2047]).toBeCloseTo(0.5 * fullGain, 6);
    // The first block ramps up from silence; later ones ramp from the previous block's end.
    expect(held[15]).toBeCloseTo(held[31] / 2, 6);
    expect(held[32 + 15]).toBeCloseTo((held[31] + held[63]) / 2, 6);

    rig.send({ type: 'noteOff', note: 60 });
    const released = rig.render(1024);
    // Release falls at full scale per 30 ms: from 0.5 it ends in 720 samples, within block 23.
    expect(released[32 * 10 - 1] / fullGain).toBeCloseTo(0.5 - (10 * 32) / 1440, 6);
    expect(released[21 * 32 + 31]).toBeGreaterThan(0);
    expect(released[22 * 32 + 31]).toBe(0);
    expect(rig.core.voiceTotal).toBe(0);
  });

  it('envelope 2 follows its own times and reaches the level through an amp route', () => {
    const rig = new Rig().send(constantTable([1]), {
      type: 'synth',
      synth: steadySettings((s) => {
        s.mod.env.amp = 0; // the level just gates, leaving envelope 2 to shape it
        s.mod.env2.amp = 1;
        s.adsr2 = { a: 0.02, d: 0.01, s: 0.25, r: 0.5 };
      }),
    });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    const out = rig.render(2048);
    // Amp factor 1 + env2: attack of 30 blocks to 2×, decay of 15 blocks to 1.25×.
    expect(out[32 * 15 - 1] / fullGain).toBeCloseTo(1.5, 6);
    expect(out[32 * 30 - 1] / fullGain).toBeCloseTo(2, 6);
    expect(out[2047] / fullGain).toBeCloseTo(1.25, 6);
  });

  it.each([
    { velocity: 0, level: 0.0875 },
    { velocity: 0.8, level: 0.2175 },
    { velocity: 1, level: 0.25 },
  ])('velocity $velocity plays at $level of full scale', ({ velocity, level }) => {
    const rig = new Rig().send(constantTable([1]), { type: 'synth', synth: steadySettings() });
    rig.send({ type: 'noteOn', note: 60, velocity });
    expect(rig.render(512)[511]).toBeCloseTo(level, 6);
  });

  it('with Env 1 → Amp at 0 a note gates at full level, following envelope 1 only after release', () => {
    const rig = new Rig().send(constantTable([1]), {
      type: 'synth',
      synth: steadySettings((s) => {
        s.mod.env.amp = 0;
        s.adsr = { a: 1, d: 1, s: 0.5, r: 0.1 };
      }),
    });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    expect(rig.render(1024)[31]).toBeCloseTo(fullGain, 6);
    rig.send({ type: 'noteOff', note: 60 });
    // Envelope 1 had risen to 32·32/48000 when released, and falls 32/4800 per block from there.
    const level = (32 * 32) / 48000 - 32 / 4800;
    expect(rig.render(128)[31] / fullGain).toBeCloseTo(level, 6);
  });
});

describe('onsets', () => {
  it('a new voice ramps its gain up from silence over its first block', () => {
    const rig = new Rig().send(constantTable([1])); // the built-in settings: a 5 ms attack
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    const out = rig.render(128);
    const firstGain = fullGain * (32 / 240); // envelope 1 after one block of its 240-sample attack
    const want = Array.from({ length: 32 }, (_, t) => (firstGain * (t + 1)) / 32);
    expect(Array.from(out.subarray(0, 32))).toEqual(want.map((v) => expect.closeTo(v, 7)));
    // Against the sustain's level the first sample is −45.7 dB, where a step to the block's gain was −15.6 dB.
    expect(20 * Math.log10(out[0] / (0.8 * fullGain))).toBeLessThan(-45);
  });

  const release = (s: SynthSettings) => (s.adsr = { a: 0.001, d: 0.001, s: 0.5, r: 0.1 });
  it.each([
    {
      name: 'a retriggered voice',
      play: (rig: Rig) => rig.send({ type: 'noteOn', note: 64, velocity: 1 }),
      again: (rig: Rig) => rig.send({ type: 'noteOff', note: 64 }, { type: 'noteOn', note: 64, velocity: 0.5 }),
    },
    {
      name: 'a stolen voice',
      play: (rig: Rig) => {
        for (let i = 0; i < 8; i++) rig.send({ type: 'noteOn', note: 60 + i, velocity: 1 });
      },
      again: (rig: Rig) => rig.send({ type: 'noteOn', note: 80, velocity: 0.5 }),
    },
  ])('$name keeps its ramp: its first sample follows on from the last', ({ play, again }) => {
    const rig = new Rig().send(constantTable([1]), { type: 'synth', synth: steadySettings(release) });
    play(rig);
    const before = rig.render(1024);
    again(rig);
    const after = rig.render(128);
    // One sample of a ramp toward the new level, never a drop toward silence.
    expect(Math.abs(after[0] - before[1023]) / fullGain).toBeLessThan(0.05);
    expect(after[127]).not.toBeCloseTo(before[1023], 2);
  });
});

describe('the shortest note', () => {
  it.each([48000, 44100])('a note whose on and off come between the same two quanta sounds for 30 ms at %d Hz', (rate) => {
    const rig = new Rig(rate).send(constantTable([1]), { type: 'synth', synth: steadySettings() });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 }, { type: 'noteOff', note: 60 });
    const out = rig.render(rate / 10);
    // Released at the first 32-sample block from 30 ms on; the 1 ms release then ends within two blocks.
    const releasedAt = Math.ceil(Math.ceil(0.03 * rate) / 32) * 32;
    expect(out[releasedAt - 1]).toBeCloseTo(fullGain, 6);
    expect(out[releasedAt + 31]).toBeLessThan(fullGain / 2);
    expect(peak(out.subarray(releasedAt + 64))).toBe(0);
    expect(rig.core.voiceTotal).toBe(0);
  });

  it('a note-off after the first quantum still releases at once', () => {
    const rig = new Rig().send(constantTable([1]), { type: 'synth', synth: steadySettings() });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    rig.render(128);
    rig.send({ type: 'noteOff', note: 60 });
    expect(peak(rig.render(128).subarray(64))).toBe(0);
  });
});

describe('voice allocation', () => {
  const held = (s: SynthSettings) => (s.adsr = { a: 0.001, d: 0.001, s: 0.5, r: 0.001 });

  it('a ninth note steals the oldest voice, which keeps its level; its old note then releases nothing', () => {
    const rig = new Rig().send(constantTable([1]), { type: 'synth', synth: steadySettings(held) });
    for (let i = 0; i < 8; i++) rig.send({ type: 'noteOn', note: 60 + i, velocity: 1 });
    expect(rig.render(1024)[1023]).toBeCloseTo(8 * 0.5 * fullGain, 6);

    rig.send({ type: 'synth', synth: steadySettings((s) => (s.adsr = { a: 0.1, d: 0.001, s: 0.5, r: 0.001 })) });
    rig.send({ type: 'noteOn', note: 80, velocity: 1 }, { type: 'noteOff', note: 60 });
    const out = rig.render(128);
    expect(rig.core.voiceTotal).toBe(8);
    // The stolen voice's attack climbs 32/4800 per block from 0.5, not from 0.
    const others = 7 * 0.5 * fullGain;
    expect(out[31]).toBeCloseTo(others + fullGain * (0.5 + 32 / 4800), 6);
    expect(out[127]).toBeCloseTo(others + fullGain * (0.5 + (4 * 32) / 4800), 6);

    rig.send({ type: 'noteOff', note: 61 });
    rig.render(256);
    expect(rig.core.voiceTotal).toBe(7); // the second-oldest note was still its own voice
  });

  it('a releasing note restarts its own voice, and a second noteOff changes nothing', () => {
    const rig = new Rig().send(constantTable([1]), {
      type: 'synth',
      synth: steadySettings((s) => (s.adsr = { a: 0.001, d: 0.001, s: 1, r: 0.1 })),
    });
    rig.send({ type: 'noteOn', note: 64, velocity: 1 });
    rig.render(512);
    rig.send({ type: 'noteOff', note: 64 });
    const first = rig.render(128);
    rig.send({ type: 'noteOff', note: 64 });
    const second = rig.render(128);
    expect(second[127]).toBeCloseTo(first[127] - (4 * 32 * fullGain) / 4800, 6);

    rig.send({ type: 'noteOn', note: 64, velocity: 1 });
    const again = rig.render(128);
    expect(rig.core.voiceTotal).toBe(1);
    expect(again[31]).toBeGreaterThan(second[127]);
    expect(again[127]).toBeCloseTo(fullGain, 6);
  });

  it('allOff releases every held voice', () => {
    const rig = new Rig().send(constantTable([1]), { type: 'synth', synth: steadySettings() });
    for (const note of [40, 50, 60]) rig.send({ type: 'noteOn', note });
    rig.render(256);
    rig.send({ type: 'allOff' });
    rig.render(256);
    expect(rig.core.voiceTotal).toBe(0);
  });
});

describe('table position', () => {
  // Frame values from a seeded generator, so each corner's share is visible in the sum.
  function seededValues(count: number, seed: number): number[] {
    let s = seed;
    return Array.from({ length: count }, () => ((s = (s * 1103515245 + 12345) % 2 ** 31), (s / 2 ** 31) * 2 - 1));
  }
  const lerp = (a: number, b: number, t: number) => a + (b - a) * t;
  /** Trilinear interpolation written as nested lerps along each axis. */
  function oracle(v: number[], cols: number, rows: number, layers: number, x: number, y: number, z: number): number {
    const at = (c: number, r: number, l: number) => v[l * cols * rows + r * cols + c];
    const axis = (p: number, count: number) => {
      const c = p * (count - 1);
      const lo = Math.floor(c);
      return [lo, Math.min(lo + 1, count - 1), c - lo] as const;
    };
    const [c0, c1, fx] = axis(x, cols);
    const [r0, r1, fy] = axis(y, rows);
    const [l0, l1, fz] = axis(z, layers);
    const plane = (l: number) => lerp(lerp(at(c0, r0, l), at(c1, r0, l), fx), lerp(at(c0, r1, l), at(c1, r1, l), fx), fy);
    return lerp(plane(l0), plane(l1), fz);
  }

  it.each([
    { shape: [1, 1, 1], pos: [0.7, 0.2, 0.9] },
    { shape: [5, 1, 1], pos: [0.3, 0, 0] },
    { shape: [5, 1, 1], pos: [0.5, 0, 0] },
    { shape: [3, 2, 1], pos: [0.3, 0.7, 0] },
    { shape: [3, 2, 1], pos: [1, 1, 0] },
    { shape: [4, 3, 2], pos: [0.25, 0.6, 0.4] },
    { shape: [4, 3, 2], pos: [0.9, 0.05, 1] },
    { shape: [2, 2, 5], pos: [0.5, 0.5, 0.65] },
  ])('a $shape table at $pos reads the trilinear blend of its corner frames', ({ shape: [cols, rows, layers], pos: [x, y, z] }) => {
    const values = seededValues(cols * rows * layers, 7 + cols * rows * layers);
    const rig = new Rig().send(constantTable(values, rows, layers), {
      type: 'synth',
      synth: steadySettings((s) => (s.mod.env.amp = 0)),
    });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    const out = rig.render(256, { x, y, z });
    // The first quantum starts at the parameter values, so even the first sample reads there, at 1/32 of
    // the gain as the new voice ramps in.
    const want = fullGain * oracle(values, cols, rows, layers, x, y, z);
    expect(out[0] * 32).toBeCloseTo(want, 6);
    expect(out[255]).toBeCloseTo(want, 6);
  });

  it('a position change glides with the 5 ms smoother', () => {
    const rig = new Rig().send(constantTable([0, 1]), { type: 'synth', synth: steadySettings((s) => (s.mod.env.amp = 0)) });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    rig.render(128, { x: 0 });
    const out = rig.render(128, { x: 1 });
    const k = 1 - Math.exp(-32 / sr / 0.005);
    expect(out[31] / fullGain).toBeCloseTo(k, 6);
    expect(out[127] / fullGain).toBeCloseTo(1 - (1 - k) ** 4, 6);
    expect(out[15] / fullGain).toBeCloseTo(k / 2, 6); // the ramp within the block
  });
});

describe('table changes', () => {
  it('a table sent while a note sounds cross-fades linearly over 480 samples', () => {
    const rig = new Rig().send(constantTable([1]), { type: 'synth', synth: steadySettings((s) => (s.mod.env.amp = 0)) });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    rig.render(256);
    rig.send(constantTable([-1]));
    const out = rig.render(640);
    const want = Array.from({ length: 640 }, (_, t) => fullGain * (1 - 2 * Math.min(1, (t + 1) / 480)));
    expect(Array.from(out)).toEqual(want.map((v) => expect.closeTo(v, 6)));
    expect(rig.core.fadeFrom).toBeNull();
  });

  /** A note sounding at a steady full gain on a row of constant frames, past its first quantum. */
  function sounding(values: number[]): Rig {
    const rig = new Rig().send(constantTable(values), { type: 'synth', synth: steadySettings((s) => (s.mod.env.amp = 0)) });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    rig.render(256, { x: 0.5 });
    return rig;
  }
  /** The weight of the new table t samples into a 10 ms fade at 48 kHz. */
  const faded = (t: number) => Math.min(1, Math.max(0, (t + 1) / 480));
  const frame = (index: number, value: number) => ({ type: 'frame', index, mips: new Float32Array(8).fill(value) });
  /** The largest step between neighbouring samples, in units of the full gain. */
  const largestStep = (out: Float32Array) => Math.max(...out.subarray(1).map((v, t) => Math.abs(v - out[t]))) / fullGain;

  it.each([
    { name: 'an edit of every frame, one message each', changes: Array.from({ length: 64 }, (_, i) => frame(i, -1)) },
    { name: 'two whole tables in a row', changes: [constantTable(new Array(64).fill(5)), constantTable(new Array(64).fill(-1))] },
  ])('$name before the fade is heard makes one fade from the table heard', ({ changes }) => {
    const rig = sounding(new Array(64).fill(1));
    rig.send(...changes);
    const out = rig.render(640, { x: 0.5 });
    const want = Array.from({ length: 640 }, (_, t) => fullGain * (1 - 2 * faded(t)));
    expect(Array.from(out)).toEqual(want.map((v) => expect.closeTo(v, 6)));
  });

  it('edits during a heard fade wait for its end, merged, then fade from the table heard', () => {
    // At x 0.5 of four frames the note reads frames 1 and 2 at half weight each.
    const rig = sounding([1, 1, 1, 1]);
    rig.send(frame(1, -1)); // fades 1 → 0
    const first = rig.render(128, { x: 0.5 });
    rig.send(frame(2, -1)); // 2.7 ms later: held
    const second = rig.render(128, { x: 0.5 });
    rig.send(frame(1, 0)); // held with it: the next fade goes to (0 − 1)/2
    const rest = rig.render(1024, { x: 0.5 });
    const out = Float32Array.from([...first, ...second, ...rest]);
    const want = Array.from({ length: out.length }, (_, t) => (t < 480 ? 1 - faded(t) : -0.5 * faded(t - 480)));
    expect(Array.from(out)).toEqual(want.map((v) => expect.closeTo(fullGain * v, 6)));
    // Each fade moves by its whole change over 480 samples, and never faster.
    expect(largestStep(out)).toBeCloseTo(1 / 480, 6);
  });

  it('a whole table during a heard fade replaces what was held, and with nothing sounding it takes over at once', () => {
    const rig = sounding([1, 1]);
    rig.send(frame(0, -1));
    rig.render(128, { x: 0.5 });
    rig.send(frame(1, -1), constantTable([0.5, 0.5]));
    const out = rig.render(1024, { x: 0.5 });
    expect(out[480 - 128 - 1] / fullGain).toBeCloseTo(0, 6); // the first fade, 1 → 0, ends undisturbed
    expect(out[1023] / fullGain).toBeCloseTo(0.5, 6);
    expect(largestStep(out)).toBeLessThan(1.01 / 480);

    rig.send({ type: 'noteOff', note: 60 });
    rig.render(256, { x: 0.5 });
    expect(rig.core.voiceTotal).toBe(0);
    rig.send(frame(0, -1));
    rig.render(128, { x: 0.5 });
    rig.send(frame(1, 3), { type: 'noteOn', note: 60, velocity: 1 });
    expect(rig.render(256, { x: 0.5 })[255] / fullGain).toBeCloseTo(1, 6);
    expect(rig.core.fadeFrom).toBeNull();
  });

  it('with no note sounding a table takes over at once', () => {
    const rig = new Rig().send(constantTable([1]), { type: 'synth', synth: steadySettings((s) => (s.mod.env.amp = 0)) });
    rig.render(128);
    rig.send(constantTable([-1]), { type: 'noteOn', note: 60, velocity: 1 });
    expect(rig.render(128)[0] * 32).toBeCloseTo(-fullGain, 6);
  });

  /** A "frames" message of constant 8-sample sets, split over arrays of the given set counts. */
  const framesOf = (indices: number[], values: number[], split = [values.length]) => {
    let at = 0;
    const mips = split.map((count) => Float32Array.from(values.slice(at, (at += count)).flatMap((v) => new Array<number>(8).fill(v))));
    return { type: 'frames', indices: Int32Array.from(indices), setLength: 8, mips };
  };

  it.each([
    { name: 'in one array', split: [4] },
    { name: 'split over arrays, one of them empty', split: [1, 0, 3] },
  ])('a frames message $name gives the table frame messages give, as one fade, indices beyond the table ignored', ({ split }) => {
    const changed = [0, 2, 9, 3];
    const value = (i: number) => Math.fround(-1 - i / 10);
    const viaFrames = sounding([1, 1, 1, 1]);
    viaFrames.send(framesOf(changed, changed.map(value), split));
    const viaFrame = sounding([1, 1, 1, 1]);
    viaFrame.send(...changed.map((i) => frame(i, value(i))));
    for (const x of [0, 0.5, 2 / 3, 1]) {
      expect(Array.from(viaFrames.render(256, { x }))).toEqual(Array.from(viaFrame.render(256, { x })));
    }
    expect(firstSamples(viaFrames.core.table)).toEqual([value(0), 1, value(2), value(3)]);

    // Nothing in range: nothing changes and no fade starts.
    viaFrames.send(framesOf([4, 7], [0, 0]));
    expect(viaFrames.core.fadeFrom).toBeNull();
    expect(viaFrames.core.table?.frames).toHaveLength(4);
  });

  it.each([
    {
      name: 'indices that are no whole numbers from 0 skip their sets',
      message: { indices: [1, -1, 0.5, 'x', 2] },
      want: [1, 2, 6, 1],
    },
    { name: 'posted indices below 0 skip their sets', message: { indices: Int32Array.from([-3, 3, -1, 0, 1]) }, want: [5, 6, 1, 3] },
    { name: 'more indices than sets', message: { indices: [0, 1, 2, 3, 4, 5] }, want: [1, 1, 1, 1] },
    { name: 'fewer indices than sets', message: { indices: [0, 1] }, want: [1, 1, 1, 1] },
    { name: 'an array of part of a set', message: { mips: [new Float32Array(12), new Float32Array(28)] }, want: [1, 1, 1, 1] },
    { name: 'sets of another length than the table’s', message: { setLength: 4, mips: [new Float32Array(20)] }, want: [1, 1, 1, 1] },
    { name: 'no set length', message: { setLength: 0 }, want: [1, 1, 1, 1] },
    { name: 'no lists', message: { indices: 3, mips: null }, want: [1, 1, 1, 1] },
    {
      name: 'sets in plain lists, with what is no finite number made 0',
      message: { indices: [0, 3], mips: [[NaN, 2, 2, 2, 2, 2, 2, 2, Infinity, 4, 4, 4, 4, 4, 4, 4]] },
      want: [0, 1, 1, 0],
    },
  ])('a frames message: $name', ({ message, want }) => {
    const good = { ...framesOf([3, 2, 1, 0, 2], [2, 3, 4, 5, 6]), indices: [3, 2, 1, 0, 2] };
    const rig = new Rig().send(constantTable([1, 1, 1, 1]), { ...good, ...message });
    expect(firstSamples(rig.core.table)).toEqual(want);
  });

  it.each([
    { name: 'an array of part of a set', table: { mips: [new Float32Array(12)] } },
    { name: 'a set length that is not the lengths together', table: { setLength: 4, mips: [new Float32Array(16)] } },
    { name: 'no arrays', table: { mips: new Float32Array(16) } },
  ])('a table message with $name is refused, and the table held plays on', ({ table }) => {
    const rig = new Rig().send(constantTable([0.5]), { type: 'synth', synth: steadySettings((s) => (s.mod.env.amp = 0)) });
    rig.send({ ...constantTable([-1, -1]), ...table }, { type: 'noteOn', note: 60, velocity: 1 });
    expect(rig.render(128)[127]).toBeCloseTo(0.5 * fullGain, 6);
    expect(firstSamples(rig.core.table)).toEqual([0.5]);
  });

  it('a frame message replaces one frame with a fade, and one beyond the table is ignored', () => {
    const rig = new Rig().send(constantTable([1, 1, 1, 1]), { type: 'synth', synth: steadySettings((s) => (s.mod.env.amp = 0)) });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    rig.render(128);
    rig.send({ type: 'frame', index: 5, mips: new Float32Array(8).fill(9) });
    expect(rig.render(128)[64]).toBeCloseTo(fullGain, 6);
    rig.send({ type: 'frame', index: 0, mips: new Float32Array(8).fill(-1) });
    const out = rig.render(640);
    expect(out[239]).toBeCloseTo(fullGain * (1 - 2 * 0.5), 6);
    expect(out[600]).toBeCloseTo(-fullGain, 6);
  });
});

describe('scanning and reports', () => {
  const tri = (p: number) => (p < 0.5 ? 2 * p : 2 - 2 * p);

  it('a scan of 0.5 sweeps X 0 → 1 → 0 every 2 s, reported every 1,024 samples', () => {
    const rig = new Rig();
    rig.render(3 * sr, { rateX: 0.5 });
    const reports = rig.reportsOf('position');
    expect(reports.length).toBe(Math.ceil((3 * sr) / 1024));
    for (const { at, report } of reports) {
      // Reported at the end of its quantum: the phase then is 0.5 × (at + 128)/sr.
      expect(report.x).toBeCloseTo(tri(((0.5 * (at + 128)) / sr) % 1), 6);
      expect([report.y, report.z]).toEqual([0, 0]);
    }
    expect(reports.map((r) => r.at).slice(0, 3)).toEqual([0, 1024, 2048]);
  });

  it('scanFrom continues the sweep upward from the given position', () => {
    const rig = new Rig();
    rig.render(sr / 2, { rateX: 0.5 }); // phase 0.25: x at 1
    rig.send({ type: 'scanFrom', x: 0.25, y: 7 });
    const from = rig.time;
    rig.reports.length = 0;
    rig.render(2048, { rateX: 0.5, rateY: 1 });
    const [{ at, report }] = rig.reportsOf('position');
    const t = (at + 128 - from) / sr;
    expect(report.x).toBeCloseTo(0.25 + 2 * 0.5 * t, 9);
    expect(report.y).toBeCloseTo(tri(0.5 + t), 9); // y 7 is held at 1, then falls
  });

  it('a route on X reports the newest voice’s modulated position; nothing moving reports nothing', () => {
    const still = new Rig().send({ type: 'synth', synth: steadySettings() }, constantTable([0, 1]));
    still.send({ type: 'noteOn', note: 60 });
    still.render(sr / 2, { x: 0.5 });
    expect(still.reportsOf('position')).toEqual([]);

    const moved = new Rig().send({ type: 'synth', synth: steadySettings((s) => (s.mod.vel.x = 0.25)) }, constantTable([0, 1]));
    moved.send({ type: 'noteOn', note: 60, velocity: 1 });
    moved.render(4096, { x: 0.5 });
    const xs = moved.reportsOf('position').map((r) => r.report.x);
    expect(xs).toEqual([0.75, 0.75, 0.75, 0.75]);
  });

  it.each([
    { rate: 48000, every: 13 },
    { rate: 44100, every: 12 },
    { rate: 96000, every: 25 },
  ])('at $rate Hz a mod report comes every $every quanta, silent or not', ({ rate, every }) => {
    const rig = new Rig(rate);
    rig.render(128 * 60);
    const at = rig.reportsOf('mod').map((r) => r.at / 128);
    expect(at).toEqual(Array.from({ length: at.length }, (_, i) => i * every));
    expect(at.length).toBe(Math.ceil(60 / every));
  });

  it('the mod report carries the newest voice and the smoothed controls', () => {
    const rig = new Rig().send(constantTable([1]), {
      type: 'synth',
      synth: steadySettings((s) => (s.cc = [74, 74, 18])),
    });
    rig.send({ type: 'noteOn', note: 0, velocity: 0.3 }, { type: 'noteOn', note: 127, velocity: 0.6 });
    rig.send(
      { type: 'control', cc: 74, value: 1.5 },
      { type: 'control', cc: 20, value: 1 },
      { type: 'control', wheel: 0.4, pressure: -2 },
    );
    rig.render(sr / 4); // the 8 ms smoothing lands on the raw values within 1e-6 after 0.11 s
    const last = rig.reportsOf('mod').at(-1)!.report;
    expect(last.vel).toBe(0.6);
    expect(last.key).toBeCloseTo(67 / 72, 12);
    expect(last.env).toBe(1);
    expect(last.cc).toEqual([1, 1, 0]);
    expect(last.wheel).toBe(0.4); // smoothing takes the raw value once within 1e-6
    expect(last.pressure).toBe(0);
  });
});

describe('LFOs', () => {
  const lfoAt = (rig: Rig, i: number) => rig.reportsOf('mod').map(({ at, report }) => ({ t: (at + 128) / sr, v: report.lfo[i] }));

  it.each([
    { name: 'free saw at 2 Hz', lfo: { rate: 2, shape: 'saw' as const }, tempo: 120, hz: 2 },
    { name: 'sync 4 at 120 BPM', lfo: { rate: 9, shape: 'saw' as const, sync: 4 }, tempo: 120, hz: 0.5 },
    { name: 'sync 1 at tempo 10, run as 20 BPM', lfo: { rate: 9, shape: 'saw' as const, sync: 1 }, tempo: 10, hz: 1 / 3 },
    { name: 'sync 1/4T at 90 BPM', lfo: { rate: 9, shape: 'saw' as const, sync: 2 / 3 }, tempo: 90, hz: 2.25 },
  ])('$name cycles at $hz Hz', ({ lfo, tempo, hz }) => {
    const rig = new Rig().send({
      type: 'synth',
      synth: steadySettings((s) => {
        s.lfos[0] = lfo;
        s.tempo = tempo;
      }),
    });
    rig.render(3 * sr);
    for (const { t, v } of lfoAt(rig, 0)) expect(v).toBeCloseTo(2 * ((hz * t) % 1) - 1, 6);
  });

  it.each([
    ['triangle', (p: number) => (p < 0.5 ? 4 * p - 1 : 3 - 4 * p)],
    ['square', (p: number) => (p < 0.5 ? 1 : -1)],
    ['sine', (p: number) => Math.sin(2 * Math.PI * p)],
    ['unknown', (p: number) => Math.sin(2 * Math.PI * p)],
  ] as const)('LFO 2 shape %s, phase starting at 0.33, and its unipolar form', (shape, form) => {
    for (const unipolar of [false, true]) {
      const rig = new Rig().send({
        type: 'synth',
        synth: steadySettings((s) => (s.lfos[1] = { rate: 1.5, shape: shape as 'sine', unipolar })),
      });
      rig.render(sr);
      for (const { t, v } of lfoAt(rig, 1)) {
        const bipolar = form((0.33 + 1.5 * t) % 1);
        expect(v).toBeCloseTo(unipolar ? (bipolar + 1) / 2 : bipolar, 6);
      }
    }
  });

  it('a random LFO starts at 0 and draws one new value per cycle', () => {
    let draws = 0;
    const rig = new Rig(sr, () => ((draws += 1), (draws * 0.37) % 1));
    // 4.7 Hz keeps the cycle starts off block boundaries, where rounding would decide the count.
    // Every LFO draws when its cycle ends, so the other two stand still here.
    const settings = steadySettings((s) => {
      s.lfos = [
        { rate: 0, shape: 'sine' },
        { rate: 0, shape: 'sine' },
        { rate: 4.7, shape: 'random' },
      ];
    });
    rig.send({ type: 'synth', synth: settings });
    rig.render(sr);
    const values = lfoAt(rig, 2);
    expect(values[0].v).toBe(0);
    // Phase starts at 0.66: the first draw comes when it passes 1, after 72 ms.
    for (const { t, v } of values) {
      const cycles = Math.floor(0.66 + 4.7 * t);
      expect(v).toBeCloseTo(cycles === 0 ? 0 : ((cycles * 0.37) % 1) * 2 - 1, 6);
    }
    expect(draws).toBe(Math.floor(0.66 + 4.7));
  });

  it('an LFO on the amp route moves the level by value × depth', () => {
    const rig = new Rig().send(constantTable([1]), {
      type: 'synth',
      synth: steadySettings((s) => {
        s.lfos[0] = { rate: 1, shape: 'square' };
        s.mod.lfo[0].amp = -0.5;
      }),
    });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    const out = rig.render(sr);
    expect(out[sr / 4]).toBeCloseTo(fullGain * 0.5, 6);
    expect(out[(3 * sr) / 4]).toBeCloseTo(fullGain * 1.5, 6);
  });
});

/** Amplitude of the component at f Hz, by a Hann-windowed correlation, blind to the reader's images. */
function amplitudeAt(x: Float32Array, f: number): number {
  let re = 0;
  let im = 0;
  let sum = 0;
  for (let t = 0; t < x.length; t++) {
    const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * t) / x.length);
    re += w * x[t] * Math.cos((2 * Math.PI * f * t) / sr);
    im += w * x[t] * Math.sin((2 * Math.PI * f * t) / sr);
    sum += w;
  }
  return (2 * Math.hypot(re, im)) / sum;
}

describe('filter', () => {
  /** The state-variable filter's response at f: the analogue prototype at the prewarped frequency. */
  function response(type: string, cutoff: number, resonance: number, f: number): number {
    const fc = Math.min(Math.max(cutoff, 20), 0.45 * sr);
    const w = Math.tan((Math.PI * f) / sr) / Math.tan((Math.PI * fc) / sr);
    const k = 2 - 1.96 * Math.min(Math.max(resonance, 0), 1);
    const denominator = Math.hypot(1 - w * w, k * w);
    return { lowpass: 1, highpass: w * w, bandpass: k * w }[type]! / denominator;
  }

  it.each([
    { type: 'lowpass', cutoff: 440, resonance: 0, note: 69 }, // −6 dB at the cutoff
    { type: 'lowpass', cutoff: 440, resonance: 0.5, note: 69 },
    { type: 'highpass', cutoff: 440, resonance: 0, note: 69 },
    { type: 'bandpass', cutoff: 440, resonance: 0.3, note: 69 }, // unity at the cutoff
    { type: 'lowpass', cutoff: 1000, resonance: 0.2, note: 81 },
    { type: 'lowpass', cutoff: 0, resonance: 0, note: 69 }, // held at 20 Hz
    { type: 'highpass', cutoff: 1e9, resonance: 0, note: 93 }, // held at 21.6 kHz
  ])('$type at $cutoff Hz, resonance $resonance, passes note $note at the prototype’s gain', ({ type, cutoff, resonance, note }) => {
    const play = (filterType: string) => {
      const rig = new Rig().send(realTable(sine), {
        type: 'synth',
        synth: steadySettings((s) => (s.filter = { type: filterType as 'off', cutoff, resonance })),
      });
      rig.send({ type: 'noteOn', note, velocity: 1 });
      return amplitudeAt(rig.render(sr).subarray(sr / 2), noteHz(note));
    };
    expect(play(type) / play('off')).toBeCloseTo(response(type, cutoff, resonance, noteHz(note)), 3);
  });

  it('modulation moves the cutoff by octaves and the resonance clamps at 1', () => {
    const settings = steadySettings((s) => {
      s.filter = { type: 'bandpass', cutoff: 110, resonance: 0.8 };
      s.mod.key.cutoff = 1; // note 84 is two octaves above middle C: 440 Hz
      s.mod.vel.res = 0.5; // 0.8 + 0.5 → 1
    });
    const rig = new Rig().send(realTable(sine), { type: 'synth', synth: settings });
    rig.send({ type: 'noteOn', note: 84, velocity: 1 });
    const level = amplitudeAt(rig.render(sr).subarray(sr / 2), noteHz(84));
    const dry = new Rig().send(realTable(sine), { type: 'synth', synth: steadySettings() });
    dry.send({ type: 'noteOn', note: 84, velocity: 1 });
    const want = response('bandpass', 110 * 2 ** (6 * (24 / 72)), 1, noteHz(84));
    expect(level / amplitudeAt(dry.render(sr).subarray(sr / 2), noteHz(84))).toBeCloseTo(want, 3);
  });
});

describe('clicks and jumps', () => {
  /** A C3 sine playing steadily, then `events` applied at their sample times; the whole render back. */
  function play(
    table: TableMessage,
    settings: SynthSettings,
    events: { at: number; apply: (rig: Rig) => Params | void }[],
    length: number,
    params: Params = {},
  ) {
    const rig = new Rig().send(table, { type: 'synth', synth: settings }, { type: 'noteOn', note: 48, velocity: 1 });
    const out = new Float32Array(length);
    let p = { ...params };
    let at = 0;
    for (const e of [...events, { at: length, apply: () => {} }]) {
      out.set(rig.render(e.at - at, p), at);
      at = e.at;
      p = { ...p, ...(e.apply(rig) ?? {}) };
    }
    return out;
  }
  const filterOf = (type: SynthSettings['filter']['type']) =>
    steadySettings((s) => (s.filter = { type, cutoff: 300, resonance: 0.2 }));

  it('switching the filter type while a note plays fades between the outputs without a click', () => {
    const switches = ['lowpass', 'highpass', 'off'] as const;
    const times = switches.map((_, i) => (i + 1) * 16384);
    const out = play(
      realTable(sine),
      filterOf('off'),
      switches.map((type, i) => ({ at: times[i], apply: (rig) => void rig.send({ type: 'synth', synth: filterOf(type) }) })),
      4 * 16384,
    );
    for (const at of times) expect(clickDb(out, at, sr)).toBeLessThanOrEqual(6);
    // The fade lasts 5 ms: 240 samples after a switch the new output alone plays, as the filter gives it.
    const lowAlone = play(realTable(sine), filterOf('lowpass'), [], times[1]);
    const settled = times[0] + 8192;
    expect(Array.from(out.subarray(settled, settled + 64))).toEqual(
      Array.from(lowAlone.subarray(settled, settled + 64)).map((v) => expect.closeTo(v, 3)),
    );
  });

  it('a type change during a fade starts from the output heard, and a quick chain of presses stays smooth', () => {
    const types = ['lowpass', 'highpass', 'bandpass', 'off', 'lowpass'] as const;
    const start = 16384;
    const out = play(
      realTable(sine),
      filterOf('off'),
      types.map((type, i) => ({ at: start + 128 * i, apply: (rig) => void rig.send({ type: 'synth', synth: filterOf(type) }) })),
      start + 16384,
    );
    const steadyStep = stepOf(out, start - 4096, start);
    expect(stepOf(out, start, start + 2048)).toBeLessThan(1.5 * steadyStep);
  });

  /** Two frames a quarter cycle apart: a jump of the position is a jump of the waveform, at a steady level. */
  const sineToCosine = () => realTable(sine, (p) => Math.cos(2 * Math.PI * p));

  it('a scan that stops glides from where it had reached to the slider', () => {
    // At 0.5 sweeps a second the scan is near 0.9 after 0.9 s; the slider stands at 0.
    const stopAt = Math.round((0.9 * sr) / 128) * 128;
    const out = play(sineToCosine(), steadySettings(), [{ at: stopAt, apply: () => ({ rateX: 0 }) }], stopAt + 0.2 * sr, {
      rateX: 0.5,
    });
    const own = stepOf(out, stopAt - 0.1 * sr, stopAt);
    expect(stepOf(out, stopAt, stopAt + 0.025 * sr)).toBeLessThanOrEqual(1.5 * own);
  });

  it('a scan that resumes without a start glides in from the held position; one given "scanFrom" starts there', () => {
    const holdAt = 0.4 * sr - ((0.4 * sr) % 128);
    const resumeAt = holdAt + 0.2 * sr - ((0.2 * sr) % 128);
    const events = [
      { at: holdAt, apply: () => ({ rateX: 0, x: 0.1 }) },
      { at: resumeAt, apply: () => ({ rateX: 0.5 }) },
    ];
    const out = play(sineToCosine(), steadySettings(), events, resumeAt + 0.2 * sr, { rateX: 0.5 });
    const own = stepOf(out, holdAt - 0.1 * sr, holdAt);
    expect(stepOf(out, resumeAt, resumeAt + 0.025 * sr)).toBeLessThanOrEqual(1.5 * own);

    const rig = new Rig();
    rig.render(sr / 2, { rateX: 0.5 });
    rig.render(256, { x: 0.8 });
    rig.send({ type: 'scanFrom', x: 0.25 });
    const from = rig.time;
    rig.reports.length = 0;
    rig.render(2048, { x: 0.8, rateX: 0.5 });
    const [{ at, report }] = rig.reportsOf('position');
    expect(report.x).toBeCloseTo(0.25 + (2 * 0.5 * (at + 128 - from)) / sr, 9);
  });
});

describe('settings read tolerantly', () => {
  /** Settings in which every tolerated gap is audible: the routes and values below all reach the level. */
  const base = () =>
    steadySettings((s) => {
      s.adsr = { a: 0.02, d: 0.03, s: 0.6, r: 0.02 };
      s.adsr2 = { a: 0.05, d: 0.01, s: 0.2, r: 0.04 };
      s.lfos[0] = { rate: 9, shape: 'saw', sync: 1 };
      s.tempo = 90;
      s.cc = [30, 31, 32];
      s.filter = { type: 'lowpass', cutoff: 300, resonance: 0.5 };
      s.mod.lfo[0].amp = 0.3;
      s.mod.env2.amp = 0.5;
      s.mod.vel.x = 0.2;
      s.mod.cc[1].amp = 0.4;
    });
  const drop = (record: object, key: string) => delete (record as Record<string, unknown>)[key];
  const zero = { x: 0, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0 };
  /** A held then released note on a row of four frames, with CC 17 fully up. */
  function play(synth: SynthSettings): number[] {
    const rig = new Rig().send(constantTable([0.2, 1, -0.5, 0.7]), { type: 'synth', synth });
    rig.send({ type: 'control', cc: 17, value: 1 }, { type: 'noteOn', note: 62, velocity: 0.7 });
    const held = rig.render(4096, { x: 0.3 });
    rig.send({ type: 'noteOff', note: 62 });
    return [...held, ...rig.render(2048, { x: 0.3 })];
  }

  it.each([
    {
      name: 'no adsr2: envelope 2 follows adsr',
      gap: (s: SynthSettings) => drop(s, 'adsr2'),
      same: (s: SynthSettings) => (s.adsr2 = { ...s.adsr }),
    },
    {
      name: 'no filter: unfiltered',
      gap: (s: SynthSettings) => drop(s, 'filter'),
      same: (s: SynthSettings) => (s.filter.type = 'off'),
    },
    {
      name: 'no tempo: 120 BPM',
      gap: (s: SynthSettings) => drop(s, 'tempo'),
      same: (s: SynthSettings) => (s.tempo = 120),
    },
    {
      name: 'no cc list: CC 16, 17, 18',
      gap: (s: SynthSettings) => drop(s, 'cc'),
      same: (s: SynthSettings) => (s.cc = [16, 17, 18]),
    },
    {
      name: 'missing routes: zero',
      gap: (s: SynthSettings) => ['env2', 'vel', 'wheel', 'pressure', 'key', 'cc'].forEach((k) => drop(s.mod, k)),
      same: (s: SynthSettings) => {
        for (const k of ['env2', 'vel', 'wheel', 'pressure', 'key'] as const) s.mod[k] = { ...zero };
        s.mod.cc = [{ ...zero }, { ...zero }, { ...zero }];
      },
    },
    {
      name: 'a route without a field: that depth 0',
      gap: (s: SynthSettings) => drop(s.mod.lfo[0], 'amp'),
      same: (s: SynthSettings) => (s.mod.lfo[0].amp = 0),
    },
  ])('$name', ({ gap, same }) => {
    const withGap = base();
    gap(withGap);
    const filled = base();
    same(filled);
    const want = play(filled);
    expect(want, 'the filled-in value is heard').not.toEqual(play(base()));
    expect(play(withGap)).toEqual(want);
  });
});

describe('non-finite samples in incoming mip sets', () => {
  const n = 2048;
  const levels = 11;
  // The level lengths come from the DSP module, loaded before the first case runs.
  const levelLengths = () => Array.from({ length: levels }, (_, k) => mipLength(n, k));
  /** A second harmonic at amplitude a: each level is 0 at its quarters, where the bad samples go. */
  const set = (a: number) =>
    mipmaps(
      Float32Array.from({ length: n }, (_, t) => a * Math.sin((4 * Math.PI * t) / n)),
      levels,
    );
  /** The set with NaN, +Infinity and −Infinity at each level's quarters, or with exact zeros there (the oracle). */
  function marked(a: number, bad: boolean): Float32Array {
    const x = set(a);
    let o = 0;
    for (const len of levelLengths()) {
      const quarter = len / 4;
      [NaN, Infinity, -Infinity, NaN].forEach((v, q) => (x[o + q * quarter] = bad ? v : 0));
      o += len;
    }
    return x;
  }
  const table = (sets: Float32Array[], rows = 1, layers = 1) =>
    tableMessage({ n, rows, layers, levels, lengths: levelLengths() }, sets);
  interface Case {
    change: 'table' | 'frame' | 'frames';
    count: number;
    level: number;
    rows?: number;
    layers?: number;
    rateX?: number;
  }
  const changes: Record<Case['change'], (bad: boolean, c: Case) => unknown> = {
    table: (bad, c) =>
      table(
        Array.from({ length: c.count }, () => marked(0.5, bad)),
        c.rows,
        c.layers,
      ),
    frame: (bad) => ({ type: 'frame', index: 1, mips: marked(0.5, bad) }),
    // Every frame but the first.
    frames: (bad, c) => ({
      type: 'frames',
      indices: Int32Array.from({ length: c.count - 1 }, (_, i) => i + 1),
      setLength: levelLengths().reduce((a, b) => a + b, 0),
      mips: [concatFrames(Array.from({ length: c.count - 1 }, () => marked(0.5, bad)))],
    }),
  };

  it.each<Case>([
    // At x 0.5 the note reads the middle two frames, half each: the level after is that of the frames it changed.
    { change: 'table', count: 4, level: 0.5 },
    { change: 'frame', count: 4, level: 0.75 },
    { change: 'frames', count: 4, level: 0.5 },
    // Too many samples to check on arrival: each level is checked as the note comes to read it.
    { change: 'table', count: 64, level: 0.5 },
    { change: 'frames', count: 64, level: 0.5 },
    { change: 'table', count: 64, level: 0.5, rows: 4, layers: 2 },
    { change: 'table', count: 64, level: 0.5, rateX: 5 },
    { change: 'table', count: 64, level: 0.5, rows: 4, layers: 2, rateX: 3 },
  ])(
    'a $change message on $count frames ($rows rows, $layers layers, scan $rateX) is heard at once, as with zeros in place of its non-finite samples',
    (c) => {
      const { count, level, rows = 1, layers = 1 } = c;
      const at = { x: 0.5, y: 0.4, z: 0.6, rateX: c.rateX ?? 0 };
      const play = (bad: boolean | 'unchanged') => {
        const rig = new Rig().send(
          table(
            Array.from({ length: count }, () => set(1)),
            rows,
            layers,
          ),
          {
            type: 'synth',
            synth: steadySettings((s) => (s.filter = { type: 'lowpass', cutoff: 4000, resonance: 0.5 })),
          },
        );
        rig.send({ type: 'noteOn', note: 60, velocity: 1 });
        const before = rig.render(2048, at);
        if (bad !== 'unchanged') rig.send(changes[c.change](bad, c));
        const first = rig.render(128, at);
        const checking = rig.core.checking;
        const after = new Float32Array(4096);
        after.set(first);
        after.set(rig.render(4096 - 128, at), 128);
        return { before, after, checking };
      };
      const clean = play(false);
      const unchanged = play('unchanged');
      const { before, after, checking } = play(true);
      expect(checking, 'some levels wait to be checked after the first quantum').toBe(count > 4);
      expect(after.every(Number.isFinite)).toBe(true);
      let off = 0;
      for (let i = 0; i < after.length; i++) off = Math.max(off, Math.abs(after[i] - clean.after[i]));
      expect(off).toBeLessThan(1e-6);
      // Heard within the first quantum after it came.
      expect(after.subarray(0, 128)).not.toEqual(unchanged.after.subarray(0, 128));
      if (c.rateX) return;
      // The new frames are heard, and the change steps no more than the note itself: the fade
      // mixes two waves of one shape, and filter ringing may add a little (hence 10 %).
      expect(peak(after.subarray(3072))).toBeCloseTo(peak(before.subarray(1024)) * level, 2);
      expect(stepOf(after, 0, 1024)).toBeLessThan(1.1 * stepOf(before, 1024));
    },
  );

  it('checks in the background what no voice reads, a share per quantum', () => {
    const rig = new Rig().send(table(Array.from({ length: 64 }, () => marked(1, true))));
    expect(rig.core.checking).toBe(true);
    // 64 sets of 6,144 samples at 65,536 a quantum: six quanta, without a note.
    rig.render(128 * 5);
    expect(rig.core.checking).toBe(true);
    rig.render(128);
    expect(rig.core.checking).toBe(false);
    expect(rig.core.table!.frames[0].every(Number.isFinite)).toBe(true);
  });
});

describe('memory given back', () => {
  // 128 one-level sets of 2048 samples: 1 MiB, as large as a buffer the core gives back.
  const frames = (count: number, v: number) => Array.from({ length: count }, () => new Float32Array(2048).fill(v));
  const big = (v: number) => tableMessage({ n: 2048, rows: 1, layers: 1, levels: 1, lengths: [2048] }, frames(128, v));
  const change = (from: number, count: number, v: number) => ({
    type: 'frames',
    indices: Int32Array.from({ length: count }, (_, i) => from + i),
    setLength: 2048,
    mips: [concatFrames(frames(count, v))],
  });
  const bufferOf = (m: { mips: Float32Array[] }) => m.mips[0].buffer;

  it('gives back a large buffer once no table holds a set in it, the table faded from after its fade', () => {
    const rig = new Rig().send({ type: 'synth', synth: steadySettings() });
    const [a, b, c] = [big(0.1), big(0.2), big(0.3)];
    rig.send(a);
    expect(rig.given).toEqual([]);
    rig.send(b); // nothing sounds: b takes over at once
    expect(rig.given).toEqual([bufferOf(a)]);
    expect(rig.reportsOf('released').map((r) => r.report.buffers.length)).toEqual([1]);

    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    rig.render(256);
    rig.send(c); // fades from b, which the fade still reads
    expect(rig.given).toEqual([bufferOf(a)]);
    rig.render(4096);
    // Half of c replaced, in a buffer too small to give back: b, done with, goes with this change; c stays.
    const firstHalf = change(0, 64, 0.4);
    rig.send(firstHalf);
    expect(rig.given).toEqual([bufferOf(a), bufferOf(b)]);

    rig.send({ type: 'noteOff', note: 60 });
    rig.render(4096);
    rig.send(change(64, 64, 0.5)); // the last of c's sets replaced
    expect(rig.given).toEqual([bufferOf(a), bufferOf(b), bufferOf(c)]);
    expect(firstSamples(rig.core.table)).toEqual([...Array(64).fill(0.4), ...Array(64).fill(0.5)].map(Math.fround));
  });
});

describe('failures and bad input', () => {
  it('bad settings give silence and one error report; good settings bring the sound back', () => {
    const rig = new Rig().send(constantTable([1]), { type: 'synth', synth: steadySettings() });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    expect(peak(rig.render(256))).toBeGreaterThan(0.2);
    rig.send({ type: 'synth', synth: { adsr: {} } });
    const silent = rig.render(1024);
    expect(peak(silent)).toBe(0);
    rig.send({ type: 'synth', synth: null });
    rig.render(256);
    const errors = rig.reportsOf('error');
    expect(errors).toHaveLength(1);
    expect(errors[0].report.message).toMatch(/TypeError/);
    rig.send({ type: 'synth', synth: steadySettings() });
    expect(rig.render(256)[255]).toBeCloseTo(fullGain, 6);
    expect(rig.reportsOf('mod').length).toBeGreaterThan(0);
  });

  it('non-finite input never reaches the output and leaves no lasting damage', () => {
    const table = constantTable([1, 1]);
    table.mips[0][3] = NaN;
    table.mips[0][8 + 5] = Infinity;
    const rig = new Rig().send(table, {
      type: 'synth',
      synth: steadySettings((s) => {
        s.mod.wheel.pitch = NaN;
        s.mod.pressure.x = Infinity;
        s.filter = { type: 'lowpass', cutoff: NaN, resonance: NaN };
      }),
    });
    rig.send(
      { type: 'noteOn', note: 60, velocity: NaN },
      { type: 'noteOn', note: Infinity },
      { type: 'control', wheel: NaN, pressure: 1, bend: Infinity, cc: 16, value: NaN },
    );
    const out = rig.render(4096, { x: NaN, y: Infinity, rateX: NaN });
    expect(out.every(Number.isFinite)).toBe(true);
    rig.send({ type: 'synth', synth: steadySettings((s) => (s.mod.env.amp = 0)) });
    rig.render(256, { x: 0.5 }); // the filter's 5 ms fade to off
    const after = rig.render(1024, { x: 0.5 });
    // Velocity NaN fell back to 0.8; the non-finite samples became zeros, so most reads see only 1s.
    expect(peak(after)).toBeCloseTo(0.25 * (0.35 + 0.65 * 0.8), 6);
  });

  it('tiny values flush to zero and every channel gets channel 0', () => {
    const rig = new Rig().send(constantTable([3e-20]), { type: 'synth', synth: steadySettings() });
    rig.send({ type: 'noteOn', note: 60, velocity: 1 });
    const left = new Float32Array(128);
    const right = new Float32Array(128).fill(3);
    rig.core.process([left, right], 0, 0, 0, 0, 0, 0);
    expect(Array.from(left)).toEqual(new Array(128).fill(0));
    rig.send(constantTable([1]));
    rig.core.process([left, right], 0, 0, 0, 0, 0, 0);
    expect(right).toEqual(left);
    expect(left[127]).toBeGreaterThan(0);
    expect(() => rig.core.process([], 0, 0, 0, 0, 0, 0)).not.toThrow();
  });

  it('notes without a table run silently and still end', () => {
    const rig = new Rig().send({ type: 'synth', synth: steadySettings() });
    rig.send({ type: 'noteOn', note: 60 }, { type: 'frame', index: 0, mips: new Float32Array(8).fill(1) });
    expect(peak(rig.render(512))).toBe(0);
    rig.send({ type: 'noteOff', note: 60 });
    rig.render(256, { x: 0.5 });
    expect(rig.core.voiceTotal).toBe(0);
  });

  it('quanta split at block boundaries render the same samples as whole quanta', () => {
    const play = (sizes: number[]) => {
      const rig = new Rig(sr, () => 0.5).send(realTable(saw), {
        type: 'synth',
        synth: steadySettings((s) => {
          s.filter = { type: 'lowpass', cutoff: 3000, resonance: 0.4 };
          s.mod.lfo[1].cutoff = 0.3;
        }),
      });
      rig.send({ type: 'noteOn', note: 57, velocity: 0.7 }, { type: 'noteOn', note: 64, velocity: 0.5 });
      const parts = sizes.map((n) => rig.render(n, { rateX: 1 }, n));
      return Float32Array.from(parts.flatMap((p) => Array.from(p)));
    };
    let seed = 12345;
    const sizes: number[] = [];
    for (let total = 0; total < 4096;) {
      seed = (seed * 16807) % 2147483647;
      const n = 32 * (1 + (seed % 4));
      sizes.push(Math.min(n, 4096 - total));
      total += sizes.at(-1)!;
    }
    expect(play(sizes), `seed 12345, sizes ${sizes.join(' ')}`).toEqual(play(new Array(32).fill(128)));
  });
});
