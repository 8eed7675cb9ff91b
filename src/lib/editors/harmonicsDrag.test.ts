// Dragging across the harmonics bars on the real table document: the ramp between events, every target alike, the
// levels a phase drag keeps, the bins that do not exist, the signed mean, the bounds, and one undo step a drag.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { basicShape } from '../document/basicShapes';
import { bounds } from '../document/bounds.svelte';
import { TableDocument } from '../document/tableDoc';
import { dspReady, frameMagnitudes, framePhases } from '../dsp/dsp';
import { barAt, HarmonicsDrag } from './harmonicsDrag';
import { frameMean, rebuildWithMean } from './phaseTools';

beforeAll(() => dspReady());
afterEach(() => bounds.reset());

const n = 256;
const bars = 48;
// A 480 × 100 box: bar k's slot is 10 pixels wide and starts at 10·(k − 1).
const w = 480;
const h = 100;
/** The pointer over bar k asking for a level share v (u² = v) or, in phase mode, for a phase (2u − 1)·π. */
const level = (k: number, v: number) => ({ px: (k - 0.5) * 10, py: h * (1 - Math.sqrt(v)), w, h });
const phase = (k: number, p: number) => ({ px: (k - 0.5) * 10, py: h * (1 - (p / Math.PI + 1) / 2), w, h });

const angleGap = (a: number, b: number) => Math.abs(Math.atan2(Math.sin(a - b), Math.cos(a - b)));
const maxGap = (a: ArrayLike<number>, b: ArrayLike<number>) => Math.max(...Array.from(a, (v, i) => Math.abs(v - b[i])));

function documentOf(frames: Float32Array[], selected = 0, selection: number[] = []) {
  const doc = new TableDocument();
  doc.load('Test', frames);
  doc.select(selected);
  for (const i of selection) if (i !== selected) doc.selectWith(i, { ctrlKey: true });
  return { doc, drag: new HarmonicsDrag(doc), undoDepth: () => doc.capture().undo.length };
}

describe('barAt', () => {
  it.each([
    ['the first bar, at the bottom', { px: 0, py: h, w, h }, 'level', 1, 0],
    ['the last bar, at the top', { px: w - 0.1, py: 0, w, h }, 'level', 48, 1],
    ['halfway up a level bar asks for a quarter of the scale', { px: 25, py: 50, w, h }, 'level', 3, 0.25],
    ['outside the box, clamped to the bars and the height', { px: -30, py: 2 * h, w, h }, 'level', 1, 0],
    ['right of the box, above it', { px: w + 50, py: -20, w, h }, 'phase', 48, Math.PI],
    ['the centre line is phase 0', { px: 95, py: 50, w, h }, 'phase', 10, 0],
  ] as const)('%s', (_name, p, mode, k, v) => {
    const at = barAt(p, bars, mode);
    expect(at.k).toBe(k);
    expect(at.v).toBeCloseTo(v, 12);
  });
});

