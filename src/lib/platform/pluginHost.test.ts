// The plugin-host channel against a fake `ipc`: dispatch, requests and replies, picks, the live gate.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bytesToBase64 } from './base64';
import { acceptExtensions, createPluginChannel, type PluginWindow } from './pluginHost';

function fakeHost() {
  const sent: Record<string, unknown>[] = [];
  const win: PluginWindow = { ipc: { postMessage: (text) => sent.push(JSON.parse(text)) } };
  return { sent, channel: createPluginChannel(win) };
}

describe('receiving', () => {
  it('runs every handler of a type in registration order, once each, and lets one unregister itself', () => {
    const { channel } = fakeHost();
    const calls: string[] = [];
    const first = (): void => {
      calls.push('first');
      offFirst();
    };
    const offFirst = channel.onHostMessage('error', first);
    channel.onHostMessage('error', first); // the same function twice counts once
    channel.onHostMessage('error', (m) => calls.push(`second ${m.message}`));
    channel.onHostMessage('live', () => calls.push('live'));
    channel.receive({ type: 'error', message: 'a' });
    channel.receive({ type: 'error', message: 'b' });
    expect(calls).toEqual(['first', 'second a', 'second b']);
  });

  it.each([
    ['a text', 'init'],
    ['null', null],
    ['an unknown type', { type: 'hello' }],
    ['a type without handlers', { type: 'error', message: 'x' }],
  ])('ignores %s', (_, message) => {
    const { channel } = fakeHost();
    const seen = vi.fn();
    channel.onHostMessage('live', seen);
    expect(() => channel.receive(message)).not.toThrow();
    expect(seen).not.toHaveBeenCalled();
  });

  const table = { frameSize: 4, rows: 1, layers: 1, data: '' };
  it.each([
    [
      'init',
      { type: 'init', name: 't', table: { ...table, frameSize: 0 }, position: [0, 0, 0] },
      'the frame size 0 is not a whole number above 0',
    ],
    [
      'init',
      { type: 'init', name: 't', table: { ...table, frameSize: 2.5 }, position: [0, 0, 0] },
      'the frame size 2.5 is not a whole number above 0',
    ],
    ['table', { type: 'table', name: 't', table: { ...table, frameSize: '4' } }, 'the frame size “4” is not a whole number above 0'],
    ['table', { type: 'table', name: 't', table: { ...table, rows: 0 } }, 'the row count 0 is not a whole number above 0'],
    ['table', { type: 'table', name: 't', table: { ...table, layers: 'two' } }, 'the layer count “two” is not a whole number above 0'],
    ['table', { type: 'table', name: 't', table: { ...table, data: 5 } }, 'the table has no sample data'],
    ['init', { type: 'init', name: 't', table, position: [0, 1] }, 'the position [0,1] is not three numbers'],
    ['params', { type: 'params' }, 'the position nothing is not three numbers'],
    ['live', { type: 'live', mod: [1, 2] }, 'the modulation [1,2] is not a record'],
    ['reply', { type: 'reply', id: 1, ok: 'yes' }, 'ok “yes” is not true or false'],
    ['picked', { type: 'picked', id: 1, files: [{ name: 'a' }] }, 'the files are not a list of names with data'],
  ])('refuses a malformed "%s" before any handler sees it', (type, message, what) => {
    const { channel } = fakeHost();
    const seen = vi.fn();
    channel.onHostMessage(type as 'init', seen);
    expect(() => channel.receive(message)).toThrow(`The plugin host sent a malformed “${type}” message: ${what}`);
    expect(seen).not.toHaveBeenCalled();
  });

  it.each([
    ['init', { type: 'init', name: 't', table, position: [7, -2, 0.5] }],
    ['params', { type: 'params', position: [7, -2, 0.5], synth: { gain: 1 } }],
    ['live', { type: 'live', position: [7, -2, 0.5], mod: {} }],
  ])('hands a "%s" position outside the table to its handlers clamped to 0 … 1', (type, message) => {
    const { channel } = fakeHost();
    const positions: unknown[] = [];
    channel.onHostMessage(type as 'params', (m) => positions.push(m.position));
    channel.receive(message);
    expect(positions).toEqual([[1, 0, 0.5]]);
    // The plugin host's own object stays as it was sent.
    expect(message.position).toEqual([7, -2, 0.5]);
  });

  it('takes a table without rows or layers: the shape is for the loader to fill in', () => {
    const { channel } = fakeHost();
    const seen = vi.fn();
    channel.onHostMessage('table', seen);
    channel.receive({ type: 'table', name: 't', table: { frameSize: 4, data: '' } });
    expect(seen).toHaveBeenCalledOnce();
  });

  it.each([
    ['init', ['table', 'rows'], { type: 'init', name: 't', table: { ...table, rows: null }, position: [0, 0, 0] }],
    ['init', ['table', 'layers'], { type: 'init', name: 't', table: { ...table, layers: null }, position: [0, 0, 0] }],
    ['init', ['synth'], { type: 'init', name: 't', table, synth: null, position: [0, 0, 0] }],
    ['table', ['table', 'rows'], { type: 'table', name: 't', table: { ...table, rows: null } }],
    ['table', ['table', 'layers'], { type: 'table', name: 't', table: { ...table, layers: null } }],
    ['params', ['synth'], { type: 'params', synth: null, position: [0, 0, 0] }],
    ['live', ['position'], { type: 'live', position: null, mod: {} }],
    ['live', ['mod'], { type: 'live', position: [0, 0, 0], mod: null }],
    ['reply', ['error'], { type: 'reply', id: 1, ok: false, error: null }],
  ])('takes a "%s" with null at %j, from a serialiser that writes absent fields so, as without it', (type, path, message) => {
    const { channel } = fakeHost();
    const seen: Record<string, unknown>[] = [];
    channel.onHostMessage(type as 'init', (m) => seen.push(m as unknown as Record<string, unknown>));
    const sent = structuredClone(message);
    channel.receive(message);
    expect(seen).toHaveLength(1);
    const [field] = path.slice(-1);
    const record = path.slice(0, -1).reduce((r, key) => r[key] as Record<string, unknown>, seen[0]);
    expect(record).not.toHaveProperty(field);
    expect(message).toEqual(sent);
  });

  it('keeps of the live modulation only three finite numbers for lfo and cc and one for the others', () => {
    const { channel } = fakeHost();
    const mods: unknown[] = [];
    channel.onHostMessage('live', (m) => mods.push(m.mod));
    const mod = {
      lfo: null,
      cc: [0.1, 0.2, 0.3],
      env: 'loud',
      env2: 0.5,
      vel: Infinity,
      wheel: [1],
      pressure: 0.25,
      key: NaN,
      type: 'position',
      extra: 1,
    };
    channel.receive({ type: 'live', mod });
    channel.receive({ type: 'live', mod: { lfo: [1, 'x', 2], cc: [1, 2], env: 1 } });
    expect(mods).toEqual([{ cc: [0.1, 0.2, 0.3], env2: 0.5, pressure: 0.25 }, { env: 1 }]);
    expect(mod.lfo).toBeNull();
  });

  it('stops at a failing handler and hands the failure back to the caller', () => {
    const { channel } = fakeHost();
    const later = vi.fn();
    channel.onHostMessage('error', () => {
      throw new Error('boom');
    });
    channel.onHostMessage('error', later);
    expect(() => channel.receive({ type: 'error', message: 'x' })).toThrow('boom');
    expect(later).not.toHaveBeenCalled();
  });
});

