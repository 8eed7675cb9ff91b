// The table generator's twelve presets, in display order: the classic morph, or settings laid over the defaults.
import { defaultBuildSettings, type BuildSettings } from './buildTable';

export interface BuildPreset {
  name: string;
  settings: 'classic' | Partial<BuildSettings>;
}

export const buildPresets: readonly BuildPreset[] = Object.freeze([
  { name: 'Classic morph', settings: 'classic' },
  { name: 'Filter sweep', settings: { seed: 'saw', dims: 1, cols: 64, centered: false, xAttr: 1, xRange: -1 } },
  { name: 'PWM', settings: { seed: 'square', dims: 1, cols: 64, centered: false, xAttr: 3, xRange: 0.95 } },
  { name: 'Sync sweep', settings: { seed: 'saw', dims: 1, cols: 64, centered: false, xAttr: 6, xRange: 1 } },
  { name: 'Wavefold', settings: { seed: 'sine', dims: 1, cols: 64, centered: false, xAttr: 4, xRange: 1 } },
  { name: 'Formant', settings: { seed: 'saw', dims: 1, cols: 64, centered: true, xAttr: 7, xRange: 1 } },
  {
    name: 'Waveform grid',
    settings: { dims: 2, cols: 8, rows: 8, centered: false, xAttr: -2, xRange: 1, yAttr: 4, yRange: 0.8 },
  },
  {
    name: 'Tone grid',
    settings: { seed: 'saw', dims: 2, cols: 8, rows: 8, centered: true, xAttr: 0, xRange: 0.8, yAttr: 3, yRange: 0.9 },
  },
  {
    name: 'Fold × drive',
    settings: { seed: 'sine', dims: 2, cols: 8, rows: 8, centered: false, xAttr: 4, xRange: 1, yAttr: 5, yRange: 1 },
  },
  { name: 'Band-pass sweep', settings: { seed: 'saw', dims: 1, cols: 64, centered: true, xAttr: 12, xRange: 0.9 } },
  { name: 'Into noise', settings: { seed: 'saw', dims: 1, cols: 64, centered: false, xAttr: 9, xRange: 1 } },
  {
    name: 'Tone cube',
    settings: {
      seed: 'saw',
      dims: 3,
      cols: 8,
      rows: 8,
      layers: 4,
      centered: true,
      xAttr: 0,
      xRange: 0.8,
      yAttr: 3,
      yRange: 0.9,
      zAttr: 12,
      zRange: 0.9,
    },
  },
] satisfies BuildPreset[]);

/** The chip's tooltip. */
export const presetTitle = (preset: BuildPreset): string =>
  preset.settings === 'classic' ? 'Sine → triangle → saw → square → pulse' : `Start from the “${preset.name}” preset`;

/** The defaults overlaid with a preset's settings; the classic morph has none of its own. */
export const presetSettings = (preset: BuildPreset): BuildSettings => ({
  ...defaultBuildSettings,
  ...(preset.settings === 'classic' ? {} : preset.settings),
});
