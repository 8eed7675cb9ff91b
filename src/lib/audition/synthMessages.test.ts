// The worklet's reader of arriving messages: what it keeps, clamps, fills in and turns away.
import { describe, expect, it } from 'vitest';
import { readWorkletMessage } from './synthMessages';
import { copyDefaultSynthSettings, type SynthSettings } from './synthSettings';

describe('reading worklet messages', () => {
  it.each([
    { name: 'not a record', data: 'noteOn' },
    { name: 'an unknown type', data: { type: 'volume', value: 1 } },
    { name: 'a note that is no number', data: { type: 'noteOn', note: '60' } },
    { name: 'an infinite note', data: { type: 'noteOn', note: Infinity } },
    { name: 'a note-off without a note', data: { type: 'noteOff' } },
    { name: 'a frame at a negative index', data: { type: 'frame', index: -1, mips: new Float32Array(8) } },
    { name: 'a frame at a fractional index', data: { type: 'frame', index: 1.5, mips: new Float32Array(8) } },
  ])('turns away $name', ({ data }) => {
    expect(readWorkletMessage(data)).toBeUndefined();
  });

  it.each([
    {
      name: 'a note without velocity plays at 0.8',
      data: { type: 'noteOn', note: 60 },
      read: { type: 'noteOn', note: 60, velocity: 0.8 },
    },
    {
      name: 'a velocity that is not finite plays at 0.8',
      data: { type: 'noteOn', note: 60, velocity: NaN },
      read: { type: 'noteOn', note: 60, velocity: 0.8 },
    },
    {
      name: 'a velocity above 1 is 1',
      data: { type: 'noteOn', note: 61, velocity: 1.5 },
      read: { type: 'noteOn', note: 61, velocity: 1 },
    },
    {
      name: 'controls are clamped and unusable ones dropped',
      data: { type: 'control', wheel: 2, pressure: NaN, cc: 74, value: -1, bend: 3 },
      read: { type: 'control', wheel: 1, cc: 74, value: 0, bend: 1 },
    },
    {
      name: 'a CC without a value changes nothing',
      data: { type: 'control', cc: 74 },
      read: { type: 'control' },
    },
    {
      name: 'scan starts are clamped, NaN giving 0',
      data: { type: 'scanFrom', x: 0.25, y: 7, z: NaN },
      read: { type: 'scanFrom', x: 0.25, y: 1, z: 0 },
    },
    {
      name: 'a table without layers has one; levels never outnumber lengths',
      data: { type: 'table', n: 8, rows: 2, levels: 3, lengths: [8, 8], setLength: 16, mips: [] },
      read: { type: 'table', n: 8, rows: 2, layers: 1, levels: 2, lengths: [8, 8], setLength: 16, mips: [] },
    },
  ])('$name', ({ data, read }) => {
    expect(readWorkletMessage(data)).toEqual(read);
  });

  it('takes the posted float arrays as they are, without copying them', () => {
    const sets = [new Float32Array([0.5, 1, 0.25, -1]), new Float32Array([2, 3])];
    const mips = new Float32Array([1, 2]);
    const indices = Int32Array.from([4, 0, 1]);
    const table = readWorkletMessage({ type: 'table', n: 2, rows: 1, levels: 1, lengths: [2], setLength: 2, mips: sets });
    const frames = readWorkletMessage({ type: 'frames', indices, setLength: 2, mips: sets });
    const frame = readWorkletMessage({ type: 'frame', index: 0, mips });
    expect(table?.type === 'table' && table.mips[1]).toBe(sets[1]);
    expect(frames?.type === 'frames' && [frames.indices, frames.mips[0]]).toEqual([indices, sets[0]]);
    expect(frames?.type === 'frames' && frames.indices).toBe(indices);
    expect(frame?.type === 'frame' && frame.mips).toBe(mips);
    // Anything else is converted, and then made safe to read.
    const listed = readWorkletMessage({ type: 'frame', index: 0, mips: [0.5, NaN, 'x', -Infinity, 2] });
    expect(listed?.type === 'frame' && Array.from(listed.mips)).toEqual([0.5, 0, 0, 0, 2]);
  });
});

