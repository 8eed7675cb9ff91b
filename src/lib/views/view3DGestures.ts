// The 3D view's pointer gestures as a small state machine: a drag orbits the shared camera, two fingers pinch the
// workspace view's zoom and pan, and a press that never moved is a click. The component forwards events and draws.
import { camera3D, orbitCamera, saveCamera3D, stopCameraTurn, viewport3D, type Camera } from './camera3D.svelte';
import { pinchViewport, type PinchStart } from './viewportZoom';

export interface GesturePoint {
  id: number;
  touch: boolean;
  /** Layout pixels on the canvas. */
  x: number;
  y: number;
  shift?: boolean;
}

/** Movement below this many pixels is still a click. */
export const dragSlopPx = 4;
export const orbitRate = 0.008;
export const fineOrbitRate = 0.002;

interface Drag {
  id: number;
  x: number;
  y: number;
  start: Camera;
  moved: boolean;
}

export class View3DGestures {
  #touches = new Map<number, { x: number; y: number }>();
  #drag: Drag | null = null;
  #pinch: PinchStart | null = null;
  /** The canvas's size, so pinch midpoints are measured from its centre. */
  #w = 0;
  #h = 0;

  /** A drag that has moved is under way: the cursor grabs. */
  get grabbing(): boolean {
    return this.#drag?.moved === true;
  }

  get pinching(): boolean {
    return this.#pinch !== null;
  }

  /** A primary-button press; navigator allows the pinch. */
  press(p: GesturePoint, w: number, h: number, navigator: boolean): void {
    this.#w = w;
    this.#h = h;
    if (p.touch) this.#touches.set(p.id, { x: p.x, y: p.y });
    if (this.#touches.size === 2 && navigator) {
      this.#drag = null;
      const [a, b] = [...this.#touches.values()];
      this.#pinch = {
        distance: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)),
        midX: (a.x + b.x) / 2 - w / 2,
        midY: (a.y + b.y) / 2 - h / 2,
        viewport: { ...viewport3D },
      };
      return;
    }
    stopCameraTurn();
    this.#drag = { id: p.id, x: p.x, y: p.y, start: { yaw: camera3D.yaw, pitch: camera3D.pitch }, moved: false };
  }

  /** Answers whether the camera or the viewport changed. */
  move(p: GesturePoint): boolean {
    if (this.#touches.has(p.id)) this.#touches.set(p.id, { x: p.x, y: p.y });
    if (this.#pinch) {
      if (this.#touches.size !== 2) return false;
      const [a, b] = [...this.#touches.values()];
      const v = pinchViewport(
        this.#pinch,
        Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)),
        (a.x + b.x) / 2 - this.#w / 2,
        (a.y + b.y) / 2 - this.#h / 2,
      );
      Object.assign(viewport3D, v);
      return true;
    }
    const drag = this.#drag;
    if (!drag || drag.id !== p.id) return false;
    const dx = p.x - drag.x;
    const dy = p.y - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < dragSlopPx) return false;
    drag.moved = true;
    orbitCamera(drag.start, dx, dy, p.shift ? fineOrbitRate : orbitRate);
    return true;
  }

  /** Answers true when the release ends a press that never moved: a click to pick at. */
  release(p: Pick<GesturePoint, 'id'>): boolean {
    this.#touches.delete(p.id);
    if (this.#pinch) {
      if (this.#touches.size < 2) {
        this.#pinch = null;
        saveCamera3D();
      }
      return false;
    }
    const drag = this.#drag;
    if (!drag || drag.id !== p.id) return false;
    this.#drag = null;
    if (drag.moved) {
      saveCamera3D();
      return false;
    }
    return true;
  }

  /** A cancel or lost capture: the touch point goes, a pinch ends as on release, the drag is dropped. */
  cancel(p: Pick<GesturePoint, 'id'>): void {
    this.#touches.delete(p.id);
    if (this.#pinch && this.#touches.size < 2) {
      this.#pinch = null;
      saveCamera3D();
    }
    if (this.#drag?.id === p.id) this.#drag = null;
  }
}
