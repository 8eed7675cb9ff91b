// Where the page runs: five flags, fixed once when this module loads.

/** The part of a window the flags are read from; a plain browser window satisfies it. */
export interface PlatformWindow {
  __LUMATROPE_HOST__?: unknown;
  __LUMATROPE_PLUGIN__?: unknown;
  navigator?: { userAgent?: string; maxTouchPoints?: number };
}

export interface PlatformFlags {
  isNativeShell: boolean;
  isIPad: boolean;
  isMacDesktop: boolean;
  isPluginHost: boolean;
  isIPadPlugin: boolean;
}

/** Computes the flags for one window; without a window every flag is false. */
export function platformFlags(win: PlatformWindow | undefined): PlatformFlags {
  if (!win) {
    return { isNativeShell: false, isIPad: false, isMacDesktop: false, isPluginHost: false, isIPadPlugin: false };
  }
  const bridge = win.__LUMATROPE_HOST__;
  const isNativeShell = typeof bridge === 'object' && bridge !== null;
  const userAgent = win.navigator?.userAgent ?? '';
  const touchPoints = win.navigator?.maxTouchPoints ?? 0;
  const mac = userAgent.includes('Mac');
  const multiTouch = touchPoints > 1;
  const isIPad = isNativeShell && mac && multiTouch;
  const isMacDesktop = isNativeShell && mac && !isIPad;
  // Only the boolean counts: a page script or query string can leave a text "true" behind.
  const isPluginHost = win.__LUMATROPE_PLUGIN__ === true;
  const isIPadPlugin = isPluginHost && (userAgent.includes('iPad') || (mac && multiTouch));
  return { isNativeShell, isIPad, isMacDesktop, isPluginHost, isIPadPlugin };
}

const flags = platformFlags(typeof window === 'undefined' ? undefined : (window as unknown as PlatformWindow));

export const isNativeShell: boolean = flags.isNativeShell;
export const isIPad: boolean = flags.isIPad;
export const isMacDesktop: boolean = flags.isMacDesktop;
export const isPluginHost: boolean = flags.isPluginHost;
export const isIPadPlugin: boolean = flags.isIPadPlugin;
