// What the Build dialog says about its settings: the amount words, the axis captions, the few-harmonics note, the
// size choices, and where a preview frame sits.
import { attributeEntry, basicWaveformAttribute, noAttribute } from '../dsp/attributes';
import { frameMagnitudes } from '../dsp/dsp';
import type { Frame } from '../document/keyFill';
import type { BuildSettings } from './buildTable';

export interface AxisDescriptor {
  attr: 'xAttr' | 'yAttr' | 'zAttr';
  range: 'xRange' | 'yRange' | 'zRange';
  name: string;
  letter: 'X' | 'Y' | 'Z';
}

export const axisDescriptors: readonly AxisDescriptor[] = Object.freeze([
  { attr: 'xAttr', range: 'xRange', name: 'Across (X)', letter: 'X' },
  { attr: 'yAttr', range: 'yRange', name: 'Down (Y)', letter: 'Y' },
  { attr: 'zAttr', range: 'zRange', name: 'Through layers (Z)', letter: 'Z' },
]);

/** The first `dims` of X, Y and Z. */
export const activeAxes = (settings: BuildSettings): readonly AxisDescriptor[] => axisDescriptors.slice(0, settings.dims);

/** Empty for no change; else the direction's word and the size in percent: Brightness at 0.8 is brighter 80%. */
export function amountText(attribute: number, amount: number): string {
  const entry = attribute === noAttribute ? undefined : attributeEntry(attribute);
  if (!entry) return '';
  return `${amount < 0 ? entry.neg : entry.pos} ${Math.round(Math.abs(amount) * 100)}%`;
}

/** The preview caption's text of an axis. */
export function axisText(attribute: number): string {
  const entry = attribute === noAttribute ? undefined : attributeEntry(attribute);
  return entry ? entry.label.toLowerCase() : 'no change';
}

/** The axis (X, Y or Z) whose walk through the basic waveforms takes the seed's place, if any. */
export const walkingAxis = (settings: BuildSettings): AxisDescriptor | undefined =>
  activeAxes(settings).find((a) => settings[a.attr] === basicWaveformAttribute);

/** The harmonics of the seed above 2 % of its strongest one, DC aside; unlimited without a seed. */
export function seedHarmonicCount(seed: Frame | undefined): number {
  if (!seed) return Infinity;
  const m = frameMagnitudes(seed);
  let peak = 0;
  for (let k = 1; k < m.length; k++) peak = Math.max(peak, m[k]);
  if (peak === 0) return 0;
  let count = 0;
  for (let k = 1; k < m.length; k++) if (m[k] > 0.02 * peak) count++;
  return count;
}

/**
 * The warning that reshaping a seed of one or two harmonics can't make more of them; none unless every active
 * attribute only reshapes and at least one is set.
 */
export function fewHarmonicsNote(settings: BuildSettings, classic: boolean, harmonics: number): string | undefined {
  if (classic || harmonics > 2) return undefined;
  const attributes = activeAxes(settings).map((a) => settings[a.attr]);
  if (attributes.includes(basicWaveformAttribute)) return undefined;
  const entries = attributes.map((a) => (a === noAttribute ? undefined : attributeEntry(a))).filter((e) => e !== undefined);
  if (entries.length === 0 || entries.some((e) => e.makesHarmonics)) return undefined;
  const count = harmonics === 1 ? 'a single harmonic' : 'very few harmonics';
  return `This seed has ${count}, so filters, phase and formant can only remove or shift it. Try a saw or square seed, or put Drive, Fold, Sync or Crush on another axis to add harmonics.`;
}

const span = (from: number, to: number): number[] => Array.from({ length: to - from + 1 }, (_, k) => from + k);

const rowChoices: readonly number[] = Object.freeze([2, 4, 8, 16, 24, 32, 48, 64, 96, 128, 256]);

/**
 * The choices of the size selects, each with the current value among them, so a size carried over from another
 * layout or a device still shows as what it is.
 */
export function sizeChoices(settings: BuildSettings, field: 'cols' | 'rows' | 'layers'): number[] {
  const list =
    field === 'layers' ? span(2, 16) : settings.dims === 1 ? [...rowChoices] : settings.dims === 2 ? span(1, 32) : span(1, 16);
  const value = settings[field];
  if (Number.isInteger(value) && value >= 1 && !list.includes(value)) list.push(value);
  return list.sort((a, b) => a - b);
}

/** The preview cell of a position 0 … 1 on each axis. */
export const indexOfPosition = (p: { x: number; y: number }, cols: number, rows: number): number =>
  Math.round(p.y * (rows - 1)) * cols + Math.round(p.x * (cols - 1));

/** The position of a preview cell; an axis of one step sits at 0. */
export const positionOfIndex = (i: number, cols: number, rows: number): { x: number; y: number } => ({
  x: cols > 1 ? (i % cols) / (cols - 1) : 0,
  y: rows > 1 ? Math.floor(i / cols) / (rows - 1) : 0,
});

/** The footer's name of a held frame: its index in a row, column and row in a grid, and the layer in a volume. */
export function frameLabel(i: number, cols: number, rows: number, layers: number, layer: number): string {
  if (rows <= 1 && layers <= 1) return String(i + 1);
  const cell = `${(i % cols) + 1}, ${Math.floor(i / cols) + 1}`;
  return layers > 1 ? `${cell}, ${layer + 1}` : cell;
}
