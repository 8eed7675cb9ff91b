// Octaves of the audition: the C each starts at, and where the running transport goes when it changes.
import { clamp } from '../platform/clamp';

export const minOctave = 0;
export const maxOctave = 7;
export const defaultOctave = 3;

/** The C of an octave, the transport's note and the lowest note of the piano and note keys: 48 for octave 3. */
export const octaveC = (octave: number): number => 12 * (octave + 1);

/** The octave one step down (−1) or up (+1), kept within 0..7. */
export const steppedOctave = (octave: number, step: -1 | 1): number => clamp(octave + step, minOctave, maxOctave);

/**
 * The note the running transport moves to after an octave change, or undefined when it stays. It is compared
 * with the transport's own note, not the newest held note: a held key on the new C must not pin the transport
 * in the old octave.
 */
export function transportMoveTo(transport: boolean, transportNote: number | null, octave: number): number | undefined {
  if (!transport) return undefined;
  const c = octaveC(octave);
  return transportNote === c ? undefined : c;
}
