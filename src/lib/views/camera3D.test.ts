import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  angleText,
  camera3D,
  cameraPresets,
  cameraStorageKey,
  easeTurn,
  optionsStorageKey,
  orbitCamera,
  parseCamera3D,
  parseView3DOptions,
  planTurn,
  rotatePoint,
  stopCameraTurn,
  turnAt,
  turnCamera,
  view3DOptions,
} from './camera3D.svelte';

const deg = Math.PI / 180;

describe('rotatePoint', () => {
  it.each([
    ['the front keeps the point', 0, 0, [0.3, -0.2, 0.7], [0.3, -0.2, 0.7]],
    ['a quarter turn brings +z to the right', Math.PI / 2, 0, [0, 0, 1], [1, 0, 0]],
    ['from straight above a raised point is nearest', 0, Math.PI / 2, [0, 1, 0], [0, 0, -1]],
    ['from straight above the back is up the screen', 0, Math.PI / 2, [0, 0, 1], [0, 1, 0]],
  ])('%s', (_, yaw, pitch, p, expected) => {
    const r = rotatePoint(p[0], p[1], p[2], yaw, pitch);
    r.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 12));
  });

  it('keeps lengths and defaults to the shared camera', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1;
    for (let k = 0; k < 20; k++) {
      const p = [random(), random(), random()] as const;
      const r = rotatePoint(p[0], p[1], p[2], random() * 9, random() * 1.5);
      expect(Math.hypot(...r), `seed 7, case ${k}`).toBeCloseTo(Math.hypot(...p), 12);
    }
    expect(rotatePoint(0.1, 0.2, 0.3)).toEqual(rotatePoint(0.1, 0.2, 0.3, camera3D.yaw, camera3D.pitch));
  });
});

describe('orbitCamera', () => {
  afterEach(() => Object.assign(view3DOptions, { invertX: false, invertY: false }));

  it.each([
    ['plain', false, false, { yaw: 1 + 0.8, pitch: 0.2 + 0.4 }],
    ['inverted sideways', true, false, { yaw: 1 - 0.8, pitch: 0.2 + 0.4 }],
    ['inverted tilt', false, true, { yaw: 1 + 0.8, pitch: 0.2 - 0.4 }],
  ])('turns from the drag’s start: %s', (_, invertX, invertY, expected) => {
    Object.assign(view3DOptions, { invertX, invertY });
    orbitCamera({ yaw: 1, pitch: 0.2 }, 100, 50, 0.008);
    expect(camera3D.yaw).toBeCloseTo(expected.yaw, 12);
    expect(camera3D.pitch).toBeCloseTo(expected.pitch, 12);
  });

  it.each([
    ['from the top orientation, on the first move', Math.PI / 2, 1, 1.5],
    ['far below', -1.2, -200, -1.5],
  ])('clamps the pitch to ±1.5 %s', (_, pitch, dy, expected) => {
    orbitCamera({ yaw: 0, pitch }, 0, dy, 0.008);
    expect(camera3D.pitch).toBe(expected);
  });
});

describe('stored camera and options', () => {
  it.each([
    ['nothing stored', null, { yaw: 0.38, pitch: 0.55 }],
    ['a yaw that is text', '{"yaw":"1","pitch":0.2}', { yaw: 0.38, pitch: 0.55 }],
    ['unreadable JSON', '{yaw', { yaw: 0.38, pitch: 0.55 }],
    ['a list', '[1,2]', { yaw: 0.38, pitch: 0.55 }],
    ['several turns and the exact top', `{"yaw":20,"pitch":${Math.PI / 2}}`, { yaw: 20, pitch: Math.PI / 2 }],
  ])('camera: %s', (_, text, expected) => {
    expect(parseCamera3D(text)).toEqual(expected);
  });

  it.each([
    ['nothing stored', null, { levelColors: false, invertX: false, invertY: false }],
    ['one field', '{"invertY":true}', { levelColors: false, invertX: false, invertY: true }],
    ['unreadable JSON', 'nope{', { levelColors: false, invertX: false, invertY: false }],
  ])('options: %s', (_, text, expected) => {
    expect(parseView3DOptions(text)).toEqual(expected);
  });

  describe('across a reload', () => {
    const store = new Map<string, string>();
    beforeEach(() => {
      store.clear();
      vi.stubGlobal('localStorage', {
        getItem: (k: string) => store.get(k) ?? null,
        setItem: (k: string, v: string) => store.set(k, v),
      });
      vi.resetModules();
    });
    afterEach(() => vi.unstubAllGlobals());

    it('reads back the saved camera and the options, and survives refused storage', async () => {
      const first = await import('./camera3D.svelte');
      first.camera3D.yaw = 2.5;
      first.camera3D.pitch = -0.4;
      first.saveCamera3D();
      first.setLevelColors(true);
      expect(JSON.parse(store.get(optionsStorageKey)!)).toEqual({ levelColors: true, invertX: false, invertY: false });
      vi.resetModules();
      const second = await import('./camera3D.svelte');
      expect({ ...second.camera3D }).toEqual({ yaw: 2.5, pitch: -0.4 });
      expect(second.view3DOptions.levelColors).toBe(true);
      expect(store.get(cameraStorageKey)).toBe('{"yaw":2.5,"pitch":-0.4}');

      vi.stubGlobal('localStorage', {
        getItem: () => {
          throw new Error('denied');
        },
        setItem: () => {
          throw new Error('full');
        },
      });
      vi.resetModules();
      const third = await import('./camera3D.svelte');
      expect({ ...third.camera3D }).toEqual({ yaw: 0.38, pitch: 0.55 });
      third.setView3DOptions({ invertX: true });
      third.saveCamera3D();
      expect(third.view3DOptions.invertX).toBe(true);
    });
  });
});

