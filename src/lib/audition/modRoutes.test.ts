import { describe, expect, it } from 'vitest';
import {
  addRoute,
  allRouteKeys,
  canAddRoute,
  depthOf,
  initialRouteList,
  keepRoute,
  moveRoute,
  removeRoute,
  routeLabel,
  shownRoutes,
  sourceDisabled,
  swingOf,
  targetDisabled,
  type RouteKey,
} from './modRoutes';
import { copyDefaultSynthSettings } from './synthSettings';

const settings = () => copyDefaultSynthSettings();
type Settings = ReturnType<typeof settings>;

describe('route list', () => {
  it('starts with every non-zero route in matrix order: the defaults give Env 1 → Amp alone', () => {
    const s = settings();
    expect(initialRouteList(s.mod)).toEqual(['env:amp']);
    s.mod.cc[2].pitch = 0.3;
    s.mod.lfo[0].y = -0.2;
    expect(initialRouteList(s.mod)).toEqual(['lfo0:y', 'env:amp', 'cc2:pitch']);
  });

  it('shows routes set elsewhere after the list, once each, and keeps listed rows at 0', () => {
    const s = settings();
    s.mod.key.cutoff = 1;
    expect(shownRoutes(['lfo1:z', 'env:amp', 'lfo1:z'], s.mod)).toEqual(['lfo1:z', 'env:amp', 'key:cutoff']);
  });

  it('adds the first route not shown, and nothing once all 84 are', () => {
    const s = settings();
    expect(addRoute(['env:amp'], s.mod)).toEqual(['env:amp', 'lfo0:x']);
    expect(addRoute(['env:amp', 'lfo0:x'], s.mod)).toEqual(['env:amp', 'lfo0:x', 'lfo0:y']);
    expect(allRouteKeys).toHaveLength(84);
    expect(canAddRoute(allRouteKeys.slice(0, 83))).toBe(true);
    expect(canAddRoute(allRouteKeys)).toBe(false);
    expect(addRoute(allRouteKeys, s.mod)).toEqual(allRouteKeys);
  });

  it.each([
    ['Env 1 → Amp to Pitch keeps its depth', 'env:amp', 1, 'env:pitch', 1],
    ['LFO 1 → X at −0.4 to Env 1 → Amp becomes 0', 'lfo0:x', -0.4, 'env:amp', 0],
    ['LFO 1 → X at −0.4 to LFO 2 → X keeps −0.4', 'lfo0:x', -0.4, 'lfo1:x', -0.4],
  ] as [string, RouteKey, number, RouteKey, number][])('moving %s', (_, from, depth, to, expected) => {
    const s = settings();
    s.mod.env.amp = 0;
    const list: RouteKey[] = ['wheel:res', from, 'vel:y'];
    for (const key of list) if (key !== from) s.mod[key.split(':')[0] as 'wheel' | 'vel'].res = 0;
    const [source, target] = from.split(':');
    if (source === 'lfo0') s.mod.lfo[0].x = depth;
    else s.mod.env[target as 'amp'] = depth;
    const next = moveRoute(list, s.mod, from, to);
    expect(next).toEqual(['wheel:res', to, 'vel:y']);
    expect(depthOf(s.mod, from)).toBe(0);
    expect(depthOf(s.mod, to)).toBe(expected);
  });

  it('removing a row zeroes its route and drops it; an edited row stays at 0', () => {
    const s = settings();
    s.mod.lfo[2].z = 0.5;
    expect(removeRoute(['env:amp', 'lfo2:z'], s.mod, 'lfo2:z')).toEqual(['env:amp']);
    expect(s.mod.lfo[2].z).toBe(0);
    s.mod.env.amp = 0;
    expect(keepRoute([], s.mod, 'env:amp')).toEqual(['env:amp']);
  });

  it('disables the sources and targets that would repeat a listed route, never the row’s own', () => {
    const shown: RouteKey[] = ['lfo0:x', 'env:x', 'env:pitch'];
    expect(sourceDisabled(shown, 'lfo0:x', 'env')).toBe(true);
    expect(sourceDisabled(shown, 'lfo0:x', 'lfo0')).toBe(false);
    expect(sourceDisabled(shown, 'lfo0:x', 'vel')).toBe(false);
    expect(targetDisabled(shown, 'env:x', 'pitch')).toBe(true);
    expect(targetDisabled(shown, 'env:x', 'x')).toBe(false);
    expect(targetDisabled(shown, 'env:x', 'y')).toBe(false);
  });
});

describe('position swing', () => {
  it('a bipolar LFO 1 → X of 0.3 at 0.1 swings −0.2 … 0.4, clipped with a 2 % left mark; unipolar 0.1 … 0.4', () => {
    const s = settings();
    s.mod.lfo[0].x = 0.3;
    const bi = swingOf('x', 0.1, s.mod, s.lfos);
    expect(bi.lo).toBeCloseTo(-0.2, 12);
    expect(bi.hi).toBeCloseTo(0.4, 12);
    expect(bi).toMatchObject({ clipped: true, from: 0, rightMark: 0 });
    expect(bi.leftMark).toBeCloseTo(0.02, 12);
    s.lfos[0].unipolar = true;
    const uni = swingOf('x', 0.1, s.mod, s.lfos);
    expect(uni).toMatchObject({ clipped: false, leftMark: 0 });
    expect([uni.lo, uni.hi]).toEqual([0.1, 0.4]);
  });

  it.each([
    [
      'key tracking counts both ways even when negative',
      (s: Settings): void => {
        s.mod.key.y = -0.2;
      },
      0.5,
      [0.3, 0.7],
      false,
    ],
    [
      'a negative envelope lowers the low end only',
      (s: Settings): void => {
        s.mod.env2.y = -0.3;
      },
      0.5,
      [0.2, 0.5],
      false,
    ],
    [
      'sources add up past the end',
      (s: Settings): void => {
        s.mod.vel.y = 0.4;
        s.mod.cc[0].y = 0.3;
      },
      0.9,
      [0.9, 1.6],
      true,
    ],
    [
      'a swing within the 0.001 margin is not clipped',
      (s: Settings): void => {
        s.mod.wheel.y = 0.0005;
      },
      1,
      [1, 1.0005],
      false,
    ],
  ] as const)('%s', (_, set, p, [lo, hi], clipped) => {
    const s = settings();
    set(s);
    const swing = swingOf('y', p, s.mod, s.lfos);
    expect(swing.lo).toBeCloseTo(lo, 12);
    expect(swing.hi).toBeCloseTo(hi, 12);
    expect(swing.clipped).toBe(clipped);
    if (hi > 1) expect(swing.rightMark).toBeCloseTo(Math.min(1, hi - 1) * 0.1, 12);
  });
});

describe('route labels', () => {
  it.each([
    ['env:amp', 'Env 1 → Amp (0 = notes just gate on and off)'],
    ['lfo0:x', 'LFO 1 → X'],
    ['cc1:cutoff', 'CC 74 → Cutoff'],
    ['pressure:res', 'Pressure → Resonance'],
  ] as [RouteKey, string][])('%s reads %s', (key, label) => expect(routeLabel(key, [16, 74, 18])).toBe(label));
});