describe('sending and the live gate', () => {
  it('drops live messages until the gate opens, never queuing them, and sends others at once', () => {
    const { channel, sent } = fakeHost();
    channel.liveSend({ type: 'param', name: 'position', value: 0.5 });
    channel.hostSend({ type: 'ready' });
    channel.enableLive();
    channel.liveSend({ type: 'param', name: 'position', value: 0.7 });
    expect(sent).toEqual([{ type: 'ready' }, { type: 'param', name: 'position', value: 0.7 }]);
  });

  it.each([
    ['no ipc', {}],
    ['an ipc without postMessage', { ipc: {} }],
  ])('loses every send silently with %s', (_, win) => {
    const channel = createPluginChannel(win as PluginWindow);
    expect(() => channel.hostSend({ type: 'tick' })).not.toThrow();
  });

  it.each([
    ['with settings from the plugin host', { position: [0, 0, 0], synth: { gain: 1 } }, true],
    ['with a position only', { position: [0, 0, 0] }, false],
  ])('tells the gate-open handlers once, when the gate first opens %s', (_name, state, expected) => {
    const { channel } = fakeHost();
    const told: boolean[] = [];
    channel.onGateOpen((fromHost) => told.push(fromHost));
    const off = channel.onGateOpen(() => told.push(!expected));
    off();
    channel.rememberHostState(state);
    expect(told).toEqual([]);
    channel.enableLive();
    channel.enableLive();
    expect(told).toEqual([expected]);
  });

  it('remembers the host state the page must not echo back', () => {
    const { channel } = fakeHost();
    channel.rememberHostState({ position: [0.25, 0.5, 0.75], synth: { b: 1, a: { d: 2, c: 3 } } });
    expect(Object.fromEntries(channel.hostStateCache.params)).toEqual({ position: 0.25, positionY: 0.5, positionZ: 0.75 });
    expect(channel.hostStateCache.synth).toBe('{"a":{"c":3,"d":2},"b":1}');
    channel.rememberHostState({ position: [0, 0, 0] });
    expect(channel.hostStateCache.synth).toBe('{"a":{"c":3,"d":2},"b":1}');
  });
});

