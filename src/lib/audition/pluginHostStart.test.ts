// The plugin-host start over a real channel and a real table document, against a fake plugin host.
import { describe, expect, it } from 'vitest';
import { TableDocument } from '../document/tableDoc';
import { bytesToBase64 } from '../platform/base64';
import { createPluginChannel, type PluginWindow } from '../platform/pluginHost';
import { startPluginHost, type HostErrorRecord, type HostPositionRecord } from './pluginHostStart';
import { copyDefaultSynthSettings, type SynthSettings } from './synthSettings';

const encode = (samples: number[]) => bytesToBase64(new Uint8Array(Float32Array.from(samples).buffer));

/** A table of `count` frames of 4 samples, frame i holding i in every sample. */
const table = (count: number, rows = 1, layers = 1, frameSize = 4) => ({
  frameSize,
  rows,
  layers,
  data: encode(Array.from({ length: count * frameSize }, (_, s) => Math.floor(s / frameSize))),
});

function rig() {
  const sent: Record<string, unknown>[] = [];
  const win: PluginWindow = { ipc: { postMessage: (text) => sent.push(JSON.parse(text)) } };
  const channel = createPluginChannel(win);
  const doc = new TableDocument();
  doc.load('Start', [new Float32Array(8), new Float32Array(8)]);
  doc.fresh = true;
  let settings: SynthSettings = copyDefaultSynthSettings();
  const hostPosition: HostPositionRecord = { x: 0, y: 0, z: 0, version: 0 };
  const hostError: HostErrorRecord = { message: '', version: 0 };
  const ticks: { run: () => void; ms: number }[] = [];
  const logged: string[] = [];
  let ensured = 0;
  startPluginHost({
    channel,
    doc,
    settings: { read: () => structuredClone(settings), assign: (next) => (settings = next) },
    engine: { ensure: async () => void ensured++ },
    hostPosition,
    hostError,
    setInterval: (run, ms) => ticks.push({ run, ms }),
    log: (level, text) => logged.push(`${level}: ${text}`),
  });
  const types = () => sent.map((m) => m.type);
  return { sent, types, channel, doc, settings: () => settings, hostPosition, hostError, ticks, logged, ensured: () => ensured };
}

const init = (over: Record<string, unknown> = {}) => ({
  type: 'init',
  name: 'From host',
  table: table(4),
  position: [0.25, 0.5, 1],
  ...over,
});

