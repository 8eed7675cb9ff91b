// The audio engine against a fake context and node that record what reaches the worklet, in order.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import {
  AudioEngine,
  noteName,
  scanWithTransportKey,
  type AudioPlatform,
  type EngineParam,
  type GraphContext,
  type GraphNode,
} from './audio';
import { startAudioAhead } from './audioStart';
import { mipLevelCount } from './mipCache';
import { proxyEngineNode } from './browserAudio';
import { base64ToFloat32 } from '../platform/base64';
import { dspReady, mipLength, mipmaps, mipmapsInto } from '../dsp/dsp';
import { createHostAudioProxy } from '../platform/hostAudioProxy';
import { createPluginChannel } from '../platform/pluginHost';
import type { SynthParameterName, WorkletMessage } from './synthMessages';
import { copyDefaultSynthSettings } from './synthSettings';

beforeAll(() => dspReady());

/** One thing that reached a node: a posted message (as the worklet receives it) or a parameter change. */
type Entry =
  | { node: number; message: WorkletMessage }
  | { node: number; param: SynthParameterName; value: number; timeConstant?: number; at?: number };

interface Deferred {
  promise: Promise<void>;
  resolve(): void;
  reject(error: Error): void;
}

function deferred(): Deferred {
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

class FakeNode implements GraphNode {
  handler: ((report: unknown) => void) | undefined;
  disconnected = false;
  constructor(
    readonly id: number,
    private readonly entries: Entry[],
    readonly fail: () => void,
  ) {}
  post(message: WorkletMessage, transfer: Transferable[]): void {
    // As a real port does: the worklet gets a structured clone, and transferred buffers leave the sender.
    this.entries.push({ node: this.id, message: structuredClone(message, { transfer }) });
  }
  listen(handler: (report: unknown) => void): void {
    this.handler = handler;
  }
  param(name: SynthParameterName): EngineParam {
    const entries = this.entries;
    const id = this.id;
    return {
      set value(value: number) {
        entries.push({ node: id, param: name, value });
      },
      setTargetAtTime(value: number, at: number, timeConstant: number) {
        entries.push({ node: id, param: name, value, at, timeConstant });
      },
    };
  }
  disconnect(): void {
    this.disconnected = true;
  }
  report(data: unknown): void {
    this.handler?.(data);
  }
}

class FakeContext implements GraphContext {
  state = 'running';
  currentTime = 1.5;
  resumes = 0;
  closed = false;
  output: number | undefined;
  constructor(
    private readonly rig: Rig,
    readonly wake: () => void,
  ) {}
  resume(): Promise<void> {
    this.resumes++;
    this.rig.order.push('resume');
    if (this.rig.resumeFails) return Promise.reject(new Error('resume refused'));
    this.state = 'running';
    return Promise.resolve();
  }
  close(): Promise<void> {
    this.closed = true;
    return Promise.resolve();
  }
  loadWorklet(): Promise<void> {
    return this.rig.nextLoad?.promise ?? Promise.resolve();
  }
  createOutput(gain: number): void {
    this.output = gain;
  }
  createSynthNode(onFailure: () => void): GraphNode {
    const node = new FakeNode(this.rig.nodes.length, this.rig.entries, onFailure);
    this.rig.nodes.push(node);
    return node;
  }
}

interface Rig {
  engine: AudioEngine;
  entries: Entry[];
  order: string[];
  nodes: FakeNode[];
  contexts: FakeContext[];
  logs: string[];
  store: Map<string, string>;
  mipCalls: number;
  /** When set, the next worklet load waits for it. */
  nextLoad: Deferred | undefined;
  resumeFails: boolean;
  contextState: string;
}

function makeRig(options: { stored?: string; pluginHost?: boolean; nextFrame?: (run: () => void) => void } = {}): Rig {
  const rig = {
    entries: [],
    order: [],
    nodes: [],
    contexts: [],
    logs: [],
    store: new Map<string, string>(),
    mipCalls: 0,
    nextLoad: undefined,
    resumeFails: false,
    contextState: 'running',
  } as unknown as Rig;
  if (options.stored !== undefined) rig.store.set(scanWithTransportKey, options.stored);
  const channel = createPluginChannel({ ipc: { postMessage: (text) => rig.order.push(text) } });
  const platform: AudioPlatform = {
    isPluginHost: options.pluginHost ?? false,
    hostProxy() {
      const proxy = createHostAudioProxy(channel, (run) => run());
      channel.enableLive();
      return { ctx: proxy.ctx, node: proxyEngineNode(proxy.node) };
    },
    createContext(onWake) {
      const ctx = new FakeContext(rig, onWake);
      ctx.state = rig.contextState;
      rig.contexts.push(ctx);
      return ctx;
    },
    storage: () => ({
      getItem: (key) => rig.store.get(key) ?? null,
      setItem: (key, value) => void rig.store.set(key, value),
    }),
    mipmapsInto(frame, levels, out, offset) {
      rig.mipCalls++;
      mipmapsInto(frame, levels, out, offset);
    },
    mipLength,
    log: (level, text) => rig.logs.push(`${level}: ${text}`),
    nextFrame: options.nextFrame,
  };
  rig.engine = new AudioEngine(platform);
  return rig;
}

const messages = (rig: Rig): WorkletMessage[] => rig.entries.flatMap((e) => ('message' in e ? [e.message] : []));
/** A message by its type, with the frames it changes. */
const describeMessage = (m: WorkletMessage): string =>
  m.type === 'frame' ? `frame ${m.index}` : m.type === 'frames' ? `frames ${m.indices.join(',')}` : m.type;
const types = (rig: Rig): string[] => messages(rig).map((m) => m.type);
/** The mip sets of a "table" or "frames" message, a view each. */
const setsIn = (m: { setLength: number; mips: Float32Array[] }): Float32Array[] =>
  m.mips.flatMap((array) =>
    Array.from({ length: array.length / m.setLength }, (_, i) => array.subarray(i * m.setLength, (i + 1) * m.setLength)),
  );
const paramsOf = (rig: Rig) => rig.entries.flatMap((e) => ('param' in e ? [e] : []));
const clear = (rig: Rig) => {
  rig.entries.length = 0;
  rig.order.length = 0;
  rig.mipCalls = 0;
};

/** A distinct ramp per frame (a constant would hide a mix-up of frames). */
const frame = (n: number, seed: number): Float32Array =>
  Float32Array.from({ length: n }, (_, i) => Math.sin((2 * Math.PI * (seed + 1) * i) / n) * 0.5 + (i / n) * 0.1);
const table = (count: number, n = 64): Float32Array[] => Array.from({ length: count }, (_, i) => frame(n, i));

/** The closed form of a mip level's length: the smallest power of two above twice its harmonics, 8 at least. */
function lengthOracle(n: number, k: number): number {
  const h = Math.max(1, (n / 2) >> k);
  let p = 1;
  while (p <= 2 * h) p *= 2;
  return p < 8 ? 8 : Math.min(p, Math.max(n, 8));
}

const flush = () => new Promise<void>((ok) => setTimeout(ok, 0));

describe('making the graph', () => {
  it('sends the pending table, the parameters and the settings before the first note, through a gain of 0.3', async () => {
    const rig = makeRig();
    const frames = table(4);
    const synth = copyDefaultSynthSettings();
    rig.engine.setTable(frames, 2);
    rig.engine.setSynth(synth);
    rig.engine.setPosition(0.4);
    rig.engine.setPositionY(1.7);
    rig.engine.noteOff(60); // before any graph: nothing to post, but the held set still follows
    expect(rig.entries).toEqual([]);
    await rig.engine.noteOn(62, 0.5);

    const kinds = rig.entries.map((e) => ('message' in e ? e.message.type : 'param'));
    expect(kinds).toEqual(['table', 'param', 'param', 'param', 'param', 'param', 'param', 'synth', 'noteOn']);
    // Parameters are set directly to their stored values, the Y position clamped.
    expect(paramsOf(rig).map((p) => [p.param, p.value, p.timeConstant])).toEqual([
      ['position', 0.4, undefined],
      ['positionY', 1, undefined],
      ['positionZ', 0, undefined],
      ['scanRate', 0, undefined],
      ['scanRateY', 0, undefined],
      ['scanRateZ', 0, undefined],
    ]);
    const posted = messages(rig);
    expect(posted[1]).toEqual({ type: 'synth', synth });
    expect(posted[2]).toEqual({ type: 'noteOn', note: 62, velocity: 0.5 });
    expect(rig.contexts[0].output).toBe(0.3);
    expect(rig.engine.running).toBe(true);
    expect([...rig.engine.held]).toEqual([62]);
    expect(rig.engine.note).toBe(62);
  });

  it('makes one graph for concurrent callers', async () => {
    const rig = makeRig();
    rig.nextLoad = deferred();
    const calls = [rig.engine.ensure(), rig.engine.noteOn(60), rig.engine.control({ wheel: 0.5 })];
    rig.nextLoad.resolve();
    await Promise.all(calls);
    await rig.engine.ensure();
    expect([rig.contexts.length, rig.nodes.length]).toEqual([1, 1]);
    expect(types(rig)).toEqual(['noteOn', 'control']);
    expect(messages(rig)[1]).toEqual({ type: 'control', wheel: 0.5 });
  });

  it('after a failed start logs it, turns transport and scanning off, closes its context and tries again', async () => {
    const rig = makeRig();
    rig.nextLoad = deferred();
    const toggled = rig.engine.toggleTransport(48);
    expect([rig.engine.transport, rig.engine.scanning]).toEqual([true, false]);
    rig.nextLoad.reject(new Error('no audio device'));
    await toggled;
    expect([rig.engine.transport, rig.engine.scanning, rig.engine.running]).toEqual([false, false, false]);
    expect(rig.contexts[0].closed).toBe(true);
    expect(rig.logs).toHaveLength(1);
    expect(rig.logs[0]).toMatch(/^error: Audio failed to start no audio device\n/);

    rig.nextLoad = deferred();
    const again = rig.engine.noteOn(60);
    rig.nextLoad.reject(new Error('still none'));
    await expect(again).rejects.toThrow('still none');
    expect(rig.engine.held.size).toBe(0);

    rig.nextLoad = undefined;
    await rig.engine.startTransport(48);
    expect(rig.contexts.map((c) => c.closed)).toEqual([true, true, false]);
    expect(types(rig)).toEqual(['scanFrom', 'noteOn']);
    expect([rig.engine.transport, rig.engine.scanning]).toEqual([true, true]);
  });

  it.each([
    { state: 'suspended', awaited: true },
    { state: 'interrupted', awaited: false },
    { state: 'running', awaited: undefined },
  ])('resumes a $state context before a note', async ({ state, awaited }) => {
    const rig = makeRig();
    rig.contextState = state;
    await rig.engine.noteOn(60);
    const resumed = rig.order.indexOf('resume');
    if (awaited === undefined) expect(resumed).toBe(-1);
    else expect(rig.contexts[0].resumes).toBe(1);
    // A suspended context is waited for; a failing resume of any other state is ignored.
    rig.resumeFails = true;
    rig.contexts[0].state = state;
    const next = rig.engine.noteOn(61);
    if (awaited) await expect(next).rejects.toThrow('resume refused');
    else await expect(next).resolves.toBeUndefined();
  });

  it('resumes on a wake-up only while something should sound', async () => {
    const rig = makeRig();
    await rig.engine.ensure();
    const ctx = rig.contexts[0];
    ctx.state = 'suspended';
    ctx.wake();
    expect(ctx.resumes).toBe(0);
    ctx.state = 'running';
    await rig.engine.noteOn(60);
    ctx.state = 'suspended';
    rig.resumeFails = true; // ignored: the next trigger tries again
    ctx.wake();
    ctx.wake();
    await flush();
    expect(ctx.resumes).toBe(2);
  });

  it('inside a plugin host drives the host proxy: the frames themselves, notes at once, no context of its own', async () => {
    const rig = makeRig({ pluginHost: true });
    const frames = table(2, 16);
    rig.engine.setTable(frames);
    await rig.engine.noteOn(60);
    rig.engine.setPosition(0.25);
    expect(rig.contexts).toEqual([]);
    const sent = rig.order.map((text) => JSON.parse(text) as Record<string, unknown>);
    expect(sent.map((m) => (m.type === 'param' ? `${m.name} ${m.value}` : m.type))).toEqual([
      'table',
      'position 0',
      'positionY 0',
      'positionZ 0',
      'worklet',
      'position 0.25',
    ]);
    expect(sent[0]).toMatchObject({ type: 'table', frameSize: 16, rows: 1, layers: 1 });
    // The plugin host builds its own levels: no mip set is computed here.
    expect(Array.from(base64ToFloat32(sent[0].data as string))).toEqual(frames.flatMap((f) => Array.from(f)));
    expect(rig.mipCalls).toBe(0);
    expect(sent[4]).toEqual({ type: 'worklet', msg: { type: 'noteOn', note: 60, velocity: 0.8 } });
  });

  it.each([1, 2, 3, 4, 5, 6, 7])('inside a plugin host echoes a table of %i-sample frames at that size, samples unchanged', (n) => {
    const rig = makeRig({ pluginHost: true });
    const frames = [0, 1, 2].map((f) => Float32Array.from({ length: n }, (_, i) => Math.sin(3 * i + f)));
    rig.engine.setTable(frames);
    void rig.engine.ensure();
    const changed = [frames[0], Float32Array.from(frames[1], (v) => -v), frames[2]];
    rig.engine.setTable(changed);
    const sent = rig.order.map((text) => JSON.parse(text) as Record<string, unknown>);
    const table = sent.find((m) => m.type === 'table')!;
    expect(table.frameSize).toBe(n);
    expect(Array.from(base64ToFloat32(table.data as string))).toEqual(frames.flatMap((f) => Array.from(f)));
    expect(sent.filter((m) => m.type === 'frame')).toEqual([{ type: 'frame', index: 1, data: expect.any(String) }]);
    const frame = sent.find((m) => m.type === 'frame')!;
    expect(Array.from(base64ToFloat32(frame.data as string))).toEqual(Array.from(changed[1]));
  });
});

describe('sending tables', () => {
  type Change = (frames: Float32Array[]) => [Float32Array[], number, number];
  const cases: { name: string; change: Change; expected: string[] }[] = [
    { name: 'the same frames and shape', change: (f) => [f, 1, 1], expected: [] },
    { name: 'an equal copy of the list', change: (f) => [[...f], 1, 1], expected: [] },
    {
      name: 'frame 3 replaced',
      change: (f) => [f.map((x, i) => (i === 3 ? frame(64, 99) : x)), 1, 1],
      expected: ['frame 3'],
    },
    {
      name: 'frames 0 and 63 replaced',
      change: (f) => [f.map((x, i) => (i === 0 || i === 63 ? frame(64, 100 + i) : x)), 1, 1],
      expected: ['frames 0,63'],
    },
    {
      // A caller that edits its list in place still gets the edit played.
      name: 'frame 3 replaced in the same list',
      change: (f) => {
        f[3] = frame(64, 99);
        return [f, 1, 1];
      },
      expected: ['frame 3'],
    },
    { name: 'rows 1 → 8', change: (f) => [f, 8, 1], expected: ['table'] },
    { name: 'layers 1 → 4', change: (f) => [f, 4, 4], expected: ['table'] },
    { name: 'one frame fewer', change: (f) => [f.slice(1), 1, 1], expected: ['table'] },
    { name: 'a new frame size', change: (f) => [f.map((_, i) => frame(128, i)), 1, 1], expected: ['table'] },
  ];

  it.each(cases)('after a 64-frame table: $name', async ({ change, expected }) => {
    const rig = makeRig();
    const frames = table(64);
    rig.engine.setTable(frames);
    await rig.engine.ensure();
    clear(rig);
    const before = [...frames];
    const [next, rows, layers] = change(frames);
    rig.engine.setTable(next, rows, layers);
    const posted = messages(rig).map(describeMessage);
    expect(posted).toEqual(expected);
    // Only frames never seen before cost a mip computation.
    const fresh = next.filter((f) => !before.includes(f)).length;
    expect(rig.mipCalls).toBe(fresh);
    for (const m of messages(rig)) {
      if (m.type === 'frame') expect(m.mips).toEqual(mipmaps(next[m.index], mipLevelCount(64)));
      if (m.type === 'frames') {
        m.indices.forEach((index, i) => expect(setsIn(m)[i]).toEqual(mipmaps(next[index], mipLevelCount(64))));
        // One array for the lot.
        expect(m.mips).toHaveLength(1);
      }
      if (m.type === 'table') expect(m).toMatchObject({ n: next[0].length, rows, layers });
    }
  });

  it('packs sets into the buffers the worklet gave back, each buffer once, none far larger than the sets', async () => {
    const rig = makeRig();
    const frames = table(3);
    rig.engine.setTable(frames);
    await rig.engine.ensure();
    clear(rig);
    const node = rig.nodes.at(-1)!;
    const need = 3 * mipmaps(frames[0], mipLevelCount(64)).length * 4;
    const sizes = [need - 4, need + 4, 2 * need, 2 * need + 4];
    const [small, large, larger, huge] = sizes.map((bytes) => new ArrayBuffer(bytes));
    node.report({ type: 'released', buffers: [larger, 'a name', new ArrayBuffer(0), small, huge, large] });
    node.report({ type: 'released', buffers: 'nothing' });
    const left = () => [small, large, larger, huge].map((b) => b.byteLength);

    const next = frames.map((f) => f.map((v) => -v));
    const packs = [next, frames, next].map((tableNow) => {
      clear(rig);
      rig.engine.setTable(tableNow);
      const [packed] = messages(rig);
      if (packed.type !== 'frames') throw new Error(`expected frames, got ${packed.type}`);
      packed.indices.forEach((index, i) => expect(setsIn(packed)[i]).toEqual(mipmaps(tableNow[index], mipLevelCount(64))));
      return { bytes: packed.mips[0].buffer.byteLength, left: left() };
    });
    // The smallest that holds the sets each time, and never one more than twice their size.
    expect(packs).toEqual([
      { bytes: need + 4, left: [need - 4, 0, 2 * need, 2 * need + 4] },
      { bytes: 2 * need, left: [need - 4, 0, 0, 2 * need + 4] },
      { bytes: need, left: [need - 4, 0, 0, 2 * need + 4] },
    ]);
  });

  it('posts whole tables with every level of every frame', async () => {
    const rig = makeRig();
    const frames = table(3, 2048);
    rig.engine.setTable(frames);
    await rig.engine.ensure();
    const [message] = messages(rig);
    if (message.type !== 'table') throw new Error(`expected a table, got ${message.type}`);
    expect(message.levels).toBe(11);
    expect(message.lengths).toEqual([2048, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 8]);
    setsIn(message).forEach((mips, i) => expect(mips).toEqual(mipmaps(frames[i], 11)));
    expect(message.setLength).toBe(message.lengths.reduce((a, b) => a + b, 0));
    expect(setsIn(message)).toHaveLength(3);
  });

  it('makes each frame’s set once and posts copies, a whole table in one transferred buffer; non-finite samples are the intake’s to mend', async () => {
    const rig = makeRig();
    const frames = table(3);
    frames[1][5] = NaN;
    frames[2][0] = Infinity;
    rig.engine.setTable(frames);
    await rig.engine.ensure();
    const [first] = messages(rig);
    if (first.type !== 'table') throw new Error(`expected a table, got ${first.type}`);
    // As made, unscanned: the intake cleans every set before a voice reads it.
    setsIn(first).forEach((set, i) => expect(set).toEqual(mipmaps(frames[i], mipLevelCount(64))));
    expect(setsIn(first)[1].some((v) => !Number.isFinite(v))).toBe(true);
    // One array of its own for the audio thread to take over, the sets back to back.
    expect(first.mips).toHaveLength(1);
    expect(first.mips[0].length).toBe(3 * first.setLength);
    expect(first.mips[0].buffer.byteLength).toBe(first.mips[0].byteLength);

    // The transfer took only copies: the cache gives the same sets again without new work.
    clear(rig);
    rig.engine.setTable(frames, 3);
    expect(messages(rig)).toEqual([{ ...first, rows: 3 }]);
    const edited = [frames[0], frames[1], Float32Array.from(frames[2], (v, i) => (i === 7 ? -Infinity : v))];
    rig.engine.setTable(edited, 3);
    const [frameMessage] = messages(rig).slice(1);
    if (frameMessage.type !== 'frame') throw new Error(`expected a frame, got ${frameMessage.type}`);
    expect(frameMessage.mips).toEqual(mipmaps(edited[2], mipLevelCount(64)));
    expect(frameMessage.mips.buffer.byteLength).toBe(frameMessage.mips.byteLength);
    expect(rig.mipCalls).toBe(1);
  });

  it('inside a plugin host sends the full-band samples finite: the host has no intake of ours', () => {
    const rig = makeRig({ pluginHost: true });
    const frames = table(2, 16);
    frames[0][3] = NaN;
    frames[1][0] = -Infinity;
    rig.engine.setTable(frames);
    void rig.engine.ensure();
    const sent = rig.order.map((text) => JSON.parse(text) as Record<string, unknown>);
    const data = Array.from(base64ToFloat32(sent.find((m) => m.type === 'table')!.data as string));
    expect(data).toEqual(frames.flatMap((f) => Array.from(f, (v) => (Number.isFinite(v) ? v : 0))));
  });

  it.each([2048, 600, 256, 4096, 5])('gives %i-sample frames their level lengths by the closed form', async (n) => {
    const rig = makeRig();
    rig.engine.setTable([frame(n, 0)]);
    await rig.engine.ensure();
    const [message] = messages(rig);
    if (message.type !== 'table') throw new Error('expected a table');
    expect(message.lengths).toEqual(Array.from({ length: message.levels }, (_, k) => lengthOracle(n, k)));
  });

  it('never sends an empty list: it only replaces the pending table', async () => {
    const rig = makeRig();
    rig.engine.setTable(table(2));
    rig.engine.setTable([]);
    await rig.engine.ensure();
    expect(types(rig)).toEqual([]);
    rig.engine.setTable([]);
    expect(types(rig)).toEqual([]);
  });
});

describe('notes and the transport', () => {
  it('keeps the transport note through a note-off for it, and releases it through a note-off for all', async () => {
    const rig = makeRig();
    await rig.engine.startTransport(60);
    await rig.engine.noteOn(64);
    clear(rig);
    rig.engine.noteOff(60);
    expect(types(rig)).toEqual([]);
    expect([...rig.engine.held]).toEqual([60, 64]);
    rig.engine.noteOff(64);
    expect(rig.engine.note).toBe(60);
    rig.engine.noteOff();
    expect(types(rig)).toEqual(['noteOff', 'allOff']);
    expect([rig.engine.held.size, rig.engine.note, rig.engine.transport]).toEqual([0, null, true]);
  });

  it('makes the last remaining held note the shown note', async () => {
    const rig = makeRig();
    for (const n of [60, 64, 67, 64]) await rig.engine.noteOn(n);
    expect([...rig.engine.held]).toEqual([60, 67, 64]);
    rig.engine.noteOff(64);
    expect(rig.engine.note).toBe(67);
    rig.engine.noteOff(67);
    rig.engine.noteOff(60);
    expect(rig.engine.note).toBeNull();
  });

  it('plays the new note over the running transport and then releases the old one', async () => {
    const rig = makeRig();
    await rig.engine.startTransport(36);
    clear(rig);
    await rig.engine.startTransport(48);
    expect(messages(rig)).toEqual([
      { type: 'scanFrom', x: 0, y: 0, z: 0 },
      { type: 'noteOn', note: 48, velocity: 0.8 },
      { type: 'noteOff', note: 36 },
    ]);
    expect([...rig.engine.held]).toEqual([48]);
  });

  it('releases its own note when stopped while the graph was still being made', async () => {
    const rig = makeRig();
    rig.nextLoad = deferred();
    const started = rig.engine.startTransport(48);
    rig.engine.stopTransport();
    rig.nextLoad.resolve();
    await started;
    expect(types(rig)).toEqual(['noteOn', 'noteOff']);
    expect([rig.engine.transport, rig.engine.scanning, rig.engine.held.size]).toEqual([false, false, 0]);
  });

  it('releases the first note when a second start overtook it while the graph was being made', async () => {
    const rig = makeRig();
    rig.nextLoad = deferred();
    const first = rig.engine.startTransport(36);
    rig.engine.stopTransport();
    const second = rig.engine.startTransport(48);
    rig.nextLoad.resolve();
    await Promise.all([first, second]);
    expect([...rig.engine.held]).toEqual([48]);
    expect(rig.engine.transport).toBe(true);
  });

  // A note that waits for the graph: what reaches the worklet, when, and what stays held. Times in ms of the page clock.
  it.each([
    {
      name: 'held through the making: it starts when the graph is ready and stays on',
      steps: [['on', 60, 0]],
      posted: [['noteOn 60', 400]],
      held: [60],
    },
    {
      name: 'released after 250 ms: it sounds for 250 ms, then releases',
      steps: [
        ['on', 60, 0],
        ['off', 60, 250],
      ],
      posted: [
        ['noteOn 60', 400],
        ['noteOff 60', 650],
      ],
      held: [],
    },
    {
      name: 'released at once: it still sounds for the shortest note',
      steps: [
        ['on', 60, 0],
        ['off', 60, 0],
      ],
      posted: [
        ['noteOn 60', 400],
        ['noteOff 60', 430],
      ],
      held: [],
    },
    {
      name: 'released and pressed again: the later press keeps it',
      steps: [
        ['on', 60, 0],
        ['off', 60, 100],
        ['on', 60, 200],
      ],
      posted: [['noteOn 60', 400]],
      held: [60],
    },
    {
      name: 'all notes off meanwhile: it never starts, a note pressed after it does',
      steps: [
        ['on', 60, 0],
        ['off', 60, 100],
        ['on', 64, 150],
        ['all', 0, 200],
        ['on', 67, 300],
      ],
      posted: [['noteOn 67', 400]],
      held: [67],
    },
  ] as const)('a note pressed while the graph is made, $name', async ({ steps, posted, held }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] });
    try {
      const rig = makeRig();
      rig.nextLoad = deferred();
      const engine = rig.engine;
      const seen: [string, number][] = [];
      const start = performance.now();
      const record = () => {
        for (const m of messages(rig).slice(seen.length)) {
          seen.push([m.type === 'noteOn' || m.type === 'noteOff' ? `${m.type} ${m.note}` : m.type, performance.now() - start]);
        }
      };
      const notes: Promise<void>[] = [];
      for (const [what, note, at] of steps) {
        await vi.advanceTimersByTimeAsync(at - (performance.now() - start));
        if (what === 'on') notes.push(engine.noteOn(note));
        else if (what === 'off') engine.noteOff(note);
        else engine.noteOff();
        record();
      }
      await vi.advanceTimersByTimeAsync(400 - (performance.now() - start));
      rig.nextLoad.resolve();
      await Promise.all(notes);
      record();
      for (let t = 0; t < 1000; t += 5) {
        await vi.advanceTimersByTimeAsync(5);
        record();
      }
      expect(seen.filter(([type]) => type !== 'synth' && type !== 'table')).toEqual(posted);
      expect([...engine.held]).toEqual(held);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    { withTransport: true, scanningDuring: true, scanningAfter: false, scanFrom: true },
    { withTransport: false, scanningDuring: false, scanningAfter: false, scanFrom: false },
  ])('with scanWithTransport $withTransport the transport scans: $scanningDuring', async (c) => {
    const rig = makeRig({ stored: String(c.withTransport) });
    rig.engine.setPosition(0.3);
    rig.engine.setPositionZ(0.6);
    await rig.engine.startTransport(48);
    expect(rig.engine.scanning).toBe(c.scanningDuring);
    expect(messages(rig).some((m) => m.type === 'scanFrom')).toBe(c.scanFrom);
    if (c.scanFrom) expect(messages(rig)).toContainEqual({ type: 'scanFrom', x: 0.3, y: 0, z: 0.6 });
    rig.engine.stopTransport();
    expect(rig.engine.scanning).toBe(c.scanningAfter);
    expect(messages(rig).at(-1)).toEqual({ type: 'noteOff', note: 48 });
  });

  it('leaves scanning alone when scanWithTransport is off', async () => {
    const rig = makeRig({ stored: 'false' });
    await rig.engine.toggleScan();
    await rig.engine.toggleTransport(48);
    await rig.engine.toggleTransport(48);
    expect(rig.engine.scanning).toBe(true);
  });

  it('starts a switched-on scan where the sliders stand, and not a switched-off one', async () => {
    const rig = makeRig();
    rig.engine.setPositionY(0.75);
    await rig.engine.toggleScan();
    await rig.engine.toggleScan();
    expect(messages(rig)).toEqual([{ type: 'scanFrom', x: 0, y: 0.75, z: 0 }]);
    expect(rig.engine.scanning).toBe(false);
  });
});

