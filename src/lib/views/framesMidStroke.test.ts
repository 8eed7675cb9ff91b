// The views' caches kept by frame identity, after a stroke wrote again the memory of frames an observer read
// mid-stroke: what is read from those frame objects afterwards is worked out from the samples they hold now.
import { describe, expect, it } from 'vitest';
import { GestureFramePool } from '../document/gestureFramePool';
import { TableDocument, type TableState } from '../document/tableDoc';
import { peakOfFrame, tablePeak } from './framePeaks';
import { gridLayer } from './gridLayer';
import { keepLayerParts } from './layerParts';

const n = 8;
/** The frames the stroke writes: the second layer of a volume of two layers of four. */
const stroked = [4, 5, 6, 7];

/**
 * A stroke over the second layer whose every move writes its frames with one value, and a passing observer that
 * reads the table at the stroke's first move. By the third move the first move's memory is written again.
 */
function strokeWithObserver<R>(read: (state: TableState) => R) {
  const doc = new TableDocument();
  doc.load(
    'Test',
    Array.from({ length: 8 }, () => new Float32Array(n).fill(0.5)),
    undefined,
    1,
    2,
  );
  doc.select(5);
  let moves = 0;
  let seen: { state: TableState; read: R } | undefined;
  doc.passing.subscribe((state) => {
    if (moves === 1 && !seen) seen = { state, read: read(state) };
  });
  const pool = new GestureFramePool(doc);
  doc.begin();
  const move = (value: number) => {
    moves++;
    const room = pool.room(stroked.length * n);
    doc.setFramesLive(stroked.map((i, k) => [i, room.subarray(k * n, (k + 1) * n).fill(value)] as const));
    pool.handed();
  };
  move(2);
  move(3);
  move(5);
  if (!seen) throw new Error('the observer read nothing mid-stroke');
  return { doc, seen };
}

/** A view's value worked out once per list it is given, as a view derives its scale from its `frames` prop. */
function viewOf() {
  const peaks = new WeakMap<readonly Float32Array[], number>();
  return (frames: readonly Float32Array[]) => {
    let peak = peaks.get(frames);
    if (peak === undefined) peaks.set(frames, (peak = tablePeak(frames)));
    return peak;
  };
}

describe('a peak read after a stroke wrote again the frames an observer read mid-stroke', () => {
  const view = viewOf();
  it.each<[string, (state: TableState) => () => number]>([
    [
      'one frame’s peak',
      (state) => {
        const frame = state.frames[5];
        peakOfFrame(frame);
        return () => peakOfFrame(frame);
      },
    ],
    [
      'the table’s peak',
      (state) => {
        tablePeak(state.frames);
        return () => tablePeak(state.frames);
      },
    ],
    [
      'a view’s, through the layer’s slice',
      (state) => {
        view(gridLayer(state).frames);
        return () => view(gridLayer(state).frames);
      },
    ],
    [
      'a view’s, through the layer kept across notices',
      (state) => {
        const layer = keepLayerParts(undefined, gridLayer(state));
        view(layer.frames);
        return () => view(keepLayerParts(layer, gridLayer(state)).frames);
      },
    ],
  ])('%s', (_name, read) => {
    const { seen } = strokeWithObserver(read);
    // The fixture holds the fault: the frame objects read at the first move now hold the third move's samples.
    expect(seen.state.frames[5][0]).toBe(5);
    expect(seen.read()).toBe(5);
  });
});

describe('frames the stroke left alone', () => {
  it('keep their peaks and the current list its slice, across the memory written again', () => {
    const { doc } = strokeWithObserver(() => undefined);
    const state = doc.state;
    const slice = gridLayer(state).frames;
    const peak = tablePeak(slice);
    doc.select(6);
    expect(gridLayer(doc.state).frames).toBe(slice);
    expect(tablePeak(slice)).toBe(peak);
    expect(peak).toBe(5);
  });
});