describe('starting inside a plugin host', () => {
  it('starts the engine, ticks every 33 ms and says it is ready once, before any live message may leave', () => {
    const r = rig();
    expect(r.ensured()).toBe(1);
    expect(r.types()).toEqual(['ready']);
    expect(r.ticks.map((t) => t.ms)).toEqual([33]);
    r.ticks[0].run();
    r.ticks[0].run();
    expect(r.types()).toEqual(['ready', 'tick', 'tick']);
    r.channel.liveSend({ type: 'param', name: 'position', value: 0.5 });
    expect(r.types()).toEqual(['ready', 'tick', 'tick']);
  });

  it('takes the host’s table, position and name on "init", and opens the live gate', () => {
    const r = rig();
    r.channel.receive(init({ table: table(6, 2, 1) }));
    expect(r.doc.name).toBe('From host');
    expect(r.doc.frames.map((f) => f[0])).toEqual([0, 1, 2, 3, 4, 5]);
    expect([r.doc.rows, r.doc.layers, r.doc.frameSize, r.doc.fresh, r.doc.dirty]).toEqual([2, 1, 4, false, false]);
    expect(r.hostPosition).toEqual({ x: 0.25, y: 0.5, z: 1, version: 1 });
    expect(r.sent.filter((m) => m.type === 'meta')).toEqual([{ type: 'meta', name: 'From host' }]);
    r.channel.liveSend({ type: 'param', name: 'position', value: 0.5 });
    expect(r.types().at(-1)).toBe('param');
  });

  it('keeps one name effect over a second "init": each rename sends one "meta"', () => {
    const r = rig();
    r.channel.receive(init());
    r.channel.receive(init({ name: 'Second' }));
    r.doc.name = 'Renamed';
    expect(r.sent.filter((m) => m.type === 'meta').map((m) => m.name)).toEqual(['From host', 'Second', 'Renamed']);
    expect(r.hostPosition.version).toBe(2);
  });

  it('moves only the position on "params" without settings, and clamps it into the table', () => {
    const r = rig();
    const before = r.settings();
    r.channel.receive({ type: 'params', position: [2, -1, 0.5] });
    expect(r.hostPosition).toEqual({ x: 1, y: 0, z: 0.5, version: 1 });
    expect(r.settings()).toEqual(before);
  });

  it('replaces the settings it is sent, merges the routes over the defaults, and never echoes them back', () => {
    const r = rig();
    const synth = {
      adsr: { a: 1, d: 2, s: 0.5, r: 3 },
      lfos: [
        { rate: 4, shape: 'saw' },
        { rate: 5, shape: 'square', sync: 1 },
        { rate: 6, shape: 'random', unipolar: true },
      ],
      filter: { type: 'lowpass', cutoff: 800, resonance: 0.7 },
      tempo: 90,
      cc: [1, 2, 3],
      mod: { lfo: [{ x: 0.5 }], vel: { amp: 0.3 } },
    };
    r.channel.receive({ type: 'params', synth, position: [0, 0, 0] });
    const s = r.settings();
    expect(s.adsr).toEqual(synth.adsr);
    expect(s.adsr2).toEqual(copyDefaultSynthSettings().adsr2);
    expect(s.lfos).toEqual([
      { rate: 4, shape: 'saw' },
      { rate: 5, shape: 'square', sync: 1 },
      { rate: 6, shape: 'random', unipolar: true },
    ]);
    expect([s.filter, s.tempo, s.cc]).toEqual([synth.filter, 90, [1, 2, 3]]);
    expect(s.mod.lfo[0]).toEqual({ x: 0.5, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0 });
    expect(s.mod.env.amp).toBe(1);
    expect(s.mod.vel.amp).toBe(0.3);
    // What the page holds now is what the host was last heard to hold.
    expect(r.channel.hostStateCache.synth).toBe(JSON.stringify(sortKeys(s)));
  });

  it('shows each error the host sends, also the same text twice', () => {
    const r = rig();
    r.channel.receive({ type: 'error', message: 'Disk full' });
    r.channel.receive({ type: 'error', message: 'Disk full' });
    expect(r.hostError).toEqual({ message: 'Disk full', version: 2 });
    // The toast shows three lines at most, so the log keeps every error whole.
    expect(r.logged).toEqual(['error: Disk full', 'error: Disk full']);
  });
});

