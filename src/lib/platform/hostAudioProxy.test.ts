// The host audio proxy: what of the engine's traffic reaches the plugin host, when, and what comes back.
import { describe, expect, it } from 'vitest';
import { base64ToFloat32 } from './base64';
import { createHostAudioProxy, type EngineReport, type HostAudioParam } from './hostAudioProxy';
import { createPluginChannel } from './pluginHost';

function setUp() {
  const sent: Record<string, unknown>[] = [];
  const channel = createPluginChannel({ ipc: { postMessage: (text) => sent.push(JSON.parse(text)) } });
  const { ctx, node } = createHostAudioProxy(channel, (run) => run());
  const reports: EngineReport[] = [];
  node.port.onmessage = (e) => reports.push(e.data);
  return { sent, channel, ctx, node, reports };
}

/** A mip set whose levels are tagged by value: level k holds 100k + i, so any mix-up shows. */
function taggedMips(lengths: number[], frame: number): Float32Array {
  const out: number[] = [];
  lengths.forEach((length, k) => {
    for (let i = 0; i < length; i++) out.push(1000 * frame + 100 * k + i);
  });
  return Float32Array.from(out);
}

/** The engine's fields for mip sets of one length: back to back in one array. */
const packed = (sets: Float32Array[]) => ({
  setLength: sets[0]?.length ?? 1,
  mips: [Float32Array.from(sets.flatMap((set) => Array.from(set)))],
});

const samplesOf = (message: Record<string, unknown>): number[] => Array.from(base64ToFloat32(message.data as string));

describe('the audio context stand-in', () => {
  it('is always running at time 0 and resumes at once', async () => {
    const { ctx } = setUp();
    expect([ctx.currentTime, ctx.state]).toEqual([0, 'running']);
    await expect(ctx.resume()).resolves.toBeUndefined();
  });
});