describe('reading the settings', () => {
  /** Settings far from the defaults, so a field put back to its default shows. */
  function given(): SynthSettings {
    const s = copyDefaultSynthSettings();
    s.adsr = { a: 0.5, d: 0.6, s: 0.4, r: 0.7 };
    s.adsr2 = { a: 0.1, d: 0.2, s: 0.9, r: 0.3 };
    s.lfos[1] = { rate: 4, shape: 'square', sync: 0.5, unipolar: true };
    s.mod.lfo[2].pitch = -0.4;
    s.mod.env.amp = 0.6;
    s.mod.cc[0].x = 0.3;
    s.filter = { type: 'highpass', cutoff: 900, resonance: 0.7 };
    s.tempo = 96;
    s.cc = [20, 21, 22];
    return s;
  }
  const loose = (s: object) => s as Record<string, Record<string, unknown>>;
  const read = (synth: unknown) => readWorkletMessage({ type: 'synth', synth });

  it('keeps settings that lack nothing as they are', () => {
    expect(read(given())).toEqual({ type: 'synth', synth: given() });
  });

  it.each([
    {
      name: 'a missing envelope 2 follows envelope 1',
      gap: (s: SynthSettings) => delete loose(s).adsr2,
      filled: (s: SynthSettings) => (s.adsr2 = { ...s.adsr }),
    },
    {
      name: 'a missing envelope time counts as 0',
      gap: (s: SynthSettings) => delete loose(s).adsr.d,
      filled: (s: SynthSettings) => (s.adsr.d = 0),
    },
    {
      name: 'a tempo held as text is 120',
      gap: (s: SynthSettings) => (loose(s).tempo = '96' as never),
      filled: (s: SynthSettings) => (s.tempo = 120),
    },
    {
      name: 'no filter means none',
      gap: (s: SynthSettings) => delete loose(s).filter,
      filled: (s: SynthSettings) => (s.filter = { type: 'off', cutoff: 0, resonance: 0 }),
    },
    {
      name: 'a filter of another type plays as a band-pass',
      gap: (s: SynthSettings) => (loose(s).filter.type = 'notch'),
      filled: (s: SynthSettings) => (s.filter.type = 'bandpass'),
    },
    {
      name: 'no CC list means CC 16, 17 and 18',
      gap: (s: SynthSettings) => delete loose(s).cc,
      filled: (s: SynthSettings) => (s.cc = [16, 17, 18]),
    },
    {
      name: 'a CC number that is none keeps its default',
      gap: (s: SynthSettings) => (loose(s).cc[1] = 'x'),
      filled: (s: SynthSettings) => (s.cc[1] = 17),
    },
    {
      name: 'an LFO of another shape is a sine, keeping its rate, sync and polarity',
      gap: (s: SynthSettings) => (loose(s).lfos[1] = { ...s.lfos[1], shape: 'wobble' }),
      filled: (s: SynthSettings) => (s.lfos[1].shape = 'sine'),
    },
    {
      name: 'missing routes are zero',
      gap: (s: SynthSettings) => {
        delete loose(s.mod).cc;
        delete loose(s.mod).key;
      },
      filled: (s: SynthSettings) => {
        s.mod.cc = [0, 1, 2].map(() => ({ x: 0, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0 })) as never;
        s.mod.key = { x: 0, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0 };
      },
    },
    {
      name: 'a missing or infinite depth is 0',
      gap: (s: SynthSettings) => {
        delete loose(s.mod.lfo[2]).pitch;
        s.mod.cc[0].x = Infinity;
      },
      filled: (s: SynthSettings) => {
        s.mod.lfo[2].pitch = 0;
        s.mod.cc[0].x = 0;
      },
    },
  ])('field by field: $name, the rest kept', ({ gap, filled }) => {
    const withGap = given();
    gap(withGap);
    const want = given();
    filled(want);
    expect(read(withGap)).toEqual({ type: 'synth', synth: want });
  });

  it.each([
    { name: 'no record', synth: null, problem: 'The synthesiser settings are not a record' },
    { name: 'no envelope 1', synth: { ...given(), adsr: undefined }, problem: 'The synthesiser settings have no envelope 1' },
    {
      name: 'two LFOs',
      synth: { ...given(), lfos: given().lfos.slice(0, 2) },
      problem: 'The synthesiser settings have no list of three LFOs',
    },
    {
      name: 'no LFO routes',
      synth: { ...given(), mod: { ...given().mod, lfo: undefined } },
      problem: 'The synthesiser settings have no LFO routes',
    },
    {
      name: 'no Env 1 route',
      synth: { ...given(), mod: { ...given().mod, env: undefined } },
      problem: 'The synthesiser settings have no Env 1 route',
    },
  ])('settings with $name are unusable, saying so', ({ synth, problem }) => {
    expect(read(synth)).toEqual({ type: 'unusableSettings', problem });
  });
});
