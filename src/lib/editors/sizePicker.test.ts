// The size picker's texts and its visits against the real document: one undo step per visit, Cancel, the queue,
// failures, and picks that must not take back the user's own steps.
import { beforeAll, describe, expect, it } from 'vitest';
import { dspReady } from '../dsp/dsp';
import { TableDocument, type Frame } from '../document/tableDoc';
import {
  resizeNote,
  rowCounts,
  shapeText,
  sizeSummary,
  SizePickerVisits,
  volumeWarning,
  type OpeningSize,
  type PickerTable,
  type TableSize,
} from './sizePicker';

beforeAll(() => dspReady());

const level = (v: number, n = 8): Frame => new Float32Array(n).fill(v);
const shape = (doc: PickerTable) => [doc.cols, doc.rows, doc.layers];
const table = (cols: number, rows = 1, layers = 1): PickerTable => ({
  cols,
  rows,
  layers,
  frameCount: cols * rows * layers,
  is2D: rows > 1 || layers > 1,
  is3D: layers > 1,
});
const opening = (cols: number, rows = 1, layers = 1, keyed = false): OpeningSize => ({
  cols,
  rows,
  layers,
  is2D: rows > 1 || layers > 1,
  keyed,
});

describe('texts', () => {
  it.each([
    [[4, 4, 2], '4 × 4 × 2'],
    [[8, 8, 1], '8 × 8'],
    [[64, 1, 1], '64 frames'],
    [[1, 2, 1], '1 × 2'],
  ] as const)('shapeText of %j is %s', (size, text) => {
    expect(shapeText(size)).toBe(text);
  });

  it('offers the opening and current counts among the fixed ones, once each and in order', () => {
    expect(rowCounts(100, 64)).toEqual([2, 4, 8, 16, 32, 64, 100, 128, 256, 512, 1024]);
    expect(rowCounts(3000, 3000)).toEqual([2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 3000]);
  });

  it.each([
    [table(4, 4, 2), '4 × 4 × 2 volume · 32'],
    [table(8, 8), '8 × 8 grid · 64 frames'],
    [table(64), '1 row · 64 frames'],
  ])('summarises %j', (doc, text) => {
    expect(sizeSummary(doc)).toBe(text);
  });

  it.each<[string, PickerTable, OpeningSize, boolean, string]>([
    ['unchanged', table(8, 8), opening(8, 8), true, 'Pick a size; the table changes right away.'],
    ['a grid joined into a row', table(64), opening(8, 8), true, 'Rows and layers joined end to end. Nothing recalculated.'],
    ['a row rewrapped', table(8, 8), opening(64), true, 'Frames rewrapped in order. Nothing recalculated.'],
    ['keyframes spread', table(16, 8), opening(64, 1, 1, true), true, 'Keyframes spread over 128 and the gaps morphed (spectral).'],
    ['frames spread', table(32), opening(8, 8), false, 'Frames spread over 32 and the gaps morphed (crossfade).'],
    ['a grid resized', table(4, 4), opening(8, 8), true, 'Each layer resized as a grid (spectral).'],
    ['layers added', table(8, 8, 4), opening(8, 8, 2), false, 'New layers morphed between the old (crossfade).'],
    [
      'a volume resized and resampled',
      table(4, 4, 2),
      opening(8, 8, 4),
      true,
      'Each layer resized as a grid, then layers resampled (spectral).',
    ],
  ])('resizeNote: %s', (_, doc, open, spectral, text) => {
    expect(resizeNote(doc, open, spectral)).toBe(text);
  });

  it('warns of volumes past 1024 frames only', () => {
    expect(volumeWarning(table(16, 16, 16))).toBe('Veldrin plays volumes of up to 1024 frames; this one has 4096.');
    expect(volumeWarning(table(16, 16, 4))).toBeUndefined();
    expect(volumeWarning(table(2048))).toBeUndefined();
  });
});

