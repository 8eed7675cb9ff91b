// The export dialog's texts and choices: the target list, the remembered choice, the summary and the warnings.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { convertForDevice } from './deviceConversion';
import {
  clipWarning,
  exportStorageKey,
  exportSummary,
  exportTargets,
  exportWarnings,
  locationInForce,
  readExportChoice,
  receivedByTarget,
  resampledClipWarning,
  type TableShapeInfo,
} from './exportTargets';

const targets = exportTargets();
const target = (id: string) => targets.find((t) => t.id === id)!;
const row = (n: number): TableShapeInfo => ({ frameCount: n, cols: n, rows: 1, layers: 1 });
const grid = (cols: number, rows: number, layers = 1): TableShapeInfo => ({ frameCount: cols * rows * layers, cols, rows, layers });

describe('the target list', () => {
  it('runs own form, synths, hardware, other tools, with headings on the first of each group', () => {
    expect(targets.map((t) => [t.id, t.heading ?? '', t.label, t.blurb])).toEqual([
      ['lumatrope', '', 'Lumatrope & Veldrin', 'Keeps the grid or volume shape (wt3d); other synths read it as one row'],
      ['serum', 'Synths', 'Serum / Serum 2', 'WAV · 2048-sample frames, up to 256'],
      ['vital', '', 'Vital', 'WAV · 2048-sample frames, up to 256'],
      ['surge-xt', '', 'Surge XT', '.wt · 2048-sample frames, up to 512'],
      ['bitwig', '', 'Bitwig Polymer / Grid', 'WAV · 2048-sample frames, up to 256'],
      ['ableton', '', 'Ableton Wavetable', 'WAV · 1024-sample frames, up to 256'],
      ['phase-plant', '', 'Phase Plant', 'WAV · 2048-sample frames, exactly 256'],
      ['pigments', '', 'Pigments', 'WAV · 2048-sample frames, up to 256'],
      ['hive', '', 'Hive 2', 'WAV · 2048-sample frames, up to 256'],
      ['disting-nt', 'Hardware', 'Disting NT', 'WAV · 2048-sample frames'],
      ['disting-ex', '', 'Disting EX', 'WAV · 2048-sample frames'],
      ['deluge', '', 'Deluge', 'WAV · 2048-sample frames'],
      ['modwave', '', 'Korg modwave', 'WAV · 2048 or 256-sample frames, up to 64'],
      ['microfreak', '', 'MicroFreak', 'WAV · 2048-sample frames, up to 32'],
      ['iridium', '', 'Waldorf Iridium / Quantum', 'WAV · 2048-sample frames, up to 128'],
      ['fireball', '', 'nanobox fireball', 'WAV · 2048-sample frames, exactly 256'],
      ['waveedit', '', 'E352 / E370 (WaveEdit)', 'WAV · 256-sample frames, exactly 1 or 64'],
      ['piston-honda', '', 'Piston Honda Mk III', '8 WAV files · 256-sample frames, each exactly 64'],
      ['swn', '', '4ms SWN', 'WAV · 512-sample frames, exactly 27'],
      ['polyend-tracker', '', 'Polyend Tracker', 'WAV · 2048-sample frames, up to 256'],
      ['other', 'Anything else', 'Other tools', 'A WAV with the frame size and format you choose'],
    ]);
  });
});

describe('the remembered choice', () => {
  const storage = (text: string | null) => ({ getItem: (k: string) => (k === exportStorageKey ? text : null), setItem() {} });

  it.each([
    { why: 'nothing stored', text: null, choice: { target: 'lumatrope', location: {} } },
    { why: 'unparseable text', text: '{"target":', choice: { target: 'lumatrope', location: {} } },
    {
      why: 'a target no entry has',
      text: '{"target":"gone","location":{"gone":"ask"}}',
      choice: { target: 'lumatrope', location: {} },
    },
    { why: 'a known target without places', text: '{"target":"serum"}', choice: { target: 'serum', location: {} } },
    {
      why: 'a known target with places',
      text: '{"target":"vital","location":{"vital":"f1","serum":"ask"}}',
      choice: { target: 'vital', location: { vital: 'f1', serum: 'ask' } },
    },
  ])('reads $why', ({ text, choice }) => {
    expect(readExportChoice(storage(text), targets)).toEqual(choice);
  });

  it.each([
    { stored: undefined, folders: [], place: 'ask' },
    { stored: undefined, folders: ['a', 'b'], place: 'a' },
    { stored: 'ask', folders: ['a', 'b'], place: 'ask' },
    { stored: 'b', folders: ['a', 'b'], place: 'b' },
    { stored: 'unlinked', folders: ['a'], place: 'a' },
  ])('puts $stored with folders $folders in force as $place', ({ stored, folders, place }) => {
    expect(locationInForce(stored, folders)).toBe(place);
  });
});