describe('parameters', () => {
  it('glides positions over 10 ms, sets rates at once, and forgets the scan position when every rate is 0', async () => {
    const rig = makeRig();
    await rig.engine.ensure();
    clear(rig);
    rig.engine.setPosition(-2);
    rig.engine.setPositionZ(0.5);
    rig.engine.setScanRate(0.5, 0.25);
    expect(paramsOf(rig).map(({ param, value, at, timeConstant }) => [param, value, at, timeConstant])).toEqual([
      ['position', 0, 1.5, 0.01],
      ['positionZ', 0.5, 1.5, 0.01],
      ['scanRate', 0.5, undefined, undefined],
      ['scanRateY', 0.25, undefined, undefined],
      ['scanRateZ', 0, undefined, undefined],
    ]);
    rig.nodes[0].report({ type: 'position', x: 0.1, y: 0.2, z: 0.3 });
    expect(rig.engine.scanPosition).toEqual({ x: 0.1, y: 0.2, z: 0.3 });
    rig.engine.setScanRate(0, 0.1);
    expect(rig.engine.scanPosition).not.toBeNull();
    rig.engine.setScanRate(0);
    expect(rig.engine.scanPosition).toBeNull();
  });
});

describe('previews', () => {
  async function previewRig() {
    const rig = makeRig();
    const doc = table(8);
    rig.engine.setTable(doc);
    rig.engine.setPosition(0.4);
    rig.engine.setPositionZ(0.9);
    rig.engine.setScanRate(0.1);
    await rig.engine.ensure();
    clear(rig);
    return { rig, doc };
  }
  const rates = (rig: Rig) =>
    paramsOf(rig)
      .filter((p) => p.param.startsWith('scanRate'))
      .slice(-3)
      .map((p) => p.value);
  const lastGlide = (rig: Rig, name: SynthParameterName) =>
    paramsOf(rig)
      .filter((p) => p.param === name)
      .at(-1);

  it('plays the preview instead of the document and puts the document, rates and positions back', async () => {
    const { rig, doc } = await previewRig();
    const preview = table(8); // same shape, other frames
    await rig.engine.startPreview(preview, 2, 48);
    expect(rig.engine.previewing).toBe(true);
    expect(types(rig)).toEqual(['table', 'noteOn']); // 8 frames in 2 rows: another shape
    expect(rates(rig)).toEqual([0.2, 0.07, 0]);
    expect(lastGlide(rig, 'positionZ')).toMatchObject({ value: 0, timeConstant: 0.005 });

    // The document's changes wait; positions still reach the parameters.
    const edited = doc.map((f, i) => (i === 5 ? frame(64, 50) : f));
    rig.engine.setTable(edited);
    rig.engine.holdPreview({ x: 0.5, y: 1 });
    rig.engine.holdPreview(null);
    rig.engine.setScanRate(0);
    expect(rig.engine.scanPosition).toEqual({ x: 0.5, y: 1, z: 0 }); // the preview's, not the document's
    rig.engine.setScanRate(0.3);
    rig.engine.setPosition(0.6);
    expect(types(rig)).toEqual(['table', 'noteOn']);
    expect(rates(rig)).toEqual([0.2, 0.07, 0]);
    expect(lastGlide(rig, 'position')).toMatchObject({ value: 0.6, timeConstant: 0.01 });

    // An unchanged preview costs nothing; a changed frame goes alone.
    rig.engine.updatePreview(preview, 2);
    rig.engine.updatePreview(
      preview.map((f, i) => (i === 1 ? frame(64, 70) : f)),
      2,
    );
    rig.engine.updatePreview([], 2);
    expect(types(rig)).toEqual(['table', 'noteOn', 'frame']);

    clear(rig);
    rig.engine.stopPreview();
    expect(rig.engine.previewing).toBe(false);
    expect(types(rig)).toEqual(['noteOff', 'table']);
    const restored = messages(rig)[1];
    if (restored.type !== 'table') throw new Error('expected a table');
    expect(restored.rows).toBe(1);
    setsIn(restored).forEach((mips, i) => expect(mips).toEqual(mipmaps(edited[i], mipLevelCount(64))));
    expect(rates(rig)).toEqual([0.3, 0, 0]);
    expect(['position', 'positionY', 'positionZ'].map((n) => lastGlide(rig, n as SynthParameterName)?.value)).toEqual([0.6, 0, 0.9]);
    rig.engine.updatePreview(preview, 2);
    expect(types(rig)).toEqual(['noteOff', 'table']);
  });

  it('resends the document frame by frame when the preview had its shape', async () => {
    const { rig, doc } = await previewRig();
    await rig.engine.startPreview(
      doc.map((f, i) => (i < 2 ? frame(64, 40 + i) : f)),
      1,
      48,
    );
    clear(rig);
    rig.engine.stopPreview();
    expect(messages(rig).map(describeMessage)).toEqual(['noteOff', 'frames 0,1']);
  });

  it('holds the preview at a spot and resumes its scan', async () => {
    const { rig } = await previewRig();
    await rig.engine.startPreview(table(8), 4, 48);
    rig.engine.holdPreview({ x: 0.5, y: 0.25 });
    expect(rates(rig)).toEqual([0, 0, 0]);
    expect(lastGlide(rig, 'position')).toMatchObject({ value: 0.5, timeConstant: 0.005 });
    expect(lastGlide(rig, 'positionY')).toMatchObject({ value: 0.25, timeConstant: 0.005 });
    expect(rig.engine.scanPosition).toEqual({ x: 0.5, y: 0.25, z: 0 });
    rig.engine.holdPreview(null);
    expect(rates(rig)).toEqual([0.2, 0.07, 0]);
    rig.engine.updatePreview(table(8), 1);
    rig.engine.holdPreview(null);
    expect(rates(rig)).toEqual([0.2, 0, 0]);
  });

  it('holds a preview started with a held position at once', async () => {
    const { rig } = await previewRig();
    rig.engine.holdPreview({ x: 1, y: 0 });
    expect(paramsOf(rig)).toEqual([]); // nothing plays a preview yet
    await rig.engine.startPreview(table(4), 1, 48);
    expect(rates(rig)).toEqual([0, 0, 0]);
    expect(lastGlide(rig, 'position')?.value).toBe(1);
    rig.engine.stopPreview();
    expect(rig.engine.previewHeld).toBeNull();
  });

  it('plays on the transport note and leaves it sounding when it stops', async () => {
    const { rig } = await previewRig();
    await rig.engine.startTransport(36);
    clear(rig);
    await rig.engine.startPreview(table(4), 1, 48);
    rig.engine.stopPreview();
    expect(messages(rig).filter((m) => m.type.startsWith('note'))).toEqual([]);
    expect([...rig.engine.held]).toEqual([36]);
  });

  it('never starts when stopped while the graph was being made', async () => {
    const rig = makeRig();
    rig.engine.setTable(table(4));
    rig.nextLoad = deferred();
    const started = rig.engine.startPreview(table(2), 1, 48);
    rig.engine.stopPreview();
    rig.nextLoad.resolve();
    await started;
    expect(rig.engine.previewing).toBe(false);
    expect(types(rig)).toEqual(['table']);
    const [sent] = messages(rig);
    expect(sent.type === 'table' && setsIn(sent).length).toBe(4);
  });
});

