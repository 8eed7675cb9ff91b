import { describe, expect, it } from 'vitest';
import { fitProjection, ridgePoints } from './projection3D';
import { columnSpan, frameDepth, layerOffset, modelSpace, rowDepth, view3DShape } from './view3DShape';

describe('view3DShape', () => {
  it.each([
    ['a row without cols', 64, undefined, 1, { mode: 'ridges', cols: 64, rows: 1, layers: 1 }],
    ['cols that do not divide', 100, 16, 1, { mode: 'ridges', cols: 100, rows: 1, layers: 1 }],
    ['a grid', 64, 8, 1, { mode: 'grid', cols: 8, rows: 8, layers: 1 }],
    ['a cube of two rows per layer', 64, 8, 4, { mode: 'cube', cols: 8, rows: 2, layers: 4 }],
    ['layers that do not divide, nor cols', 60, 8, 4, { mode: 'ridges', cols: 60, rows: 1, layers: 1 }],
    ['layers that do not divide, cols that do', 48, 8, 5, { mode: 'grid', cols: 8, rows: 6, layers: 1 }],
    ['layers without cols', 64, undefined, 4, { mode: 'ridges', cols: 64, rows: 1, layers: 1 }],
    ['one row of layers', 32, 8, 4, { mode: 'cube', cols: 8, rows: 1, layers: 4 }],
    ['no frames', 0, undefined, 1, { mode: 'ridges', cols: 0, rows: 1, layers: 1 }],
  ])('%s', (_, count, cols, layers, expected) => {
    expect(view3DShape(count, cols, layers)).toEqual({ ...expected, layerSize: expected.cols * expected.rows });
  });
});

describe('the model space', () => {
  it.each([
    ['ridges', 1, 0.36, 1.35, { x0: -1.18, x1: 1, y0: -0.36, y1: 0.36, z0: -0.756, z1: 0.891 }],
    ['grid', 1, 0.216, 1.9, { x0: -1.24, x1: 1.14, y0: -0.216, y1: 0.216, z0: -1.368, z1: 0.95 }],
    ['cube', 4, 0.12, 1.9, { x0: -1.24, x1: 1.14, y0: -0.87, y1: 0.87, z0: -1.368, z1: 0.95 }],
  ] as const)('%s', (mode, layers, amplitude, depth, box) => {
    const m = modelSpace({ mode, layers });
    expect(m.amplitude).toBeCloseTo(amplitude, 12);
    expect(m.depth).toBe(depth);
    for (const [k, v] of Object.entries(box)) expect(m.box[k as keyof typeof box], k).toBeCloseTo(v, 12);
  });

  it('stacks the first frame at the front, row 1 at the back and layer 1 at the bottom', () => {
    expect([frameDepth(0, 5, 1.35), frameDepth(4, 5, 1.35), frameDepth(0, 1, 1.35)]).toEqual([-0.675, 0.675, 0]);
    expect([rowDepth(0, 3, 1.9), rowDepth(2, 3, 1.9), rowDepth(0, 1, 1.9)]).toEqual([0.95, -0.95, 0]);
    expect([layerOffset(0, 4), layerOffset(3, 4), layerOffset(0, 1)]).toEqual([-0.75, 0.75, 0]);
    const [a, b] = columnSpan(0, 4);
    expect(a).toBeCloseTo(-1 + 0.045, 12);
    expect(b).toBeCloseTo(-1 + 0.455, 12);
    expect(columnSpan(3, 4)[1]).toBeCloseTo(1 - 0.045, 12);
  });
});

describe('fitProjection', () => {
  const box = modelSpace({ mode: 'ridges', layers: 1 }).box;
  const corners = (p: ReturnType<typeof fitProjection>) => {
    const pts: number[][] = [];
    for (const x of [box.x0, box.x1])
      for (const y of [box.y0, box.y1]) for (const z of [box.z0, box.z1]) pts.push([...p.project(x, y, z)]);
    return pts;
  };

  it.each([
    [0.38, 0.55, 600, 300],
    [3.5, -1.2, 300, 500],
    [0, Math.PI / 2, 400, 400],
  ])('fills the canvas with the box, 8 px to spare, at yaw %f, pitch %f in %i × %i', (yaw, pitch, w, h) => {
    const pts = corners(fitProjection(box, w, h, { yaw, pitch, scale: 1, panX: 0, panY: 0 }));
    const xs = pts.map((p) => p[0]);
    const ys = pts.map((p) => p[1]);
    expect(Math.min(...xs)).toBeGreaterThanOrEqual(8 - 1e-9);
    expect(Math.max(...xs)).toBeLessThanOrEqual(w - 8 + 1e-9);
    expect(Math.min(...ys)).toBeGreaterThanOrEqual(8 - 1e-9);
    expect(Math.max(...ys)).toBeLessThanOrEqual(h - 8 + 1e-9);
    // One pair of sides touches its margins, and the box is centred.
    const touches = Math.abs(Math.min(...xs) - 8) < 1e-9 || Math.abs(Math.min(...ys) - 8) < 1e-9;
    expect(touches).toBe(true);
    expect((Math.min(...xs) + Math.max(...xs)) / 2).toBeCloseTo(w / 2, 9);
    expect((Math.min(...ys) + Math.max(...ys)) / 2).toBeCloseTo(h / 2, 9);
  });

  it('zooms about the centre before the pan, and keeps the depth of the rotation', () => {
    const t = { yaw: 0.7, pitch: 0.3, scale: 1, panX: 0, panY: 0 };
    const plain = fitProjection(box, 500, 300, t);
    const zoomed = fitProjection(box, 500, 300, { ...t, scale: 2, panX: 10, panY: -5 });
    const a = [...plain.project(0.5, 0.1, -0.3)];
    const b = [...zoomed.project(0.5, 0.1, -0.3)];
    expect(b[0]).toBeCloseTo(250 + (a[0] - 250) * 2 + 10, 9);
    expect(b[1]).toBeCloseTo(150 + (a[1] - 150) * 2 - 5, 9);
    expect(b[2]).toBeCloseTo(a[2], 12);
    // Screen y grows downward: a raised point is drawn higher up.
    expect(plain.project(0, 0.3, 0)[1]).toBeLessThan(plain.project(0, 0, 0)[1]);
  });
});

describe('ridgePoints', () => {
  it('takes steps + 1 samples spread over the frame at one shared vertical scale', () => {
    const proj = fitProjection(modelSpace({ mode: 'ridges', layers: 1 }).box, 400, 200, {
      yaw: 0,
      pitch: 0,
      scale: 1,
      panX: 0,
      panY: 0,
    });
    const frame = Float32Array.from({ length: 9 }, (_, i) => i - 4);
    const pts = ridgePoints(proj, frame, 0, 4, 0.36, { steps: 4 });
    expect(pts.length).toBe(10);
    const base = proj.project(-1, 0, 0)[1];
    const top = proj.project(1, 0.36, 0)[1];
    // Samples −4, −2, 0, 2, 4 over the peak 4: heights −E, −E/2, 0, E/2, E.
    expect(pts[1]).toBeCloseTo(base + (base - top), 4);
    expect(pts[5]).toBeCloseTo(base, 4);
    expect(pts[9]).toBeCloseTo(top, 4);
    expect(pts[0]).toBeCloseTo(proj.project(-1, 0, 0)[0], 4);
    expect(pts[8]).toBeCloseTo(proj.project(1, 0, 0)[0], 4);
  });
});