describe('the summary', () => {
  it.each([
    { id: 'serum', table: row(300), size: 2048, wt3d: false, text: '300 frames → 256' },
    { id: 'ableton', table: row(1), size: 2048, wt3d: false, text: '1 frames → 2' },
    { id: 'piston-honda', table: row(64), size: 256, wt3d: false, text: '64 frames → 512' },
    { id: 'vital', table: grid(8, 8), size: 2048, wt3d: false, text: '64 frames' },
    { id: 'lumatrope', table: grid(8, 8), size: 2048, wt3d: true, text: '64 frames × 2048 samples · 8 × 8 grid' },
    { id: 'lumatrope', table: grid(8, 8), size: 2048, wt3d: false, text: '64 frames × 2048 samples' },
    { id: 'other', table: row(10), size: 512, wt3d: false, text: '10 frames × 512 samples' },
  ])('reads “$text” for $id', ({ id, table, size, wt3d, text }) => {
    expect(exportSummary(target(id), table, size, wt3d)).toBe(text);
  });
});

describe('the warnings', () => {
  it.each([
    {
      id: 'serum',
      table: row(300),
      warnings: ['Serum / Serum 2 holds at most 256 frames; this table has 300, so frames are picked evenly across it.'],
    },
    {
      id: 'ableton',
      table: row(1),
      warnings: ['Ableton Wavetable needs at least 2 frames, so this table’s 1 are resampled to 2.'],
    },
    {
      // Ableton also has a least count; a table over its most is thinned, not "resampled up to at least 2".
      id: 'ableton',
      table: row(300),
      warnings: ['Ableton Wavetable holds at most 256 frames; this table has 300, so frames are picked evenly across it.'],
    },
    {
      id: 'phase-plant',
      table: row(100),
      warnings: ['Phase Plant needs exactly 256 frames, so this table’s 100 are resampled to 256.'],
    },
    {
      id: 'waveedit',
      table: grid(16, 4),
      warnings: ['E352 / E370 (WaveEdit) reads an 8 × 8 grid; this table’s 64 frames fill it in order, row by row.'],
    },
    {
      id: 'piston-honda',
      table: row(64),
      warnings: [
        'Writes 1.wav–8.wav as a set, replacing files with those names.',
        'Piston Honda Mk III reads an 8 × 8 × 8 volume; this table (64 frames in a row) is resampled to 512 frames in order.',
      ],
    },
    {
      id: 'swn',
      table: grid(4, 4, 4),
      warnings: ['4ms SWN reads a 3 × 3 × 3 volume; this table (4 × 4 × 4 volume) is resampled to 27 frames in order.'],
    },
    {
      id: 'swn',
      table: grid(3, 3, 3),
      warnings: [],
    },
    {
      id: 'vital',
      table: grid(8, 8),
      warnings: ['Vital reads tables as one row, so the 8 × 8 grid goes as frames in order.'],
    },
    { id: 'other', table: grid(8, 8), warnings: [] },
  ])('warns $id about $table.frameCount frames', ({ id, table, warnings }) => {
    expect(exportWarnings(target(id), table, true)).toEqual(warnings);
  });

  it('warns that the own form without wt3d loses the shape, and only for grids and volumes', () => {
    expect(exportWarnings(target('lumatrope'), grid(8, 8), false)).toEqual([
      'Without wt3d the 8 × 8 grid opens as one row of frames, in Lumatrope and Veldrin too.',
    ]);
    expect(exportWarnings(target('lumatrope'), grid(8, 8), true)).toEqual([]);
    expect(exportWarnings(target('lumatrope'), row(8), false)).toEqual([]);
  });

  it('warns of clipping above full scale for every target but those that keep or rescale it', () => {
    const clipping = targets.filter((t) => exportWarnings(t, { ...row(8), aboveFullScale: true }, true).includes(clipWarning));
    expect(targets.filter((t) => !clipping.includes(t)).map((t) => t.id)).toEqual(['surge-xt', 'swn']);
    expect(exportWarnings(target('serum'), { ...row(8), aboveFullScale: true }, true)).toEqual([
      'This table goes above full scale: this format clips it at ±1.',
    ]);
    for (const t of targets) expect(exportWarnings(t, { ...row(8), aboveFullScale: false }, true)).not.toContain(clipWarning);
  });
});