describe('worklet failures', () => {
  it('restarts a failed node with the table, parameters, settings and held notes, logging only once', async () => {
    const rig = makeRig();
    const synth = copyDefaultSynthSettings();
    const frames = table(4);
    rig.engine.setSynth(synth);
    rig.engine.setTable(frames, 2);
    rig.engine.setPosition(0.7);
    await rig.engine.noteOn(60);
    await rig.engine.noteOn(67, 0.3);
    const first = messages(rig)[0];

    for (const failing of [0, 1]) {
      clear(rig);
      rig.nodes[failing].fail();
      expect(rig.nodes[failing].disconnected).toBe(true);
      const fresh = rig.nodes[failing + 1];
      expect(rig.entries.every((e) => e.node === fresh.id)).toBe(true);
      expect(rig.entries.map((e) => ('message' in e ? e.message.type : e.param))).toEqual([
        'table',
        'position',
        'positionY',
        'positionZ',
        'scanRate',
        'scanRateY',
        'scanRateZ',
        'synth',
        'noteOn',
        'noteOn',
      ]);
      // Posting transferred only copies: the cache still holds every level, so the resend matches.
      expect(messages(rig)[0]).toEqual(first);
      expect(paramsOf(rig)[0].value).toBe(0.7);
      expect(messages(rig).slice(-2)).toEqual([
        { type: 'noteOn', note: 60, velocity: 0.8 },
        { type: 'noteOn', note: 67, velocity: 0.8 },
      ]);
    }
    expect(rig.logs).toEqual(['error: Wavetable worklet failed; restarting it']);
    expect(rig.mipCalls).toBe(0);

    // The new node's reports arrive; the failed one is no longer heard.
    rig.nodes[0].report({ type: 'position', x: 1, y: 1, z: 1 });
    rig.nodes[2].report({ type: 'position', x: 0.5, y: 0, z: 0 });
    expect(rig.engine.scanPosition).toEqual({ x: 0.5, y: 0, z: 0 });
  });

  it('logs an error report and carries on', async () => {
    const rig = makeRig();
    await rig.engine.noteOn(60);
    rig.nodes[0].report({ type: 'error', message: 'RangeError: bad index' });
    expect(rig.logs).toEqual(['error: Wavetable worklet error: RangeError: bad index']);
    expect(rig.nodes).toHaveLength(1);
    expect(rig.engine.held.size).toBe(1);
  });
});

