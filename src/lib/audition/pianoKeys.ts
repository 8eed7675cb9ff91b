// The on-screen piano's 25 keys: which are black, where each lies, and which key a point falls on.
import { noteName } from './audio';
import { octaveC } from './octave';

export const pianoKeyCount = 25;
export const whiteKeyCount = 15;
/** A black key's width as a share of a white key's, and its height as a share of the piano's. */
export const blackKeyWidth = 0.6;
export const blackKeyHeight = 0.58;
/** A black key's left edge lies this far (in white-key widths) left of the white key after it. */
const blackKeyOffset = 0.3;

const blackSteps = new Set([1, 3, 6, 8, 10]);

export const isBlackNote = (note: number): boolean => blackSteps.has(((note % 12) + 12) % 12);

export interface PianoKey {
  note: number;
  black: boolean;
  /** Left edge and width, in white-key widths from the piano's left edge. */
  left: number;
  width: number;
  /** "C3" and the like on the three C keys; the key's note name for everything else that names it. */
  name: string;
  /** Whether the name is drawn on the key (the C keys only). */
  labelled: boolean;
}

/** The keys from the C of `octave` up two octaves, white ones first so black ones are drawn over them. */
export function pianoKeys(octave: number): PianoKey[] {
  const low = octaveC(octave);
  const white: PianoKey[] = [];
  const black: PianoKey[] = [];
  let whitesBefore = 0;
  for (let note = low; note < low + pianoKeyCount; note++) {
    const name = noteName(note);
    if (isBlackNote(note)) {
      black.push({ note, black: true, left: whitesBefore - blackKeyOffset, width: blackKeyWidth, name, labelled: false });
    } else {
      white.push({ note, black: false, left: whitesBefore, width: 1, name, labelled: note % 12 === 0 });
      whitesBefore++;
    }
  }
  return [...white, ...black];
}

/**
 * The key under a point given as shares of the piano's width and height (0..1 each), or undefined off the
 * keys. Black keys lie on top, so they are tried first.
 */
export function keyAt(keys: readonly PianoKey[], u: number, v: number): PianoKey | undefined {
  if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) return undefined;
  const x = u * whiteKeyCount;
  const hit = (k: PianoKey) => x >= k.left && x < k.left + k.width;
  if (v < blackKeyHeight) {
    const black = keys.find((k) => k.black && hit(k));
    if (black) return black;
  }
  return keys.find((k) => !k.black && hit(k));
}