describe('the clipping warning, from what the target receives', () => {
  beforeAll(() => dspReady());

  /** Two frames of a square wave at exactly full scale: band-limited resampling rings past ±1 at its edges. */
  const squares = (size: number, peak = 1) =>
    [0, 1].map(() => Float32Array.from({ length: size }, (_, i) => (i < size / 2 ? peak : -peak)));
  /** Two frames of a sine at full scale, which resampling keeps within it. */
  const sines = (size: number) => [0, 1].map(() => Float32Array.from({ length: size }, (_, i) => Math.sin((2 * Math.PI * i) / size)));

  it.each([
    { what: 'a 256-sample square for Serum', id: 'serum', frames: squares(256), choice: 256, warning: resampledClipWarning(2048) },
    { what: 'a 256-sample square for Vital', id: 'vital', frames: squares(256), choice: 256, warning: resampledClipWarning(2048) },
    {
      what: 'a 2048-sample square for Ableton',
      id: 'ableton',
      frames: squares(2048),
      choice: 2048,
      warning: resampledClipWarning(1024),
    },
    {
      what: 'a 2048-sample square for other tools at 512',
      id: 'other',
      frames: squares(2048),
      choice: 512,
      warning: resampledClipWarning(512),
    },
    {
      what: 'a 256-sample square for the own form at 4096',
      id: 'lumatrope',
      frames: squares(256),
      choice: 4096,
      warning: resampledClipWarning(4096),
    },
    { what: 'a 2048-sample square for Serum, not resampled', id: 'serum', frames: squares(2048), choice: 2048, warning: undefined },
    {
      what: 'a 2048-sample square for other tools at its own size',
      id: 'other',
      frames: squares(2048),
      choice: 2048,
      warning: undefined,
    },
    {
      what: 'a 256-sample square for Surge XT, whose floats keep it',
      id: 'surge-xt',
      frames: squares(256),
      choice: 256,
      warning: undefined,
    },
    { what: 'a 256-sample sine for Serum', id: 'serum', frames: sines(256), choice: 256, warning: undefined },
    { what: 'a 256-sample square at 1.2 for Serum', id: 'serum', frames: squares(256, 1.2), choice: 256, warning: clipWarning },
  ])('warns of $what as the file will hold it', ({ id, frames, choice, warning }) => {
    const shape = { cols: 2, rows: 1, layers: 1 };
    const received = receivedByTarget(target(id), frames, choice, shape);
    const aboveFullScale = frames.some((f) => f.some((x) => Math.abs(x) > 1));
    const warnings = exportWarnings(target(id), { ...row(2), aboveFullScale, received }, true).filter((w) => w.includes('full scale'));
    expect(warnings).toEqual(warning ? [warning] : []);
  });

  it('gives no warning when the target drops the one frame that went above full scale', () => {
    // Serum picks 256 of 300 frames evenly: each frame's level tells which ones it keeps.
    const frames = Array.from({ length: 300 }, (_, i) => new Float32Array(2048).fill(i / 1000));
    const kept = new Set(convertForDevice(frames, target('serum').profile!).frames.map((f) => Math.round(f[0] * 1000)));
    const dropped = frames.findIndex((_, i) => !kept.has(i));
    expect(dropped).toBeGreaterThan(0);
    frames[dropped] = new Float32Array(2048).fill(1.5);
    expect(receivedByTarget(target('serum'), frames, 2048, { cols: 300, rows: 1, layers: 1 })).toEqual({ aboveFullScale: false });
    frames[dropped - 1] = new Float32Array(2048).fill(1.5);
    expect(receivedByTarget(target('serum'), frames, 2048, { cols: 300, rows: 1, layers: 1 })).toEqual({ aboveFullScale: true });
  });
});
