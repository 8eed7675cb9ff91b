// The frame editor's gestures as a person makes them, through a 178 × 228 box in which sample i of a 16-sample
// frame lies under pixel column 14 + 10·i and value v under row 114 − 100·v: samples written and undo steps taken.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bounds } from '../document/bounds.svelte';
import { curveTemplates, limitTemplates } from '../document/curveTemplates';
import { curveTool } from '../document/curveTool.svelte';
import { defaultCurveHandles, templateHandles } from '../document/handleCurves';
import { TableDocument, type Frame } from '../document/tableDoc';
import { FrameGestures, type FrameTool, type PointerAt } from './frameGestures';
import { resetZoom } from './zoomWindow.svelte';

const n = 16;
/** The pointer over sample i at value v. */
const at = (i: number, v: number, shift = false): PointerAt => ({ px: 14 + 10 * i, py: 114 - 100 * v, shift });
/** The pointer at cycle position x (a fraction of the cycle). */
const atX = (x: number, v: number): PointerAt => ({ px: 14 + 150 * x, py: 114 - 100 * v });
const flat = (v: number) => new Float32Array(n).fill(v);
const list = (f: Frame) => Array.from(f, (v) => Math.round(v * 1e4) / 1e4);
const undoDepth = (doc: TableDocument) => doc.capture().undo.length;

let doc: TableDocument;
let unsubscribe: () => void = () => {};

/** Three flat frames with the middle one selected, and an editor following the document as the component does. */
function editor(tool: FrameTool, level = 0): FrameGestures {
  doc = new TableDocument();
  doc.load('Test', [flat(level), flat(level), flat(level)]);
  doc.select(1);
  const g = new FrameGestures(doc);
  g.tool = tool;
  g.setSize(178, 228);
  unsubscribe = doc.subscribe(() => g.followDocument());
  if (tool === 'curve') g.takeCurveBase();
  return g;
}

function drag(g: FrameGestures, points: PointerAt[]): void {
  g.press(points[0]);
  for (const p of points.slice(1)) g.move(p);
  g.release();
}

beforeEach(() => resetZoom());
afterEach(() => {
  unsubscribe();
  bounds.reset();
  curveTool.reset();
});

