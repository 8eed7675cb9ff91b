// The piano's pointers: which note each finger (or the mouse) sounds as it presses, glides across keys and lifts.
//
// Every pointer pressed on the piano is held until it lifts; off the keys it sounds nothing. A note that
// several pointers sound ends only when the last of them lets go.

export interface PianoSound {
  noteOn(note: number): void;
  noteOff(note: number): void;
}

export class PianoFingers {
  /** Each held pointer and the note it sounds, undefined while it is off the keys. */
  #pointers = new Map<number, number | undefined>();
  #sound: PianoSound;
  #changed: (sounding: ReadonlySet<number>) => void;

  /** `changed` hears the set of sounding notes after every change, for the highlight. */
  constructor(sound: PianoSound, changed: (sounding: ReadonlySet<number>) => void) {
    this.#sound = sound;
    this.#changed = changed;
  }

  get sounding(): ReadonlySet<number> {
    const notes = new Set<number>();
    for (const note of this.#pointers.values()) if (note !== undefined) notes.add(note);
    return notes;
  }

  holds(pointer: number): boolean {
    return this.#pointers.has(pointer);
  }

  /** A pointer pressed on the piano, over a key or (undefined) not; a pointer already down is left as it is. */
  down(pointer: number, note: number | undefined): void {
    if (this.#pointers.has(pointer)) return;
    this.#pointers.set(pointer, undefined);
    if (note !== undefined) this.#play(pointer, note);
  }

  /** A held pointer moved over `note` (undefined off the keys): entering another key is a glissando step. */
  move(pointer: number, note: number | undefined): void {
    if (!this.#pointers.has(pointer) || this.#pointers.get(pointer) === note) return;
    this.#release(pointer);
    if (note !== undefined) this.#play(pointer, note);
  }

  /** A pointer lifted, was cancelled or lost its capture. */
  up(pointer: number): void {
    this.#release(pointer);
    this.#pointers.delete(pointer);
  }

  /** Every pointer let go at once: the piano goes away. */
  releaseAll(): void {
    for (const pointer of [...this.#pointers.keys()]) this.up(pointer);
  }

  #play(pointer: number, note: number): void {
    this.#pointers.set(pointer, note);
    this.#sound.noteOn(note);
    this.#changed(this.sounding);
  }

  #release(pointer: number): void {
    const note = this.#pointers.get(pointer);
    if (note === undefined) return;
    this.#pointers.set(pointer, undefined);
    if (!this.sounding.has(note)) this.#sound.noteOff(note);
    this.#changed(this.sounding);
  }
}
