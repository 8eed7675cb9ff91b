// The Build dialog's choices: opening shapes, the stored device lock, presets and manual changes.
import { describe, expect, it } from 'vitest';
import {
  buildForStorageKey,
  deviceLine,
  profileOptionLabel,
  readBuildFor,
  shapedProfile,
  shapedProfiles,
  writeBuildFor,
} from './buildDevice';
import { changeClassicFrames, changeSetting, chooseDevice, choosePreset, openingChoices } from './buildDialogState';
import { buildPresets, presetTitle } from './buildPresets';

const memory = (entries: Record<string, string> = {}) => {
  const map = new Map(Object.entries(entries));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
};
const broken = {
  getItem: () => {
    throw new Error('blocked');
  },
  setItem: () => {
    throw new Error('full');
  },
};
const preset = (name: string) => buildPresets.find((p) => p.name === name)!;

describe('the stored device lock', () => {
  it.each([
    ['the SWN', { [buildForStorageKey]: 'swn' }, 'swn'],
    ['a device without a shape', { [buildForStorageKey]: 'serum' }, ''],
    ['an unknown id', { [buildForStorageKey]: 'gone' }, ''],
    ['nothing', {}, ''],
  ])('reads %s as “%s”', (_, entries, id) => {
    expect(readBuildFor(memory(entries))).toBe(id);
  });

  it('takes an unreadable storage as no device, and drops a failed write', () => {
    expect(readBuildFor(broken)).toBe('');
    expect(() => writeBuildFor(broken, 'swn')).not.toThrow();
    const store = memory();
    writeBuildFor(store, 'waveedit');
    expect(store.map.get(buildForStorageKey)).toBe('waveedit');
  });

  it('opens on a stored SWN as a 3 × 3 × 3 volume with every frame normalised', () => {
    const choices = openingChoices(false, readBuildFor(memory({ [buildForStorageKey]: 'swn' })));
    expect(choices.device).toBe('swn');
    expect(choices.settings).toMatchObject({ dims: 3, cols: 3, rows: 3, layers: 3, normalize: true });
    // The checkbox can still be turned off.
    expect(changeSetting(choices, { normalize: false }).settings.normalize).toBe(false);
  });

  it('names the shaped devices with their shapes, and says what each reads', () => {
    expect(shapedProfiles().map(profileOptionLabel)).toEqual([
      'E352 / E370 (WaveEdit) (8 × 8)',
      'Piston Honda Mk III (8 × 8 × 8)',
      '4ms SWN (3 × 3 × 3)',
    ]);
    expect(deviceLine(shapedProfile('waveedit')!)).toBe(
      'E352 / E370 (WaveEdit) reads an 8 × 8 grid of 256-sample waves, so the shape is set for it.',
    );
    expect(deviceLine(shapedProfile('piston-honda')!)).toBe(
      'Piston Honda Mk III reads a 8 × 8 × 8 volume of 256-sample waves, so the shape is set for it. Exports as the card set 1.wav–8.wav, one layer per file.',
    );
  });
});

describe('the dialog’s choices', () => {
  it.each([
    ['a row', false, { dims: 2, cols: 8, rows: 8, xAttr: 4, yAttr: 0, centered: true }],
    ['a volume', true, { dims: 3, cols: 8, rows: 8, layers: 4, zAttr: 5 }],
  ])('open over %s with the default grid or volume', (_, is3D, expected) => {
    expect(openingChoices(is3D, '')).toMatchObject({ settings: expected, classic: false, preset: undefined, device: '' });
  });

  it('lists the twelve presets in order with their titles', () => {
    expect(buildPresets.map((p) => p.name)).toEqual([
      'Classic morph',
      'Filter sweep',
      'PWM',
      'Sync sweep',
      'Wavefold',
      'Formant',
      'Waveform grid',
      'Tone grid',
      'Fold × drive',
      'Band-pass sweep',
      'Into noise',
      'Tone cube',
    ]);
    expect(presetTitle(preset('Classic morph'))).toBe('Sine → triangle → saw → square → pulse');
    expect(presetTitle(preset('PWM'))).toBe('Start from the “PWM” preset');
  });

  it('lays a preset over the defaults, and a device keeps its shape under it', () => {
    const free = choosePreset(openingChoices(false, ''), preset('Filter sweep'));
    expect(free).toMatchObject({ preset: 'Filter sweep', classic: false });
    expect(free.settings).toMatchObject({
      seed: 'saw',
      dims: 1,
      cols: 64,
      centered: false,
      xAttr: 1,
      xRange: -1,
      yAttr: 0,
      normalize: true,
    });
    const locked = choosePreset(openingChoices(false, 'waveedit'), preset('Tone cube'));
    expect(locked.settings).toMatchObject({ dims: 2, cols: 8, rows: 8, layers: 1, xAttr: 0, yAttr: 3, zAttr: 12 });
  });

  it('drops the device for the classic morph only in the dialog, and keeps the mode while Frames changes', () => {
    const classic = choosePreset(openingChoices(false, 'swn'), preset('Classic morph'));
    expect(classic).toMatchObject({ classic: true, preset: 'Classic morph', device: '', settings: { dims: 1, cols: 64 } });
    expect(changeClassicFrames(classic, 12)).toMatchObject({ classic: true, preset: 'Classic morph', settings: { cols: 12 } });
    expect(changeSetting(classic, { seed: 'saw' })).toMatchObject({ classic: false, preset: undefined });
  });

  it('a device sets its shape and clears the chip; “Any synth or device” unlocks and keeps the shape', () => {
    const withChip = choosePreset(openingChoices(false, ''), preset('Wavefold'));
    const swn = chooseDevice(withChip, 'swn');
    expect(swn).toMatchObject({ device: 'swn', preset: undefined, settings: { dims: 3, cols: 3, rows: 3, layers: 3, xAttr: 4 } });
    expect(chooseDevice(swn, '')).toEqual({ ...swn, device: '' });
  });
});
