// The drafts of a run: which tables need one, what the stash keeps as the table is replaced, and names.
import { beforeAll, describe, expect, it } from 'vitest';
import { TableDocument, type Frame } from '../document/tableDoc';
import { dspReady } from '../dsp/dsp';
import { DraftStore, needsDraft } from './drafts.svelte';

beforeAll(() => dspReady());

/** Frames tagged by a constant value, so a draft's frames show which table it captured. */
const level = (v: number, n = 4): Frame => new Float32Array(n).fill(v);
const ramp = (count: number, n = 4) => Array.from({ length: count }, (_, i) => level(i, n));

const fileA = { rootId: 'r', path: '/lib/A.wav' };
const fileB = { rootId: 'r', path: '/lib/B.wav' };

function setUp() {
  const doc = new TableDocument();
  const drafts = new DraftStore(doc);
  doc.beforeReplace = drafts.stash;
  /** The start table as the workspace loads it: untouched and fresh. */
  const start = () => {
    doc.load('Untitled', ramp(4));
    doc.name = drafts.freeName('Untitled');
    doc.fresh = true;
  };
  const names = () => drafts.list.map((d) => d.state.name);
  return { doc, drafts, start, names };
}

describe('needsDraft', () => {
  it.each([
    { name: 'the empty document', frames: 0, dirty: false, origin: false, fresh: false, live: false, needs: false },
    { name: 'an empty changed document', frames: 0, dirty: true, origin: false, fresh: false, live: false, needs: false },
    { name: 'the start table', frames: 4, dirty: false, origin: false, fresh: true, live: false, needs: false },
    { name: 'the start table, edited', frames: 4, dirty: true, origin: false, fresh: false, live: false, needs: true },
    { name: 'a table never saved', frames: 4, dirty: false, origin: false, fresh: false, live: false, needs: true },
    { name: 'a never-saved table with edits', frames: 4, dirty: true, origin: false, fresh: false, live: false, needs: true },
    { name: 'a saved table', frames: 4, dirty: false, origin: true, fresh: false, live: false, needs: false },
    { name: 'a saved table with edits', frames: 4, dirty: true, origin: true, fresh: false, live: false, needs: true },
    // A stroke still held: changed, though not yet `dirty`.
    { name: 'the start table in a stroke', frames: 4, dirty: false, origin: false, fresh: true, live: true, needs: true },
    { name: 'a saved table in a stroke', frames: 4, dirty: false, origin: true, fresh: false, live: true, needs: true },
  ])('$name: $needs', ({ frames, dirty, origin, fresh, live, needs }) => {
    const doc = { frameCount: frames, dirty, liveChanged: live, origin: origin ? fileA : undefined, fresh };
    expect(needsDraft(doc)).toBe(needs);
  });
});

describe('DraftStore', () => {
  it('never stashes the start table or a saved file without edits, and stashes an imported table without edits', () => {
    const { doc, drafts, start, names } = setUp();
    start();
    doc.load('Opened', ramp(2));
    expect(drafts.list).toEqual([]);
    doc.markSaved(fileA);
    doc.load('Imported', ramp(3));
    expect(drafts.list).toEqual([]);
    doc.load('Next', ramp(3));
    expect(names()).toEqual(['Imported']);
    expect(drafts.unsaved.map((d) => d.id)).toEqual([1]);
  });

  it('keeps two never-saved tables apart, but only the newest draft of one file', () => {
    const { doc, drafts, names } = setUp();
    doc.load('One', ramp(2));
    doc.load('Two', ramp(2));
    doc.load('Three', ramp(2));
    expect(names()).toEqual(['One', 'Two']);

    const editFileA = (value: number) => {
      doc.load('A', ramp(3));
      doc.markSaved(fileA);
      doc.setFrame(0, level(value));
    };
    editFileA(7);
    editFileA(8);
    doc.load('B', ramp(2));
    expect(names()).toEqual(['One', 'Two', 'Three', 'A']);
    expect(drafts.forFile(fileA)!.state.frames[0][0]).toBe(8);

    // Reopened, edited and replaced again: still one draft of the file, with the latest edits.
    drafts.restore(drafts.forFile(fileA)!.id);
    doc.toggleKey(2);
    doc.load('C', ramp(2));
    expect(drafts.list.filter((d) => d.state.origin).map((d) => [d.state.name, d.state.keys])).toEqual([['A', [false, false, true]]]);
    expect(drafts.unsaved.map((d) => d.state.name)).toEqual(['One', 'Two', 'Three', 'B']);
    expect(drafts.list.map((d) => d.id)).toEqual([1, 2, 3, 6, 7]);
  });

  it('restores a draft with its history and keeps the table it replaces, so two unsaved tables swap', () => {
    const { doc, drafts, names } = setUp();
    doc.load('One', ramp(2));
    doc.setFrame(1, level(5));
    doc.load('Two', ramp(3));
    const one = drafts.list[0];
    drafts.restore(one.id);
    expect([doc.name, doc.frames[1][0], doc.canUndo, doc.dirty]).toEqual(['One', 5, true, true]);
    doc.undo();
    expect(doc.frames[1][0]).toBe(1);
    expect(names()).toEqual(['Two']);

    drafts.restore(drafts.list[0].id);
    expect(doc.name).toBe('Two');
    expect(names()).toEqual(['One']);
    expect(drafts.list[0].state.frames[1][0]).toBe(1);
  });

  it('puts a draft back where it was when the document refuses it', () => {
    const { doc, drafts } = setUp();
    doc.load('One', ramp(2));
    doc.load('Two', ramp(2));
    doc.load('Three', ramp(2));
    const [first, second] = drafts.list;
    const broken = { ...first, state: { ...first.state, rows: 3 } };
    drafts.list = [broken, second];
    expect(() => drafts.restore(first.id)).toThrow("2 frames don't fill 3 rows × 1 layers");
    expect(drafts.list).toEqual([broken, second]);
    expect(doc.name).toBe('Three');
  });

  it('relinks the drafts of a renamed file and finds them there, and discards', () => {
    const { doc, drafts } = setUp();
    doc.load('A', ramp(2));
    doc.markSaved(fileA);
    doc.setFrame(0, level(2));
    doc.load('Unsaved', ramp(2));
    doc.load('B', ramp(2));
    const moved = { rootId: 'r', path: '/lib/Pad 2.wav' };
    drafts.relink(fileA, moved);
    expect(drafts.forFile(fileA)).toBeUndefined();
    expect(drafts.forFile(moved)!.state).toMatchObject({ name: 'Pad 2', origin: moved });
    expect(drafts.forFile(fileB)).toBeUndefined();
    drafts.discard(drafts.forFile(moved)!.id);
    expect(drafts.list.map((d) => d.state.name)).toEqual(['Unsaved']);
  });

  it.each([
    { drafts: [], name: 'Untitled' },
    { drafts: ['Bass'], name: 'Untitled' },
    { drafts: [' Untitled '], name: 'Untitled 2' },
    { drafts: ['Untitled', 'Untitled 2'], name: 'Untitled 3' },
    { drafts: ['Untitled', 'Untitled 3'], name: 'Untitled 2' },
  ])('with drafts $drafts the next start table is $name', ({ drafts: existing, name }) => {
    const { doc, drafts, start } = setUp();
    for (const n of existing) doc.load(n, ramp(1));
    start();
    expect(drafts.list.map((d) => d.state.name.trim())).toEqual(existing.map((n) => n.trim()));
    expect(doc.name).toBe(name);
  });
});
