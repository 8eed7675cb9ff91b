import { describe, expect, it } from 'vitest';
import { PianoFingers } from './pianoFingers';

function piano() {
  const heard: string[] = [];
  let lit: number[] = [];
  const fingers = new PianoFingers(
    { noteOn: (n) => heard.push(`on ${n}`), noteOff: (n) => heard.push(`off ${n}`) },
    (s) => (lit = [...s].sort((a, b) => a - b)),
  );
  return { fingers, heard, lit: () => lit };
}

describe('piano fingers', () => {
  it('two fingers on one key: lifting one keeps the note, lifting both ends it', () => {
    const { fingers, heard, lit } = piano();
    fingers.down(1, 60);
    fingers.down(2, 60);
    fingers.up(1);
    expect(heard).toEqual(['on 60', 'on 60']);
    expect(lit()).toEqual([60]);
    fingers.up(2);
    expect(heard).toEqual(['on 60', 'on 60', 'off 60']);
    expect(lit()).toEqual([]);
  });

  it('two fingers on two keys: each lift ends its own note', () => {
    const { fingers, heard } = piano();
    fingers.down(1, 48);
    fingers.down(2, 52);
    fingers.up(1);
    expect(heard).toEqual(['on 48', 'on 52', 'off 48']);
  });

  it('a glide from C to E plays C, D and E in turn, each ending the one before', () => {
    const { fingers, heard } = piano();
    fingers.down(1, 48);
    for (const note of [48, 50, 50, 52]) fingers.move(1, note);
    fingers.up(1);
    expect(heard).toEqual(['on 48', 'off 48', 'on 50', 'off 50', 'on 52', 'off 52']);
  });

  it('off the keys a held pointer is silent until it reaches a key again', () => {
    const { fingers, heard } = piano();
    fingers.down(1, 48);
    fingers.move(1, undefined);
    fingers.move(1, 50);
    fingers.move(7, 50); // never pressed on the piano
    fingers.up(1);
    expect(heard).toEqual(['on 48', 'off 48', 'on 50', 'off 50']);
  });

  it('the piano going away ends every note its pointers sound', () => {
    const { fingers, heard, lit } = piano();
    fingers.down(1, 48);
    fingers.down(2, 55);
    fingers.releaseAll();
    expect(heard).toEqual(['on 48', 'on 55', 'off 48', 'off 55']);
    expect(lit()).toEqual([]);
    expect(fingers.holds(1)).toBe(false);
  });
});