describe('reports', () => {
  it('keeps the latest modulation values over the zero snapshot', async () => {
    const rig = makeRig();
    expect(rig.engine.modValue('cc2')).toBe(0);
    await rig.engine.ensure();
    const seen: number[] = [];
    const stop = rig.engine.subscribe((s) => seen.push(s.modValues.env));
    rig.nodes[0].report({ type: 'mod', lfo: [0.1, -0.2, 0.3], env: 0.9, cc: [0, 0, 0.4] });
    stop();
    rig.nodes[0].report({ type: 'mod', env: 0.5 });
    expect(seen).toEqual([0, 0.9]);
    const cases: [string, number][] = [
      ['lfo1', 0],
      ['env', 0.5],
      ['vel', 0],
      ['cc2', 0],
      ['nothing', 0],
    ];
    expect(cases.map(([id]) => [id, rig.engine.modValue(id)])).toEqual(cases);
    rig.nodes[0].report({ type: 'mod', lfo: [0.1, -0.2, 0.3], env: 0.9, cc: [0, 0, 0.4] });
    expect(['lfo1', 'env', 'cc2'].map((id) => rig.engine.modValue(id))).toEqual([-0.2, 0.9, 0.4]);
    rig.nodes[0].report('garbage');
    rig.nodes[0].report({ type: 'unknown' });
    expect(rig.engine.modValues.env).toBe(0.9);
  });

  /** A rig whose animation frames run when the test says. */
  function framedRig() {
    const frames: (() => void)[] = [];
    const rig = makeRig({ nextFrame: (run) => void frames.push(run) });
    const paint = () => {
      for (const run of frames.splice(0)) run();
    };
    return { rig, frames, paint };
  }

  it('applies only the latest position and modulation reports, once an animation frame', async () => {
    const { rig, frames, paint } = framedRig();
    await rig.engine.ensure();
    const seen: [number | undefined, number][] = [];
    rig.engine.subscribe((s) => seen.push([s.scanPosition?.x, s.modValues.env]));
    seen.length = 0;
    for (const x of [0.1, 0.2, 0.3]) rig.nodes[0].report({ type: 'position', x, y: 0, z: 0 });
    rig.nodes[0].report({ type: 'mod', env: 0.4 });
    rig.nodes[0].report({ type: 'mod', env: 0.6 });
    expect([frames.length, seen.length, rig.engine.scanPosition]).toEqual([1, 0, null]);
    paint();
    expect(seen).toEqual([[0.3, 0.6]]);
    // Nothing waits: the next frame brings no notice, and a later report asks for a frame of its own.
    paint();
    rig.nodes[0].report({ type: 'position', x: 0.5, y: 0, z: 0 });
    expect(frames).toHaveLength(1);
    paint();
    expect(seen).toEqual([
      [0.3, 0.6],
      [0.5, 0.6],
    ]);
  });

  it.each([
    ['every rate set to 0', (engine: AudioEngine) => engine.setScanRate(0)],
    [
      'a held preview',
      async (engine: AudioEngine) => {
        engine.holdPreview({ x: 0.9, y: 0 });
        await engine.startPreview([new Float32Array(64)], 1, 60);
      },
    ],
  ])('drops a waiting position report after %s', async (_, act) => {
    const { rig, paint } = framedRig();
    await rig.engine.ensure();
    rig.engine.setScanRate(0.5);
    rig.nodes[0].report({ type: 'position', x: 0.3, y: 0, z: 0 });
    await act(rig.engine);
    const after = rig.engine.scanPosition;
    paint();
    expect(rig.engine.scanPosition).toEqual(after);
    expect(after?.x ?? null).not.toBe(0.3);
  });
});

