import { describe, expect, it } from 'vitest';
import type { ControlFields } from './audio';
import {
  MidiStore,
  midiChoiceKey,
  midiControlLabel,
  midiMapKey,
  parseMidiMap,
  type BrowserMidiAccess,
  type BrowserMidiInput,
  type MidiPlatform,
} from './midiStore.svelte';

type EngineCall = ['noteOn', number, number] | ['noteOff', number | undefined] | ['control', ControlFields];

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}

interface Setup {
  native?: boolean;
  stored?: Record<string, string>;
  /** Host answers by command; a function may throw to fail the call. */
  host?: Record<string, (args: Record<string, unknown>) => unknown>;
  access?: () => Promise<BrowserMidiAccess>;
  storage?: Storage;
}

function makeStore(setup: Setup = {}) {
  const engine: EngineCall[] = [];
  const calls: [string, Record<string, unknown>][] = [];
  const logged: string[] = [];
  const listeners = new Map<string, (event: { payload: unknown }) => void>();
  let listens = 0;
  const storage = new MemoryStorage();
  for (const [k, v] of Object.entries(setup.stored ?? {})) storage.setItem(k, v);
  const platform: MidiPlatform = {
    isNativeShell: setup.native ?? false,
    invoke: async (cmd, args = {}) => {
      calls.push([cmd, args]);
      const answer = setup.host?.[cmd];
      return answer ? answer(args) : null;
    },
    listen: async (event, handler) => {
      listens++;
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    requestAccess: setup.access,
    storage: () => setup.storage ?? (storage as unknown as Storage),
    log: (_level, text) => logged.push(text),
    engine: {
      noteOn: (note, velocity) => engine.push(['noteOn', note, velocity]),
      noteOff: (note) => engine.push(['noteOff', note]),
      control: (fields) => engine.push(['control', fields]),
    },
  };
  const store = new MidiStore(platform);
  return { store, engine, calls, logged, listeners, storage, listens: () => listens };
}

const v14 = (msb: number, lsb: number) => (msb * 128 + lsb) / 16383;

describe('handle', () => {
  it.each<[string, number[][], EngineCall[]]>([
    ['note on', [[0x90, 60, 100]], [['noteOn', 60, 100 / 127]]],
    ['note on, channel 10', [[0x99, 36, 127]], [['noteOn', 36, 1]]],
    ['note on at velocity 0 ends the note', [[0x90, 60, 0]], [['noteOff', 60]]],
    ['note off whatever its velocity', [[0x8f, 60, 127]], [['noteOff', 60]]],
    ['all sound off', [[0xb0, 120, 0]], [['noteOff', undefined]]],
    ['all notes off, channel 16', [[0xbf, 123, 0]], [['noteOff', undefined]]],
    [
      'mod wheel: a control, then the wheel',
      [[0xb0, 1, 64]],
      [
        ['control', { cc: 1, value: 64 / 127 }],
        ['control', { wheel: 64 / 127 }],
      ],
    ],
    ['a 7-bit control', [[0xb3, 74, 127]], [['control', { cc: 74, value: 1 }]]],
    [
      'the wheel’s 14-bit partner carries both',
      [
        [0xb0, 1, 10],
        [0xb0, 33, 5],
      ],
      [
        ['control', { cc: 1, value: 10 / 127 }],
        ['control', { wheel: 10 / 127 }],
        ['control', { cc: 1, value: v14(10, 5), wheel: v14(10, 5) }],
      ],
    ],
    [
      'CC 7 then 39: 7-bit, then 14-bit',
      [
        [0xb0, 7, 100],
        [0xb0, 39, 50],
      ],
      [
        ['control', { cc: 7, value: 100 / 127 }],
        ['control', { cc: 7, value: v14(100, 50) }],
      ],
    ],
    ['a low half with no high half yet', [[0xb0, 40, 3]], [['control', { cc: 8, value: 3 / 16383 }]]],
    ['a control above the pairs', [[0xb0, 64, 127]], [['control', { cc: 64, value: 1 }]]],
    ['bend at rest', [[0xe0, 0, 64]], [['control', { bend: 0 }]]],
    ['bend down', [[0xe0, 0, 0]], [['control', { bend: -1 }]]],
    ['bend up', [[0xe5, 127, 127]], [['control', { bend: 16383 / 8192 - 1 }]]],
    ['polyphonic pressure', [[0xa0, 60, 127]], [['control', { pressure: 1 }]]],
    ['channel pressure', [[0xd2, 64]], [['control', { pressure: 64 / 127 }]]],
    ['program change', [[0xc0, 5]], []],
    ['timing clock, SysEx and reset', [[0xf8], [0xf0, 0x7e, 0x7f, 0xf7], [0xff]], []],
    ['an empty message and a running-status data byte', [[], [0x3c, 64, 0]], []],
    ['messages shorter than their status needs', [[0x90, 60], [0xb0, 7], [0xe0, 0], [0xd0], [0xa0, 60], [0x80]], []],
    [
      'a data byte of 128 or more',
      [
        [0x90, 200, 100],
        [0xb0, 7, 128],
      ],
      [],
    ],
  ])('%s', (_what, messages, calls) => {
    const { store, engine } = makeStore();
    for (const m of messages) store.handle(m);
    expect(engine).toEqual(calls);
  });

  it('remembers the last note played', () => {
    const { store } = makeStore();
    store.handle([0x90, 60, 100]);
    store.handle([0x90, 64, 100]);
    store.handle([0x80, 64, 0]);
    expect(store.lastNote).toBe(64);
  });
});

describe('MIDI learn', () => {
  const storedMap = (storage: MemoryStorage) => JSON.parse(storage.getItem(midiMapKey) ?? 'null');

  it('moves a learned control from one axis to the learning one, which moves at once', () => {
    const { store, engine, storage } = makeStore({ stored: { [midiMapKey]: '{"x":{"cc":74},"y":null}' } });
    store.learn('y');
    store.handle([0xb0, 74, 127]);
    expect(store.map).toEqual({ x: null, y: { cc: 74 }, z: null });
    expect(store.learning).toBeNull();
    expect(store.axisValues.y).toEqual({ value: 1, n: 1 });
    expect(store.axisValues.x.n).toBe(0);
    expect(storedMap(storage)).toEqual({ x: null, y: { cc: 74 }, z: null });
    // A learned control reaches the engine no longer.
    store.handle([0xb0, 74, 0]);
    expect(engine).toEqual([]);
    expect(store.axisValues.y).toEqual({ value: 0, n: 2 });
  });

  it('learns the high half when the low half of a learned pair comes', () => {
    const { store } = makeStore({ stored: { [midiMapKey]: '{"x":{"cc":7}}' } });
    store.learn('y');
    store.handle([0xb0, 39, 0]);
    expect(store.map).toEqual({ x: null, y: { cc: 7 }, z: null });
  });

  it('gives a learned pair’s low half to the high half’s axis only', () => {
    const { store } = makeStore({ stored: { [midiMapKey]: '{"x":{"cc":8},"y":{"cc":40}}' } });
    store.handle([0xb0, 8, 64]);
    store.handle([0xb0, 40, 1]);
    expect(store.axisValues.x).toEqual({ value: v14(64, 1), n: 2 });
    expect(store.axisValues.y.n).toBe(0);
  });

  it('moves a learned axis first by 7 bits, then by the 14-bit pair', () => {
    const { store, engine } = makeStore({ stored: { [midiMapKey]: '{"z":{"cc":7}}' } });
    store.handle([0xb0, 7, 100]);
    expect(store.axisValues.z).toEqual({ value: 100 / 127, n: 1 });
    store.handle([0xb0, 39, 50]);
    expect(store.axisValues.z).toEqual({ value: v14(100, 50), n: 2 });
    expect(engine).toEqual([]);
  });

  it('takes a learned bend from 0 to 1, just above one half at rest', () => {
    const { store, engine } = makeStore();
    store.learn('x');
    store.handle([0xe0, 0, 64]);
    expect(store.map.x).toEqual({ bend: true });
    expect(store.axisValues.x).toEqual({ value: 8192 / 16383, n: 1 });
    store.handle([0xe0, 127, 127]);
    expect(store.axisValues.x.value).toBe(1);
    expect(midiControlLabel({ bend: true })).toBe('Bend');
    expect(midiControlLabel({ cc: 74 })).toBe('CC 74');
    expect(engine).toEqual([]);
  });

  it('counts every update, also one with an unchanged value', () => {
    const { store } = makeStore({ stored: { [midiMapKey]: '{"x":{"cc":1}}' } });
    store.handle([0xb0, 1, 30]);
    const first = store.axisValues.x;
    store.handle([0xb0, 1, 30]);
    expect(store.axisValues.x).not.toBe(first);
    expect(store.axisValues.x).toEqual({ value: 30 / 127, n: 2 });
  });

  it('keeps learning while notes, pressure and all-notes-off pass', () => {
    const { store, engine } = makeStore();
    store.learn('z');
    store.handle([0x90, 60, 127]);
    store.handle([0xd0, 10]);
    store.handle([0xc0, 3]);
    store.handle([0xb0, 123, 0]);
    expect(store.learning).toBe('z');
    expect(engine.map((c) => c[0])).toEqual(['noteOn', 'control', 'noteOff']);
  });

  it('toggles learning on the same axis and moves it to another', () => {
    const { store } = makeStore();
    store.learn('x');
    store.learn('x');
    expect(store.learning).toBeNull();
    store.learn('x');
    store.learn('y');
    expect(store.learning).toBe('y');
  });

  it('forgets an axis’s control and stores the map', () => {
    const { store, storage } = makeStore({ stored: { [midiMapKey]: '{"x":{"cc":74},"y":{"bend":true}}' } });
    store.unmap('x');
    expect(storage.getItem(midiMapKey)).toBe('{"x":null,"y":{"bend":true},"z":null}');
  });
});

describe('storage', () => {
  it.each<[string, string | null, object]>([
    ['absent', null, { x: null, y: null, z: null }],
    ['not JSON', '{x', { x: null, y: null, z: null }],
    ['not an object', '[{"cc":1}]', { x: null, y: null, z: null }],
    ['null', 'null', { x: null, y: null, z: null }],
    ['the written form', '{"x":{"cc":74},"y":null,"z":{"bend":true}}', { x: { cc: 74 }, y: null, z: { bend: true } }],
    ['a missing member', '{"y":{"cc":0}}', { x: null, y: { cc: 0 }, z: null }],
    ['controls of no known form', '{"x":{"cc":128},"y":{"cc":"7"},"z":{"bend":1}}', { x: null, y: null, z: null }],
  ])('reads a stored map that is %s', (_what, text, map) => {
    expect(parseMidiMap(text)).toEqual(map);
  });

  it('takes the stored choice, else all, and ignores storage that fails', () => {
    expect(makeStore({ stored: { [midiChoiceKey]: 'Pad' } }).store.choice).toBe('Pad');
    expect(makeStore().store.choice).toBe('all');
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    const { store } = makeStore({ storage: broken, native: true });
    expect(store.choice).toBe('all');
    store.learn('x');
    store.handle([0xb0, 5, 1]);
    expect(store.map.x).toEqual({ cc: 5 });
    return expect(store.choose('off')).resolves.toBeUndefined();
  });
});

describe('native path', () => {
  const ports = {
    midi_inputs: () => ['Pad', 'Keys'],
    midi_listen: ({ names }: Record<string, unknown>) => ((names as string[]).length ? names : ['Pad', 'Keys']),
  };

  it.each<[string, string | undefined, [string, Record<string, unknown>][], string[]]>([
    [
      'all',
      undefined,
      [
        ['midi_inputs', {}],
        ['midi_listen', { names: [] }],
      ],
      ['Pad', 'Keys'],
    ],
    [
      'one device',
      'Keys',
      [
        ['midi_inputs', {}],
        ['midi_listen', { names: ['Keys'] }],
      ],
      ['Keys'],
    ],
    [
      'off',
      'off',
      [
        ['midi_inputs', {}],
        ['midi_stop', {}],
      ],
      [],
    ],
  ])('starts listening to %s', async (_what, stored, calls, listening) => {
    const { store, calls: made } = makeStore({ native: true, stored: stored ? { [midiChoiceKey]: stored } : {}, host: ports });
    await store.start();
    expect(made).toEqual(calls);
    expect(store.inputs).toEqual(['Pad', 'Keys']);
    expect(store.listening).toEqual(listening);
    expect(store.error).toBeNull();
  });

  it('plays the host’s "midi" events, with the listener registered once', async () => {
    const { store, engine, listeners, listens } = makeStore({ native: true, host: ports });
    await store.start();
    await store.start();
    expect(listens()).toBe(1);
    listeners.get('midi')!({ payload: [144, 60, 100] });
    listeners.get('midi')!({ payload: 'not bytes' });
    expect(engine).toEqual([['noteOn', 60, 100 / 127]]);
    expect(store.lastNote).toBe(60);
  });

  it('records a failing start in error and logs it', async () => {
    const { store, logged } = makeStore({
      native: true,
      host: {
        midi_inputs: () => ['Pad'],
        midi_listen: () => {
          throw 'poisoned lock: another task failed inside';
        },
      },
    });
    await store.start();
    expect(store.error).toBe('poisoned lock: another task failed inside');
    expect(store.inputs).toEqual(['Pad']);
    expect(logged).toEqual(['MIDI unavailable: poisoned lock: another task failed inside']);
  });

  it('shows the failure of a choice or a refresh the user asked for, keeping the choice', async () => {
    let fail = false;
    const { store, storage, logged } = makeStore({
      native: true,
      host: {
        ...ports,
        midi_listen: (args) => {
          if (fail) throw new Error('device went away');
          return ports.midi_listen(args);
        },
      },
    });
    await store.start();
    fail = true;
    await store.choose('Keys');
    expect(store.choice).toBe('Keys');
    expect(storage.getItem(midiChoiceKey)).toBe('Keys');
    expect(store.error).toBe('device went away');
    expect(store.listening).toEqual(['Pad', 'Keys']);
    expect(logged).toEqual(['MIDI unavailable: device went away']);

    fail = false;
    await store.rescan();
    expect(store.error).toBeNull();
    expect(store.listening).toEqual(['Keys']);
    // refresh itself still fails for its callers.
    fail = true;
    await expect(store.refresh()).rejects.toThrow('device went away');
  });

  it('does nothing where MIDI cannot work', async () => {
    const { store, calls, listens } = makeStore();
    expect(store.available).toBe(false);
    await store.start();
    expect(calls).toEqual([]);
    expect(listens()).toBe(0);
  });
});

describe('browser path', () => {
  function fakeAccess(names: (string | null | undefined)[]) {
    const inputs: BrowserMidiInput[] = names.map((name) => ({ name, onmidimessage: null }));
    const access: BrowserMidiAccess = { inputs: { values: () => inputs.values() }, onstatechange: null };
    let requests = 0;
    return {
      inputs,
      access,
      request: async () => {
        requests++;
        return access;
      },
      requests: () => requests,
    };
  }

  it('lists inputs without a name as "MIDI input" and listens to the chosen ones', async () => {
    const fake = fakeAccess(['Pad', '', null]);
    const { store, engine } = makeStore({ access: fake.request });
    expect(store.available).toBe(true);
    await store.start();
    expect(store.inputs).toEqual(['Pad', 'MIDI input', 'MIDI input']);
    expect(store.listening).toEqual(['Pad', 'MIDI input', 'MIDI input']);
    fake.inputs[1].onmidimessage!({ data: new Uint8Array([0x90, 62, 127]) });
    fake.inputs[1].onmidimessage!({ data: null });
    expect(engine).toEqual([['noteOn', 62, 1]]);

    await store.choose('MIDI input');
    expect(store.listening).toEqual(['MIDI input', 'MIDI input']);
    expect(fake.inputs.map((i) => i.onmidimessage !== null)).toEqual([false, true, true]);
    await store.choose('off');
    expect(store.listening).toEqual([]);
    expect(fake.inputs.every((i) => i.onmidimessage === null)).toBe(true);
  });

  it('asks for access once and refreshes on every change of the ports', async () => {
    const fake = fakeAccess(['Pad']);
    const { store } = makeStore({ access: fake.request });
    await store.start();
    await store.start();
    expect(fake.requests()).toBe(1);
    fake.inputs.push({ name: 'Keys', onmidimessage: null });
    fake.access.onstatechange!();
    await Promise.resolve();
    expect(store.inputs).toEqual(['Pad', 'Keys']);
  });

  it('records a refused access', async () => {
    const { store, logged } = makeStore({
      access: () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')),
    });
    await store.start();
    expect(store.error).toBe('Permission denied');
    expect(logged).toEqual(['MIDI unavailable: Permission denied']);
  });
});
