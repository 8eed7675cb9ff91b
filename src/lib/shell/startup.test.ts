import { describe, expect, it } from 'vitest';
import { platformFlags } from '../platform/platform';
import { hexColorBytes, platformClasses, startupLine } from './startup';

describe('startupLine', () => {
  it('writes each step as the time since the one before, the first from navigation start', () => {
    const marks = [
      { label: 'script', ms: 40.6 },
      { label: 'logging', ms: 43.1 },
      { label: 'wasm', ms: 95.5 },
      { label: 'app code', ms: 120 },
      { label: 'mounted', ms: 160.4 },
      { label: 'effects', ms: 161 },
      { label: 'idle', ms: 165.2 },
      { label: 'first frame', ms: 199.9 },
    ];
    expect(startupLine(marks, 201.5)).toBe(
      'Startup (ms): script 41, logging 3, wasm 52, app code 25, mounted 40, effects 1, idle 4, first frame 35; total 202',
    );
  });

  it('keeps the window steps of the desktop shell in their place', () => {
    const labels = ['script', 'idle', 'window api', 'background', 'shown', 'first frame'];
    const line = startupLine(
      labels.map((label, i) => ({ label, ms: 10 * (i + 1) })),
      61,
    );
    expect(line).toBe('Startup (ms): script 10, idle 10, window api 10, background 10, shown 10, first frame 10; total 61');
  });
});

describe('hexColorBytes', () => {
  it.each([
    ['#0e1013', [14, 16, 19]],
    [' #FFaa00 ', [255, 170, 0]],
    ['#fff', null],
    ['rgb(1, 2, 3)', null],
    ['#0e10131', null],
    ['', null],
  ])('reads %j as %j', (text, bytes) => {
    expect(hexColorBytes(text)).toEqual(bytes);
  });
});

describe('platformClasses', () => {
  const shell = { __LUMATROPE_HOST__: {} };
  const mac = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)';
  it.each([
    ['the tablet build', { ...shell, navigator: { userAgent: mac, maxTouchPoints: 5 } }, ['ios']],
    ['the macOS build', { ...shell, navigator: { userAgent: mac, maxTouchPoints: 0 } }, ['mac-titlebar']],
    ['the Windows build', { ...shell, navigator: { userAgent: 'Windows NT 10.0', maxTouchPoints: 10 } }, []],
    ['a plain browser on a tablet', { navigator: { userAgent: mac, maxTouchPoints: 5 } }, []],
  ])('gives %s the classes %j', (_name, win, classes) => {
    expect(platformClasses(platformFlags(win))).toEqual(classes);
  });
});
