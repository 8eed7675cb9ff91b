// The frames the document hands out never change, whoever keeps them: the strokes that use their memory again
// (pencil, line, Shift line, the harmonics drag) leave alone every list an observer that may keep it was given and
// every snapshot, while an observer that says it keeps nothing lets the memory come back.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { TableDocument, type Frame } from '../document/tableDoc';
import { dspReady } from '../dsp/dsp';
import { FrameGestures, type PointerAt } from './frameGestures';
import { HarmonicsDrag } from './harmonicsDrag';
import { resetZoom } from './zoomWindow.svelte';

const n = 64;
/** The pointer at cycle position x and value v in the frame editor's 178 × 228 box. */
const at = (x: number, v: number, shift = false): PointerAt => ({ px: 14 + 150 * x, py: 114 - 100 * v, shift });
/** A stroke back and forth across the cycle, every point a move. */
const path = Array.from({ length: 8 }, (_, k) => [((k * 7) % 20) / 20 + 0.02, Math.sin(k / 3) * 0.8] as const);
/** A distinct ramp per frame, so a frame written from another's samples shows. */
const frame = (seed: number) => Float32Array.from({ length: n }, (_, i) => Math.sin((seed + 1) * i * 0.1) * 0.5 + i / n / 4);

type Stroke = (doc: TableDocument, moved: () => void) => void;

function frameStroke(tool: 'pencil' | 'line', shift = false): Stroke {
  return (doc, moved) => {
    const editor = new FrameGestures(doc);
    editor.tool = tool;
    editor.setSize(178, 228);
    editor.press(at(...path[0], shift));
    moved();
    for (const p of path.slice(1)) {
      editor.move(at(...p, shift));
      moved();
    }
    editor.release();
  };
}

const harmonicsStroke: Stroke = (doc, moved) => {
  const drag = new HarmonicsDrag(doc);
  const bar = (k: number, v: number) => ({ px: (k - 0.5) * 10, py: 100 * (1 - Math.sqrt(v)), w: 160, h: 100 });
  drag.press(bar(2, 0.3), 'level', 16);
  moved();
  for (let k = 3; k < 12; k++) {
    drag.move(bar(k, (k % 4) / 4));
    moved();
  }
  drag.end();
};

const strokes: [string, Stroke][] = [
  ['pencil', frameStroke('pencil')],
  ['line', frameStroke('line')],
  ['Shift line', frameStroke('pencil', true)],
  ['harmonics drag', harmonicsStroke],
];

/** Lists and the copies taken of them when they were handed out. */
class Witness {
  readonly lists = new Map<readonly Frame[], Float32Array[]>();
  see(list: readonly Frame[]): void {
    if (!this.lists.has(list))
      this.lists.set(
        list,
        list.map((f) => f.slice()),
      );
  }
  /** Frames whose samples are no longer those they had when their list was handed out. */
  changed(): number {
    let count = 0;
    for (const [list, copies] of this.lists) list.forEach((f, i) => (count += f.every((v, t) => Object.is(v, copies[i][t])) ? 0 : 1));
    return count;
  }
}

type Keeper = (doc: TableDocument, witness: Witness) => { moved: () => void; stop: () => void };

const keepers: [string, Keeper, boolean][] = [
  [
    'an observer that keeps every list it is given',
    (doc, witness) => ({ moved() {}, stop: doc.subscribe((s) => witness.see(s.frames)) }),
    false,
  ],
  [
    'a snapshot taken after each move, the observers saying they keep nothing',
    (doc, witness) => {
      const stop = doc.passing.subscribe(() => {});
      return { moved: () => witness.see(doc.capture().frames), stop };
    },
    false,
  ],
  [
    // The control: the strokes do use their memory again, so the cases above show that it never reaches what
    // was handed out.
    'an observer that says it keeps nothing and keeps every list all the same',
    (doc, witness) => ({ moved() {}, stop: doc.passing.subscribe((s) => witness.see(s.frames)) }),
    true,
  ],
];

let stop = () => {};
beforeAll(() => dspReady());
afterEach(() => {
  stop();
  resetZoom();
});

describe.each([12, 1024])('the frames handed out of %i selected frames', (count) => {
  describe.each(strokes)('a %s stroke', (_, stroke) => {
    it.each(keepers)('%s', (_, keeper, reused) => {
      const doc = new TableDocument();
      doc.load(
        'Handed',
        Array.from({ length: count }, (_, i) => frame(i)),
      );
      doc.selectAll();
      const witness = new Witness();
      const keep = keeper(doc, witness);
      stop = keep.stop;
      stroke(doc, keep.moved);
      expect(doc.capture().undo).toHaveLength(1);
      if (reused) expect(witness.changed()).toBeGreaterThan(0);
      else expect(witness.changed()).toBe(0);
    });
  });
});
