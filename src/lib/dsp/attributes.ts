// The sixteen timbral attributes as the generator and the editor's Filter & phase slider name them.
// An entry's position is the attribute number the DSP module takes.

export interface AttributeEntry {
  label: string;
  /** The word for a negative amount. */
  neg: string;
  /** The word for a positive amount. */
  pos: string;
  /** Whether it adds harmonics; the others only remove, shift or re-weigh the ones a frame has. */
  makesHarmonics: boolean;
}

const entry = (label: string, neg: string, pos: string, makesHarmonics = false): AttributeEntry => ({
  label,
  neg,
  pos,
  makesHarmonics,
});

export const attributeTable: readonly AttributeEntry[] = Object.freeze([
  entry('Brightness', 'darker', 'brighter'),
  entry('Filter (LP ↔ HP)', 'low-pass', 'high-pass'),
  entry('Odd / even', 'odd only', 'even only'),
  entry('Skew', 'phase bend', 'skew', true),
  entry('Fold', 'triangle fold', 'sine fold', true),
  entry('Drive', 'sharpen', 'saturate', true),
  entry('Sync', 'sub-sync', 'sync', true),
  entry('Formant', 'squeeze', 'stretch'),
  entry('Crush', 'decimate', 'bit crush', true),
  entry('Noise', 'dark noise', 'white noise', true),
  entry('Low-pass', 'resonant low-pass', 'low-pass'),
  entry('High-pass', 'resonant high-pass', 'high-pass'),
  entry('Band-pass', 'low band', 'high band'),
  entry('Dispersion', 'disperse', 'disperse'),
  entry('All-pass', 'all-pass', 'all-pass'),
  entry('Comb', 'comb (every 3rd)', 'comb (every 6th)'),
]);

/** No change: the DSP module treats any number outside 0–15 as none. */
export const noAttribute = -1;

/** The generator's walk through the basic waveforms; it never reaches the DSP module. */
export const basicWaveformAttribute = -2;

export const basicWaveformEntry: AttributeEntry = Object.freeze(entry('Basic waveforms', 'pulse → sine', 'sine → pulse'));

/** The entry of an attribute number: the walk's pseudo entry for −2, the table row otherwise. */
export const attributeEntry = (attribute: number): AttributeEntry | undefined =>
  attribute === basicWaveformAttribute ? basicWaveformEntry : attributeTable[attribute];
