// The drafts of a run: which tables hold unsaved work, and what the stash keeps as loads replace the table.
import { beforeAll, describe, expect, it } from 'vitest';
import { TableDocument, type Frame } from '../document/tableDoc';
import { dspReady } from '../dsp/dsp';
import { createStash, holdsUnsavedWork, type Draft } from './drafts';

beforeAll(() => dspReady());

/** Frames tagged by a constant value, so a draft's frames show which table it captured. */
const level = (v: number, n = 4): Frame => new Float32Array(n).fill(v);
const ramp = (count: number, n = 4) => Array.from({ length: count }, (_, i) => level(i, n));

describe('drafts', () => {
  it.each([
    { name: 'the empty document', frames: 0, dirty: false, origin: false, fresh: false, unsaved: false },
    { name: 'the start table', frames: 4, dirty: false, origin: false, fresh: true, unsaved: false },
    { name: 'a table never saved', frames: 4, dirty: false, origin: false, fresh: false, unsaved: true },
    { name: 'a saved table', frames: 4, dirty: false, origin: true, fresh: false, unsaved: false },
    { name: 'a changed saved table', frames: 4, dirty: true, origin: true, fresh: false, unsaved: true },
    { name: 'an empty changed table', frames: 0, dirty: true, origin: false, fresh: false, unsaved: false },
  ])('$name holds unsaved work: $unsaved', ({ frames, dirty, origin, fresh, unsaved }) => {
    const doc = { frameCount: frames, dirty, origin: origin ? { rootId: 'r', path: '/p' } : undefined, fresh };
    expect(holdsUnsavedWork(doc)).toBe(unsaved);
  });

  it('stashes what a load replaces, keeping one draft per library file', () => {
    const doc = new TableDocument();
    let drafts: Draft[] = [];
    doc.beforeReplace = createStash(doc, { get: () => drafts, set: (list) => (drafts = list) });
    doc.load('Untitled', ramp(4));
    doc.fresh = true;
    doc.load('Opened', ramp(2));
    expect(drafts).toEqual([]);

    doc.markSaved({ rootId: 'r', path: '/a.wav' });
    doc.setFrame(0, level(8));
    doc.load('Imported', ramp(3));
    doc.load('Imported again', ramp(3));
    doc.markSaved({ rootId: 'r', path: '/a.wav' });
    doc.toggleKey(1);
    doc.load('Last', ramp(5));
    expect(drafts.map((d) => [d.id, d.snapshot.name])).toEqual([
      [2, 'Imported'],
      [3, 'Imported again'],
    ]);
    expect(drafts[1].snapshot.keys).toEqual([false, true, false]);
  });
});