describe('pencil and line strokes', () => {
  // prettier-ignore
  it.each<[string, FrameTool, () => void, PointerAt[], number[]]>([
    ['a click writes one sample', 'pencil', () => {}, [at(3, 0.5)],
      [0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
    ['a fast stroke fills every sample between two events', 'pencil', () => {}, [at(2, 0), at(10, 0.8)],
      [0, 0, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0, 0, 0, 0, 0]],
    ['a stroke backwards is written the same way', 'pencil', () => {}, [at(10, 0.8), at(2, 0)],
      [0, 0, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0, 0, 0, 0, 0]],
    ['a second pass overwrites what the first wrote', 'pencil', () => {}, [at(2, 0.5), at(5, 0.5), at(3, -0.5)],
      [0, 0, 0.5, -0.5, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
    ['values beyond full scale are drawn at ±1', 'pencil', () => {}, [at(1, 2), at(3, -3)],
      [0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
    ['samples outside the region are skipped', 'pencil', () => bounds.setRegion({ a: 0.25, b: 0.5 }), [at(0, 0.5), at(12, 0.5)],
      [0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0]],
    ['values clamp to the limits', 'pencil', () => bounds.enableLimits(0.3), [at(0, 0.9), at(3, -0.9)],
      [0.3, 0.3, -0.3, -0.3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
    ['Shift mid-stroke draws straight from where it took effect', 'pencil', () => {},
      [at(0, 0), at(2, 0.6), at(4, 0, true), at(6, 0.6, true), at(8, 0, true)],
      [0, 0.3, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0, 0, 0, 0, 0, 0, 0, 0]],
    ['releasing Shift continues freehand from the current point', 'pencil', () => {},
      [at(0, 0), at(4, 0.4, true), at(6, 0.8)],
      [0, 0.1, 0.2, 0.3, 0.4, 0.6, 0.8, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
    ['the line follows the pointer without traces', 'line', () => {}, [at(2, 0.5), at(8, -0.5), at(4, 0.3)],
      [0, 0, 0.5, 0.4, 0.3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
    ['the line with Shift is level at the anchor', 'line', () => {}, [at(2, 0.5), at(5, -0.5, true)],
      [0, 0, 0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
  ])('%s', (_name, tool, setUp, points, expected) => {
    const g = editor(tool);
    setUp();
    drag(g, points);
    expect(list(doc.frames[1])).toEqual(expected);
    expect(list(doc.frames[0])).toEqual(list(flat(0)));
    expect(undoDepth(doc)).toBe(1);
    doc.undo();
    expect(list(doc.frames[1])).toEqual(list(flat(0)));
  });

  it('a click outside the region records one step that changes nothing', () => {
    const g = editor('pencil', 0.2);
    bounds.setRegion({ a: 0.5, b: 0.75 });
    drag(g, [at(2, 0.9)]);
    expect(list(doc.frames[1])).toEqual(list(flat(0.2)));
    expect(undoDepth(doc)).toBe(1);
  });

  it('several selected frames get the same samples, each from its own frame, in one step', () => {
    const g = editor('pencil', 0.2);
    doc.setFramesLive([[0, flat(-0.2)]]);
    doc.selectWith(0, { shiftKey: true });
    drag(g, [at(4, 0.7), at(6, 0.7)]);
    for (const [i, rest] of [
      [0, -0.2],
      [1, 0.2],
    ]) {
      expect(list(doc.frames[i])).toEqual(list(flat(rest)).map((v, k) => (k >= 4 && k <= 6 ? 0.7 : v)));
    }
    expect(list(doc.frames[2])).toEqual(list(flat(0.2)));
    expect(undoDepth(doc)).toBe(1);
  });

  it('a stroke over many frames hands the document new frames on every move, never changed later, in one step', () => {
    doc = new TableDocument();
    doc.load(
      'Test',
      Array.from({ length: 40 }, () => flat(0)),
    );
    doc.selectAll();
    const g = new FrameGestures(doc);
    g.setSize(178, 228);
    const original = [...doc.frames];
    const seen: { frame: Frame; copy: number[] }[] = [];
    const stop = doc.subscribe((s) => s.frames.forEach((frame) => seen.push({ frame, copy: Array.from(frame) })));
    drag(g, [at(1, 0.5), at(4, -0.5), at(9, 0.25), at(12, 0)]);
    stop();
    // Every frame object the document ever held still holds what it held then.
    for (const { frame, copy } of seen) expect(Array.from(frame)).toEqual(copy);
    doc.frames.forEach((frame, i) => {
      expect(frame).not.toBe(original[i]);
      expect(list(frame).slice(0, 5)).toEqual([0, 0.5, 0.1667, -0.1667, -0.5]);
    });
    expect(original.every((f) => f.every((v) => v === 0))).toBe(true);
    expect(undoDepth(doc)).toBe(1);
    doc.undo();
    expect(doc.frames).toEqual(original);
  });

  it.each<[FrameTool]>([['pencil'], ['line'], ['curve']])(
    'a %s press cancelled by a long-press leaves the frame and the history',
    (tool) => {
      const g = editor(tool, 0.2);
      const before = doc.frames[1];
      g.press(tool === 'curve' ? atX(0.5, 0.2) : at(3, 0.5));
      g.move(tool === 'curve' ? atX(0.5, 0.6) : at(4, 0.6));
      g.cancel();
      expect(doc.frames[1]).toBe(before);
      expect(undoDepth(doc)).toBe(0);
      expect(g.gesture).toBeNull();
    },
  );

  it('the view tool draws nothing and records nothing', () => {
    const g = editor('view');
    drag(g, [at(2, 0.5), at(6, 0.5)]);
    expect(list(doc.frames[1])).toEqual(list(flat(0)));
    expect(undoDepth(doc)).toBe(0);
  });
});

describe('region choice', () => {
  it.each([
    ['a drag wider than 1 % sets the region, edges ordered', 0.6, 0.2, { a: 0.2, b: 0.6 }],
    ['a drag of under 1 % keeps the old region', 0.3, 0.305, { a: 0.1, b: 0.9 }],
  ])('%s', (_name, from, to, region) => {
    const g = editor('pencil');
    bounds.setRegion({ a: 0.1, b: 0.9 });
    bounds.selectingRegion = true;
    drag(g, [atX(from, 0.5), atX(to, 0.5)]);
    expect(bounds.region!.a).toBeCloseTo(region.a, 9);
    expect(bounds.region!.b).toBeCloseTo(region.b, 9);
    expect(bounds.selectingRegion).toBe(false);
    expect(list(doc.frames[1])).toEqual(list(flat(0)));
    expect(undoDepth(doc)).toBe(0);
  });
});

describe('limit handles', () => {
  it('with the view tool a press on a limit line adds a handle, a drag clips the frame, one step', () => {
    const g = editor('view', 0.8);
    bounds.enableLimits(1);
    // Two handles far apart, so that the press reaches the line and no handle.
    bounds.upper = [
      { x: 0, v: 1 },
      { x: 0.5, v: 1 },
    ];
    drag(g, [atX(5 / n, 1.04), atX(5 / n, 0.5)]);
    expect(bounds.upper).toEqual([
      { x: 0, v: 1 },
      { x: 5 / n, v: 0.5 },
      { x: 0.5, v: 1 },
    ]);
    expect(doc.frames[1][5]).toBeCloseTo(0.5, 6);
    expect(doc.frames[1][0]).toBeCloseTo(0.8, 6);
    expect(undoDepth(doc)).toBe(1);
  });

  it('moving a limit back within the gesture brings back what it clipped', () => {
    const g = editor('pencil', 0.8);
    bounds.enableLimits(1);
    // The upper handle at 1/8 sits 0.25 of the cycle from the next one.
    drag(g, [atX(0.125, 1), atX(0.125, 0), atX(0.125, 1)]);
    expect(list(doc.frames[1])).toEqual(list(flat(0.8)));
    expect(undoDepth(doc)).toBe(1);
  });

  it('a press further than 6 pixels from both lines starts a stroke instead', () => {
    const g = editor('pencil');
    bounds.enableLimits(1);
    drag(g, [at(5, 0.8)]);
    expect(bounds.upper).toHaveLength(8);
    expect(doc.frames[1][5]).toBeCloseTo(0.8, 6);
  });

  it('a double-click removes a handle as one step, but a list keeps two', () => {
    const g = editor('view', 0.8);
    bounds.enableLimits(1);
    bounds.upper = [
      { x: 0, v: 1 },
      { x: 0.25, v: 0.2 },
      { x: 0.5, v: 1 },
    ];
    g.doubleClick(atX(0.25, 0.2));
    expect(bounds.upper.map((h) => h.x)).toEqual([0, 0.5]);
    expect(undoDepth(doc)).toBe(1);
    g.doubleClick(atX(0.5, 1));
    expect(bounds.upper).toHaveLength(2);
    expect(undoDepth(doc)).toBe(1);
  });
});

describe('the curve tool', () => {
  it('a click without movement keeps the new handle and makes no step', () => {
    const g = editor('curve', 0.2);
    g.press(atX(0.3, 0.9));
    g.release();
    expect(curveTool.handles).toHaveLength(9);
    expect(curveTool.handles[3]).toEqual({ x: 0.3, v: 0 });
    expect(list(doc.frames[1])).toEqual(list(flat(0.2)));
    expect(undoDepth(doc)).toBe(0);
  });

  it('a press outside the region makes no handle and no step', () => {
    const g = editor('curve');
    bounds.setRegion({ a: 0.5, b: 0.75 });
    g.takeCurveBase();
    drag(g, [atX(0.2, 0), atX(0.3, 0.5)]);
    expect(curveTool.handles).toEqual(defaultCurveHandles('bend', bounds.region));
    expect(undoDepth(doc)).toBe(0);
  });

  it('a bend drag puts the handle under the pointer, shapes from the base again and again, and undo resets the handles', () => {
    const g = editor('curve', 0.2);
    g.press(atX(0.25, 0.2));
    g.move(atX(0.25, 0.9));
    g.move(atX(0.25, 0.6));
    g.release();
    expect(curveTool.handles[2]).toEqual({ x: 0.25, v: expect.closeTo(0.4, 6) });
    expect(doc.frames[1][4]).toBeCloseTo(0.6, 6);
    expect(doc.frames[1][8]).toBeCloseTo(0.2, 6);
    expect(undoDepth(doc)).toBe(1);
    g.press(atX(0.25, 0.6));
    g.move(atX(0.25, 0.4));
    g.release();
    expect(doc.frames[1][4]).toBeCloseTo(0.4, 6);
    expect(undoDepth(doc)).toBe(2);
    doc.undo();
    doc.undo();
    expect(curveTool.handles).toEqual(defaultCurveHandles('bend', null));
  });

  it.each([
    ['dragging a mirror down raises the gain, up to 2', -3, 2],
    ['the gain stops at 0', 1, 0],
  ])('envelope: %s', (_name, toV, gain) => {
    const g = editor('curve', 0.25);
    // A frame peaking at 3, so the pointer reads values to ±3 (40 pixels per unit).
    const loud = flat(0.25);
    loud[0] = 3;
    doc.setFramesLive([[1, loud]]);
    curveTool.mode = 'envelope';
    g.takeCurveBase();
    const point = (x: number, v: number) => ({ px: 14 + 150 * x, py: 114 - (100 / 3) * v });
    drag(g, [point(0.5, -1), point(0.5, toV)]);
    expect(curveTool.handles[4]).toEqual({ x: 0.5, v: gain });
    expect(doc.frames[1][8]).toBeCloseTo(0.25 * gain, 6);
  });

  it('a template shapes every target from its base in one step', () => {
    const g = editor('curve', 0.2);
    const hump = curveTemplates.bend[0];
    curveTool.applyTemplate(hump);
    g.takeCurveRequest();
    expect(curveTool.request).toBeNull();
    expect(curveTool.handles).toEqual(templateHandles(hump, null));
    expect(doc.frames[1][4]).toBeCloseTo(0.2 + hump.f(0.25), 6);
    expect(undoDepth(doc)).toBe(1);
  });

  it('a clamp request clips the targets to the limits in one step, once per request', () => {
    const g = editor('pencil', 0.8);
    bounds.applyLimitTemplate(limitTemplates[0]);
    g.takeClampRequest();
    g.takeClampRequest();
    expect(list(doc.frames[1])).toEqual(list(flat(0.5)));
    expect(list(doc.frames[0])).toEqual(list(flat(0.8)));
    expect(undoDepth(doc)).toBe(1);
  });
});

describe('a table replaced during a gesture', () => {
  const replacements: [string, (doc: TableDocument) => void][] = [
    ['a load of a smaller table', (d) => d.load('Host', [flat(0.25), flat(0.25)])],
    ['a restore of a captured table', (d) => d.restore({ ...d.capture(), frames: [flat(0.25), flat(0.25)], keys: [false, false] })],
  ];
  // prettier-ignore
  const gestures: [string, FrameTool, () => void, PointerAt[]][] = [
    ['a pencil stroke', 'pencil', () => {}, [at(2, 0.5), at(8, -0.5)]],
    ['a Line stroke', 'line', () => {}, [at(2, 0.5), at(8, -0.5)]],
    ['a limit drag', 'view', () => bounds.enableLimits(1), [atX(5 / n, 1.04), atX(5 / n, 0.1)]],
    ['a curve bend', 'curve', () => {}, [atX(0.25, 0.2), atX(0.25, 0.9)]],
  ];
  it.each(gestures.flatMap(([name, ...rest]) => replacements.map(([how, replace]) => [`${name}, ${how}`, ...rest, replace] as const)))(
    '%s: the new table is left as it came and the release records no step',
    (_name, tool, setUp, [first, ...later], replace) => {
      const g = editor(tool);
      setUp();
      g.press(first);
      for (const p of later) g.move(p);
      replace(doc);
      const frames = doc.frames;
      const depth = undoDepth(doc);
      for (const p of later) g.move(p);
      g.release();
      expect(doc.frames).toBe(frames);
      expect(doc.frames.map(list)).toEqual([list(flat(0.25)), list(flat(0.25))]);
      expect(undoDepth(doc)).toBe(depth);
      expect(g.gesture).toBeNull();
      // The next gesture works on the new table.
      if (tool === 'pencil') {
        drag(g, [at(3, -1)]);
        expect(doc.frames[doc.selected][3]).toBe(-1);
        expect(undoDepth(doc)).toBe(depth + 1);
      }
    },
  );
});

describe('a command during a gesture', () => {
  // prettier-ignore
  const gestures: [string, FrameTool, () => void, PointerAt[]][] = [
    ['a pencil stroke', 'pencil', () => {}, [at(2, 0.5), at(8, -0.5)]],
    ['a Line stroke', 'line', () => {}, [at(2, 0.5), at(8, -0.5)]],
    ['a limit drag', 'view', () => bounds.enableLimits(1), [atX(5 / n, 1.04), atX(5 / n, 0.1)]],
    ['a curve bend', 'curve', () => {}, [atX(0.25, 0.2), atX(0.25, 0.9)]],
  ];
  // What each command leaves, counted in undo steps, the gesture's own included.
  const commands: [string, (doc: TableDocument) => void, number][] = [
    ['undo', (d) => d.undo(), 0],
    ['remove', (d) => d.remove(d.selected), 2],
    ['selectAll', (d) => d.selectAll(), 1],
    ['toggleKey', (d) => d.toggleKey(d.selected), 2],
    ['duplicate', (d) => d.duplicate(d.selected), 2],
  ];
  it.each(
    gestures.flatMap(([name, ...rest]) =>
      commands.map(([how, command, steps]) => [`${name}, ${how}`, ...rest, command, steps] as const),
    ),
  )(
    '%s: the gesture so far is one step, the command acts on it and later moves write nothing',
    (_name, tool, setUp, [first, ...later], command, steps) => {
      const g = editor(tool);
      setUp();
      const before = doc.frames;
      g.press(first);
      for (const p of later) g.move(p);
      const drawn = doc.frames;
      command(doc);
      const after = doc.frames;
      const keys = doc.keys;
      for (const p of [...later, first]) g.move(p);
      g.release();
      expect(g.gesture).toBeNull();
      expect([doc.frames, doc.keys]).toEqual([after, keys]);
      expect(doc.frames).toBe(after);
      expect(undoDepth(doc)).toBe(steps);
      expect(doc.frames.every((f) => f.length === doc.frameSize)).toBe(true);
      expect(doc.keys).toHaveLength(doc.frameCount);
      // The gesture's step holds what it drew, and under it lies the table from before.
      for (let k = 1; k < steps; k++) doc.undo();
      if (steps > 0) {
        expect(doc.frames).toBe(drawn);
        doc.undo();
      } else {
        doc.redo();
        expect(doc.frames).toBe(drawn);
        doc.undo();
      }
      expect(doc.frames).toBe(before);
    },
  );

  it('a press while another editor’s gesture runs starts nothing', () => {
    const g = editor('pencil');
    doc.begin(() => doc.end());
    g.press(at(3, 0.5));
    g.move(at(6, 0.5));
    g.release();
    expect(list(doc.frames[1])).toEqual(list(flat(0)));
    expect(doc.inGesture).toBe(true);
  });
});
