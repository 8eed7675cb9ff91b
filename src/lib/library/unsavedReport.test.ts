// What the page tells the desktop host a close would lose, as the table and the drafts change.
import { beforeAll, describe, expect, it } from 'vitest';
import { TableDocument, type Frame } from '../document/tableDoc';
import { dspReady } from '../dsp/dsp';
import { DraftStore } from './drafts.svelte';
import { reportUnsavedWork, type UnsavedReport } from './unsavedReport';

beforeAll(() => dspReady());

const ramp = (count: number): Frame[] => Array.from({ length: count }, (_, i) => new Float32Array(4).fill(i));

function setUp() {
  const doc = new TableDocument();
  const drafts = new DraftStore(doc);
  doc.beforeReplace = drafts.stash;
  doc.load('Untitled', ramp(4));
  doc.fresh = true;
  const sent: UnsavedReport[] = [];
  const stop = reportUnsavedWork((r) => sent.push(r), doc, drafts);
  // Each step's reports since the last step.
  const step = (act: () => void) => {
    const from = sent.length;
    act();
    return sent.slice(from);
  };
  return { doc, drafts, sent, stop, step };
}

describe('the reports of unsaved work', () => {
  it('reports once at the start and once on each change: a stroke, a save, a new table, a draft discarded', () => {
    const { doc, drafts, sent, step } = setUp();
    expect(sent).toEqual([{ count: 0, name: '' }]);
    const stroke = () => doc.setFrame(1, new Float32Array(4).fill(9));
    doc.name = '  Pad ';
    expect(step(stroke)).toEqual([{ count: 1, name: 'Pad' }]);
    expect(step(() => doc.markSaved({ rootId: 'r', path: '/lib/Pad.wav' }))).toEqual([{ count: 0, name: '' }]);
    expect(step(stroke)).toEqual([{ count: 1, name: 'Pad' }]);
    // The edited table becomes a draft; the new one, never saved, counts as well.
    expect(step(() => doc.load('Growl', ramp(2)))).toEqual([{ count: 2, name: '' }]);
    expect(step(() => drafts.discard(drafts.list[0].id))).toEqual([{ count: 1, name: 'Growl' }]);
    expect(step(() => (doc.name = ''))).toEqual([{ count: 1, name: '' }]);
  });

  it('counts a gesture from its first live change, leaving the step to the release; a gesture that changed nothing or a preview not at all', () => {
    const { doc, sent, step } = setUp();
    const live = (v: number) => doc.setFramesLive([[1, new Float32Array(4).fill(v)]]);
    doc.begin();
    expect(step(() => live(9))).toEqual([{ count: 1, name: 'Untitled' }]);
    expect(step(() => live(8))).toEqual([]);
    expect([doc.dirty, doc.canUndo]).toEqual([false, false]);
    expect(step(() => doc.end())).toEqual([]);
    expect([doc.dirty, doc.canUndo]).toEqual([true, true]);
    doc.markSaved({ rootId: 'r', path: '/lib/Untitled.wav' });
    expect(sent.at(-1)).toEqual({ count: 0, name: '' });
    // Put back before its end (a long-press): unsaved while it ran, nothing once discarded.
    const saved = doc.frames;
    doc.begin();
    expect(step(() => live(7))).toEqual([{ count: 1, name: 'Untitled' }]);
    expect(step(() => doc.setFramesLive([[1, saved[1]]]))).toEqual([]);
    expect(step(() => doc.discard())).toEqual([{ count: 0, name: '' }]);
    // Begun and released where it started; and a preview without `begin`, which its owner puts back itself.
    expect(step(() => (doc.begin(), doc.discard()))).toEqual([]);
    expect(step(() => live(6))).toEqual([]);
  });

  it('reports each new edit of a table already unsaved, a gesture once from its first change, and nothing else', () => {
    const { doc, step } = setUp();
    const again = [{ count: 1, name: 'Untitled' }];
    expect(step(() => doc.setFrame(1, new Float32Array(4).fill(9)))).toEqual(again);
    const edits: [string, () => void, UnsavedReport[]][] = [
      ['another stroke', () => doc.setFrame(2, new Float32Array(4).fill(5)), again],
      ['an undo', () => doc.undo(), again],
      ['a gesture’s first live change', () => (doc.begin(), doc.setFramesLive([[1, new Float32Array(4).fill(3)]])), again],
      ['its next move', () => doc.setFramesLive([[1, new Float32Array(4).fill(2)]]), []],
      ['its release', () => doc.end(), []],
      ['another frame chosen', () => doc.select(0), []],
    ];
    for (const [what, act, expected] of edits) expect(step(act), what).toEqual(expected);
  });

  it('sends a long name cut between characters, and nothing once stopped', () => {
    const { doc, sent, stop, step } = setUp();
    const long = '🎹'.repeat(300);
    expect(step(() => doc.load(long, ramp(2)))).toEqual([{ count: 1, name: '🎹'.repeat(256) }]);
    stop();
    const before = sent.length;
    doc.load('Other', ramp(3));
    expect(sent.length).toBe(before);
  });
});
