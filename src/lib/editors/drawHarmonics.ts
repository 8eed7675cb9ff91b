// The harmonics editor's picture: one bar per harmonic, its level as a square-root height or its phase as a
// signed height from the centre line, and the harmonic numbers.
import { clamp, clamp01 } from '../platform/clamp';
import { themeColor } from '../shell/canvas';
import { absentLevel } from './harmonicsDrag';
import type { HarmonicsMode } from './harmonicsMode.svelte';

/** What one redraw shows. Bins beyond the end of the lists count as magnitude 0 and phase 0. */
export interface HarmonicsPicture {
  mode: HarmonicsMode;
  bars: number;
  labels: boolean;
  magnitudes: ArrayLike<number>;
  /** Read in phase mode only. */
  phases: ArrayLike<number>;
  /** The magnitude a full level bar stands for. */
  scale: number;
}

export interface HarmonicsPalette {
  line: string;
  lineStrong: string;
  textFaint: string;
  mono: string;
  /** The accent's "r, g, b" triple, for the bars' varying alpha. */
  accentRgb: string;
}

/** The theme's colours as they are now; reading them makes the calling redraw follow theme changes. */
export function harmonicsPalette(): HarmonicsPalette {
  return {
    line: themeColor('--line'),
    lineStrong: themeColor('--line-strong'),
    textFaint: themeColor('--text-faint'),
    mono: themeColor('--mono'),
    accentRgb: themeColor('--accent-rgb'),
  };
}

/** Without a frame nothing is shown, and a silent one must not divide by zero. */
export const minDisplayScale = 1e-6;

/** A bar's share of the scale, kept inside the box when limits or a region push a level past the drag's scale. */
const share = (magnitude: number, scale: number) => clamp01(magnitude / scale);

export type HarmonicsContext = Pick<
  CanvasRenderingContext2D,
  'fillRect' | 'fillText' | 'measureText' | 'fillStyle' | 'font' | 'textAlign'
>;

export function drawHarmonics(
  ctx: HarmonicsContext,
  w: number,
  h: number,
  picture: HarmonicsPicture,
  palette: HarmonicsPalette,
): void {
  const { mode, bars, magnitudes, phases } = picture;
  const scale = Math.max(minDisplayScale, picture.scale);
  const slot = w / bars;
  const width = Math.max(0, slot - 2);
  const c = h / 2;
  for (let k = 1; k <= bars; k++) {
    const x = (k - 1) * slot + 1;
    ctx.fillStyle = palette.line;
    ctx.fillRect(x, 0, width, h);
    const magnitude = k < magnitudes.length ? magnitudes[k] : 0;
    const f = share(magnitude, scale);
    if (mode === 'level') {
      // Heights follow the square root of the level, so weak harmonics stay visible.
      const height = Math.sqrt(f) * (h - 2);
      if (height <= 0) continue;
      ctx.fillStyle = `rgba(${palette.accentRgb}, ${0.35 + 0.65 * Math.sqrt(f)})`;
      ctx.fillRect(x, h - height, width, height);
    } else {
      // +π at the top, 0 on the centre line, −π at the bottom; weak harmonics' phases are faint. An absent
      // harmonic's phase is rounding noise, which would draw a random bar for a harmonic that is not there.
      const phase = k < phases.length && magnitude >= absentLevel ? phases[k] : 0;
      const y = c - (phase / Math.PI) * (c - 2);
      ctx.fillStyle = `rgba(${palette.accentRgb}, ${0.2 + 0.8 * Math.sqrt(f)})`;
      ctx.fillRect(x, Math.min(c, y), width, Math.max(1.5, Math.abs(y - c)));
    }
  }
  if (mode === 'phase') {
    ctx.fillStyle = palette.lineStrong;
    ctx.fillRect(0, c - 0.5, w, 1);
  }
  if (picture.labels) {
    ctx.fillStyle = palette.textFaint;
    ctx.font = `10px ${palette.mono}`;
    ctx.textAlign = 'center';
    for (let k = 1; k <= bars; k++) {
      if (k !== 1 && k % 8 !== 0) continue;
      // Centred over its bar, but kept whole where narrow bars would push it past the edge.
      const text = String(k);
      const half = ctx.measureText(text).width / 2;
      ctx.fillText(text, clamp((k - 0.5) * slot, half, w - half), 12);
    }
  }
}