describe('stored scanWithTransport', () => {
  it.each([
    [undefined, true],
    ['false', false],
    ['true', true],
    ['False', true],
    ['0', true],
    ['', true],
  ])('reads %j as %s', (stored, expected) => {
    expect(makeRig({ stored }).engine.scanWithTransport).toBe(expected);
  });

  it('reads true and keeps working when storage fails', () => {
    const failing = (): never => {
      throw new Error('SecurityError');
    };
    const engine = new AudioEngine({
      isPluginHost: false,
      hostProxy: failing,
      createContext: failing,
      storage: () => ({ getItem: failing, setItem: failing }),
      mipmapsInto,
      mipLength,
      log: () => {},
    });
    expect(engine.scanWithTransport).toBe(true);
    engine.setScanWithTransport(false);
    expect(engine.scanWithTransport).toBe(false);
  });

  it('stores the text "true" or "false"', () => {
    const rig = makeRig();
    rig.engine.setScanWithTransport(false);
    expect(rig.store.get(scanWithTransportKey)).toBe('false');
    rig.engine.setScanWithTransport(true);
    expect(rig.store.get(scanWithTransportKey)).toBe('true');
  });
});

describe('names and counts', () => {
  it.each([
    [0, 'C-1'],
    [48, 'C3'],
    [60, 'C4'],
    [61, 'C#4'],
    [69, 'A4'],
    [127, 'G9'],
  ])('note %i is %s', (n, name) => expect(noteName(n)).toBe(name));

  it.each([
    [2048, 11],
    [256, 8],
    [4096, 12],
    [600, 9],
    [2, 1],
  ])('a %i-sample frame has %i mip levels', (n, levels) => expect(mipLevelCount(n)).toBe(levels));
});

