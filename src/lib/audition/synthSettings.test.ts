// Reading stored synthesiser settings, the route helpers and the observable settings record.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  copyDefaultSynthSettings,
  defaultSynthSettings,
  keyTrack,
  labelOfSource,
  loadSynthSettings,
  mergeRoutes,
  modSources,
  parseSynthSettings,
  pitchCurve,
  routeOf,
  storeSynthSettings,
  synthStorageKey,
  type ModSnapshot,
  type Route,
  type Routes,
  type SynthSettings,
} from './synthSettings';

const stored = (patch: (s: Record<string, any>) => void): string => {
  const s = JSON.parse(JSON.stringify(defaultSynthSettings));
  s.adsr = { a: 1, d: 2, s: 0.5, r: 3 };
  s.filter = { type: 'lowpass', cutoff: 500, resonance: 0.7 };
  patch(s);
  return JSON.stringify(s);
};

/** A local storage stand-in; `failing` makes every access throw. */
function fakeStorage(initial: Record<string, string> = {}, failing = false) {
  const data = new Map(Object.entries(initial));
  const guard = () => {
    if (failing) throw new Error('storage refused');
  };
  return {
    data,
    getItem: (k: string) => (guard(), data.get(k) ?? null),
    setItem: (k: string, v: string) => (guard(), void data.set(k, v)),
    removeItem: (k: string) => (guard(), void data.delete(k)),
  };
}

describe('parseSynthSettings', () => {
  it('gives the defaults when nothing is stored', () => {
    const s = parseSynthSettings(null);
    expect(s).toEqual(defaultSynthSettings);
    expect(s.mod.env.amp).toBe(1);
    const depths = [...s.mod.lfo, s.mod.env, s.mod.env2, s.mod.vel, s.mod.wheel, s.mod.pressure, s.mod.key, ...s.mod.cc].flatMap((r) =>
      Object.values(r),
    );
    expect(depths.filter((d) => d !== 0)).toEqual([1]);
  });

  it.each([
    ['two LFOs', stored((s) => s.lfos.pop())],
    ['four LFO routes', stored((s) => s.mod.lfo.push({ x: 1 }))],
    ['no Env 1 route', stored((s) => delete s.mod.env)],
    ['no envelope 1', stored((s) => delete s.adsr)],
    ['no mod', stored((s) => delete s.mod)],
    ['text that is not JSON', '{"adsr":'],
    ['a JSON number', '42'],
    ['JSON null', 'null'],
  ])('rejects %s in full, keeping neither envelopes nor filter', (_name, text) => {
    expect(parseSynthSettings(text)).toEqual(defaultSynthSettings);
  });

  it('keeps what is stored and repairs what is missing or mistyped', () => {
    const s = parseSynthSettings(
      stored((s) => {
        s.tempo = '90';
        s.cc = [20, 1.5, '3'];
        delete s.adsr2;
        delete s.mod.wheel;
        delete s.mod.cc[1].pitch;
        s.mod.cc[1].x = 0.25;
        s.mod.bogus = { x: 1 };
        s.lfos[1] = { rate: 3 };
        s.lfos[2] = { rate: 0.2, shape: 'saw', sync: 1.5, unipolar: true };
        s.extra = 'dropped';
      }),
    );
    expect(s.adsr).toEqual({ a: 1, d: 2, s: 0.5, r: 3 });
    expect(s.adsr2).toEqual(defaultSynthSettings.adsr2);
    expect(s.filter).toEqual({ type: 'lowpass', cutoff: 500, resonance: 0.7 });
    expect(s.tempo).toBe(120);
    expect(s.cc).toEqual([20, 17, 18]);
    expect(s.mod.wheel).toEqual({ x: 0, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0 });
    expect(s.mod.cc[1]).toEqual({ x: 0.25, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0 });
    expect(Object.keys(s.mod)).toEqual(['lfo', 'env', 'env2', 'vel', 'wheel', 'pressure', 'key', 'cc']);
    expect(s.lfos[1]).toEqual({ rate: 3, shape: 'triangle' });
    expect(s.lfos[2]).toEqual({ rate: 0.2, shape: 'saw', sync: 1.5, unipolar: true });
    expect(Object.keys(s)).toEqual(['adsr', 'adsr2', 'lfos', 'mod', 'filter', 'tempo', 'cc']);
  });

  it('round-trips a stored record through its JSON text', () => {
    const s = copyDefaultSynthSettings();
    s.lfos[0] = { rate: 4, shape: 'random', sync: 2 / 3 };
    s.mod.key.cutoff = -0.4;
    s.tempo = 87.5;
    const text = JSON.stringify(s);
    expect(JSON.stringify(parseSynthSettings(text))).toBe(text);
  });

  it('hands out copies the caller may change', () => {
    const a = parseSynthSettings(null);
    a.mod.lfo[0].x = 1;
    a.adsr.a = 9;
    expect(parseSynthSettings(null).mod.lfo[0].x).toBe(0);
    expect(defaultSynthSettings.adsr.a).toBe(0.005);
    expect(() => ((defaultSynthSettings.mod.env as { amp: number }).amp = 0)).toThrow();
  });
});