describe('a level drag', () => {
  it('fills the bars it skips in one move on a straight ramp (3 → 10 sets 4 to 9)', () => {
    const { doc, drag } = documentOf([basicShape('sine', n)]);
    drag.press(level(3, 0.25), 'level', bars);
    drag.move(level(10, 1));
    const m = frameMagnitudes(doc.frames[0]);
    // The sine's own harmonic sets the scale: the top of a bar stands for amplitude 1.
    expect(m[1]).toBeCloseTo(1, 4);
    for (let j = 3; j <= 10; j++) expect(m[j], `harmonic ${j}`).toBeCloseTo(0.25 + (0.75 * (j - 3)) / 7, 4);
    expect(m[2]).toBeLessThan(1e-5);
    expect(m[11]).toBeLessThan(1e-5);
    // Harmonics that were absent come in with sine phase.
    const p = framePhases(doc.frames[0]);
    for (let j = 3; j <= 10; j++) expect(angleGap(p[j], -Math.PI / 2), `phase of ${j}`).toBeLessThan(1e-3);
  });

  it('gives every target the same amplitude, from the selected frame’s scale, in one undo step', () => {
    const sine = basicShape('sine', n);
    const frames = [0.25, 0.5, 1].map((a) => sine.map((v) => v * a));
    const { doc, drag, undoDepth } = documentOf(frames, 2, [0, 1, 2]);
    drag.press(level(5, 1), 'level', bars);
    drag.move(level(6, 1));
    drag.end();
    frames.forEach((before, i) => {
      const m = frameMagnitudes(doc.frames[i]);
      expect(m[1], `frame ${i}'s own harmonic`).toBeCloseTo(frameMagnitudes(before)[1], 4);
      expect(m[5], `frame ${i}`).toBeCloseTo(1, 4);
      expect(m[6], `frame ${i}`).toBeCloseTo(1, 4);
    });
    expect(undoDepth()).toBe(1);
    doc.undo();
    frames.forEach((before, i) => expect(doc.frames[i]).toBe(before));
  });

  it.each([256, 255])(
    'over many %i-sample frames and moves gives what a rebuild of the edited spectra gives, each move in new frames, one step',
    (n) => {
      const frames = Array.from({ length: 12 }, (_, i) =>
        Float32Array.from(
          { length: n },
          (_, t) => Math.sin((2 * Math.PI * (1 + (i % 5)) * t) / n) * 0.7 + (0.1 * ((t * 7919) % 13)) / 13 - 0.3,
        ),
      );
      const { doc, drag, undoDepth } = documentOf(frames, 3, [...frames.keys()]);
      const seen: { frame: Float32Array; copy: number[] }[] = [];
      const stop = doc.subscribe((s) => s.frames.forEach((frame) => seen.push({ frame, copy: Array.from(frame) })));
      drag.press(level(2, 0.3), 'level', bars);
      for (const [k, v] of [
        [9, 0.8],
        [4, 0.1],
        [30, 0.5],
        [30, 0],
        [1, 1],
      ])
        drag.move(level(k, v));
      const spectra = new Map(
        [...drag.state!.spectra].map(([i, s]) => [i, { magnitudes: s.magnitudes.slice(), phases: s.phases.slice() }]),
      );
      drag.end();
      stop();
      for (const [i, { magnitudes, phases }] of spectra) {
        expect(maxGap(doc.frames[i], rebuildWithMean(magnitudes, phases, n, frameMean(frames[i]))), `frame ${i}`).toBeLessThan(1e-5);
      }
      for (const { frame, copy } of seen) expect(Array.from(frame)).toEqual(copy);
      expect(undoDepth()).toBe(1);

      // A phase drag likewise.
      const before = [...doc.frames];
      drag.press(phase(3, 1), 'phase', bars);
      drag.move(phase(7, -2));
      const phased = new Map(
        [...drag.state!.spectra].map(([i, s]) => [i, { magnitudes: s.magnitudes.slice(), phases: s.phases.slice() }]),
      );
      drag.end();
      for (const [i, { magnitudes, phases }] of phased) {
        expect(doc.frames[i]).not.toBe(before[i]);
        expect(maxGap(doc.frames[i], rebuildWithMean(magnitudes, phases, n, frameMean(frames[i])))).toBeLessThan(1e-5);
      }
      expect(undoDepth()).toBe(2);
    },
  );

  it('keeps a negative mean negative', () => {
    const frame = basicShape('saw', n).map((v) => v - 0.3);
    const { doc, drag } = documentOf([frame]);
    drag.press(level(3, 0.5), 'level', bars);
    drag.end();
    expect(frameMean(doc.frames[0])).toBeCloseTo(-0.3, 5);
  });

  it('on a silent frame makes the top of a bar an amplitude of 0.05', () => {
    const { doc, drag } = documentOf([new Float32Array(n)]);
    drag.press(level(1, 1), 'level', bars);
    expect(frameMagnitudes(doc.frames[0])[1]).toBeCloseTo(0.05, 5);
  });

  it('changes nothing over bars above the frame’s highest bin, and still makes its one step', () => {
    // 32 samples have bins 0 to 15: bars 16 to 48 stand for nothing.
    const frame = basicShape('saw', 32);
    const { doc, drag, undoDepth } = documentOf([frame]);
    drag.press(level(30, 1), 'level', bars);
    drag.move(level(16, 0.5));
    drag.end();
    expect(doc.frames[0]).toBe(frame);
    expect(undoDepth()).toBe(1);
  });

  it('lands only inside the edit region, faded out over the soft edges', () => {
    bounds.setRegion({ a: 0.25, b: 0.5 });
    const frame = basicShape('sine', n);
    const { doc, drag } = documentOf([frame]);
    drag.press(level(7, 1), 'level', bars);
    const out = doc.frames[0];
    // Soft width: max(4, round(1.5 % of 256)) = 4 samples beyond each edge, [60, 132] in all.
    for (let k = 0; k < n; k++) {
      if (k < 60 || k > 132) expect(out[k], `sample ${k}`).toBe(frame[k]);
    }
    expect(maxGap(out.subarray(64, 129), frame.subarray(64, 129))).toBeGreaterThan(0.5);
  });

  it('is clamped to the limits when they are on', () => {
    bounds.enableLimits(0.8);
    const { doc, drag } = documentOf([basicShape('sine', n)]);
    drag.press(level(2, 1), 'level', bars);
    expect(Math.max(...Array.from(doc.frames[0], Math.abs))).toBeLessThanOrEqual(0.8 + 1e-6);
  });
});