describe('engine to plugin host', () => {
  it('sends notes at once, before the gate opens, and drops everything else gated until then for good, settings aside', () => {
    const { sent, channel, node } = setUp();
    const frames = [taggedMips([8, 8, 8], 0)];
    node.port.postMessage({ type: 'noteOn', note: 60, velocity: 0.8 });
    node.port.postMessage({ type: 'table', n: 8, rows: 1, layers: 1, levels: 3, lengths: [8, 8, 8], ...packed(frames) });
    node.port.postMessage({ type: 'frame', index: 0, mips: frames[0] });
    node.port.postMessage({ type: 'synth', synth: { a: 1 } });
    node.port.postMessage({ type: 'control', wheel: 0.5 });
    node.parameters.get('position').value = 0.3;
    node.port.postMessage({ type: 'noteOff', note: 60 });
    node.port.postMessage({ type: 'allOff' });
    channel.enableLive();
    // The settings are the one exception, below: a host that brought none gets the page's once.
    expect(sent).toEqual([
      { type: 'worklet', msg: { type: 'noteOn', note: 60, velocity: 0.8 } },
      { type: 'worklet', msg: { type: 'noteOff', note: 60 } },
      { type: 'worklet', msg: { type: 'allOff' } },
      { type: 'worklet', msg: { type: 'synth', synth: { a: 1 } } },
    ]);
    // The closed gate still set the frame size and the caches: nothing repeats once it opens.
    node.port.postMessage({ type: 'frame', index: 0, mips: frames[0] });
    node.port.postMessage({ type: 'synth', synth: { a: 1 } });
    node.parameters.get('position').setTargetAtTime(0.3, 1, 0.01);
    expect(sent.slice(4).map((m) => m.type)).toEqual(['frame']);
  });

  describe('settings held back by the closed gate', () => {
    // The plugin-host start remembers the state of "init" and then opens the gate.
    const init = (channel: ReturnType<typeof setUp>['channel'], synth?: unknown) => {
      channel.rememberHostState(synth === undefined ? { position: [0, 0, 0] } : { position: [0, 0, 0], synth });
      channel.enableLive();
    };
    const settingsSent = (sent: Record<string, unknown>[]) =>
      sent.filter((m) => (m.msg as { type?: string } | undefined)?.type === 'synth').map((m) => (m.msg as { synth: unknown }).synth);

    it('go out once, the latest of them, when an "init" without settings opens the gate', () => {
      const { sent, channel, node } = setUp();
      node.port.postMessage({ type: 'synth', synth: { gain: 1 } });
      node.port.postMessage({ type: 'synth', synth: { gain: 2 } });
      init(channel);
      expect(settingsSent(sent)).toEqual([{ gain: 2 }]);
      // A later "init" finds the gate open: nothing is sent again, and the same settings stay unsent.
      init(channel);
      node.port.postMessage({ type: 'synth', synth: { gain: 2 } });
      expect(settingsSent(sent)).toEqual([{ gain: 2 }]);
    });

    it.each([
      ['in the "init" itself', (channel: ReturnType<typeof setUp>['channel']) => init(channel, { gain: 5 })],
      [
        'in a "params" before it',
        (channel: ReturnType<typeof setUp>['channel']) => {
          channel.rememberHostState({ position: [0, 0, 0], synth: { gain: 5 } });
          init(channel);
        },
      ],
    ])('are never replayed over settings the plugin host sent %s', (_name, start) => {
      const { sent, channel, node } = setUp();
      node.port.postMessage({ type: 'synth', synth: { gain: 1 } });
      start(channel);
      // The page then takes the host's settings, and hands them back unchanged: no echo either.
      node.port.postMessage({ type: 'synth', synth: { gain: 5 } });
      expect(settingsSent(sent)).toEqual([]);
    });

    it('leave nothing to send when the engine had posted none', () => {
      const { sent, channel } = setUp();
      init(channel);
      expect(sent).toEqual([]);
    });
  });

  it('sends a table as the full-band level of each frame only', () => {
    const { sent, channel, node } = setUp();
    channel.enableLive();
    const lengths = [16, 16, 8, 8];
    const frames = [0, 1, 2].map((f) => taggedMips(lengths, f));
    node.port.postMessage({ type: 'table', n: 16, rows: 3, layers: 1, levels: 4, lengths, ...packed(frames) });
    const [message] = sent;
    expect({ ...message, data: undefined }).toEqual({ type: 'table', frameSize: 16, rows: 3, layers: 1, data: undefined });
    const expected = [0, 1, 2].flatMap((f) => Array.from({ length: 16 }, (_, i) => 1000 * f + i));
    expect(samplesOf(message)).toEqual(expected);
  });

  it('drops a frame before any table, and sends only level 0 of one after it (a missing layer count being 1)', () => {
    const { sent, channel, node } = setUp();
    channel.enableLive();
    node.port.postMessage({ type: 'frame', index: 0, mips: taggedMips([8, 8], 0) });
    expect(sent).toEqual([]);
    node.port.postMessage({ type: 'table', n: 8, rows: 1, ...packed([taggedMips([8, 8], 0)]) });
    node.port.postMessage({ type: 'frame', index: 0, mips: taggedMips([8, 8], 5) });
    expect(sent[0].layers).toBe(1);
    expect(sent[1].index).toBe(0);
    expect(samplesOf(sent[1])).toEqual([5000, 5001, 5002, 5003, 5004, 5005, 5006, 5007]);
  });

  it('sends a message of several frames as one frame message per index, level 0 of each, and none before a table', () => {
    const { sent, channel, node } = setUp();
    channel.enableLive();
    // The sets come split over two arrays, as two workers' spares go.
    const sets = [2, 5, 7].map((f) => taggedMips([8, 8], f));
    const mips = [packed(sets.slice(0, 1)).mips[0], packed(sets.slice(1)).mips[0]];
    const frames = { type: 'frames', indices: Int32Array.from([4, 1, 9]), setLength: 16, mips };
    node.port.postMessage(frames);
    expect(sent).toEqual([]);
    node.port.postMessage({ type: 'table', n: 8, rows: 1, ...packed([taggedMips([8, 8], 0)]) });
    node.port.postMessage(frames);
    expect(sent.slice(1).map((m) => [m.type, m.index, samplesOf(m)[0], samplesOf(m).length])).toEqual([
      ['frame', 4, 2000, 8],
      ['frame', 1, 5000, 8],
      ['frame', 9, 7000, 8],
    ]);
  });

  it('drops scanFrom and passes every other message on behind the gate', () => {
    const { sent, channel, node } = setUp();
    channel.enableLive();
    node.port.postMessage({ type: 'scanFrom', x: 0, y: 0, z: 0 });
    node.port.postMessage({ type: 'control', cc: { value: 0.2 }, bend: -1 });
    expect(sent).toEqual([{ type: 'worklet', msg: { type: 'control', cc: { value: 0.2 }, bend: -1 } }]);
  });

  it('sends settings only when their key-sorted text changes, counting what the host sent', () => {
    const { sent, channel, node } = setUp();
    channel.enableLive();
    node.port.postMessage({ type: 'synth', synth: { osc: { level: 1, shape: 'saw' }, gain: 0 } });
    node.port.postMessage({ type: 'synth', synth: { gain: 0, osc: { shape: 'saw', level: 1 } } });
    channel.rememberHostState({ position: [0, 0, 0], synth: { gain: 2 } });
    node.port.postMessage({ type: 'synth', synth: { gain: 2 } });
    node.port.postMessage({ type: 'synth', synth: { gain: 3 } });
    expect(sent.map((m) => (m.msg as { synth: unknown }).synth)).toEqual([{ osc: { level: 1, shape: 'saw' }, gain: 0 }, { gain: 3 }]);
  });
});