describe('requests and replies', () => {
  it('matches replies by id in any order, ignoring unknown ids', async () => {
    const { channel, sent } = fakeHost();
    const first = channel.pluginRequest({ type: 'files', op: 'exists', path: '/a' });
    const second = channel.pluginRequest({ type: 'files', op: 'read', path: '/b' });
    expect(sent).toEqual([
      { type: 'files', op: 'exists', path: '/a', id: 1 },
      { type: 'files', op: 'read', path: '/b', id: 2 },
    ]);
    channel.receive({ type: 'reply', id: 99, ok: true, value: 'stray' });
    channel.receive({ type: 'reply', id: 2, ok: true, value: 'second' });
    channel.receive({ type: 'reply', id: 1, ok: true, value: 'first' });
    channel.receive({ type: 'reply', id: 1, ok: true, value: 'again' });
    await expect(first).resolves.toBe('first');
    await expect(second).resolves.toBe('second');
  });

  it('replaces an id the message brings along', () => {
    const { channel, sent } = fakeHost();
    void channel.pluginRequest({ type: 'files', op: 'list', path: '/x', id: 40 } as never);
    expect(sent[0].id).toBe(1);
  });

  it.each([
    ['no error', {}, 'The plugin couldn’t do that.'],
    ['a null error', { error: null }, 'The plugin couldn’t do that.'],
    ['an empty error', { error: '' }, ''],
    ['its own error', { error: 'Disk full' }, 'Disk full'],
  ])('fails a request refused with %s', async (_, fields, text) => {
    const { channel } = fakeHost();
    const request = channel.pluginRequest({ type: 'files', op: 'mkdir', path: '/x' });
    channel.receive({ type: 'reply', id: 1, ok: false, ...fields });
    await expect(request).rejects.toThrow(new Error(text));
  });

  it('asks for a folder and checks the record it gets', async () => {
    const { channel, sent } = fakeHost();
    const chosen = channel.pluginChooseFolder(true);
    const none = channel.pluginChooseFolder(false);
    const bad = channel.pluginChooseFolder(false);
    expect(sent.map((m) => m.choose)).toEqual([true, false, false]);
    channel.receive({ type: 'reply', id: 1, ok: true, value: { name: 'Tables', path: '/m/Tables', extra: 1 } });
    channel.receive({ type: 'reply', id: 2, ok: true, value: null });
    channel.receive({ type: 'reply', id: 3, ok: true, value: { name: 'Tables' } });
    await expect(chosen).resolves.toEqual({ name: 'Tables', path: '/m/Tables' });
    await expect(none).resolves.toBeNull();
    await expect(bad).rejects.toThrow('something that is not a folder');
  });

  it('exports files as base64, with the folder only when given', async () => {
    const { channel, sent } = fakeHost();
    void channel.pluginExportFiles([{ path: 'pack/a.wav', bytes: new Uint8Array([1, 2, 3]) }], 'pack');
    void channel.pluginExportFiles([{ path: 'b.wt', bytes: new Uint8Array([255]) }]);
    expect(sent).toEqual([
      { type: 'export', folder: 'pack', files: [{ path: 'pack/a.wav', data: 'AQID' }], id: 1 },
      { type: 'export', files: [{ path: 'b.wt', data: '/w==' }], id: 2 },
    ]);
  });
});

