import { describe, expect, it } from 'vitest';
import { octaveC, steppedOctave, transportMoveTo } from './octave';

describe('octaves', () => {
  it.each([
    { octave: 0, step: -1 as const, next: 0 },
    { octave: 3, step: -1 as const, next: 2 },
    { octave: 3, step: 1 as const, next: 4 },
    { octave: 7, step: 1 as const, next: 7 },
  ])('octave $octave stepped by $step is $next', ({ octave, step, next }) => {
    expect(steppedOctave(octave, step)).toBe(next);
  });

  it('octave 3 starts at C3, note 48', () => {
    expect(octaveC(3)).toBe(48);
  });

  it.each([
    { what: 'transport off', transport: false, note: null, octave: 4, to: undefined },
    { what: 'octave up moves the transport', transport: true, note: 48, octave: 4, to: 60 },
    { what: 'already on the new C', transport: true, note: 60, octave: 4, to: undefined },
    // A key held on C4 while the transport plays C3 must not keep the transport in octave 3.
    { what: 'the transport note is compared, not the newest key', transport: true, note: 48, octave: 4, to: 60 },
  ])('$what', ({ transport, note, octave, to }) => {
    expect(transportMoveTo(transport, note, octave)).toBe(to);
  });
});