describe('a drag on a deadline', () => {
  it('keeps the selected frame up to date, brings the others in turn and ends with every one at the last bars', () => {
    const frames = Array.from({ length: 6 }, (_, i) => basicShape(i % 2 ? 'saw' : 'triangle', n).map((v) => v * (0.4 + 0.1 * i)));
    const path: [number, number][] = [
      [9, 0.8],
      [4, 0.1],
      [30, 0],
      [20, 0.6],
    ];
    // The same drag without a deadline, its selected frame after each move (copied: the drag reuses its memory), is
    // what the frames must come to.
    const whole = documentOf(frames, 2, [...frames.keys()]);
    whole.drag.press(level(2, 0.3), 'level', bars);
    const selectedAfter = path.map(([k, v]) => (whole.drag.move(level(k, v)), whole.doc.frames[2].slice()));
    whole.drag.end();

    // The clock moves 1 ms at each look, once per target brought up to date: a deadline 2 ms away lets two through.
    let now = 0;
    const { doc, undoDepth } = documentOf(frames, 2, [...frames.keys()]);
    const drag = new HarmonicsDrag(doc, () => ++now);
    drag.press(level(2, 0.3), 'level', bars, now + 2);
    expect(doc.frames.map((f, i) => f !== frames[i])).toEqual([true, false, true, false, false, false]);
    // Only what was brought up to date has been analysed.
    expect([...drag.state!.spectra.keys()]).toEqual([2, 0]);
    path.forEach(([k, v], m) => {
      expect(drag.move(level(k, v), now + 2), `behind after move ${m}`).toBe(true);
      expect(maxGap(doc.frames[2], selectedAfter[m]), `selected frame after move ${m}`).toBeLessThan(1e-5);
    });
    // The others came in turn: none was left at the press's frame.
    expect(doc.frames.every((f, i) => f !== frames[i])).toBe(true);
    expect(undoDepth()).toBe(0);

    drag.end();
    frames.forEach((_, i) => expect(maxGap(doc.frames[i], whole.doc.frames[i]), `frame ${i}`).toBeLessThan(1e-5));
    expect(undoDepth()).toBe(1);
    doc.undo();
    frames.forEach((before, i) => expect(doc.frames[i]).toBe(before));
  });

  it('applies only the latest of the positions queued between two steps, and the end applies one still queued', () => {
    const frames = [basicShape('sine', n)];
    const { doc, drag } = documentOf(frames);
    drag.press(level(3, 0.25), 'level', bars);
    const pressed = doc.frames;
    // Moves over bar 3 only: a ramp from an earlier queued position would have reached bar 9.
    drag.queue(level(9, 1));
    drag.queue(level(3, 0.5));
    expect(doc.frames).toBe(pressed);
    expect(drag.step()).toBe(false);
    const m = frameMagnitudes(doc.frames[0]);
    expect(m[3]).toBeCloseTo(0.5 * frameMagnitudes(frames[0])[1], 4);
    expect(m[9]).toBeLessThan(1e-4);
    drag.queue(level(3, 1));
    drag.end();
    expect(frameMagnitudes(doc.frames[0])[3]).toBeCloseTo(frameMagnitudes(frames[0])[1], 4);
    expect(doc.canUndo).toBe(true);
  });

  it('catches up between moves until no frame is behind', () => {
    let now = 0;
    const frames = Array.from({ length: 5 }, () => basicShape('sine', n));
    const { doc } = documentOf(frames, 0, [...frames.keys()]);
    const drag = new HarmonicsDrag(doc, () => ++now);
    drag.press(level(3, 0.5), 'level', bars, now + 1);
    const rounds = [];
    for (let more = true; more;) rounds.push((more = drag.catchUp(now + 1)));
    expect(rounds).toEqual([true, true, true, false]);
    for (const f of doc.frames) expect(frameMagnitudes(f)[3]).toBeCloseTo(0.5, 4);
    drag.end();
  });
});

