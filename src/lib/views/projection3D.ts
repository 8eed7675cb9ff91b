// The fitted projection of the 3D view: the mode's box fills the canvas at every orientation, then the workspace
// view's zoom scales about the canvas's centre before its pan. Ridges are sampled through it into flat point lists.
import { rotatePoint } from './camera3D.svelte';
import type { Box3 } from './view3DShape';

export interface Projection {
  /** The screen point and depth of a model point, written into out (x, y, depth). */
  project(x: number, y: number, z: number, out?: number[]): number[];
}

export interface ViewTransform {
  yaw: number;
  pitch: number;
  /** Zoom m and pans; 1, 0, 0 for a view without the navigator. */
  scale: number;
  panX: number;
  panY: number;
}

/**
 * The rotated box's bounds give d = min((w − 16)/(xmax − xmin), (h − 16)/(ymax − ymin)), 8 px to spare on every
 * side, and the offsets fx, fy that centre it; then sx = w/2 + (fx + x1·d − w/2)·m + px, sy = h/2 + (fy − y1·d − h/2)·m + py.
 * Rotation is linear, so the whole map folds into one affine form per axis, evaluated per point without trigonometry.
 */
export function fitProjection(box: Box3, w: number, h: number, t: ViewTransform): Projection {
  let xmin = Infinity;
  let xmax = -Infinity;
  let ymin = Infinity;
  let ymax = -Infinity;
  for (const x of [box.x0, box.x1])
    for (const y of [box.y0, box.y1])
      for (const z of [box.z0, box.z1]) {
        const [x1, y1] = rotatePoint(x, y, z, t.yaw, t.pitch);
        xmin = Math.min(xmin, x1);
        xmax = Math.max(xmax, x1);
        ymin = Math.min(ymin, y1);
        ymax = Math.max(ymax, y1);
      }
  const d = Math.min((w - 16) / Math.max(1e-9, xmax - xmin), (h - 16) / Math.max(1e-9, ymax - ymin));
  const fx = w / 2 - ((xmin + xmax) / 2) * d;
  const fy = h / 2 + ((ymin + ymax) / 2) * d;
  const m = t.scale;
  const cy = Math.cos(t.yaw);
  const sy = Math.sin(t.yaw);
  const cp = Math.cos(t.pitch);
  const sp = Math.sin(t.pitch);
  const kx = w / 2 + (fx - w / 2) * m + t.panX;
  const ky = h / 2 + (fy - h / 2) * m + t.panY;
  const dm = d * m;
  // x1 = x·cy + z·sy; y1 = y·cp + (−x·sy + z·cy)·sp; depth = (−x·sy + z·cy)·cp − y·sp.
  const ax = cy * dm;
  const cx = sy * dm;
  const ay = sy * sp * dm;
  const by = -cp * dm;
  const cz = -cy * sp * dm;
  return {
    project(x, y, z, out = [0, 0, 0]) {
      out[0] = kx + ax * x + cx * z;
      out[1] = ky + ay * x + by * y + cz * z;
      out[2] = (-x * sy + z * cy) * cp - y * sp;
      return out;
    },
  };
}

export interface RidgeOptions {
  x0?: number;
  x1?: number;
  steps?: number;
  /** The layer's height offset. */
  offset?: number;
}

/**
 * A frame's ridge at depth z: steps + 1 screen points, x then y, flat. Point k shows the sample at
 * round(k / steps × (n − 1)) at height offset + sample / peak × amplitude.
 */
export function ridgePoints(
  proj: Projection,
  frame: ArrayLike<number>,
  z: number,
  peak: number,
  amplitude: number,
  { x0 = -1, x1 = 1, steps = 320, offset = 0 }: RidgeOptions = {},
): Float32Array {
  const n = frame.length;
  const points = new Float32Array(2 * (steps + 1));
  const out = [0, 0, 0];
  const k0 = amplitude / peak;
  for (let k = 0; k <= steps; k++) {
    const u = k / steps;
    const sample = n > 0 ? frame[Math.min(n - 1, Math.round(u * (n - 1)))] : 0;
    proj.project(x0 + u * (x1 - x0), offset + sample * k0, z, out);
    points[2 * k] = out[0];
    points[2 * k + 1] = out[1];
  }
  return points;
}