describe('a visit', () => {
  function setup(cols: number, rows = 1, keyed: number[] = []) {
    const doc = new TableDocument();
    const n = cols * rows;
    doc.load(
      'Test',
      Array.from({ length: n }, (_, i) => level(i)),
      Array.from({ length: n }, (_, i) => keyed.includes(i)),
      rows,
    );
    const labels: string[] = [];
    const notes: string[] = [];
    const visits = new SizePickerVisits(doc, async (label, fn) => {
      labels.push(label);
      return fn();
    });
    visits.open();
    const pick = (size: TableSize | (() => TableSize)) =>
      visits.request(
        typeof size === 'function' ? size : () => size,
        () => true,
        (t) => notes.push(t),
      );
    const cancel = () => visits.cancel((t) => notes.push(t));
    const depth = () => [doc.capture().undo.length, doc.capture().redo.length];
    return { doc, visits, labels, notes, pick, cancel, depth };
  }

  it('leaves one step however many sizes are tried, and none when the last is the opening size', async () => {
    const { doc, pick, depth, labels } = setup(8, 8);
    await pick([4, 4, 1]);
    await pick([6, 4, 1]);
    expect(shape(doc)).toEqual([6, 4, 1]);
    expect(depth()).toEqual([1, 0]);
    await pick([8, 8, 1]);
    expect(shape(doc)).toEqual([8, 8, 1]);
    expect(depth()).toEqual([0, 1]);
    expect(labels).toEqual(['Resizing to 4 × 4…', 'Resizing to 6 × 4…']);
  });

  it('Cancel puts the opening size back and leaves the pick on the redo stack', async () => {
    const { doc, pick, cancel, depth } = setup(8, 8);
    await pick([4, 4, 1]);
    await cancel();
    expect(shape(doc)).toEqual([8, 8, 1]);
    expect(depth()).toEqual([0, 1]);
  });

  it('reads each size when its job starts, and builds the new pick from the opening table', async () => {
    const { doc, pick, depth } = setup(8, 8);
    const opened = doc.frames;
    const first = pick([4, 4, 1]);
    // Queued behind the first pick: the rows it keeps are the pending pick's, read once that pick is done.
    const second = pick(() => [6, doc.rows, 1]);
    await Promise.all([first, second]);
    expect(shape(doc)).toEqual([6, 4, 1]);
    expect(depth()).toEqual([1, 0]);
    doc.undo();
    expect(doc.frames).toBe(opened);
  });

  it('keeps an earlier pick in the history when the table was changed by other means in between', async () => {
    const { doc, pick, depth } = setup(8, 8);
    await pick([4, 4, 1]);
    doc.setFrame(0, level(9));
    await pick([2, 2, 1]);
    expect(shape(doc)).toEqual([2, 2, 1]);
    expect(depth()).toEqual([3, 0]);
  });

  it('notifies a failed resize with the document’s text, leaves the previous pick undone and goes on', async () => {
    const { doc, pick, notes, depth } = setup(8, 8);
    await pick([4, 4, 1]);
    const failing = pick([0, 2, 1]);
    const next = pick([2, 2, 1]);
    await Promise.all([failing, next]);
    expect(notes).toEqual(['A table needs at least one frame.']);
    expect(shape(doc)).toEqual([2, 2, 1]);
    expect(depth()).toEqual([1, 0]);
  });

  it('a later visit never takes back an earlier visit’s pick', async () => {
    const { doc, visits, pick, cancel, depth } = setup(8, 8);
    await pick([4, 4, 1]);
    visits.open();
    await cancel();
    expect(shape(doc)).toEqual([4, 4, 1]);
    expect(depth()).toEqual([1, 0]);
  });

  it('does not take back the user’s drawing after the user undid a reshaping pick', async () => {
    const { doc, pick } = setup(64);
    const drawn = level(42);
    doc.setFrame(5, drawn);
    // Draw, pick 8 × 8 (a reshape keeps the very frames list), undo it, then pick 4 × 16.
    await pick([8, 8, 1]);
    doc.undo();
    await pick([4, 16, 1]);
    expect(shape(doc)).toEqual([4, 16, 1]);
    expect(doc.frames[5]).toBe(drawn);
    doc.undo();
    expect(shape(doc)).toEqual([64, 1, 1]);
    expect(doc.frames[5]).toBe(drawn);
  });

  it('Cancel after a key toggle keeps the key', async () => {
    const { doc, pick, cancel } = setup(64);
    await pick([8, 8, 1]);
    doc.toggleKey(3);
    await cancel();
    expect(doc.keys[3]).toBe(true);
    expect(shape(doc)).toEqual([8, 8, 1]);
  });

  it('makes a grid of a keyed row by spreading the keyframes', async () => {
    const { doc, pick, visits } = setup(64, 1, [0, 63]);
    await pick([16, 8, 1]);
    expect(doc.frameCount).toBe(128);
    expect(resizeNote(doc, visits.openingSize, true)).toBe('Keyframes spread over 128 and the gaps morphed (spectral).');
  });
});