describe('the turn between orientations', () => {
  it.each([
    ['from yaw 10 rad to the front, the short way to 4π', 10, 0, 4 * Math.PI - 10],
    ['from −10 rad to the front', -10, 0, 10 - 4 * Math.PI],
    ['a half turn goes the negative way ([−π, π))', 0, Math.PI, -Math.PI],
    ['a quarter back', 0.2, -Math.PI / 2, -Math.PI / 2 - 0.2],
  ])('%s', (_, from, to, change) => {
    const plan = planTurn({ yaw: from, pitch: 0 }, to, 0);
    expect(plan.yawChange).toBeCloseTo(change, 12);
    expect(plan.yawChange).toBeGreaterThanOrEqual(-Math.PI);
    expect(plan.yawChange).toBeLessThan(Math.PI);
  });

  it('is 2.566 rad from yaw 10 to the front', () => {
    expect(planTurn({ yaw: 10, pitch: 0 }, 0, 0).yawChange).toBeCloseTo(2.566, 3);
  });

  it.each([
    [0, 0],
    [0.25, 0.125],
    [0.5, 0.5],
    [0.75, 0.875],
    [1, 1],
  ])('eases at u = %f to %f', (u, e) => {
    expect(easeTurn(u)).toBeCloseTo(e, 12);
  });

  it('ends on the asked pitch and the yaw plus its change', () => {
    const plan = planTurn({ yaw: 10, pitch: 0.3 }, cameraPresets.top.yaw, cameraPresets.top.pitch);
    expect(turnAt(plan, 1)).toEqual({ yaw: 10 + plan.yawChange, pitch: Math.PI / 2 });
    expect(turnAt(plan, 0)).toEqual({ yaw: 10, pitch: 0.3 });
  });

  describe('on animation frames', () => {
    let now = 0;
    let queue: FrameRequestCallback[] = [];
    const runFrame = (at: number) => {
      now = at;
      const due = queue;
      queue = [];
      due.forEach((cb) => cb(at));
    };
    const store = new Map<string, string>();
    beforeEach(() => {
      now = 0;
      queue = [];
      store.clear();
      vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => queue.push(cb));
      vi.stubGlobal('cancelAnimationFrame', (id: number) => {
        queue[id - 1] = () => {};
      });
      vi.stubGlobal('localStorage', { getItem: () => null, setItem: (k: string, v: string) => store.set(k, v) });
      vi.spyOn(performance, 'now').mockImplementation(() => now);
      camera3D.yaw = 10;
      camera3D.pitch = 0.2;
    });
    afterEach(() => {
      stopCameraTurn();
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    });

    it('eases over 280 ms, saves once at the end, and a new turn cancels the one under way', () => {
      turnCamera(0, 0);
      runFrame(140);
      expect(camera3D.yaw).toBeCloseTo(10 + (4 * Math.PI - 10) / 2, 9);
      expect(camera3D.pitch).toBeCloseTo(0.1, 9);
      expect(store.size).toBe(0);
      runFrame(280);
      expect(camera3D.yaw).toBeCloseTo(4 * Math.PI, 9);
      expect(camera3D.pitch).toBe(0);
      expect(JSON.parse(store.get(cameraStorageKey)!)).toEqual({ yaw: camera3D.yaw, pitch: 0 });
      expect(queue).toEqual([]);

      store.clear();
      turnCamera(1, 1, 100);
      runFrame(330);
      turnCamera(2, -1, 100);
      runFrame(500);
      expect(camera3D.yaw).toBeCloseTo(4 * Math.PI + 2, 9);
      expect(camera3D.pitch).toBe(-1);
      stopCameraTurn();
      const at = { ...camera3D };
      turnCamera(0, 0, 100);
      stopCameraTurn();
      runFrame(700);
      expect({ ...camera3D }).toEqual(at);
    });
  });
});

describe('angleText', () => {
  it.each([
    ['the default angle', { yaw: 0.38, pitch: 0.55 }, 1, '22° · 32°'],
    ['yaw past a turn keeps its sign', { yaw: -400 * deg, pitch: -10 * deg }, 1, '-40° · -10°'],
    ['rounds before the modulo', { yaw: 359.6 * deg, pitch: 0 }, 1, '0° · 0°'],
    ['zoomed', { yaw: 0, pitch: Math.PI / 2 }, 2.46, '0° · 90° · 2.5×'],
    ['a hair from 1× is not zoomed', { yaw: 0, pitch: 0 }, 1.009, '0° · 0°'],
  ])('%s', (_, camera, scale, text) => {
    expect(angleText(camera, scale)).toBe(text);
  });
});