describe('parameters', () => {
  it('sends a position only when it moved by 1e-6 or more from the last value exchanged', () => {
    const { sent, channel, node } = setUp();
    channel.enableLive();
    const position = node.parameters.get('position');
    position.value = 0.5;
    position.setValueAtTime(0.5000004, 3);
    position.setTargetAtTime(0.5000012, 3, 0.1);
    channel.rememberHostState({ position: [0.9, 0.25, 0] });
    node.parameters.get('positionY').value = 0.25;
    node.parameters.get('positionZ').setValueAtTime(0.1, 0);
    expect(sent).toEqual([
      { type: 'param', name: 'position', value: 0.5 },
      { type: 'param', name: 'position', value: 0.5000012 },
      { type: 'param', name: 'positionZ', value: 0.1 },
    ]);
  });

  it.each([
    ['NaN as the value', (p: HostAudioParam) => (p.value = NaN)],
    ['an infinity at a time', (p: HostAudioParam) => p.setValueAtTime(Infinity, 0)],
    ['minus infinity as a target', (p: HostAudioParam) => p.setTargetAtTime(-Infinity, 0, 0.1)],
  ])('refuses %s, which JSON would send as null, and keeps the last value exchanged', (_name, act) => {
    const { sent, channel, node } = setUp();
    channel.enableLive();
    const position = node.parameters.get('position');
    position.value = 0.3;
    expect(() => act(position)).toThrow(TypeError);
    expect(() => act(position)).toThrow(/^Can’t set the plugin host’s position to -?(NaN|Infinity): not a finite number$/);
    position.value = 0.3;
    expect(sent).toEqual([{ type: 'param', name: 'position', value: 0.3 }]);
  });

  it('answers one inert parameter for any other name, which sends nothing', () => {
    const { sent, channel, node } = setUp();
    channel.enableLive();
    const rate = node.parameters.get('scanRate');
    expect(node.parameters.get('scanRateY')).toBe(rate);
    expect(rate.value).toBe(0);
    rate.setValueAtTime(2, 0);
    rate.setTargetAtTime(2, 0, 1);
    expect(sent).toEqual([]);
  });
});

