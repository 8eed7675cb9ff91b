// The interface scale: remembered in local storage and applied by whatever means the page's setting offers.
import { readStored, writeStored } from '../platform/storage';
import { invoke } from '../platform/host';
import { hostSend } from '../platform/pluginHost';
import { isNativeShell, isPluginHost } from '../platform/platform';

export const uiScaleSteps: readonly number[] = [0.75, 0.85, 1, 1.15, 1.3, 1.5];

export const uiScaleStorageKey = 'lumatrope.uiScale';

/** The page's own viewport, restored exactly when the tablet goes back to scale 1. */
export const initialViewport = 'width=device-width, initial-scale=1.0, viewport-fit=cover';

/**
 * A stored scale from 0.5 to 2, written as digits with an optional "." and more digits, is taken; anything
 * else (absent, no number, out of range, a sign, exponent, hexadecimal or blanks) gives 1.
 */
export function parseUiScale(text: string | null | undefined): number {
  // `Number` alone would read "0x2" as 2 and " 1.5" as 1.5, which this page never stores.
  if (text == null || !/^\d+(\.\d+)?$/.test(text)) return 1;
  const value = Number(text);
  return Number.isFinite(value) && value >= 0.5 && value <= 2 ? value : 1;
}

/** The shortest decimal text of a scale, as stored and as written into the viewport ("1.15"). */
export function scaleText(scale: number): string {
  return String(scale);
}

/** The viewport content at a scale, the layout width made smaller so the scaled page still fills the screen. */
export function viewportContent(scale: number, baseWidth: number): string {
  if (scale === 1) return initialViewport;
  const s = scaleText(scale);
  return (
    `width=${Math.round(baseWidth / scale)}, initial-scale=${s}, minimum-scale=${s}, maximum-scale=${s}, ` +
    'user-scalable=no, viewport-fit=cover'
  );
}

/** iPad user agents, and iPads that present themselves as a Mac; independent of the bridge flags. */
export function isTabletAgent(userAgent: string, maxTouchPoints: number): boolean {
  return userAgent.includes('iPad') || (userAgent.includes('Mac') && maxTouchPoints > 1);
}

export const uiScaleState = $state({ value: parseUiScale(readStored(uiScaleStorageKey)) });

// Only the tablet path reads and writes this.
let viewportScale = 1;

export function rewriteViewport(scale: number): void {
  const meta = document.querySelector<HTMLMetaElement>('meta[name="viewport"]');
  if (!meta) return;
  const vv = window.visualViewport;
  const baseWidth = vv ? vv.width * vv.scale : window.innerWidth * viewportScale;
  viewportScale = scale;
  meta.setAttribute('content', viewportContent(scale, baseWidth));
}

function onTablet(): boolean {
  return typeof navigator !== 'undefined' && isTabletAgent(navigator.userAgent, navigator.maxTouchPoints ?? 0);
}

/** The web view of the window "main" carries the same label. */
const webviewLabel = 'main';

export async function applyUiScale(scale: number): Promise<void> {
  if (onTablet()) {
    rewriteViewport(scale);
  } else if (isPluginHost) {
    hostSend({ type: 'zoom', scale });
  } else if (isNativeShell) {
    await invoke('plugin:webview|set_webview_zoom', { label: webviewLabel, value: scale });
  } else {
    document.documentElement.style.setProperty('zoom', scaleText(scale));
  }
}

export function setUiScale(scale: number): void {
  uiScaleState.value = scale;
  // Blocked storage: the scale holds for this run only.
  writeStored(uiScaleStorageKey, scaleText(scale));
  applyUiScale(scale).catch((err: unknown) => console.warn('Couldn’t scale the interface', err));
}

export function restoreUiScale(): void {
  if (uiScaleState.value === 1) return;
  applyUiScale(uiScaleState.value).catch(() => {});
}

if (typeof window !== 'undefined' && onTablet()) {
  // The device width changes with the orientation, so a scaled viewport must be worked out again.
  window.addEventListener('orientationchange', () => {
    setTimeout(() => {
      if (viewportScale !== 1) rewriteViewport(viewportScale);
    }, 300);
  });
}
