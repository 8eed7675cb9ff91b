// The computer keyboard's note keys: which key plays which note, and which note each held key started.
import { octaveC } from './octave';

/** The lower row of a QWERTY keyboard laid out as a piano octave: white keys below, black keys above. */
export const computerKeyboardNotes: readonly string[] = ['z', 's', 'x', 'd', 'c', 'v', 'g', 'b', 'h', 'n', 'j', 'm', ','];

/** The note a key plays at an octave, or undefined for a key that is no note key. */
export function noteOfKey(key: string, octave: number): number | undefined {
  const place = computerKeyboardNotes.indexOf(key.toLowerCase());
  return place < 0 ? undefined : octaveC(octave) + place;
}

/**
 * The notes the held note keys started, keyed by the physical key (`KeyboardEvent.code`): a key's release
 * may report another character (Shift pressed meanwhile turns "," into "<"), but it is the same key, and it
 * ends the note its press started whatever the octave is by then.
 */
export class HeldNoteKeys {
  #held = new Map<string, number>();

  /** A key press: the note to start, or undefined for a key that is no note key or is already held. */
  press(id: string, key: string, octave: number): number | undefined {
    if (this.#held.has(id)) return undefined;
    const note = noteOfKey(key, octave);
    if (note === undefined) return undefined;
    this.#held.set(id, note);
    return note;
  }

  /**
   * A key release: the note to end, or undefined when the key started none or another held key still
   * sounds the same note (octave changes can make two keys share one).
   */
  release(id: string): number | undefined {
    const note = this.#held.get(id);
    if (note === undefined) return undefined;
    this.#held.delete(id);
    return [...this.#held.values()].includes(note) ? undefined : note;
  }

  /** Every held key let go at once (the window lost the focus, so no key-up will come): the notes to end. */
  releaseAll(): number[] {
    const notes = [...new Set(this.#held.values())];
    this.#held.clear();
    return notes;
  }
}

/** The identity of the physical key of an event; `code` is empty for some synthetic events. */
export const keyIdentity = (event: Pick<KeyboardEvent, 'code' | 'key'>): string => event.code || event.key.toLowerCase();