describe('the same moves at any pace', () => {
  // 16 targets of their own shapes and levels, one of them with harmonics the path takes to silence and back.
  const frames = Array.from({ length: 16 }, (_, i) =>
    Float32Array.from(
      { length: n },
      (_, t) =>
        (0.3 + 0.04 * i) * Math.sin((2 * Math.PI * (1 + (i % 5)) * t) / n + i) +
        (i % 3 === 0 ? 0.2 * Math.sin((6 * Math.PI * t) / n) : 0) -
        0.05 * i,
    ),
  );
  const selected = 5;
  // Moves over a bar or two and sweeps over many, through absent levels and back; each stretch ends in small moves,
  // which a target brought at every move follows by a wave or two and one left behind by many bars at once.
  const path: [number, number][] = [
    [3, 0.5],
    [4, 0],
    [3, 0],
    [4, 0.6],
    [12, 0.9],
    [2, 0.2],
    [20, 0],
    [9, 0.7],
    [9, 0],
    [9, 0.3],
    [30, 0.4],
    [6, 0.1],
    [7, 0.3],
    [7, 0.5],
    [8, 0],
    // Twice below the absent level, the second time not quite silent: its phase then shows.
    [3, 0],
    [3, 1.6e-6],
  ];

  type Pace = 'no deadline' | 'one target per step' | 'nothing until the release';

  /**
   * The path dragged at a pace, ended by the release or by the document acting on the table after move `cut`: the
   * selected frame after each move and the frames the drag left. The drag's clock stands still at 0, so a deadline
   * of 0 lets one target through a call: the selected one at a move, one other at a step with no position waiting.
   */
  function dragAt(pace: Pace, cut?: number) {
    const { doc, undoDepth } = documentOf(frames, selected, [...frames.keys()]);
    const drag = new HarmonicsDrag(doc, () => 0);
    const deadline = pace === 'no deadline' ? Infinity : 0;
    const shown: Float32Array[] = [];
    drag.press(level(5, 0.8), 'level', bars, deadline);
    for (const [m, [k, v]] of path.entries()) {
      if (pace === 'one target per step') {
        drag.queue(level(k, v));
        drag.step(deadline);
        drag.step(deadline);
      } else drag.move(level(k, v), deadline);
      shown.push(doc.frames[selected].slice());
      console.log(pace, doc.targets.length, doc.frames.filter((f, i) => f !== frames[i]).length, drag.behind);
      if (m === cut) doc.selectAll();
    }
    drag.end();
    return { doc, shown, left: doc.frames.map((f) => f.slice()), undoDepth };
  }

  const paces: Pace[] = ['no deadline', 'one target per step', 'nothing until the release'];

  it.each(paces)('%s: the frames a release leaves, the selected one as it goes and the undo step are the same bits', (pace) => {
    const whole = dragAt('no deadline');
    const run = dragAt(pace);
    console.log(pace, run.left.map((f, i) => maxGap(f, whole.left[i])).join(' '));
    expect(run.shown).toEqual(whole.shown);
    expect(run.left).toEqual(whole.left);
    expect(run.left.filter((f, i) => maxGap(f, frames[i]) > 0.01)).toHaveLength(16);
    expect(run.undoDepth()).toBe(1);
    run.doc.undo();
    run.doc.frames.forEach((f, i) => expect(f).toBe(frames[i]));
    run.doc.redo();
    expect(run.doc.frames.map((f) => f.slice())).toEqual(whole.left);
  });

  it.each(paces)('%s: a drag the document ends midway keeps the same frames', (pace) => {
    const whole = dragAt('no deadline', 9);
    const run = dragAt(pace, 9);
    expect(run.left).toEqual(whole.left);
    expect(run.undoDepth()).toBe(1);
  });
});

