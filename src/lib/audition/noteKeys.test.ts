import { describe, expect, it } from 'vitest';
import { HeldNoteKeys, noteOfKey } from './noteKeys';

describe('note keys', () => {
  it.each([
    { key: 'z', octave: 3, note: 48 },
    { key: 'Z', octave: 3, note: 48 },
    { key: 's', octave: 3, note: 49 },
    { key: 'm', octave: 3, note: 59 },
    { key: ',', octave: 3, note: 60 },
    { key: 'z', octave: 0, note: 12 },
    { key: ',', octave: 7, note: 108 },
    { key: 'a', octave: 3, note: undefined },
    { key: '=', octave: 3, note: undefined },
  ])('“$key” at octave $octave plays $note', ({ key, octave, note }) => {
    expect(noteOfKey(key, octave)).toBe(note);
  });

  it('a release ends the note its press started, whatever the octave meanwhile', () => {
    const keys = new HeldNoteKeys();
    expect(keys.press('KeyZ', 'z', 3)).toBe(48);
    expect(keys.press('KeyZ', 'z', 4)).toBeUndefined(); // still held: no second start
    expect(keys.release('KeyZ')).toBe(48);
    expect(keys.release('KeyZ')).toBeUndefined();
  });

  it('a key that started nothing releases nothing', () => {
    const keys = new HeldNoteKeys();
    expect(keys.press('KeyA', 'a', 3)).toBeUndefined();
    expect(keys.release('KeyA')).toBeUndefined();
  });

  it('a note two keys sound ends with the last of them', () => {
    const keys = new HeldNoteKeys();
    expect(keys.press('Comma', ',', 3)).toBe(60);
    expect(keys.press('KeyZ', 'z', 4)).toBe(60);
    expect(keys.release('Comma')).toBeUndefined();
    expect(keys.release('KeyZ')).toBe(60);
  });

  it('losing the focus lets every held key go once', () => {
    const keys = new HeldNoteKeys();
    keys.press('KeyZ', 'z', 3);
    keys.press('KeyX', 'x', 3);
    expect(keys.releaseAll()).toEqual([48, 50]);
    expect(keys.releaseAll()).toEqual([]);
    expect(keys.release('KeyZ')).toBeUndefined();
  });
});