describe('the graph ahead of the first note', () => {
  const key = (k: string) => Object.assign(new Event('keydown'), { key: k });

  it('is made at once where audio may start unasked, and a failure there is logged and retried by the first note', async () => {
    const rig = makeRig();
    rig.nextLoad = deferred();
    const failures: unknown[] = [];
    startAudioAhead(rig.engine, { unasked: true, activated: false, onFailure: (e) => failures.push(e) }, new EventTarget());
    expect(rig.contexts).toHaveLength(1);
    rig.nextLoad.reject(new Error('no device'));
    rig.nextLoad = undefined;
    await vi.waitFor(() => expect(failures).toEqual([new Error('no device')]));
    await rig.engine.noteOn(60);
    expect([rig.contexts.length, rig.engine.running, [...rig.engine.held]]).toEqual([2, true, [60]]);
  });

  it('waits in a plain browser for a gesture: notes before it are dropped, Escape is none, a press makes the graph', async () => {
    const rig = makeRig();
    rig.contextState = 'suspended';
    const page = new EventTarget();
    const failures: unknown[] = [];
    startAudioAhead(rig.engine, { unasked: false, activated: false, onFailure: (e) => failures.push(e) }, page);
    await rig.engine.noteOn(60);
    page.dispatchEvent(key('Escape'));
    expect([rig.contexts.length, types(rig), rig.engine.held.size]).toEqual([0, [], 0]);

    page.dispatchEvent(new Event('pointerdown'));
    expect(rig.contexts).toHaveLength(1);
    await rig.engine.ensure();
    // A context the browser kept suspended resumes at the next gesture, not at a focus change.
    expect(rig.contexts[0].resumes).toBe(0);
    page.dispatchEvent(key('z'));
    expect(rig.contexts[0].resumes).toBe(1);
    page.dispatchEvent(new Event('pointerup'));
    expect(rig.contexts[0].resumes).toBe(1);
    await rig.engine.noteOn(60);
    expect([types(rig), [...rig.engine.held], failures]).toEqual([['noteOn'], [60], []]);
  });

  it('lets notes through at once in a plain browser that had a gesture while the page loaded', async () => {
    const rig = makeRig();
    startAudioAhead(rig.engine, { unasked: false, activated: true, onFailure: () => {} }, new EventTarget());
    expect(rig.contexts).toHaveLength(1);
    await rig.engine.noteOn(60);
    expect([...rig.engine.held]).toEqual([60]);
  });

  it('logs a failure at a gesture once, leaving the next try to the first note', async () => {
    const rig = makeRig();
    rig.nextLoad = deferred();
    const page = new EventTarget();
    const failures: unknown[] = [];
    startAudioAhead(rig.engine, { unasked: false, activated: false, onFailure: (e) => failures.push(e) }, page);
    page.dispatchEvent(new Event('pointerdown'));
    rig.nextLoad.reject(new Error('no device'));
    rig.nextLoad = undefined;
    await vi.waitFor(() => expect(failures).toHaveLength(1));
    page.dispatchEvent(key('a'));
    page.dispatchEvent(new Event('pointerdown'));
    await Promise.resolve();
    expect([rig.contexts.length, failures.length]).toEqual([1, 1]);
    await rig.engine.noteOn(62);
    expect([rig.contexts.length, [...rig.engine.held]]).toEqual([2, [62]]);
  });
});