describe('a phase drag', () => {
  it('sets the phases on a ramp and keeps every level', () => {
    const saw = basicShape('saw', n);
    const { doc, drag } = documentOf([saw]);
    drag.press(phase(2, Math.PI * 0.9), 'phase', bars);
    drag.move(phase(6, -Math.PI * 0.9));
    drag.end();
    const p = framePhases(doc.frames[0]);
    for (let j = 2; j <= 6; j++) {
      expect(angleGap(p[j], Math.PI * 0.9 - (Math.PI * 1.8 * (j - 2)) / 4), `harmonic ${j}`).toBeLessThan(1e-3);
    }
    expect(maxGap(frameMagnitudes(doc.frames[0]), frameMagnitudes(saw))).toBeLessThan(1e-4);
  });

  it('shows the phases asked for while it runs', () => {
    const { drag } = documentOf([basicShape('saw', n)]);
    drag.press(phase(4, 1), 'phase', bars);
    expect(drag.phases?.[4]).toBeCloseTo(1, 5);
    drag.end();
    expect(drag.phases).toBeUndefined();
  });
});

it('without a frame a press does nothing', () => {
  const doc = new TableDocument();
  const drag = new HarmonicsDrag(doc);
  expect(drag.press(level(3, 1), 'level', bars)).toBe(false);
  drag.end();
  expect(doc.canUndo).toBe(false);
});

describe('a table replaced during a drag', () => {
  it.each([
    ['loaded', (doc: TableDocument) => doc.load('Host', [basicShape('saw', n)])],
    ['restored', (doc: TableDocument) => doc.restore({ ...doc.capture(), frames: [basicShape('saw', n)], keys: [false] })],
  ])('%s: the drag ends there, writing nothing into the new table and recording no step', (_name, replace) => {
    const { doc, drag, undoDepth } = documentOf([basicShape('sine', n), basicShape('sine', n)], 1);
    drag.press(level(3, 0.25), 'level', bars);
    replace(doc);
    const frames = doc.frames;
    const depth = undoDepth();
    drag.move(level(10, 1));
    drag.end();
    expect(doc.frames).toBe(frames);
    expect(undoDepth()).toBe(depth);
    expect(drag.state).toBeNull();
  });
});

describe('a command during a drag', () => {
  it.each([
    ['undo', (doc: TableDocument) => doc.undo(), 0],
    ['remove', (doc: TableDocument) => doc.remove(doc.selected), 2],
    ['selectAll', (doc: TableDocument) => doc.selectAll(), 1],
  ])('%s: the drag so far is one step and later moves write nothing', (_name, command, steps) => {
    const { doc, drag, undoDepth } = documentOf([basicShape('sine', n), basicShape('sine', n)], 1);
    const before = doc.frames;
    drag.press(level(3, 0.25), 'level', bars);
    const drawn = doc.frames;
    command(doc);
    const after = doc.frames;
    drag.move(level(10, 1));
    drag.end();
    expect(doc.frames).toBe(after);
    expect(undoDepth()).toBe(steps);
    if (steps === 0) doc.redo();
    else for (let k = 1; k < steps; k++) doc.undo();
    expect(doc.frames).toBe(drawn);
    doc.undo();
    expect(doc.frames).toBe(before);
  });

  it('a press while another gesture runs starts nothing', () => {
    const { doc, drag } = documentOf([basicShape('sine', n)]);
    doc.begin(() => doc.end());
    const frames = doc.frames;
    expect(drag.press(level(3, 0.25), 'level', bars)).toBe(false);
    drag.move(level(5, 1));
    drag.end();
    expect([doc.frames, doc.inGesture]).toEqual([frames, true]);
  });
});
