import { beforeEach, describe, expect, it } from 'vitest';
import { camera3D, viewport3D } from './camera3D.svelte';
import { View3DGestures } from './view3DGestures';

const mouse = (x: number, y: number, shift = false) => ({ id: 1, touch: false, x, y, shift });
const finger = (id: number, x: number, y: number) => ({ id, touch: true, x, y });

describe('View3DGestures', () => {
  beforeEach(() => {
    Object.assign(camera3D, { yaw: 0.38, pitch: 0.55 });
    Object.assign(viewport3D, { scale: 1, panX: 0, panY: 0 });
  });

  it.each([
    ['a press that stays within 4 px is a click', [3, 2], false, { yaw: 0.38, pitch: 0.55 }, true],
    ['a drag orbits at 0.008 rad per pixel from its start', [100, -25], false, { yaw: 0.38 + 0.8, pitch: 0.55 - 0.2 }, false],
    ['with Shift at 0.002', [100, -25], true, { yaw: 0.38 + 0.2, pitch: 0.55 - 0.05 }, false],
  ])('%s', (_, [dx, dy], shift, camera, click) => {
    const g = new View3DGestures();
    g.press(mouse(50, 50), 400, 300, true);
    g.move(mouse(50 + dx, 50 + dy, shift));
    expect(camera3D.yaw).toBeCloseTo(camera.yaw, 12);
    expect(camera3D.pitch).toBeCloseTo(camera.pitch, 12);
    expect(g.grabbing).toBe(!click);
    expect(g.release({ id: 1 })).toBe(click);
    expect(g.grabbing).toBe(false);
  });

  it('once moved, a drag follows small steps back toward its start and is no click', () => {
    const g = new View3DGestures();
    g.press(mouse(0, 0), 400, 300, true);
    g.move(mouse(10, 0));
    g.move(mouse(1, 0));
    expect(camera3D.yaw).toBeCloseTo(0.38 + 0.008, 12);
    expect(g.release({ id: 1 })).toBe(false);
  });

  it('pinches the viewport with two fingers in the full view, about their midpoint', () => {
    const g = new View3DGestures();
    g.press(finger(1, 150, 150), 400, 300, true);
    g.press(finger(2, 250, 150), 400, 300, true);
    expect(g.pinching).toBe(true);
    g.move(finger(2, 350, 150));
    // Distance 100 → 200; the midpoint from the centre moves from (0, 0) to (50, 0).
    expect({ ...viewport3D }).toEqual({ scale: 2, panX: 50, panY: 0 });
    expect({ ...camera3D }).toEqual({ yaw: 0.38, pitch: 0.55 });
    expect(g.release({ id: 2 })).toBe(false);
    expect(g.pinching).toBe(false);
    // The finger left down starts nothing by itself: its release is no click.
    expect(g.release({ id: 1 })).toBe(false);
  });

  it('without the navigator a second finger starts a new drag instead of a pinch', () => {
    const g = new View3DGestures();
    g.press(finger(1, 150, 150), 400, 300, false);
    g.press(finger(2, 250, 150), 400, 300, false);
    expect(g.pinching).toBe(false);
    g.move(finger(2, 350, 150));
    expect(camera3D.yaw).toBeCloseTo(0.38 + 0.8, 12);
    expect({ ...viewport3D }).toEqual({ scale: 1, panX: 0, panY: 0 });
  });

  it('a cancel drops the drag, so its release picks nothing', () => {
    const g = new View3DGestures();
    g.press(mouse(0, 0), 400, 300, true);
    g.cancel({ id: 1 });
    expect(g.release({ id: 1 })).toBe(false);
  });
});