describe('route helpers', () => {
  it('mergeRoutes overlays each given route on the default one', () => {
    expect(mergeRoutes(undefined)).toEqual(defaultSynthSettings.mod);
    const m = mergeRoutes({ env: { pitch: 0.5 }, lfo: [undefined, { y: -1, extra: 2 }], nope: { x: 1 } });
    expect(m.env).toEqual({ x: 0, y: 0, z: 0, cutoff: 0, res: 0, pitch: 0.5, amp: 1 });
    expect(m.lfo[1]).toEqual({ x: 0, y: -1, z: 0, cutoff: 0, res: 0, pitch: 0, amp: 0, extra: 2 });
    expect(m.lfo[0]).toEqual(defaultSynthSettings.mod.lfo[0]);
    expect('nope' in m).toBe(false);
  });

  // Called on the records' own types, without casts, as the editors call it (the type check sees these).
  it('routeOf reaches every source of a routes record, list entries by number', () => {
    const mod: Routes = copyDefaultSynthSettings().mod;
    modSources.forEach((src, i) => {
      const route: Route = routeOf(mod, src.id);
      route.amp = 100 + i;
    });
    expect(mod.lfo.map((r) => r.amp)).toEqual([100, 101, 102]);
    expect([mod.env, mod.env2, mod.vel, mod.wheel, mod.pressure, mod.key].map((r) => r.amp)).toEqual([103, 104, 105, 106, 107, 108]);
    expect(mod.cc.map((r) => r.amp)).toEqual([109, 110, 111]);
  });

  it('routeOf reads a live value of every source from a mod snapshot', () => {
    const snapshot: ModSnapshot = {
      lfo: [100, 101, 102],
      env: 103,
      env2: 104,
      vel: 105,
      wheel: 106,
      pressure: 107,
      key: 108,
      cc: [109, 110, 111],
    };
    const values: number[] = modSources.map((src) => routeOf(snapshot, src.id));
    expect(values).toEqual(modSources.map((_, i) => 100 + i));
  });

  it.each([
    ['cc1', [16, 74, 18], 'CC 74'],
    ['cc0', [16, 17, 18], 'CC 16'],
    ['vel', [16, 17, 18], 'Velocity'],
    ['lfo2', [16, 17, 18], 'LFO 3'],
    ['mystery', [16, 17, 18], 'mystery'],
  ])('the label of %s with CC numbers %j is %s', (id, cc, label) => {
    expect(labelOfSource(id, cc)).toBe(label);
  });

  it.each([
    [1, 24],
    [-1, -24],
    [0.5, 6],
    [-0.5, -6],
    [0.1, 0.24],
    [0, 0],
  ])('pitchCurve(%d) is %d semitones', (p, semitones) => {
    expect(pitchCurve(p)).toBeCloseTo(semitones, 12);
  });

  it('key tracking never reaches its clamp on MIDI notes', () => {
    expect(keyTrack(0)).toBeCloseTo(-0.8333, 4);
    expect(keyTrack(127)).toBeCloseTo(0.9306, 4);
    expect(keyTrack(60)).toBe(0);
  });
});

describe('settings in local storage', () => {
  const original = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
  const install = (storage: unknown) =>
    Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true, writable: true });

  beforeEach(() => vi.resetModules());
  afterEach(() => {
    if (original) Object.defineProperty(globalThis, 'localStorage', original);
    else delete (globalThis as { localStorage?: unknown }).localStorage;
  });

  it('load and store survive storage that refuses access', () => {
    install(fakeStorage({}, true));
    expect(loadSynthSettings()).toEqual(defaultSynthSettings);
    expect(() => storeSynthSettings(copyDefaultSynthSettings())).not.toThrow();
  });

  it('the observable record loads at start, saves, resets and labels CC sources by number', async () => {
    const start = stored((s) => {
      s.tempo = 90;
      s.cc = [74, 17, 18];
    });
    const storage = fakeStorage({ [synthStorageKey]: start });
    install(storage);
    const store = await import('./synthSettings.svelte');
    expect(store.synthSettings.tempo).toBe(90);
    expect(store.synthSettings.adsr).toEqual({ a: 1, d: 2, s: 0.5, r: 3 });
    expect(store.modSourceLabel('cc0')).toBe('CC 74');

    store.synthSettings.lfos[1].shape = 'square';
    store.saveSynthSettings();
    const saved = JSON.parse(storage.data.get(synthStorageKey)!) as SynthSettings;
    expect(saved.lfos[1].shape).toBe('square');
    expect(saved.tempo).toBe(90);

    store.resetSynthSettings();
    expect(JSON.parse(JSON.stringify(store.synthSettings))).toEqual(defaultSynthSettings);
    expect(JSON.parse(storage.data.get(synthStorageKey)!)).toEqual(defaultSynthSettings);
    expect(store.modSourceLabel('cc0')).toBe('CC 16');
  });

  it('a failing save keeps the edited settings in memory', async () => {
    install(fakeStorage({}, true));
    const store = await import('./synthSettings.svelte');
    store.synthSettings.tempo = 133;
    expect(() => store.saveSynthSettings()).not.toThrow();
    expect(store.synthSettings.tempo).toBe(133);
  });
});
