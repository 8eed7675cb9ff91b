// Which parts of the views' layer survive a notice: the frames across a selection change, the selection across an edit.
import { describe, expect, it } from 'vitest';
import { TableDocument } from '../document/tableDoc';
import { gridLayer } from './gridLayer';
import { keepLayerParts } from './layerParts';

function table(count: number, rows = 1, layers = 1) {
  const doc = new TableDocument();
  doc.load(
    'Test',
    Array.from({ length: count }, (_, i) => new Float32Array(8).fill(i)),
    undefined,
    rows,
    layers,
  );
  let shown = keepLayerParts(undefined, gridLayer(doc.state));
  const follow = () => (shown = keepLayerParts(shown, gridLayer(doc.state)));
  return { doc, shown: () => shown, follow };
}

describe('the views’ layer across notices', () => {
  it.each([
    ['a selection change', (doc: TableDocument) => doc.select(3)],
    ['a range selected', (doc: TableDocument) => doc.selectWith(5, { shiftKey: true })],
    ['a rename', (doc: TableDocument) => (doc.name = 'Other')],
    ['a keyframe', (doc: TableDocument) => doc.toggleKey(2)],
  ])('%s keeps the frames list the views were given', (_name, change) => {
    const { doc, shown, follow } = table(8);
    const frames = shown().frames;
    change(doc);
    follow();
    expect(shown().frames).toBe(frames);
  });

  it('an edit gives the new frames and keeps the selection', () => {
    const { doc, shown, follow } = table(8);
    doc.selectAll();
    follow();
    const { frames, multi, keys } = shown();
    doc.setFrame(4, new Float32Array(8).fill(-1));
    follow();
    expect(shown().frames).not.toBe(frames);
    expect(shown().frames[4][0]).toBe(-1);
    expect(shown().multi).toBe(multi);
    expect(shown().keys).toBe(keys);
  });

  it.each([
    ['in a row', 1, 1, 3, 3],
    ['within a layer of a volume', 2, 2, 6, 2],
  ])('a change of the current frame alone, %s, gives the new current frame with the same lists', (_name, rows, layers, to, local) => {
    const { doc, shown, follow } = table(8, rows, layers);
    doc.select(4);
    follow();
    const before = shown();
    doc.select(to);
    follow();
    expect(shown().selected).toBe(local);
    expect(shown().frames).toBe(before.frames);
    expect(shown().keys).toBe(before.keys);
    expect(shown().multi).toBe(before.multi);
  });

  it('a notice that changes nothing the views take keeps the layer itself', () => {
    const { doc, shown, follow } = table(8);
    const before = shown();
    doc.markSaved({ rootId: 'library', path: 'Test.wav' });
    follow();
    expect(shown()).toBe(before);
  });

  it('another layer of a volume gives that layer’s frames', () => {
    const { doc, shown, follow } = table(8, 2, 2);
    const first = shown().frames;
    doc.select(5);
    follow();
    expect(shown().frames).not.toBe(first);
    expect(shown().frames.map((f) => f[0])).toEqual([4, 5, 6, 7]);
    expect(shown().selected).toBe(1);
  });
});