describe('what a plugin host can get wrong', () => {
  it.each([
    ['frames that do not fill the rows', table(5, 2), "Couldn’t load the plugin’s table: 5 frames don't fill 2 rows × 1 layers"],
    ['less than one frame', { ...table(1), frameSize: 8 }, 'Couldn’t load the plugin’s table: 4 samples don’t make one frame of 8'],
    ['samples that are not base64', { ...table(2), data: '%%%' }, 'Couldn’t load the plugin’s table: its samples are not base64 text'],
    [
      '5 bytes of samples',
      { ...table(1), data: bytesToBase64(new Uint8Array(5)) },
      'Couldn’t load the plugin’s table: 5 bytes are not whole 32-bit floats',
    ],
    ['no samples', { ...table(1), data: '' }, 'Couldn’t load the plugin’s table: 0 samples don’t make one frame of 4'],
  ])('refuses a "table" with %s: the call fails with what the user is shown, and the document stays', (_, bad, message) => {
    const r = rig();
    const frames = r.doc.frames;
    expect(() => r.channel.receive({ type: 'table', name: 'Bad', table: bad })).toThrow(message);
    expect(r.doc.frames).toBe(frames);
    expect([r.doc.name, r.doc.fresh]).toEqual(['Start', true]);
    expect(r.hostError).toEqual({ message, version: 1 });
    expect(r.logged).toEqual([`error: ${message}`]);
  });

  it('refuses an "init" whose table does not fit: no state, the gate closed, no name sent; a good one then starts it all', () => {
    const r = rig();
    const settings = r.settings();
    expect(() => r.channel.receive(init({ table: table(3, 2), synth: { tempo: 90 } }))).toThrow(
      "Couldn’t load the plugin’s table: 3 frames don't fill 2 rows × 1 layers",
    );
    expect(r.doc.name).toBe('Start');
    expect(r.hostPosition.version).toBe(0);
    expect(r.settings()).toBe(settings);
    expect(r.channel.hostStateCache.params.size).toBe(0);
    expect(r.channel.isLive()).toBe(false);
    expect(r.types()).not.toContain('meta');
    r.channel.receive(init());
    expect(r.channel.isLive()).toBe(true);
    expect(r.sent.filter((m) => m.type === 'meta')).toEqual([{ type: 'meta', name: 'From host' }]);
  });

  it.each([
    ['no rows or layers', { frameSize: 4, data: table(6).data }, [6, 1, 1]],
    ['rows, no layers', { frameSize: 4, rows: 2, data: table(6).data }, [3, 2, 1]],
    ['layers that do not fit rows × layers', table(12, 2, 4), [6, 2, 1]],
    ['layers that fit', table(12, 2, 3), [2, 2, 3]],
  ])('takes a table with %s as the shape the document loads', (_, shape, [cols, rows, layers]) => {
    const r = rig();
    r.channel.receive({ type: 'table', name: 'Shaped', table: shape });
    expect([r.doc.cols, r.doc.rows, r.doc.layers]).toEqual([cols, rows, layers]);
    expect(r.hostError.version).toBe(0);
  });

  it.each([
    [
      'an envelope time that is text',
      { adsr: { a: 'fast', d: 0.4 } },
      (s: SynthSettings, d: SynthSettings) => expect(s.adsr).toEqual({ ...d.adsr, d: 0.4 }),
    ],
    [
      'an unfinite sustain',
      { adsr2: { s: null, r: Infinity } },
      (s: SynthSettings, d: SynthSettings) => expect(s.adsr2).toEqual(d.adsr2),
    ],
    ['two LFOs', { lfos: [{ rate: 9 }, { rate: 9 }] }, (s: SynthSettings, d: SynthSettings) => expect(s.lfos).toEqual(d.lfos)],
    [
      'an LFO of an unknown shape',
      { lfos: [{ shape: 'wobble', rate: 3 }, {}, 7] },
      (s: SynthSettings, d: SynthSettings) => expect(s.lfos).toEqual([{ ...d.lfos[0], rate: 3 }, d.lfos[1], d.lfos[2]]),
    ],
    [
      'a filter of an unknown type',
      { filter: { type: 'comb', cutoff: 500 } },
      (s: SynthSettings, d: SynthSettings) => expect(s.filter).toEqual({ ...d.filter, cutoff: 500 }),
    ],
    ['a tempo that is text', { tempo: '140' }, (s: SynthSettings) => expect(s.tempo).toBe(120)],
    ['CC numbers that are not whole', { cc: [1.5, 20, 'x'] }, (s: SynthSettings) => expect(s.cc).toEqual([16, 20, 18])],
    ['settings that are not a record', 'loud', (s: SynthSettings, d: SynthSettings) => expect(s).toEqual(d)],
  ])('keeps the current value for %s', (_, synth, check) => {
    const r = rig();
    r.channel.receive({ type: 'params', synth, position: [0, 0, 0] });
    check(r.settings(), copyDefaultSynthSettings());
  });
});

function sortKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value && typeof value === 'object') {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((k) => [k, sortKeys((value as Record<string, unknown>)[k])]),
    );
  }
  return value;
}
