// The Build dialog's choices and how they move: opening, presets, the device lock and manual changes.
import { applyDeviceShape, shapedProfile } from './buildDevice';
import type { BuildPreset } from './buildPresets';
import { presetSettings } from './buildPresets';
import { defaultBuildSettings, type BuildSettings } from './buildTable';

export interface BuildChoices {
  settings: BuildSettings;
  classic: boolean;
  /** The name of the active preset chip. */
  preset: string | undefined;
  /** The chosen device profile's id, or the empty text for any synth or device. */
  device: string;
}

const withDevice = (settings: BuildSettings, device: string): BuildSettings => {
  const profile = shapedProfile(device);
  return profile ? applyDeviceShape(settings, profile) : settings;
};

/** A new dialog: the defaults as a grid, or as a volume over a volume, shaped by the stored device. */
export function openingChoices(documentIs3D: boolean, storedDevice: string): BuildChoices {
  const device = shapedProfile(storedDevice) ? storedDevice : '';
  const settings = { ...defaultBuildSettings, dims: documentIs3D ? 3 : 2 } satisfies BuildSettings;
  return { settings: withDevice(settings, device), classic: false, preset: undefined, device };
}

/**
 * A preset chip. The classic morph drops the device for this dialog (its table is a row the devices can't take as
 * a shape); every other preset keeps the device's shape.
 */
export function choosePreset(choices: BuildChoices, preset: BuildPreset): BuildChoices {
  if (preset.settings === 'classic') {
    return { settings: { ...choices.settings, dims: 1, cols: 64 }, classic: true, preset: preset.name, device: '' };
  }
  return { settings: withDevice(presetSettings(preset), choices.device), classic: false, preset: preset.name, device: choices.device };
}

/** "Build for": a device sets its shape and clears the chip; "Any synth or device" only unlocks. */
export function chooseDevice(choices: BuildChoices, device: string): BuildChoices {
  if (!shapedProfile(device)) return { ...choices, device: '' };
  return { ...choices, settings: withDevice(choices.settings, device), preset: undefined, device };
}

/** A change by hand: it clears the chip and leaves classic mode. */
export function changeSetting(choices: BuildChoices, change: Partial<BuildSettings>): BuildChoices {
  return { ...choices, settings: { ...choices.settings, ...change }, classic: false, preset: undefined };
}

/** The classic morph's "Frames" field: the mode and the chip stay. */
export const changeClassicFrames = (choices: BuildChoices, cols: number): BuildChoices => ({
  ...choices,
  settings: { ...choices.settings, cols },
});