describe('picking', () => {
  it.each([
    ['images', 'image/*,.png,.jpg,.jpeg,.webp,.gif,.bmp', ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp']],
    ['mixed case and blanks', ' .WAV , audio/wav,.Wt ', ['wav', 'wt']],
    ['MIME patterns only', 'image/*,audio/*', []],
  ])('sends the extensions of %s', (_, accept, extensions) => {
    expect(acceptExtensions(accept)).toEqual(extensions);
  });

  it('answers each pick with its own files, decoded', async () => {
    const { channel, sent } = fakeHost();
    const one = channel.pluginPick('.wav', false);
    const two = channel.pluginPick('.wt', true);
    expect(sent).toEqual([
      { type: 'pick', id: 1, extensions: ['wav'], multiple: false },
      { type: 'pick', id: 2, extensions: ['wt'], multiple: true },
    ]);
    // Picks count apart from requests: the first request still gets id 1.
    void channel.pluginRequest({ type: 'files', op: 'exists', path: '/' });
    expect(sent[2].id).toBe(1);
    channel.receive({ type: 'picked', id: 2, files: [] });
    channel.receive({ type: 'picked', id: 1, files: [{ name: 'a.wav', data: bytesToBase64(new Uint8Array([9, 8])) }] });
    const [file] = await one;
    expect(file.name).toBe('a.wav');
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(new Uint8Array([9, 8]));
    await expect(two).resolves.toEqual([]);
  });

  it('keeps a pick open when its data is not base64', async () => {
    const { channel } = fakeHost();
    const pick = channel.pluginPick('.wav', true);
    expect(() => channel.receive({ type: 'picked', id: 1, files: [{ name: 'a.wav', data: '**' }] })).toThrow('not base64');
    channel.receive({ type: 'picked', id: 1, files: [{ name: 'a.wav', data: 'AQ==' }] });
    expect((await pick).map((f) => f.size)).toEqual([1]);
  });
});

describe('the page channel', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it.each([
    [true, true],
    ['true', false],
    [1, false],
  ])('installs __ltPlugin when __LUMATROPE_PLUGIN__ is %j: %s', async (flag, installed) => {
    const sent: string[] = [];
    const win: Record<string, unknown> = { __LUMATROPE_PLUGIN__: flag, ipc: { postMessage: (t: string) => sent.push(t) } };
    vi.stubGlobal('window', win);
    vi.resetModules();
    const { onHostMessage } = await import('./pluginHost');
    expect(win.__ltPlugin !== undefined).toBe(installed);
    if (installed) {
      const seen = vi.fn();
      onHostMessage('error', seen);
      (win.__ltPlugin as { receive(m: unknown): void }).receive({ type: 'error', message: 'x' });
      expect(seen).toHaveBeenCalledWith({ type: 'error', message: 'x' });
    }
  });
});