describe('plugin host to engine', () => {
  it('reports a live position, then the modulation, whose own type cannot override the report', () => {
    const { channel, reports } = setUp();
    const mod = { lfo: [0.1, 0.2, 0.3], env: 0.5, env2: 0, vel: 1, wheel: 0, pressure: 0, key: 0.4, cc: [0, 0, 0] };
    channel.receive({ type: 'live', position: [0.1, 0.2, 0.3], mod });
    channel.receive({ type: 'live', mod: { ...mod, type: 'position' } });
    expect(reports).toEqual([
      { type: 'position', x: 0.1, y: 0.2, z: 0.3 },
      { type: 'mod', ...mod },
      { type: 'mod', ...mod },
    ]);
  });

  it('clamps a live position outside the table to 0 … 1 before the engine sees it', () => {
    const { channel, reports } = setUp();
    channel.receive({ type: 'live', position: [7, -2, 0.5], mod: {} });
    expect(reports[0]).toEqual({ type: 'position', x: 1, y: 0, z: 0.5 });
  });

  it('skips reports while the engine has no handler', () => {
    const { channel, node, reports } = setUp();
    node.port.onmessage = null;
    expect(() => channel.receive({ type: 'live', position: [0, 0, 0], mod: {} })).not.toThrow();
    expect(reports).toEqual([]);
  });
});

describe('a table’s samples after the paint', () => {
  function deferred() {
    const sent: Record<string, unknown>[] = [];
    const channel = createPluginChannel({ ipc: { postMessage: (text) => sent.push(JSON.parse(text)) } });
    const painted: (() => void)[] = [];
    const { node } = createHostAudioProxy(channel, (run) => painted.push(run));
    channel.enableLive();
    return { sent, node, paint: () => painted.splice(0).forEach((run) => run()) };
  }
  const frameOf = (n: number, v: number) => new Float32Array(n).fill(v);

  it('sends the table once the page has painted, then the frames posted meanwhile, each once with its newest samples', () => {
    const { sent, node, paint } = deferred();
    node.port.postMessage({ type: 'table', n: 4, rows: 1, layers: 1, ...packed([frameOf(4, 1), frameOf(4, 2)]) });
    node.port.postMessage({ type: 'frame', index: 1, mips: frameOf(4, 3) });
    node.port.postMessage({ type: 'frame', index: 0, mips: frameOf(4, 4) });
    node.port.postMessage({ type: 'frame', index: 1, mips: frameOf(4, 5) });
    node.port.postMessage({ type: 'control', wheel: 0.5 });
    expect(sent.map((m) => m.type)).toEqual(['worklet']);
    paint();
    expect(sent.map((m) => [m.type, m.index])).toEqual([
      ['worklet', undefined],
      ['table', undefined],
      ['frame', 1],
      ['frame', 0],
    ]);
    expect(samplesOf(sent[1])).toEqual([1, 1, 1, 1, 2, 2, 2, 2]);
    expect(samplesOf(sent[2])).toEqual([5, 5, 5, 5]);
    // Frames without a table wait for the paint too.
    node.port.postMessage({ type: 'frame', index: 0, mips: frameOf(4, 6) });
    expect(sent).toHaveLength(4);
    paint();
    expect(samplesOf(sent[4])).toEqual([6, 6, 6, 6]);
  });

  it('sends only the newest of two tables posted before a paint, with no frame of the older one', () => {
    const { sent, node, paint } = deferred();
    node.port.postMessage({ type: 'table', n: 4, rows: 1, layers: 1, ...packed([frameOf(4, 1)]) });
    node.port.postMessage({ type: 'frame', index: 0, mips: frameOf(4, 2) });
    node.port.postMessage({ type: 'table', n: 2, rows: 1, layers: 1, ...packed([frameOf(2, 5), frameOf(2, 6)]) });
    paint();
    expect(sent).toEqual([{ type: 'table', frameSize: 2, rows: 1, layers: 1, data: expect.any(String) }]);
    expect(samplesOf(sent[0])).toEqual([5, 5, 6, 6]);
  });
});
