// The five platform flags for each setting the page can run in.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { platformFlags, type PlatformWindow } from './platform';

const bridge = { invoke: () => Promise.resolve(null), listen: () => Promise.resolve(() => {}) };
const windowsUa = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0';
const macUa = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15';
const iPadUa = 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15';

type Flags = [native: boolean, iPad: boolean, macDesktop: boolean, plugin: boolean, iPadPlugin: boolean];

describe('platformFlags', () => {
  it.each<[string, PlatformWindow | undefined, Flags]>([
    ['no window at all', undefined, [false, false, false, false, false]],
    ['a plain browser on a Mac', { navigator: { userAgent: macUa, maxTouchPoints: 0 } }, [false, false, false, false, false]],
    ['a plain browser on an iPad', { navigator: { userAgent: macUa, maxTouchPoints: 5 } }, [false, false, false, false, false]],
    [
      'the desktop shell on Windows',
      { __LUMATROPE_HOST__: bridge, navigator: { userAgent: windowsUa, maxTouchPoints: 10 } },
      [true, false, false, false, false],
    ],
    ['the desktop shell on Linux without a navigator', { __LUMATROPE_HOST__: bridge }, [true, false, false, false, false]],
    [
      'the macOS build',
      { __LUMATROPE_HOST__: bridge, navigator: { userAgent: macUa, maxTouchPoints: 0 } },
      [true, false, true, false, false],
    ],
    [
      'the macOS build with one touch point',
      { __LUMATROPE_HOST__: bridge, navigator: { userAgent: macUa, maxTouchPoints: 1 } },
      [true, false, true, false, false],
    ],
    [
      'the tablet build',
      { __LUMATROPE_HOST__: bridge, navigator: { userAgent: macUa, maxTouchPoints: 5 } },
      [true, true, false, false, false],
    ],
    [
      'a bridge property that holds null',
      { __LUMATROPE_HOST__: null, navigator: { userAgent: macUa } },
      [false, false, false, false, false],
    ],
    [
      'a plugin host on Windows',
      { __LUMATROPE_PLUGIN__: true, navigator: { userAgent: windowsUa, maxTouchPoints: 0 } },
      [false, false, false, true, false],
    ],
    [
      'a plugin host on an iPad that says iPad',
      { __LUMATROPE_PLUGIN__: true, navigator: { userAgent: iPadUa, maxTouchPoints: 0 } },
      [false, false, false, true, true],
    ],
    [
      'a plugin host on an iPad that says Mac',
      { __LUMATROPE_PLUGIN__: true, navigator: { userAgent: macUa, maxTouchPoints: 5 } },
      [false, false, false, true, true],
    ],
    [
      'a plugin host on a Mac desktop',
      { __LUMATROPE_PLUGIN__: true, navigator: { userAgent: macUa, maxTouchPoints: 0 } },
      [false, false, false, true, false],
    ],
    [
      'a plugin flag of the text "true"',
      { __LUMATROPE_PLUGIN__: 'true', navigator: { userAgent: iPadUa } },
      [false, false, false, false, false],
    ],
    [
      'a plugin flag of the number 1',
      { __LUMATROPE_PLUGIN__: 1, navigator: { userAgent: iPadUa } },
      [false, false, false, false, false],
    ],
  ])('%s', (_, win, expected) => {
    const f = platformFlags(win);
    expect([f.isNativeShell, f.isIPad, f.isMacDesktop, f.isPluginHost, f.isIPadPlugin]).toEqual(expected);
  });
});

describe('the page flags', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('are read from the window once, when the module loads', async () => {
    const win: Record<string, unknown> = { __LUMATROPE_HOST__: bridge, navigator: { userAgent: macUa, maxTouchPoints: 5 } };
    vi.stubGlobal('window', win);
    vi.resetModules();
    const flags = await import('./platform');
    delete win.__LUMATROPE_HOST__;
    win.__LUMATROPE_PLUGIN__ = true;
    expect([flags.isNativeShell, flags.isIPad, flags.isMacDesktop, flags.isPluginHost, flags.isIPadPlugin]).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
  });
});
